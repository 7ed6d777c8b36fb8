// The tree builder: input counts and infix priorities decide where calls end.
#include "core/treebuilder.h"
#include "core/interpreter.h"

#include <vector>

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/primitives.h"
#include "core/procedure.h"
#include "core/reader.h"
#include "core/words.h"

namespace brivel {

namespace {

// Nesting depth of operands being built is limited: deep nesting is refused
// before it could exhaust the host stack.
constexpr int MaxTreeDepth = 3000;

// The token cursor walks a token list kept alive by its ParsedList.
struct Tokens {
    // The cell of the next token, not counted here. Null means the end; setting it to null
    // abandons the rest of the line.
    Node* cell;
    bool empty() const { return cell == nullptr; }
    Node* peek() const { return cell ? cell->car : nullptr; }
    // Needs a token to be there: unlike peek, it reads the cell without a test.
    Node* pop() {
        Node* t = cell->car;
        cell = cell->cdr;
        return t;
    }
};

// These two call each other: an expression may hold infix operators in parentheses, and an
// operator's right side is an expression. Either may answer Unbound, which means that no tree
// could be built.
Node* treeifyExpr(Tokens& tokens, bool inside);
Node* treeifyInfix(Node* left, Tokens& tokens, int level, bool inside);

bool isInfixWord(Node* token) {
    return nodeType(token) == CaseWord && nodeType(procedureOf(token)) == InfixPrimitive;
}

// A full operand: an expression followed by any infix operators. The
// expression itself starts outside parentheses: only the call written right
// after "(" takes extra inputs.
Node* operand(Tokens& tokens, bool inside) {
    Node* e = treeifyExpr(tokens, false);
    if (throwing() || e == Unbound) return e;
    return treeifyInfix(e, tokens, -1, inside);
}

// inputs -> { operand } up to the procedure's counts, stopping at ")" and at an
// infix operator.
Node* gatherInputs(int min, int max, Tokens& tokens, bool inside, Node* seWord, Node** callWord) {
    ListBuilder inputs;
    bool first = true;
    while (!tokens.empty()) {
        Node* t = tokens.peek();
        if (t == sw::closeParen) break;
        // A minus right after the procedure's name is a unary minus.
        if (isInfixWord(t) && !(first && t == sw::minus)) break;
        // A negative max has no upper limit, as it is never counted down to 0. With min and max
        // both 2, two operands bring max to 0 and the next token ends the call.
        if (max != 0) {
            --min;
            if (max > 0) --max;
        } else {
            // When se has all its inputs and another list follows, the warning is raised and the
            // call is turned into sealtrimenti with that list as one more input. Clearing seWord
            // lets this happen once.
            if (seWord && isList(t)) {
                raiseError(IfWarning);
                *callWord = sw::sealtrimenti;
                seWord = nullptr;
            } else {
                break;
            }
        }
        first = false;
        Node* e = operand(tokens, inside);
        if (e == Unbound) {
            inputs.discard();
            return Unbound;
        }
        inputs.add(e);
        if (throwing()) break;
    }
    // What is left of min is the number of inputs not found. One marker is added however many are
    // lacking: min 2 with one operand leaves 1 and adds it.
    if (min > 0) inputs.add(vm.machine.MissingInput);
    return inputs.take();
}

// expr -> number | word | list | array | "(" expr infix ")" | "-" expr | call
Node* treeifyExpr(Tokens& tokens, bool inside) {
    if (tokens.empty()) {
        if (inside) raiseError(MissingCloseParen);
        return nullptr;
    }
    if (vm.builder.treeDepth >= MaxTreeDepth) {
        raiseError(StackOverflow);
        // Emptying the cursor ends the loops of the callers, which would otherwise go on with the
        // remaining tokens.
        tokens.cell = nullptr;
        return nullptr;
    }
    // The destructor lowers the depth on each of the many returns below.
    struct DepthGuard {
        DepthGuard() { ++vm.builder.treeDepth; }
        ~DepthGuard() { --vm.builder.treeDepth; }
    } guard;

    Node* before = tokens.cell;
    Node* token = tokens.pop();
    if (nodeType(token) != CaseWord || numberSyntax(token)) {
        // Calls are lists too, so a literal list is quoted to be told apart from one.
        if (isList(token)) return makeQuoted(token);
        return token;
    }
    if (token == sw::openParen) {
        // Passing true lets the call right after the parenthesis take its minimum to maximum
        // inputs instead of the default number.
        Node* inner = treeifyExpr(tokens, true);
        if (!throwing() && inner != Unbound) inner = treeifyInfix(inner, tokens, -1, true);
        if (tokens.empty()) {
            if (!throwing()) raiseError(MissingCloseParen);
            return inner;
        }
        if (tokens.peek() == sw::closeParen) {
            tokens.pop();
            return inner;
        }
        if (!throwing()) raiseError(TooMuchInParens);
        // Skips to the parenthesis that closes this one. In (1 2 (3) 4) the "(" raises depth to 1,
        // the ")" after 3 brings it back to 0, and the last ")" stops the loop.
        int depth = 0;
        while (!tokens.empty()) {
            Node* t = tokens.peek();
            if (t == sw::closeParen && depth == 0) break;
            if (t == sw::openParen) ++depth;
            if (t == sw::closeParen) --depth;
            tokens.pop();
        }
        return inner;
    }
    if (token == sw::closeParen) {
        raiseError(UnexpectedCloseParen);
        if (inside) tokens.cell = before; // the enclosing parenthesis takes it
        return nullptr;
    }
    if (token == sw::minus) {
        // A lone minus: "--" goes back in front of the tokens and 0 becomes
        // its left operand, so the operand is negated with priority 6.
        Node* pushed = ref(cons(sw::tightMinus, tokens.cell));
        tokens.cell = pushed;
        // Priority 6 is above level -1, so the pushed minus is popped at once and the cursor is
        // back on the original list before the pushed cell is released. Only operators above 6
        // join the operand first.
        Node* tree = treeifyInfix(makeInteger(0), tokens, -1, inside);
        ref(tree);
        deref(pushed);
        return unref(tree);
    }

    // A word naming a procedure.
    Node* word = token;
    Node* proc = procedureOf(word);
    if (proc == Unbound && !throwing() && word != vm.objects.EmptyWord && vm.services.autoload) {
        vm.services.autoload(word);
        // Autoloading may have defined the word, so its procedure is looked up again.
        proc = procedureOf(word);
    }
    if (proc == Unbound) {
        // With no procedure the input count is unknown, so the word stands alone and takes
        // nothing. The flag makes makeTree mark the tree as outdated, and the line is built anew
        // once the word may be defined.
        if (!throwing()) vm.builder.undefinedSeen = true;
        return makeList({word});
    }
    int min, max;
    if (isPrimitive(proc)) {
        int def = primDefaultInputs(proc), pmin = primMinInputs(proc);
        // A negative count marks a special form. Parentheses matter here too: inside them the
        // minimum is tested, outside the default.
        if ((inside ? pmin : def) < 0) {
            // A special form takes the rest of the line.
            Node* restTokens = tokens.cell;
            tokens.cell = nullptr;
            Node* slot = ref(restTokens);
            // The handler gets the remaining tokens as its single input, and what it returns
            // becomes the input list of the call.
            Node* r = ref(proc->handler(Args(&slot, 1)));
            deref(slot);
            unref(r);
            if (r == Unbound) return Unbound;
            return cons(word, r);
        }
        if (pmin == OmittableAtEnd) {
            min = 0;
            max = inside ? primMaxInputs(proc) : def;
        } else if (inside) {
            min = pmin;
            max = primMaxInputs(proc);
        } else {
            // Outside parentheses the number is fixed, so the next operand can't be taken by
            // mistake as an extra input.
            min = max = def;
        }
    } else {
        if (inside) {
            min = procedureMinInputs(proc);
            max = procedureMaxInputs(proc);
        } else {
            min = max = procedureDefaultInputs(proc);
        }
    }
    // gatherInputs may change this to sealtrimenti, so the tree is headed by callWord and not by
    // word.
    Node* callWord = word;
    Node* inputs =
        gatherInputs(min, max, tokens, inside, word == sw::se ? word : nullptr, &callWord);
    if (inputs == Unbound) return Unbound;
    return cons(callWord, inputs);
}

// infix -> { operator expr } by precedence climbing; equal priorities
// associate to the left.
Node* treeifyInfix(Node* left, Tokens& tokens, int level, bool inside) {
    for (;;) {
        if (tokens.empty()) return left;
        Node* op = tokens.peek();
        int p = priorityOf(op);
        // An equal priority returns to the caller, which groups to the left: in 9 - 3 - 2 the
        // right side of the first minus stops at 3, the loop makes (9 - 3) and then takes the
        // second minus, giving 4.
        if (p == 0 || p <= level) return left;
        tokens.pop();
        // Nothing else may own the left tree, so it is counted while the right side is built.
        ref(left);
        Node* right = treeifyExpr(tokens, inside);
        if (!throwing() && right != Unbound) right = treeifyInfix(right, tokens, p, inside);
        if (right == Unbound) right = nullptr;
        ref(right);
        // Operators end up in the same form as calls, with the operator first and its two operands
        // after it.
        Node* tree = makeList({op, left, right});
        deref(left);
        deref(right);
        left = tree;
        if (throwing()) return left;
    }
}

// line -> { operand }
Node* treeifyLine(Tokens& tokens) {
    ListBuilder trees;
    while (!tokens.empty()) {
        Node* t = treeifyExpr(tokens, false);
        if (throwing() || t == Unbound) {
            trees.discard();
            // The unfinished expression belongs to no list yet and has to be freed here.
            return t == Unbound ? Unbound : (freeIfUnowned(t), Unbound);
        }
        t = treeifyInfix(t, tokens, -1, false);
        trees.add(t);
        if (throwing()) break;
    }
    return trees.take();
}

} // namespace

// The result 0 means "not an operator", so even level -1 in treeifyInfix stops there.
int priorityOf(Node* token) {
    if (token == sw::tightMinus) return 6;
    if (nodeType(token) == CaseWord) {
        Node* p = procedureOf(token);
        if (nodeType(p) == InfixPrimitive) return primPriority(p);
    }
    return 0;
}

void makeTree(Node* list) {
    // The tree is reused while its mark is the current one; after invalidateTrees, or with the
    // mark Unbound, it is taken down and built again.
    if (nodeType(list) == Tree && car(list->aux) == vm.machine.TreeMark) return;
    if (nodeType(list) == Tree) untreeify(list);
    if (nodeType(list) != ParsedList) makeParsedList(list);
    if (nodeType(list) != ParsedList) return;
    vm.builder.undefinedSeen = false;
    // The cursor does not count its cells, and setAux below replaces the list's reference to them,
    // so the tokens are held until the tree is in place.
    Node* tokenList = ref(list->aux);
    Tokens tokens{tokenList};
    Node* result = treeifyLine(tokens);
    if (result == nullptr || result == Unbound) {
        deref(tokenList);
        return;
    }
    list->type = Tree;
    setAux(list, cons(vm.machine.TreeMark, result));
    deref(tokenList);
    // Unbound never equals TreeMark, so this tree serves the present run but is rebuilt the next
    // time.
    if (vm.builder.undefinedSeen || throwing()) setCar(list->aux, Unbound);
}

void makeBodyTree(Node* body) {
    if (nodeType(body) == Tree && car(body->aux) == vm.machine.TreeMark) return;
    if (nodeType(body) == Tree) untreeify(body);
    Node* mark = vm.machine.TreeMark;
    Node* chainHead = nullptr;
    Node* chainTail = nullptr;
    for (Node* l = body; isListCell(l); l = l->cdr) {
        Node* line = l->car;
        vm.machine.runningLine = line; // kept by the body
        if (!isList(line) || !line) {
            // One line that gives no tree leaves the whole body without one; the partial chain is
            // released.
            deref(chainHead);
            return;
        }
        makeTree(line);
        if (nodeType(line) != Tree) {
            deref(chainHead);
            return;
        }
        // The trees are counted before untreeify drops the line's reference to them.
        Node* trees = ref(cdr(line->aux));
        // One outdated line makes the whole body outdated.
        if (car(line->aux) != vm.machine.TreeMark) mark = Unbound;
        untreeify(line);
        // The first cell of a line's trees is marked BodyLine and its aux leads back to the source
        // line, which shows where each line starts in the joined chain.
        trees->type = BodyLine;
        trees->aux = ref(line); // the line lives while its trees run
        if (!chainHead) chainHead = trees;
        else chainTail->cdr = trees; // the chain takes the count
        chainTail = trees;
        // A line may hold several trees, so the tail moves to the last cell before the next line
        // is attached.
        while (chainTail->cdr)
            chainTail = chainTail->cdr;
    }
    if (!chainHead) return;
    body->type = Tree;
    setAux(body, cons(mark, chainHead));
    deref(chainHead);
}

void untreeify(Node* cell) {
    // The aux of a BodyLine cell is its source line and not a cached parse, so it must stay.
    if (!cell || !(cell->type & ListBit) || cell->type == BodyLine) return;
    if (cell->type == Tree || cell->type == ParsedList) {
        // The cell is a plain list again before its old parse is released, so nothing reached by
        // the release finds a half-removed tree.
        Node* a = cell->aux;
        cell->aux = nullptr;
        cell->type = Cons;
        deref(a);
    }
}

void untreeifyAll(Node* list) {
    // An explicit stack: lists may nest deeply.
    std::vector<Node*> pending{list};
    while (!pending.empty()) {
        Node* l = pending.back();
        pending.pop_back();
        for (; l && (l->type & ListBit) && l->type != Continuation; l = l->cdr) {
            // Sublists are only queued here, and each is walked along its own cells later.
            untreeify(l);
            if (isList(l->car) && l->car) pending.push_back(l->car);
        }
    }
}

void untreeifyProcedure(Node* name) {
    Node* proc = procedureOf(name);
    if (!isList(proc) || !proc) return;
    // The first cell of the body's owner is skipped by the cdr; the body is the list of lines
    // after it.
    Node* body = cdr(car(proc));
    for (Node* l = body; isListCell(l); l = l->cdr)
        untreeifyAll(l->car);
    // The lines are cleared above, but the joined chain hangs on the body itself and needs its own
    // call.
    untreeify(body);
}

void invalidateTrees() {
    // Replacing the mark outdates all trees at once without visiting them. Each tree still holds
    // the old cell, so the new one can't get the same address while such a tree exists.
    Node* fresh = cons(nullptr, nullptr);
    assign(vm.machine.TreeMark, fresh);
}

} // namespace brivel
