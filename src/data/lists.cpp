// Words, lists and arrays: taking apart, building, inspecting and changing them.
//
// Selectors share rather than copy: the rest of a list is its own cdr, and a
// part of a word points into the word's character block with its own length
// and keeps the word's type (so a part of a word holding escape codes still
// carries BackslashBit). Builders make new cells. Every walk over list cells
// stops at a cell that is not a list cell (.asmenpri can hang any value on a
// cdr), polls after each element and holds the cell it stands on, so that code
// run from a pause entered in the poll cannot free the cells still to come.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/inputs.h"
#include "core/interpreter.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/treebuilder.h"
#include "core/words.h"

namespace brivel {

namespace {

// ---------------------------------------------------------------------------
// Shared helpers

inline bool isCell(const Node* l) { return l && (l->type & ListBit); }

// True when a halt was acted on or a throw is pending after the poll.
inline bool interrupted() { return poll(false) || throwing(); }

// The empty word in any of its forms.
bool isEmptyWordValue(const Node* n) {
    if (!n) return false;
    if (n == vm.objects.EmptyWord) return true;
    if (isStringType(n)) return n->length == 0;
    if (n->type == CaseWord) return isStringType(n->car) && n->car->length == 0;
    return false;
}

// A word made of length characters of a string word from offset on. It shares
// the word's character block (or its constant program text) and keeps its type.
Node* partOfWord(Node* text, int32_t offset, int32_t length) {
    if (length <= 0) return vm.objects.EmptyWord;
    if (text->block) return makeString(text->text + offset, text->block, length, text->type);
    // Constant program text has no block to count; the part points into it too.
    Node* n = newNode(text->type);
    n->text = text->text + offset;
    n->block = nullptr;
    n->length = length;
    return n;
}

// Holds the text of a word for the duration of a scope: the CaseWord's
// spelling, the word itself, or a fresh text made for a number.
class HeldText {
public:
    explicit HeldText(Node* word) {
        Node* t = toText(word);
        text_ = isStringType(t) ? ref(t) : nullptr;
        if (!text_) freeIfUnowned(t);
    }
    ~HeldText() { deref(text_); }
    HeldText(const HeldText&) = delete;
    HeldText& operator=(const HeldText&) = delete;
    bool ok() const { return text_ != nullptr; }
    Node* node() const { return text_; }
    int32_t length() const { return text_->length; }
    unsigned char stored(int32_t i) const { return (unsigned char)text_->text[i]; }

private:
    Node* text_;
};

// Walks the cells of a list while holding the one it stands on.
class Walk {
public:
    explicit Walk(Node* list) : cell_(isCell(list) ? ref(list) : nullptr) {}
    ~Walk() { deref(cell_); }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    bool done() const { return cell_ == nullptr; }
    Node* item() const { return cell_->car; }
    bool last() const { return !isCell(cell_->cdr); }
    void next() {
        Node* n = cell_->cdr;
        n = isCell(n) ? ref(n) : nullptr;
        deref(cell_);
        cell_ = n;
    }
    // Hands the current cell to the caller, who takes its count over.
    Node* take() {
        Node* c = unref(cell_);
        cell_ = nullptr;
        return c;
    }

private:
    Node* cell_;
};

// ---------------------------------------------------------------------------
// First, last and the rest

// The first element of a list or the first character of a word; the value
// has already passed nonEmptyInput.
Node* firstOf(Node* x) {
    if (isList(x)) return x->car;
    HeldText t(x);
    if (!t.ok() || t.length() == 0) {
        raiseError(BadInput, x);
        return Unbound;
    }
    return partOfWord(t.node(), 0, 1);
}

Node* lastOf(Node* x) {
    if (isList(x)) {
        Walk w(x);
        while (!w.last()) {
            w.next();
            if (interrupted()) return Unbound;
        }
        return w.item();
    }
    HeldText t(x);
    if (!t.ok() || t.length() == 0) {
        raiseError(BadInput, x);
        return Unbound;
    }
    return partOfWord(t.node(), t.length() - 1, 1);
}

Node* butFirstOf(Node* x) {
    if (isList(x)) return x->cdr;
    HeldText t(x);
    if (!t.ok() || t.length() == 0) {
        raiseError(BadInput, x);
        return Unbound;
    }
    return partOfWord(t.node(), 1, t.length() - 1);
}

Node* butLastOf(Node* x) {
    if (isList(x)) {
        ListBuilder out;
        for (Walk w(x); !w.last(); w.next()) {
            out.add(w.item());
            if (interrupted()) return Unbound;
        }
        return out.take();
    }
    HeldText t(x);
    if (!t.ok() || t.length() == 0) {
        raiseError(BadInput, x);
        return Unbound;
    }
    return partOfWord(t.node(), 0, t.length() - 1);
}

// The primo rule on one input cell: an array gives its origin.
Node* prim_primo(Args in) {
    if (isArray(in[0])) return makeInteger(in[0]->origin);
    Node* x = TRY(nonEmptyInput(in, 0));
    return firstOf(x);
}

Node* prim_ultimo(Args in) { return lastOf(TRY(nonEmptyInput(in, 0))); }

Node* prim_menpri(Args in) { return butFirstOf(TRY(nonEmptyInput(in, 0))); }

Node* prim_menult(Args in) { return butLastOf(TRY(nonEmptyInput(in, 0))); }

// primi and menprimi apply their rule to each element in a slot of its own,
// so that a replacement supplied for a bad element never changes the
// caller's list (which may be a constant of a procedure body).
Node* mapRule(Args in, Handler rule) {
    Node* list = TRY(listInput(in, 0));
    ListBuilder out;
    for (Walk w(list); !w.done(); w.next()) {
        Node* slot = ref(w.item());
        Node* value = rule(Args(&slot, 1));
        if (value != Unbound && !throwing()) out.add(value);
        else freeIfUnowned(value);
        deref(slot);
        if (throwing() || value == Unbound || interrupted()) return Unbound;
    }
    return out.take();
}

Node* prim_primi(Args in) { return mapRule(in, prim_primo); }
Node* prim_menprimi(Args in) { return mapRule(in, prim_menpri); }

// ---------------------------------------------------------------------------
// Building

Node* prim_inpri(Args in) {
    Node* rest = listInput(in, 1);
    if (throwing()) return Unbound;
    return cons(in[0], rest);
}

Node* prim_inult(Args in) {
    Node* list = listInput(in, 1);
    if (throwing()) return Unbound;
    ListBuilder out;
    for (Walk w(list); !w.done(); w.next()) {
        out.add(w.item());
        if (interrupted()) return Unbound;
    }
    out.add(in[0]);
    return out.take();
}

Node* prim_lista(Args in) {
    ListBuilder out;
    for (int i = 0; i < in.size(); ++i)
        out.add(in[i]);
    return out.take();
}

Node* prim_frase(Args in) {
    ListBuilder out;
    for (int i = 0; i < in.size(); ++i) {
        Node* x = TRY(checkInput(in, i, [](Node* v) { return isArray(v); }));
        if (isList(x)) {
            for (Walk w(x); !w.done(); w.next()) {
                out.add(w.item());
                if (interrupted()) return Unbound;
            }
        } else {
            out.add(x);
        }
    }
    return out.take();
}

// The usual growing of a word by a little, a text by a text or an integer:
// no joining buffer, and the characters of the first word copied only when
// its block is full. An integer's digits go in without a word made for
// them. Null for anything else.
Node* grownWord(Node* a, Node* b) {
    char digits[16];
    std::string_view more;
    if (nodeType(b) == IntegerWord) {
        char* end = std::to_chars(digits, digits + sizeof digits, b->intValue).ptr;
        more = {digits, size_t(end - digits)};
    } else if (nodeType(b) == StringWord) {
        more = storedText(b);
    }
    if (nodeType(a) == StringWord && a->length > 0 && !more.empty() &&
        (int64_t)a->length + (int64_t)more.size() <= (int64_t)INT32_MAX / 2)
        return makeGrownString(a, more);
    return nullptr;
}

// A word's text as the word checks take it without converting anything:
// the word itself, or a case word's text; null otherwise.
Node* textAsItIs(Node* n) {
    if (nodeType(n) & StringBit) return n;
    if (nodeType(n) == CaseWord && isStringType(n->car)) return n->car;
    return nullptr;
}

// The length is known before anything is built, so that a word beyond the
// memory cap is refused before its characters are gathered: the characters
// are gathered once and copied into the word, so both count.
Node* prim_parola(Args in) {
    if (in.size() == 2) {
        Node* a = TRY(wordInput(in, 0));
        Node* b = nodeType(in[1]) == IntegerWord ? in[1] : TRY(wordInput(in, 1));
        if (Node* r = grownWord(a, b)) return r;
    }
    std::vector<Node*> words;
    auto release = [&words] {
        for (Node* w : words)
            deref(w);
    };
    size_t total = 0;
    for (int i = 0; i < in.size(); ++i) {
        Node* t = wordInput(in, i);
        if (throwing()) {
            release();
            return Unbound;
        }
        words.push_back(ref(t));
        HeldText text(t);
        if (text.ok()) total += text.length();
    }
    if (total > (size_t)INT32_MAX / 2 || memoryUsed() + 2 * int64_t(total) > memoryCap()) {
        release();
        raiseError(OutOfSpace);
        return Unbound;
    }
    std::string joined;
    joined.reserve(total);
    uint16_t type = StringWord;
    for (Node* w : words) {
        HeldText text(w);
        if (!text.ok()) continue;
        if (text.node()->type & BackslashBit) type = BarredWord;
        joined.append(storedText(text.node()));
    }
    release();
    return makeStringFrom(joined, type);
}

// ---------------------------------------------------------------------------
// Counting and indexing

Node* prim_conta(Args in) {
    Node* x = in[0];
    if (isList(x)) {
        int32_t n = 0;
        for (Walk w(x); !w.done(); w.next()) {
            ++n;
            if (interrupted()) break; // an interrupted count outputs the count so far
        }
        return makeInteger(n);
    }
    if (isArray(x)) return makeInteger(x->size);
    HeldText t(x);
    return makeInteger(t.ok() ? t.length() : 0);
}

Node* prim_elemento(Args in) {
    // The usual call, an integer and an array, needs no checking.
    Node* item;
    if (in.size() == 2 && arrayItemStep(in[0], in[1], item)) return item;
    Node* index = integerInput(in, 0);
    if (throwing()) return Unbound;
    Node* thing = checkInput(in, 1, [](Node* v) { return !v || isEmptyWordValue(v); });
    if (throwing()) return Unbound;
    int64_t i = index->intValue;
    if (isList(thing)) {
        if (i < 1) {
            raiseError(BadInputFatal, index);
            return Unbound;
        }
        Walk w(thing);
        for (int64_t k = 1; k < i && !w.done(); ++k) {
            w.next();
            if (interrupted()) return Unbound;
        }
        if (w.done()) {
            raiseError(BadInputFatal, index);
            return Unbound;
        }
        return w.item();
    }
    if (isArray(thing)) {
        int64_t slot = i - (int64_t)thing->origin;
        if (slot < 0 || slot >= thing->size) {
            raiseError(BadInputFatal, index);
            return Unbound;
        }
        return thing->items[slot];
    }
    HeldText t(thing);
    if (!t.ok()) {
        raiseError(BadInput, thing);
        return Unbound;
    }
    if (i < 1 || i > t.length()) {
        raiseError(BadInputFatal, index);
        return Unbound;
    }
    return partOfWord(t.node(), (int32_t)(i - 1), 1);
}

// True when the structure holds the target at any depth, or is it. The walk
// keeps its own stack and remembers every aggregate it has entered, so deep
// nesting does not grow the host stack and a structure that contains itself
// (made with .aselemento, .asprimo or .asmenpri) is walked once. A large
// structure takes long, so the walk polls for a halt without pumping
// messages (no Logo code runs, so nothing changes the structure under it);
// after a halt it answers false and the caller sees the error thrown.
bool containsNode(Node* root, Node* target) {
    // A word or a number holds nothing: the usual value stored needs no walk.
    if (!root || !(root->type & AggregateBit)) return root == target;
    std::vector<Node*> stack{root};
    std::unordered_set<Node*> seen;
    for (uint32_t visits = 0; !stack.empty(); ++visits) {
        if ((visits & 0xFFFF) == 0xFFFF && poll(false)) return false;
        Node* n = stack.back();
        stack.pop_back();
        if (n == target) return true;
        // Continuations carry ListBit but no AggregateBit; words have neither.
        if (!n || !(n->type & AggregateBit)) continue;
        if (!seen.insert(n).second) continue;
        if (n->type & ListBit) {
            stack.push_back(n->cdr);
            stack.push_back(n->car);
        } else if (n->type == Array) {
            for (int32_t k = 0; k < n->size; ++k)
                stack.push_back(n->items[k]);
        }
    }
    return false;
}

// Stores the value into a slot of the array (the old value released).
inline Node* storeArrayItem(Node* array, int64_t slot, Node* value) {
    Node* old = array->items[slot];
    array->items[slot] = ref(value);
    deref(old);
    return Unbound;
}

Node* setArrayItem(Args in, bool checkCircular) {
    Node* index = TRY(integerInput(in, 0));
    Node* array = TRY(checkInput(in, 1, [](Node* v) { return !isArray(v); }));
    if (checkCircular) TRY(checkInput(in, 2, [array](Node* v) { return containsNode(v, array); }));
    int64_t slot = (int64_t)index->intValue - (int64_t)array->origin;
    if (slot < 0 || slot >= array->size) {
        raiseError(BadInputFatal, index);
        return Unbound;
    }
    return storeArrayItem(array, slot, in[2]);
}

Node* prim_aselem(Args in) { return setArrayItem(in, true); }
// .aselemento stores without looking into the value: the usual call, an
// integer, an array and a value, needs no checking.
Node* prim_dotaselemento(Args in) {
    if (in.size() == 3 && nodeType(in[0]) == IntegerWord && isArray(in[1])) {
        Node* array = in[1];
        int64_t slot = (int64_t)in[0]->intValue - (int64_t)array->origin;
        if (slot >= 0 && slot < array->size) return storeArrayItem(array, slot, in[2]);
    }
    return setArrayItem(in, false);
}

Node* prim_vettore(Args in) {
    Node* size = naturalInput(in, 0);
    if (throwing()) return Unbound;
    int32_t origin = 1;
    if (in.size() > 1) origin = TRY(integerInput(in, 1))->intValue;
    Node* array = makeArray(size->intValue);
    if (array == Unbound || throwing()) return Unbound;
    array->origin = origin;
    return array;
}

// ---------------------------------------------------------------------------
// Predicates

Node* prim_vettorep(Args in) { return truth(isArray(in[0])); }
Node* prim_vuotop(Args in) {
    Node* x = in[0];
    return truth(x == nullptr || isEmptyWordValue(x));
}
Node* prim_parolap(Args in) { return truth(isWord(in[0])); }
Node* prim_listap(Args in) { return truth(isList(in[0])); }
Node* prim_numerop(Args in) {
    Node* x = in[0];
    if (x == Unbound) return truth(false);
    Node* n = toNumber(x);
    bool yes = n != Unbound;
    if (n != x) freeIfUnowned(n);
    return truth(yes);
}

// ---------------------------------------------------------------------------
// Member and substring search

enum class Search { IsMember, Member, Substring };

Node* failed(Search mode, bool wordContainer) {
    if (mode != Search::Member) return truth(false);
    return wordContainer ? vm.objects.EmptyWord : nullptr;
}

Node* search(Args in, Search mode) {
    const bool ic = ignoreCase();
    Node* thing = in[0];
    Node* container = in[1];

    if (isList(container)) {
        if (mode == Search::Substring) return truth(false);
        for (Walk w(container); !w.done(); w.next()) {
            if (equalValues(thing, w.item(), ic)) {
                if (mode == Search::IsMember) return truth(true);
                return w.take();
            }
            if (interrupted()) return Unbound;
        }
        return failed(mode, false);
    }
    if (isArray(container)) {
        if (mode == Search::Member) {
            raiseError(BadInputFatal, container);
            return Unbound;
        }
        if (mode == Search::Substring) return truth(false);
        for (int32_t k = 0; k < container->size; ++k) {
            if (equalValues(thing, container->items[k], ic)) return truth(true);
            if (interrupted()) return Unbound;
        }
        return truth(false);
    }

    // A word container: both sides as texts, held by the input slots.
    if (nodeType(thing) & AggregateBit || thing == Unbound) return failed(mode, true);
    Node* thingText = toText(thing);
    Node* containerText = toText(container);
    if (!isStringType(thingText) || !isStringType(containerText)) {
        freeIfUnowned(thingText);
        freeIfUnowned(containerText);
        return failed(mode, true);
    }
    assign(in.slot(0), thingText);
    assign(in.slot(1), containerText);
    const int32_t want = thingText->length;
    const int32_t have = containerText->length;
    if (want > have) return failed(mode, true);
    if (mode != Search::Substring && want != 1) return failed(mode, true);
    for (int32_t pos = 0; pos + want <= have; ++pos) {
        Node* window = ref(partOfWord(containerText, pos, want));
        bool equal = equalValues(window, thingText, ic);
        deref(window);
        if (equal) {
            if (mode != Search::Member) return truth(true);
            return partOfWord(containerText, pos, have - pos);
        }
        if ((pos & 1023) == 1023 && interrupted()) return Unbound;
    }
    return failed(mode, true);
}

Node* prim_membrop(Args in) { return search(in, Search::IsMember); }
Node* prim_membro(Args in) { return search(in, Search::Member); }
Node* prim_sottostringa(Args in) { return search(in, Search::Substring); }

// ---------------------------------------------------------------------------
// Characters

// The first (only) stored byte of a one-character input.
bool storedChar(Args in, unsigned char& byte, bool& escaped) {
    Node* t = charInput(in, 0);
    if (throwing()) return false;
    HeldText text(t);
    if (!text.ok() || text.length() < 1) {
        raiseError(BadInput, in[0]);
        return false;
    }
    byte = text.stored(0);
    escaped = text.node()->type & BackslashBit;
    return true;
}

Node* prim_ascii(Args in) {
    unsigned char c;
    bool escaped;
    if (!storedChar(in, c, escaped)) return Unbound;
    return makeInteger(escaped ? plainChar(c) : c);
}

Node* prim_rawascii(Args in) {
    unsigned char c;
    bool escaped;
    if (!storedChar(in, c, escaped)) return Unbound;
    return makeInteger((signed char)c);
}

Node* prim_barrarovesciatap(Args in) {
    unsigned char c;
    bool escaped;
    if (!storedChar(in, c, escaped)) return Unbound;
    return truth(isEscapedCode(c));
}

// The low byte of the number as a one-character word. Text blocks end with a
// zero byte, so the byte 0 is stored as its escape code 31, which reads back
// as 0. A word holding an escape code carries BackslashBit, as every word
// made by the reader does; any other byte makes a plain StringWord.
Node* prim_car(Args in) {
    Node* n = naturalInput(in, 0);
    if (throwing()) return Unbound;
    char byte = (char)(n->intValue & 0xFF);
    if (byte == 0) byte = (char)escapedCode(0);
    uint16_t type = isEscapedCode((unsigned char)byte) ? BackslashedWord : StringWord;
    return makeString(&byte, nullptr, 1, type, plainCopy);
}

Node* changeCase(Args in, CopyRoutine copy) {
    Node* t = wordInput(in, 0);
    if (throwing()) return Unbound;
    HeldText text(t);
    if (!text.ok()) return Unbound;
    Node* s = text.node();
    return makeString(s->text, nullptr, s->length, s->type, copy);
}

Node* prim_minuscolo(Args in) { return changeCase(in, lowerCaseCopy); }
Node* prim_maiuscolo(Args in) { return changeCase(in, upperCaseCopy); }

// ---------------------------------------------------------------------------
// formato
//
// The result is at most 99 characters. Field widths and precisions above 99
// count as 99, and the field width is lowered so that it and the template's
// other text fit together. When the text is still too long, the precision is
// lowered until it fits; a fixed-point number that does not fit even with no
// decimals (a magnitude of about 1e98 and more) is written in exponent form
// instead. The conversion alone goes through snprintf, into a buffer large
// enough for any double at these limits; the template's other text is copied
// by hand, so a template never reaches the formatting functions.

constexpr int ResultLimit = 99;
constexpr int TemplateLimit = 19;

struct Conversion {
    std::string before, after; // the template's text around the conversion
    std::string flags;
    int width = -1;     // -1 when none was given
    int precision = -1; // -1 when none was given
    char kind = 'f';
};

bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// template -> { text | "%%" } conversion { text | "%%" }
// conversion -> "%" { flag } [ digits ] [ "." [ digits ] ] ( e | E | f | g | G )
bool parseTemplate(std::string_view t, Conversion& c) {
    bool found = false;
    std::string* literal = &c.before;
    size_t i = 0;
    while (i < t.size()) {
        if (t[i] != '%') {
            literal->push_back(t[i++]);
            continue;
        }
        if (i + 1 < t.size() && t[i + 1] == '%') {
            literal->push_back('%');
            i += 2;
            continue;
        }
        if (found) return false;
        ++i;
        while (i < t.size() && isFlag(t[i]))
            c.flags.push_back(t[i++]);
        if (i < t.size() && isDigit(t[i])) {
            c.width = 0;
            while (i < t.size() && isDigit(t[i]))
                c.width = std::min(1000, c.width * 10 + (t[i++] - '0'));
        }
        if (i < t.size() && t[i] == '.') {
            ++i;
            c.precision = 0;
            while (i < t.size() && isDigit(t[i]))
                c.precision = std::min(1000, c.precision * 10 + (t[i++] - '0'));
        }
        if (i >= t.size()) return false;
        char k = t[i++];
        if (k != 'e' && k != 'E' && k != 'f' && k != 'g' && k != 'G') return false;
        c.kind = k;
        found = true;
        literal = &c.after;
    }
    return found;
}

std::string renderConversion(const Conversion& c, double x, int width, int precision, char kind) {
    std::string format = "%" + c.flags;
    if (width > 0) format += std::to_string(width);
    format += "." + std::to_string(precision);
    format.push_back(kind);
    // At most 99 for width and precision: sign, 309 digits, point and 99
    // decimals fit with room to spare.
    char buffer[512];
    int n = std::snprintf(buffer, sizeof buffer, format.c_str(), x);
    if (n < 0) return {};
    return std::string(buffer, std::min<size_t>((size_t)n, sizeof buffer - 1));
}

std::string formatNumber(const Conversion& c, double x) {
    const int other = (int)(c.before.size() + c.after.size());
    int width = std::min(c.width, ResultLimit);
    width = std::min(width, std::max(0, ResultLimit - other));
    int precision = c.precision < 0 ? 6 : std::min(c.precision, ResultLimit);
    char kind = c.kind;
    std::string text;
    for (int attempt = 0; attempt < 8; ++attempt) {
        text = c.before + renderConversion(c, x, width, precision, kind) + c.after;
        int excess = (int)text.size() - ResultLimit;
        if (excess <= 0) return text;
        bool fixed = kind == 'f';
        if (fixed && (int)(c.before.size() + c.after.size() +
                           renderConversion(c, x, width, 0, kind).size()) > ResultLimit) {
            kind = 'e';
            continue;
        }
        if (precision == 0) break;
        precision = std::max(0, precision - excess);
    }
    text.resize(ResultLimit); // not reached with the limits above
    return text;
}

Node* prim_formato(Args in) {
    Node* number = numberInput(in, 0);
    if (throwing()) return Unbound;
    double x = number->type == IntegerWord ? (double)number->intValue : number->floatValue;
    Node* width = integerInput(in, 1);
    if (throwing()) return Unbound;
    Conversion c;
    if (width->intValue >= 0) {
        Node* precision = integerInput(in, 2);
        if (throwing()) return Unbound;
        c.width = width->intValue;
        c.precision = precision->intValue < 0 ? -1 : precision->intValue;
    } else {
        // The template is the printed form of the input (a list without its
        // brackets) and a line break, cut to 19 characters; a zero byte ends it.
        char printed[TemplateLimit + 1];
        StringSink sink(printed, sizeof printed);
        Node* t = in[2];
        if (isList(t)) printListContents(&sink, t);
        else printValue(&sink, t);
        if (throwing()) return Unbound;
        std::string text(printed);
        text.push_back('\n');
        if (text.size() > (size_t)TemplateLimit) text.resize(TemplateLimit);
        if (!parseTemplate(text, c)) {
            raiseError(BadInputFatal, in[2]);
            return Unbound;
        }
    }
    return makeStringFrom(formatNumber(c, x), StringWord);
}

// ---------------------------------------------------------------------------
// In-place changes

Node* nonEmptyListInput(Args in, int i) {
    return checkInput(in, i, [](Node* v) { return !v || !isList(v); });
}

// A list that has been run carries its call tree on its first cell. When that
// cell changes, every cached tree is made to be rebuilt on its next use, so
// the changed list runs as it now reads. (Trees are not dropped here: a
// running procedure may be using them.) The cell may be part of a
// procedure's text, whose formals and body the evaluator keeps.
void changedCell(Node* cell) {
    if (cell->type == Tree) invalidateTrees();
    forgetPlainEntries();
}

Node* prim_dotasprimo(Args in) {
    Node* list = nonEmptyListInput(in, 0);
    if (throwing()) return Unbound;
    setCar(list, in[1]);
    changedCell(list);
    return Unbound;
}

Node* prim_dotasmenpri(Args in) {
    Node* list = nonEmptyListInput(in, 0);
    if (throwing()) return Unbound;
    setCdr(list, in[1]);
    changedCell(list);
    return Unbound;
}

const PrimitiveRow rows[] = {
    {"primo", Inputs(1), Prefix, prim_primo},
    {"pri", Inputs(1), Prefix, prim_primo},
    {"ultimo", Inputs(1), Prefix, prim_ultimo},
    {"ult", Inputs(1), Prefix, prim_ultimo},
    {"menpri", Inputs(1), Prefix, prim_menpri},
    {"mp", Inputs(1), Prefix, prim_menpri},
    {"menult", Inputs(1), Prefix, prim_menult},
    {"mu", Inputs(1), Prefix, prim_menult},
    {"bl", Inputs(1), Prefix, prim_menult},
    {"primi", Inputs(1), Prefix, prim_primi},
    {"menprimi", Inputs(1), Prefix, prim_menprimi},
    {"mpi", Inputs(1), Prefix, prim_menprimi},
    {"inpri", Inputs(2), Prefix, prim_inpri},
    {"inult", Inputs(2), Prefix, prim_inult},
    {"lista", Inputs(1, 2, Many), Prefix, prim_lista},
    {"frase", Inputs(0, 2, Many), Prefix, prim_frase},
    {"fr", Inputs(0, 2, Many), Prefix, prim_frase},
    {"parola", Inputs(0, 2, Many), Prefix, prim_parola},
    {"conta", Inputs(1), Prefix, prim_conta},
    {"elemento", Inputs(2), Prefix, prim_elemento},
    {"aselem", Inputs(3), Prefix, prim_aselem},
    {".aselemento", Inputs(3), Prefix, prim_dotaselemento},
    {"vettore", Inputs(1, 1, 2), Prefix, prim_vettore},
    {"vettore?", Inputs(1), Prefix, prim_vettorep},
    {"membro?", Inputs(2), Prefix, prim_membrop},
    {"elemento?", Inputs(2), Prefix, prim_membrop},
    {"membro", Inputs(2), Prefix, prim_membro},
    {"sottostringa", Inputs(2), Prefix, prim_sottostringa},
    {"vuoto?", Inputs(1), Prefix, prim_vuotop},
    {"parola?", Inputs(1), Prefix, prim_parolap},
    {"lista?", Inputs(1), Prefix, prim_listap},
    {"list?", Inputs(1), Prefix, prim_listap},
    {"numero?", Inputs(1), Prefix, prim_numerop},
    {"ascii", Inputs(1), Prefix, prim_ascii},
    {"rawascii", Inputs(1), Prefix, prim_rawascii},
    {"barrarovesciata?", Inputs(1), Prefix, prim_barrarovesciatap},
    {"backslashed?", Inputs(1), Prefix, prim_barrarovesciatap},
    {"car", Inputs(1), Prefix, prim_car},
    {"minuscolo", Inputs(1), Prefix, prim_minuscolo},
    {"maiuscolo", Inputs(1), Prefix, prim_maiuscolo},
    {"formato", Inputs(3), Prefix, prim_formato},
    {".asprimo", Inputs(2), Prefix, prim_dotasprimo},
    {".asmenpri", Inputs(2), Prefix, prim_dotasmenpri},
};

const Handler quiet[] = {prim_lista, prim_vuotop, prim_parolap, prim_listap};
const Handler tests[] = {prim_vuotop, prim_parolap, prim_listap};

} // namespace

const PrimitiveTable listPrimitives = BRIVEL_TABLE(rows);

const QuietHandlers listQuietHandlers = BRIVEL_QUIET(quiet);
const QuietHandlers listTestHandlers = BRIVEL_QUIET(tests);
const Handler arrayItemHandler = prim_elemento;
const Handler joinHandler = prim_parola;

bool arrayItemAt(int32_t index, Node* array, Node*& item) {
    if (!isArray(array)) return false;
    int64_t slot = (int64_t)index - (int64_t)array->origin;
    if (slot < 0 || slot >= array->size) return false;
    item = array->items[slot];
    return true;
}

bool arrayItemStep(Node* index, Node* array, Node*& item) {
    return nodeType(index) == IntegerWord && arrayItemAt(index->intValue, array, item);
}

Node* joinStep(Node* a, Node* b) {
    Node* text = textAsItIs(a);
    if (nodeType(b) != IntegerWord) b = textAsItIs(b);
    return text && b ? grownWord(text, b) : nullptr;
}

} // namespace brivel
