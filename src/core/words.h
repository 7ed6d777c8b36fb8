// String words, escaped characters, numbers as text and the object table.
//
// A string word points into a shared character block (or into constant program
// text) with its own length; a word cut from another shares the other's block.
// Characters protected by a backslash or vertical bars are stored as control
// codes 3..6 and 14..31 and carry BackslashBit on the word; plainChar maps them
// back wherever characters are looked at.
//
// The object table gives every name (A-Z folded) one WordObject, a list:
// (canonical procedure value plist flags casewords...). A CaseWord is one exact
// spelling; its cdr is the WordObject. Neither is ever freed.
#pragma once

#include <string>
#include <string_view>

#include "core/interpreter.h"
#include "core/node.h"

namespace brivel {

// WordFlags bits kept in a WordObject.
enum : int32_t {
    ProcBuried = 0x001,
    ValueBuried = 0x002,
    PlistBuried = 0x004,
    ProcTraced = 0x008,
    ValueTraced = 0x010,
    PlistTraced = 0x020,
    ProcStepped = 0x040,
    ValueStepped = 0x080,
    PlistStepped = 0x100,
    ProcMacro = 0x200,
};

// Fills length characters (and the terminating zero) of a new block.
using CopyRoutine = void (*)(char* dst, const char* src, int32_t length);

void plainCopy(char* dst, const char* src, int32_t length);
void unescapingCopy(char* dst, const char* src, int32_t length);
void quotePrefixCopy(char* dst, const char* src, int32_t length);
void colonPrefixCopy(char* dst, const char* src, int32_t length);
void lowerCaseCopy(char* dst, const char* src, int32_t length);
void upperCaseCopy(char* dst, const char* src, int32_t length);
void canonicalCopy(char* dst, const char* src, int32_t length);
// The source is a list of string words (passed as a Node*), joined.
void concatenatingCopy(char* dst, const char* src, int32_t length);

// Escaped characters.
unsigned char escapedCode(unsigned char c);
unsigned char plainChar(unsigned char c);
inline bool isEscapedCode(unsigned char c) { return (c >= 3 && c <= 6) || (c >= 14 && c <= 31); }
// True when c is one of the characters that the escape table protects.
bool isSpecialChar(unsigned char c);

// Word constructors.
Node* makeString(const char* text, TextBlock* block, int32_t length, uint16_t type,
                 CopyRoutine copy = plainCopy);
Node* makeConstString(const char* text);
// A new StringWord copied from host text (8-bit characters).
Node* makeStringFrom(std::string_view text, uint16_t type = StringWord);
// A StringWord of a plain string word's characters followed by more: parola
// growing one word a little at a time. The characters go into the room after
// base's, when base ends where its block's written characters end, else into
// a fresh block with as much room again as they need.
Node* makeGrownString(Node* base, std::string_view more);
// A number: one of the shared small integers, or a fresh cell. When the
// free list is empty they hand over to the growing path with nothing left
// to do afterwards, so that the common path needs no frame.
Node* makeIntegerGrowing(int32_t v);
Node* makeFloatGrowing(double v);
inline Node* makeInteger(int32_t v) {
    if (fitsSmallInteger(v)) return smallInteger(v);
    Node* n = takeFreeCell(IntegerWord);
    if (!n) [[unlikely]]
        return makeIntegerGrowing(v);
    n->intValue = v;
    return n;
}
inline Node* makeFloat(double v) {
    Node* n = takeFreeCell(FloatWord);
    if (!n) [[unlikely]]
        return makeFloatGrowing(v);
    n->floatValue = v;
    return n;
}
Node* makeQuoted(Node* word);
Node* makeColon(Node* word);
Node* makeArray(int32_t size);
Node* maybeQuote(Node* n);

// 0 when the node does not read as a number, 1 for integer syntax, more for a
// fraction or an exponent.
int numberSyntax(Node* n);
// The number a word reads as, or Unbound.
Node* toNumber(Node* n);
// The text of a word (a string word), Unbound for aggregates, null otherwise.
Node* toText(Node* n);
// The characters of a word as host text, escape codes mapped back.
std::string wordText(Node* n);
// The characters of a string word exactly as stored.
inline std::string_view storedText(const Node* s) { return {s->text, (size_t)s->length}; }

// Interns a word: the CaseWord of its exact spelling.
Node* intern(Node* word);
Node* intern(std::string_view text);
// Creates a fresh WordObject for a name, in front of any existing one (the
// primitive table uses it), and returns its CaseWord.
Node* newWordObject(const char* name);
void forEachWordObject(void (*action)(Node* object, void* context), void* context);
void initObjectTable();

// WordObject fields, given a CaseWord. A CaseWord's aux points, uncounted,
// at the cell of its object that holds the procedure: the object's cells are
// never freed or relinked, and the evaluator reaches the procedure and the
// value of a name on every call.
inline Node* wordObject(const Node* caseWord) { return caseWord->cdr; }
inline Node* canonicalOf(const Node* cw) { return cw->cdr->car; }
inline Node* procedureCell(const Node* cw) { return cw->aux; }
inline Node* procedureOf(const Node* cw) { return cw->aux->car; }
inline Node* valueOf(const Node* cw) { return cw->aux->cdr->car; }
inline Node* plistOf(const Node* cw) { return cw->aux->cdr->cdr->car; }
inline int32_t flagsOf(const Node* cw) { return cw->aux->cdr->cdr->cdr->car->intValue; }
// Counts a change of a procedure or of the flags of a name, and makes the
// call facts cached on call trees be found again (core/evaluator.cpp).
void proceduresChanged();
inline void setProcedure(Node* cw, Node* p) {
    setCar(cw->aux, p);
    proceduresChanged();
}
inline void setValue(Node* cw, Node* v) { setCar(cw->aux->cdr, v); }
// Sets the value to v, taking over a count the caller holds on it.
inline void moveValue(Node* cw, Node* v) {
    Node* cell = cw->aux->cdr;
    Node* old = cell->car;
    cell->car = v;
    deref(old);
}
inline void setPlist(Node* cw, Node* p) { setCar(cw->aux->cdr->cdr, p); }
inline void setFlags(Node* cw, int32_t f) {
    cw->aux->cdr->cdr->cdr->car->intValue = f;
    if (f & ProcStepped) vm.objects.steppingSeen = true;
    proceduresChanged();
}
inline void addFlags(Node* cw, int32_t f) { setFlags(cw, flagsOf(cw) | f); }
inline void clearFlags(Node* cw, int32_t f) { setFlags(cw, flagsOf(cw) & ~f); }

// The special words, recognised by the identity of their CaseWord: each
// interpreter interns them once at start-up.
//   X(name in the code, the word)
#define BRIVEL_SPECIAL_WORDS(X)                                                                    \
    X(vero, "vero")                                                                                \
    X(falso, "falso")                                                                              \
    X(openParen, "(")                                                                              \
    X(closeParen, ")")                                                                             \
    X(minus, "-")                                                                                  \
    X(tightMinus, "--")                                                                            \
    X(question, "?")                                                                               \
    X(per, "per")                                                                                  \
    X(macro, ".macro")                                                                             \
    X(fine, "fine")                                                                                \
    X(primolivello, "primolivello")                                                                \
    X(system, "system")                                                                            \
    X(errore, "errore")                                                                            \
    X(pausa, "pausa")                                                                              \
    X(se, "se")                                                                                    \
    X(sealtrimenti, "sealtrimenti")                                                                \
    X(ridefinire, "ridefinire")                                                                    \
    X(ignoramaiu, "ignoramaiu")                                                                    \
    X(suerrore, "suerrore")                                                                        \
    X(limiteprofstampa, "limiteprofstampa")                                                        \
    X(limitelargstampa, "limitelargstampa")                                                        \
    X(avvio, "avvio")                                                                              \
    X(riporta, "riporta")                                                                          \
    X(ri, "ri")                                                                                    \
    X(stop, "stop")                                                                                \
    X(seriporta, ".seriporta")

namespace sw {
#define BRIVEL_SPECIAL_WORD_DECLARE(name, text) extern Node* name;
BRIVEL_SPECIAL_WORDS(BRIVEL_SPECIAL_WORD_DECLARE)
#undef BRIVEL_SPECIAL_WORD_DECLARE
// Interns every special word into the current interpreter.
void intern();
} // namespace sw

} // namespace brivel
