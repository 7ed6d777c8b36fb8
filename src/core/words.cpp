// String words, escape codes, number syntax and conversion, and the object table.
#include "core/words.h"
#include "core/interpreter.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"

namespace brivel {

namespace {

// The characters that a backslash or bars protect, in code order: the
// character at position i is stored as code i + 3. Positions 4..10 are
// placeholders so that codes 7..13 are never produced. The terminating zero
// byte takes code 31.
constexpr char SpecialChars[] = " \t\n(???????+~)[]-*/=<>\"\\:;|?";
// Works out to 29, so the codes run from 3 to 31: the space at position 0 is stored as 3, the open
// parenthesis at 3 as 6, and the plus at 11 as 14.
constexpr int SpecialCount = sizeof(SpecialChars); // includes the zero byte

// Only ASCII has entries here, so escapedCode and isSpecialChar must test for c < 128 before they
// index it; plainTable covers every byte value and needs no test.
unsigned char escapeTable[128];
unsigned char plainTable[256];

constexpr int Buckets = ObjectTableState::Buckets;

unsigned char lowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
unsigned char upperAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

void buildEscapeTables() {
    for (int c = 0; c < 128; ++c)
        escapeTable[c] = (unsigned char)c;
    for (int c = 0; c < 256; ++c)
        plainTable[c] = (unsigned char)c;
    // Both tables start as the identity, so a byte without an escape maps to itself; isSpecialChar
    // relies on that when it compares an entry with its index.
    for (int i = SpecialCount - 1; i >= 0; --i) {
        if (i >= 4 && i <= 10) continue;
        unsigned char ch = (unsigned char)SpecialChars[i];
        escapeTable[ch] = (unsigned char)(i + 3);
        plainTable[i + 3] = ch;
    }
}

// Fills the tables during static initialization. The order between source files is not fixed, so a
// static initializer elsewhere must not count on them being ready.
struct TablesInit {
    TablesInit() { buildEscapeTables(); }
} tablesInit;

// The hash must be taken over canonical text, since intern looks a name up by its folded form.
// Bytes from 128 up are added as negative numbers. Folding the top four bits down and clearing
// them keeps h below 2^28, so the next shift by four loses nothing.
uint32_t hashText(const char* s, int32_t n) {
    uint32_t h = 0;
    for (int32_t i = 0; i < n; ++i) {
        h = (h << 4) + (uint32_t)(int32_t)(signed char)s[i];
        uint32_t g = h & 0xF0000000u;
        if (g) {
            h ^= g >> 24;
            h ^= g;
        }
    }
    return h;
}

// Compares bytes as stored, so an escape code and the plain character it stands for differ here;
// the caller compares BackslashBit where that matters.
bool sameStored(const Node* a, const Node* b) {
    return a->length == b->length &&
           (a->length == 0 || std::memcmp(a->text, b->text, a->length) == 0);
}

// Builds the WordObject list (canonical Unbound Unbound () 0 caseword).
Node* newObject(Node* canonical, Node* written, Node** caseWordOut) {
    Node* cw = newNode(CaseWord);
    Node* flags = newNode(IntegerWord); // changed in place: never a shared integer
    flags->intValue = 0;
    Node* obj = makeList({canonical, Unbound, Unbound, nullptr, flags});
    ref(obj);
    cw->car = ref(written);
    cw->cdr = ref(obj);
    // Points at the procedure cell, the second of the object; procedureOf, valueOf, plistOf and
    // flagsOf all step on from here, so the order of the first five cells must not change.
    cw->aux = obj->cdr;
    // Append the case word after the flags cell.
    Node* last = obj->cdr->cdr->cdr->cdr;
    last->cdr = ref(cons(cw, nullptr));
    *caseWordOut = cw;
    return obj; // counted once, by the caller's bucket store
}

// Puts the object in front of its bucket, so intern meets it before an older object of the same
// name. The new cell has to be built before the bucket gives up its count on the old head, which
// lives on as the cell's cdr.
void pushObject(uint32_t bucket, Node* obj) {
    Node* cell = cons(obj, vm.objects.objectTable[bucket]);
    deref(obj); // the cell now holds it
    if (vm.objects.objectTable[bucket]) unref(vm.objects.objectTable[bucket]);
    vm.objects.objectTable[bucket] = ref(cell);
}

} // namespace

unsigned char escapedCode(unsigned char c) { return c < 128 ? escapeTable[c] : c; }
unsigned char plainChar(unsigned char c) { return plainTable[c]; }
bool isSpecialChar(unsigned char c) { return c < 128 && escapeTable[c] != c; }

void plainCopy(char* dst, const char* src, int32_t n) {
    std::memcpy(dst, src, n);
    dst[n] = 0;
}
void unescapingCopy(char* dst, const char* src, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        dst[i] = (char)plainChar((unsigned char)src[i]);
    dst[n] = 0;
}
// Here n is the length of the result, mark included, so it must be at least 1 and the source
// supplies n - 1 characters: 5 for a word of four letters.
void quotePrefixCopy(char* dst, const char* src, int32_t n) {
    dst[0] = '"';
    std::memcpy(dst + 1, src, n - 1);
    dst[n] = 0;
}
void colonPrefixCopy(char* dst, const char* src, int32_t n) {
    dst[0] = ':';
    std::memcpy(dst + 1, src, n - 1);
    dst[n] = 0;
}
void lowerCaseCopy(char* dst, const char* src, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        dst[i] = (char)lowerAscii((unsigned char)src[i]);
    dst[n] = 0;
}
void upperCaseCopy(char* dst, const char* src, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        dst[i] = (char)upperAscii((unsigned char)src[i]);
    dst[n] = 0;
}
// Undoes escapes as well as case, so a name written with protected characters and the same name
// written plainly reach one WordObject. Bytes outside A-Z, accented letters among them, are not
// folded.
void canonicalCopy(char* dst, const char* src, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        dst[i] = (char)lowerAscii(plainChar((unsigned char)src[i]));
    dst[n] = 0;
}
// The loop is bounded by the list and not by n, so the caller must pass the exact sum of the
// words' lengths. Escape codes are copied as they are, and the type given to the result has to say
// whether there are some.
void concatenatingCopy(char* dst, const char* src, int32_t n) {
    char* out = dst;
    for (const Node* l = reinterpret_cast<const Node*>(src); l; l = l->cdr) {
        const Node* w = l->car;
        std::memcpy(out, w->text, w->length);
        out += w->length;
    }
    dst[n] = 0;
}

// With a block given, text must already point into it and copy is not used; the word just adds its
// count to the block. Without one, copy fills a new block, and text may be whatever that routine
// expects, even a list. Once EmptyWord exists, a zero length yields that CaseWord whatever type
// was asked for, so callers cannot assume the result is a string node.
Node* makeString(const char* text, TextBlock* block, int32_t length, uint16_t type,
                 CopyRoutine copy) {
    if (length == 0 && vm.objects.EmptyWord) return vm.objects.EmptyWord;
    Node* n = newNode(type);
    if (!block) {
        size_t bytes = sizeof(TextBlock) + length + 1;
        block = static_cast<TextBlock*>(allocAccounted(bytes));
        if (!block) {
            n->type = StringWord;
            n->length = 0;
            freeIfUnowned(n);
            raiseError(OutOfSpace);
            return Unbound;
        }
        block->count = 0;
        // bytes is the size of the whole allocation, header included, while used counts characters
        // without the terminator; makeGrownString finds the spare room from the two.
        block->bytes = (uint32_t)bytes;
        block->used = (uint32_t)length;
        copy(block->chars, text, length);
        text = block->chars;
    }
    n->text = text;
    n->block = block;
    n->length = length;
    ++block->count;
    return n;
}

Node* makeGrownString(Node* base, std::string_view more) {
    int64_t length = (int64_t)base->length + (int64_t)more.size();
    TextBlock* block = base->block;
    // Only a word that ends at the last written character may grow in place, or it would overwrite
    // text that another word shows. If "ab" grows to "abcd", used goes from 2 to 4; growing the
    // same "ab" again finds its end at 2, not 4, and takes a fresh block.
    bool atEnd = block && base->type == StringWord &&
                 base->text + base->length == block->chars + block->used;
    // The block must hold what it has, the new characters and the
    // terminator: a word that ends the block may begin anywhere inside it.
    if (atEnd && sizeof(TextBlock) + (size_t)block->used + more.size() + 1 <= block->bytes) {
        // Room after the last written character: the new word takes it.
        std::memcpy(block->chars + block->used, more.data(), more.size());
        // The base word keeps its own length and so reads the same, but its old terminator is now
        // overwritten: a word's text must be read by length, not up to a zero byte.
        block->used += (uint32_t)more.size();
        block->chars[block->used] = 0;
        return makeString(base->text, block, (int32_t)length, StringWord);
    }
    // A fresh block with as much room again, so that a word grown again and
    // again is copied a logarithmic number of times.
    size_t room = (size_t)length * 2 < 64 ? 64 : (size_t)length * 2;
    if (room > (size_t)INT32_MAX) room = (size_t)length;
    size_t bytes = sizeof(TextBlock) + room + 1;
    TextBlock* fresh = static_cast<TextBlock*>(allocAccounted(bytes));
    if (!fresh) {
        // Near the memory cap: a block of just the word's size, filled
        // directly, so that nothing beyond the cap is ever held.
        bytes = sizeof(TextBlock) + (size_t)length + 1;
        fresh = static_cast<TextBlock*>(allocAccounted(bytes));
        if (!fresh) {
            raiseError(OutOfSpace);
            return Unbound;
        }
    }
    fresh->count = 0;
    fresh->bytes = (uint32_t)bytes;
    fresh->used = (uint32_t)length;
    std::memcpy(fresh->chars, base->text, base->length);
    std::memcpy(fresh->chars + base->length, more.data(), more.size());
    fresh->chars[length] = 0;
    return makeString(fresh->chars, fresh, (int32_t)length, StringWord);
}

// Keeps the pointer instead of copying, so the text must outlive the word; the null block marks
// that there is nothing shared to count.
Node* makeConstString(const char* text) {
    int32_t len = (int32_t)std::strlen(text);
    if (len == 0 && vm.objects.EmptyWord) return vm.objects.EmptyWord;
    Node* n = newNode(StringWord);
    n->text = text;
    n->block = nullptr;
    n->length = len;
    return n;
}

Node* makeStringFrom(std::string_view text, uint16_t type) {
    return makeString(text.data(), nullptr, (int32_t)text.size(), type, plainCopy);
}

Node* makeIntegerGrowing(int32_t v) {
    Node* n = newNode(IntegerWord);
    n->intValue = v;
    return n;
}

Node* makeFloatGrowing(double v) {
    Node* n = newNode(FloatWord);
    n->floatValue = v;
    return n;
}

Node* makeQuoted(Node* word) {
    Node* n = newNode(QuotedWord);
    n->car = ref(word);
    return n;
}

Node* makeColon(Node* word) {
    Node* n = newNode(ColonWord);
    n->car = ref(word);
    return n;
}

Node* makeArray(int32_t size) {
    if (size < 0) size = 0;
    // Asks for at least one slot, so an array of size zero still has a real items pointer and a
    // null result can only mean failure.
    Node** items = static_cast<Node**>(allocAccounted(sizeof(Node*) * (size ? size : 1)));
    if (!items) {
        raiseError(OutOfSpace);
        return Unbound;
    }
    for (int32_t i = 0; i < size; ++i)
        items[i] = nullptr;
    Node* a = newNode(Array);
    a->size = size;
    a->origin = 1;
    a->items = items;
    return a;
}

// Leaves alone what reads as a number, such as 12 or 3.5, and wraps a word such as casa.
Node* maybeQuote(Node* n) {
    if (n == Unbound || (nodeType(n) & AggregateBit) || numberSyntax(n)) return n;
    return makeQuoted(n);
}

// The result may be the node itself, a spelling held by a CaseWord, or a new string that nobody
// owns yet. Callers therefore either ref and deref it or finish with freeIfUnowned, which suits
// all three cases.
Node* toText(Node* n) {
    uint16_t t = nodeType(n);
    if (n == Unbound || (t & AggregateBit)) return Unbound;
    switch (t) {
    case CaseWord: return n->car;
    case QuotedWord:
    case ColonWord: {
        Node* inner = toText(n->car);
        if (!isStringType(inner)) return nullptr;
        // For a quoted number the inner text is a new string without an owner; this count keeps it
        // alive during the copy, and the deref below then releases it.
        ref(inner);
        Node* s = makeString(inner->text, nullptr, inner->length + 1, inner->type,
                             t == QuotedWord ? quotePrefixCopy : colonPrefixCopy);
        deref(inner);
        return s;
    }
    case StringWord:
    case BackslashedWord:
    case BarredWord: return n;
    case IntegerWord: {
        // The digits of "%d", without the formatting machinery.
        char buf[16];
        char* end = std::to_chars(buf, buf + sizeof buf, n->intValue).ptr;
        return makeString(buf, nullptr, int32_t(end - buf), StringWord);
    }
    case FloatWord: {
        char buf[64];
        // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 shows as 0.3. A whole
        // value loses its point: 2.0 gives "2", which toNumber reads back as an integer.
        int len = std::snprintf(buf, sizeof buf, "%0.15g", n->floatValue);
        return makeString(buf, nullptr, len, StringWord);
    }
    default: return nullptr;
    }
}

std::string wordText(Node* n) {
    Node* t = toText(n);
    if (!isStringType(t)) return {};
    ref(t);
    std::string out(t->text, t->length);
    if (t->type & BackslashBit)
        for (char& c : out)
            c = (char)plainChar((unsigned char)c);
    deref(t);
    return out;
}

// Scans the text of a word for number syntax.
static int scanNumberSyntax(const char* s, int32_t n, bool escaped) {
    // Digits, signs and points are compared after mapping escapes back, so a protected minus still
    // counts as a minus.
    auto at = [&](int32_t i) -> unsigned char {
        unsigned char c = (unsigned char)s[i];
        return escaped ? plainChar(c) : c;
    };
    int32_t i = 0;
    bool digits = false;
    int fraction = 0;
    if (i < n && at(i) == '-') ++i;
    while (i < n && at(i) >= '0' && at(i) <= '9')
        ++i, digits = true;
    if (i < n && at(i) == '.') {
        ++i;
        while (i < n && at(i) >= '0' && at(i) <= '9')
            ++i, ++fraction, digits = true;
    }
    if (i < n && digits && (at(i) == 'e' || at(i) == 'E')) {
        ++i;
        if (i < n && (at(i) == '+' || at(i) == '-')) ++i;
        while (i < n && at(i) >= '0' && at(i) <= '9')
            ++i, ++fraction;
    }
    // Digits after the point and in the exponent are added up: "12" and "12." give 1, "1.5" gives
    // 2, "1.50e3" gives 4. A lone "-" or "." has no digit and gives 0, as does text left over
    // after the number.
    return (digits && i == n) ? fraction + 1 : 0;
}

// A number node answers 1 even when it is a FloatWord, so 1 means integer syntax only for words
// held as text. A QuotedWord gives 0, because its text starts with the quote mark.
int numberSyntax(Node* n) {
    if (nodeType(n) & NumberBit) return 1;
    Node* t = toText(n);
    if (t == Unbound || !isStringType(t)) return 0;
    int result = 0;
    if (t->length < 50) result = scanNumberSyntax(t->text, t->length, t->type & BackslashBit);
    freeIfUnowned(t);
    return result;
}

Node* toNumber(Node* n) {
    if (nodeType(n) & NumberBit) return n;
    Node* t = toText(n);
    if (t == Unbound || !isStringType(t)) return Unbound;
    // Text of 50 characters or more is not taken as a number, which also guarantees that the
    // 64-byte buffer below holds the copy and its zero.
    if (t->length >= 50) {
        freeIfUnowned(t);
        return Unbound;
    }
    int syntax = scanNumberSyntax(t->text, t->length, t->type & BackslashBit);
    if (!syntax) {
        freeIfUnowned(t);
        return Unbound;
    }
    char buf[64];
    int32_t len = 0;
    for (int32_t i = 0; i < t->length; ++i) {
        unsigned char c = (unsigned char)t->text[i];
        buf[len++] = (char)((t->type & BackslashBit) ? plainChar(c) : c);
    }
    buf[len] = 0;
    freeIfUnowned(t);
    char* p = buf;
    if (*p == '+') ++p, --len;
    // Turns "7." into "7", so that it takes the integer path.
    if (len > 0 && p[len - 1] == '.') p[--len] = 0;
    // Nine characters, sign included, stay within 999999999 and cannot overflow int32_t. Longer
    // integers become floats even when they would fit: "-12345678" is an integer, "-123456789" a
    // float.
    if (syntax == 1 && len <= 9) {
        bool neg = false;
        char* q = p;
        if (*q == '-') neg = true, ++q;
        int32_t v = 0;
        while (*q >= '0' && *q <= '9')
            v = v * 10 + (*q++ - '0');
        return makeInteger(neg ? -v : v);
    }
    return makeFloat(std::strtod(p, nullptr));
}

// Clears the buckets without dropping counts, so it is meant for a table that holds nothing yet.
void initObjectTable() {
    for (Node*& b : vm.objects.objectTable)
        b = nullptr;
}

// Finds the object by folded name, then the CaseWord by exact spelling, creating whichever is
// lacking. Casa and casa thus get two CaseWords on one object and share procedure, value and
// flags. Since equal spellings give the same node, words can be compared by pointer.
Node* intern(Node* word) {
    if (nodeType(word) == CaseWord) return word;
    Node* written = toText(word);
    if (!isStringType(written)) return Unbound;
    ref(written);
    // An empty string word of any type names the one empty word (makeString
    // below would hand that CaseWord back in place of a string).
    if (vm.objects.EmptyWord && written->length == 0) {
        deref(written);
        return vm.objects.EmptyWord;
    }
    Node* canonical =
        makeString(written->text, nullptr, written->length, StringWord, canonicalCopy);
    ref(canonical);
    uint32_t bucket = hashText(canonical->text, canonical->length) % Buckets;
    Node* result = nullptr;
    for (Node* l = vm.objects.objectTable[bucket]; l && !result; l = l->cdr) {
        Node* obj = l->car;
        if (!sameStored(obj->car, canonical)) continue;
        bool bs = written->type & BackslashBit;
        Node* cases = obj->cdr->cdr->cdr->cdr->cdr;
        for (Node* c = cases; c; c = c->cdr) {
            Node* spelling = c->car->car;
            // The bit must match too: the same bytes mean different characters in an escaped and
            // in a plain word.
            if (bool(spelling->type & BackslashBit) == bs && sameStored(spelling, written)) {
                result = c->car;
                break;
            }
        }
        if (!result) {
            Node* cw = newNode(CaseWord);
            cw->car = ref(written);
            cw->cdr = ref(obj);
            cw->aux = obj->cdr;
            Node* flagsCell = obj->cdr->cdr->cdr->cdr;
            // The new spelling goes in right behind the flags cell, so the cells before it stay
            // put and the aux pointers of the other CaseWords remain valid.
            setCdr(flagsCell, cons(cw, flagsCell->cdr));
            result = cw;
        }
    }
    if (!result) {
        Node* obj = newObject(canonical, written, &result);
        pushObject(bucket, obj);
    }
    // If the object already existed, this drops the temporary folded copy; a new object holds its
    // own count on it.
    deref(canonical);
    deref(written);
    return result;
}

Node* intern(std::string_view text) {
    Node* w = makeStringFrom(text);
    ref(w);
    Node* cw = intern(w);
    deref(w);
    return cw;
}

// The name serves as both canonical form and spelling with no folding, so it must be given in
// lower case or intern will not find it. CaseWords handed out earlier for the same name keep
// pointing to the older object.
Node* newWordObject(const char* name) {
    Node* written = makeConstString(name);
    Node* cw = nullptr;
    Node* obj = newObject(written, written, &cw);
    pushObject(hashText(written->text, written->length) % Buckets, obj);
    return cw;
}

// Objects hidden behind a newer one of the same name are visited too. A name interned by the
// action goes to the front of its bucket, so it is met only if that bucket comes later in the
// walk.
void forEachWordObject(void (*action)(Node*, void*), void* context) {
    for (Node* b : vm.objects.objectTable)
        for (Node* l = b; l; l = l->cdr)
            action(l->car, context);
}

namespace sw {
// These pointers are null until sw::intern runs and hold no count, which is enough because
// CaseWords are never freed.
#define BRIVEL_SPECIAL_WORD_DEFINE(name, text) Node* name;
BRIVEL_SPECIAL_WORDS(BRIVEL_SPECIAL_WORD_DEFINE)
#undef BRIVEL_SPECIAL_WORD_DEFINE

void intern() {
// The call must be qualified, because inside sw the plain name finds the function below, which
// takes no arguments.
#define BRIVEL_SPECIAL_WORD_INTERN(name, text) name = brivel::intern(std::string_view(text));
    BRIVEL_SPECIAL_WORDS(BRIVEL_SPECIAL_WORD_INTERN)
#undef BRIVEL_SPECIAL_WORD_INTERN
}
} // namespace sw

} // namespace brivel
