// The shared input checks of every primitive, and comparisons of numbers, words and values.
#include "core/inputs.h"
#include "core/interpreter.h"

#include <cmath>

#include <cstring>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/reader.h"
#include "core/words.h"

namespace brivel {

namespace {

// The integer range that a floating input may be converted from. It is
// symmetric on purpose: -2147483648 is never produced from a float.
constexpr double IntegerLimit = 2147483647.0;

// True when a float holds a whole number that the integer checks accept:
// no fraction and -2147483647 <= x < 2147483647 (0 <= x for a natural).
// NaN fails every comparison; the cast runs only on values in range.
bool floatIsInteger(double x, bool natural) {
    return x >= (natural ? 0.0 : -IntegerLimit) && x < IntegerLimit &&
           x == static_cast<double>(static_cast<int64_t>(x));
}

// The integer node of a number that passes as a whole number (of at least 0
// for a natural), else Unbound; a conversion allocates one IntegerWord.
Node* asInteger(Node* n, bool natural) {
    if (nodeType(n) == IntegerWord) return (!natural || n->intValue >= 0) ? n : Unbound;
    if (nodeType(n) == FloatWord && floatIsInteger(n->floatValue, natural))
        return makeInteger(static_cast<int32_t>(n->floatValue));
    return Unbound;
}

// The characters of a text word, read through plainChar when it holds
// escaped characters.
inline unsigned char charAt(const Node* text, int32_t i) {
    unsigned char c = static_cast<unsigned char>(text->text[i]);
    return (text->type & BackslashBit) ? plainChar(c) : c;
}

inline unsigned char foldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Three-way comparison of two text words: the common part character by
// character, then the lengths. The answer is only ever -1, 0 or 1, so that it
// cannot be mistaken for the "not a word" answer.
int compareTexts(const Node* a, const Node* b, bool fold) {
    if (a->length == b->length && a->text == b->text && !((a->type ^ b->type) & BackslashBit))
        return 0;
    int32_t common = a->length < b->length ? a->length : b->length;
    bool plain = !((a->type | b->type) & BackslashBit);
    if (plain && !fold) {
        int c = common ? std::memcmp(a->text, b->text, common) : 0;
        if (c) return c < 0 ? -1 : 1;
    } else {
        for (int32_t i = 0; i < common; ++i) {
            unsigned char x = charAt(a, i), y = charAt(b, i);
            if (fold) x = foldCase(x), y = foldCase(y);
            if (x != y) return x < y ? -1 : 1;
        }
    }
    return a->length < b->length ? -1 : (a->length > b->length ? 1 : 0);
}

// toText of a word, held while it is used: the text is counted when it is a
// new node (a number's text), never when it is the word itself, which the
// caller may hold with no count at all.
struct HeldText {
    Node* text;
    bool fresh;
    explicit HeldText(Node* word) : text(toText(word)), fresh(text != word) {
        if (fresh) ref(text);
    }
    ~HeldText() {
        if (fresh) deref(text);
    }
    HeldText(const HeldText&) = delete;
    HeldText& operator=(const HeldText&) = delete;
};

// Equality of two values that are not both lists.
bool equalAtoms(Node* a, Node* b, bool fold) {
    if (isList(b)) return false;
    if (isArray(a) || isArray(b)) return a == b;
    return compareWords(a, b, fold) == 0;
}

} // namespace

Node* numberInputChecked(Args in, int i) {
    return checkedInput(in, i, [](Node*& slot) { return toNumber(slot); });
}

namespace {

// The number stays converted in its slot when it is not a whole one.
Node* wholeInput(Args in, int i, bool natural) {
    return checkedInput(in, i, [natural](Node*& slot) {
        Node* number = toNumber(slot);
        if (number == Unbound) return Unbound;
        if (number != slot) assign(slot, number);
        return asInteger(number, natural);
    });
}

} // namespace

Node* integerInputChecked(Args in, int i) { return wholeInput(in, i, false); }

Node* naturalInputChecked(Args in, int i) { return wholeInput(in, i, true); }

namespace {

// The text of a word, or of a one-character word.
Node* textInput(Args in, int i, bool oneCharacter) {
    return checkedInput(in, i, [oneCharacter](Node*& slot) {
        if (!isWord(slot)) return Unbound;
        Node* text = toText(slot);
        if (isStringType(text) && (!oneCharacter || text->length == 1)) return text;
        if (text != slot) freeIfUnowned(text);
        return Unbound;
    });
}

} // namespace

Node* wordInputChecked(Args in, int i) { return textInput(in, i, false); }

Node* charInput(Args in, int i) { return textInput(in, i, true); }

Node* listInputChecked(Args in, int i) {
    return checkInput(in, i, [](Node* v) { return !isList(v); });
}

Node* nonEmptyInputChecked(Args in, int i) {
    return checkInput(in, i, [](Node* v) {
        return v == nullptr || v == vm.objects.EmptyWord || isArray(v) ||
               (isStringType(v) && v->length == 0);
    });
}

int booleanInput(Args in, int i) {
    Node* truthWord = checkedInput(in, i, [](Node*& slot) {
        if (slot == sw::vero || slot == sw::falso) return slot; // the words the comparisons output
        if (compareWords(slot, sw::vero, true) == 0) return sw::vero;
        if (compareWords(slot, sw::falso, true) == 0) return sw::falso;
        return Unbound;
    });
    return truthWord == sw::vero ? 1 : truthWord == sw::falso ? 0 : -1;
}

Node* runListInput(Args in, int i) {
    if (i < in.size() && in[i] != Unbound && isWord(in[i])) {
        // A word to run is split as a typed line would be. A replacement
        // given for a bad input below is not split again.
        assign(in.slot(i), parseLine(in[i], true));
        if (throwing()) return Unbound;
    }
    return listInput(in, i);
}

double numberValue(const Node* n) {
    if (!n || n == Unbound || !isNumber(n)) return 0;
    return nodeType(n) == IntegerWord ? double(n->intValue) : n->floatValue;
}

bool finiteNumberInput(Args in, int i, double& out) {
    Node* n = checkedInput(in, i, [](Node*& slot) {
        Node* number = toNumber(slot);
        return number != Unbound && std::isfinite(numberValue(number)) ? number : Unbound;
    });
    if (n == Unbound) return false;
    out = numberValue(n);
    return true;
}

bool numberListInput(Args in, int i, int count, double* out, bool nonNegative) {
    return checkInput(in, i, [=](Node* v) {
               if (!isList(v) || listLength(v) != count) return true;
               for (int k = 0; k < count; ++k) {
                   Node* n = toNumber(nth(v, k));
                   if (n == Unbound) return true;
                   out[k] = numberValue(n);
                   freeIfUnowned(n);
                   if (!std::isfinite(out[k]) || (nonNegative && out[k] < 0)) return true;
               }
               return false;
           }) != Unbound;
}

int compareNumbers(Node* a, Node* b) {
    if (nodeType(a) == IntegerWord && nodeType(b) == IntegerWord)
        return a->intValue < b->intValue ? -1 : (a->intValue > b->intValue ? 1 : 0);
    double x = nodeType(a) == IntegerWord ? a->intValue : a->floatValue;
    double y = nodeType(b) == IntegerWord ? b->intValue : b->floatValue;
    // Compared directly rather than through their difference, so that an
    // infinity equals itself; for finite values the answers are the same.
    if (x == y) return 0;
    return x > y ? 1 : -1;
}

int compareWords(Node* a, Node* b, bool fold) {
    if (a == b) return 0;
    if (!isWord(a) || !isWord(b) || a == Unbound || b == Unbound) return -9999;
    if (fold && a->type == CaseWord && b->type == CaseWord && wordObject(a) == wordObject(b))
        return 0;
    bool aNumber = isNumber(a), bNumber = isNumber(b);
    if (aNumber && bNumber) return compareNumbers(a, b);
    if (aNumber || bNumber) {
        Node* other = toNumber(aNumber ? b : a);
        if (other != Unbound) {
            int c = aNumber ? compareNumbers(a, other) : compareNumbers(other, b);
            freeIfUnowned(other);
            return c;
        }
    }
    HeldText x(a), y(b);
    // Only a word that has no text (a quoted list, which no value ever is)
    // can fail here; it is treated as not a word rather than as a fault.
    if (!isStringType(x.text) || !isStringType(y.text)) return -9999;
    return compareTexts(x.text, y.text, fold);
}

bool equalValues(Node* a, Node* b, bool fold) {
    if (!isList(a)) return equalAtoms(a, b, fold);
    if (!isList(b)) return false;
    // Nested lists are compared with an explicit stack of pairs still to
    // compare, so that deep nesting never grows the host stack.
    std::vector<std::pair<Node*, Node*>> work;
    work.emplace_back(a, b);
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        if (x == y) continue;
        if (!isList(x)) {
            if (!equalAtoms(x, y, fold)) return false;
            continue;
        }
        if (!isList(y) || x == nullptr || y == nullptr) return false;
        work.emplace_back(cdr(x), cdr(y));
        work.emplace_back(car(x), car(y));
        if (poll(false) || throwing()) return false;
    }
    return true;
}

bool ignoreCase() {
    Node* v = valueOf(sw::ignoramaiu);
    return v != sw::falso && compareWords(v, sw::vero, true) == 0;
}

Node* truth(bool b) { return b ? sw::vero : sw::falso; }

} // namespace brivel
