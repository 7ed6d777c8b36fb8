// Cells, node types, reference counting and the freeing stack.
//
// Every Logo datum lives in one kind of cell, the Node: a 16-bit type, a
// signed reference count and three link fields (car, cdr, aux) that other
// types overlay with their values (integers, doubles, text, arrays,
// primitive input counts). The null pointer is the empty list.
//
// Counting rules. A new node has count 0 and belongs to nobody until a counted
// store keeps it; a holder that only looked at a fresh node frees it with
// freeIfUnowned. A counted store counts the new value before it releases the
// old one, so storing a node into the field that already holds it is safe.
// Uncounted fields: the car of a Continuation (a label), what a CodeBlock
// holds (its program points into its tree), and the value overlays of
// numbers, strings and arrays (a string's character block has its own count;
// an array counts its items one by one). A BodyLine counts the line it
// begins, so that a line runs to its end even when the procedure's text is
// cut short in place while it runs. The Unbound marker is never freed: when
// its count reaches 0 it becomes 10000.
//
// Cells come from a free list fed by blocks of 1000; blocks are never returned.
// Freeing is iterative, driven by an explicit stack that grows when it fills, so
// deep or long structures never recurse on the host stack and no unreachable
// cell is left allocated. Memory for cells, character blocks and array vectors
// is capped by a setting; at the cap allocation raises "fuori spazio" after
// releasing a reserve of 50 cells, so that the user can go on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace brivel {

// Node type bits.
enum : uint16_t {
    TreeBit = 0x8000,
    EmptyBit = 0x4000,
    AggregateBit = 0x2000,
    ListBit = 0x1000,
    ParsedBit = 0x0800,
    ArrayBit = 0x0400,
    WordBit = 0x0200,
    NumberBit = 0x0100,
    FloatBit = 0x0080,
    PrimitiveBit = 0x0040,
    BarBit = 0x0020,
    StringBit = 0x0010,
    BackslashBit = 0x0008,
    PunctBit = 0x0004,
    ColonBit = 0x0002,
    CaseBit = 0x0001,
};

// The node types in use; no other value is ever stored in a node's type.
enum NodeType : uint16_t {
    UnboundType = 0x0000,
    CodeBlock = 0x0001, // what the evaluator keeps on a call tree (core/calltrees.h)
    Primitive = 0x0040,
    MacroPrimitive = 0x0042,
    TailPrimitive = 0x0044,
    InfixPrimitive = 0x0060,
    CaseWord = 0x0201,
    QuotedWord = 0x0204,
    ColonWord = 0x0206,
    StringWord = 0x0210,
    BackslashedWord = 0x0218,
    BarredWord = 0x0238,
    IntegerWord = 0x0300,
    FloatWord = 0x0380,
    Continuation = 0x1080,
    Array = 0x2400,
    Cons = 0x3000,
    BodyLine = 0x3020,
    ParsedList = 0x3800,
    EmptyList = 0x7000,
    Tree = 0xB000,
};

struct Node;
struct SimpleCode;

class Args;
// Every primitive handler receives its evaluated inputs and returns a node, or
// Unbound when it outputs nothing (see core/primitives.h).
using Handler = Node* (*)(Args inputs);

// A character block: a count of the string words pointing into it, then the
// characters and a terminating zero byte. The count is 32 bits wide so that a
// line split into very many words cannot wrap it. The block records its own
// size, since the word that frees it may be a short part of it, and how many
// characters are written: a block may have room beyond them, into which a
// word ending at the last written character grows without being copied (the
// words already pointing into the block keep their lengths and never see it).
struct TextBlock {
    uint32_t count;
    uint32_t bytes;
    uint32_t used;
    char chars[1];
};

struct Node {
    uint16_t type;
    int32_t refcount;
    union {
        Node* car;
        int32_t intValue;
        double floatValue;
        const char* text;
        Handler handler;
        int32_t size;
        intptr_t label;
        struct {
            int32_t facts;
            uint32_t epoch;
        } marks;
    };
    union {
        Node* cdr;
        TextBlock* block;
        int32_t origin;
        struct {
            int16_t priority;
            int16_t minInputs;
        } p1;
    };
    union {
        Node* aux;
        int32_t length;
        Node** items;
        SimpleCode* code;
        struct {
            int16_t defaultInputs;
            int16_t maxInputs;
        } p2;
    };
};

// In the address sanitizer's build a free cell is poisoned, but for the link
// that the free list runs through, so that any use of a freed cell is caught.
#if defined(__SANITIZE_ADDRESS__)
#define BRIVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIVEL_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef BRIVEL_ADDRESS_SANITIZER
void poisonFreeCell(Node* n);
void unpoisonCell(Node* n);
#else
inline void poisonFreeCell(Node*) {}
inline void unpoisonCell(Node*) {}
#endif

// The marker that stands for no value and no output: one immortal node shared
// by every interpreter, outside the cell store. Its count is kept high so
// that no deref ever frees it.
extern Node UnboundMarker;
inline Node* const Unbound = &UnboundMarker;

// The shared small integers. makeInteger hands out one immortal IntegerWord
// per value in SmallIntegerLow..SmallIntegerHigh instead of a fresh cell: they
// live outside the cell blocks (so nodesInUse, and nodi, never count them)
// and their count is put back whenever it would reach 0. No code changes an
// IntegerWord's value in place, so sharing them is invisible but for .eq.
constexpr int32_t SmallIntegerLow = -1024;
constexpr int32_t SmallIntegerHigh = 4095;
constexpr int32_t ImmortalCount = 1 << 30;
extern Node smallIntegers[SmallIntegerHigh - SmallIntegerLow + 1];
inline bool isSmallInteger(const Node* n) {
    return n >= smallIntegers && n <= smallIntegers + (SmallIntegerHigh - SmallIntegerLow);
}
inline bool fitsSmallInteger(int64_t v) { return v >= SmallIntegerLow && v <= SmallIntegerHigh; }
inline Node* smallInteger(int32_t v) { return &smallIntegers[v - SmallIntegerLow]; }

inline uint16_t nodeType(const Node* n) { return n ? n->type : (uint16_t)EmptyList; }
inline bool isList(const Node* n) { return nodeType(n) & ListBit; }
inline bool isWord(const Node* n) { return nodeType(n) & WordBit; }
inline bool isNumber(const Node* n) { return nodeType(n) & NumberBit; }
inline bool isPrimitive(const Node* n) { return nodeType(n) & PrimitiveBit; }
inline bool isArray(const Node* n) { return nodeType(n) == Array; }
inline bool isStringType(const Node* n) { return nodeType(n) & StringBit; }

// A cell of a list (not the empty list). Walks over user data test this rather
// than for null, since an in-place change can leave a word as a list's tail.
inline bool isListCell(const Node* n) {
    return n && (n->type & ListBit) && n->type != Continuation;
}

inline Node* car(const Node* n) { return n ? n->car : nullptr; }
inline Node* cdr(const Node* n) { return n ? n->cdr : nullptr; }
inline Node* aux(const Node* n) { return n ? n->aux : nullptr; }

// Frees a node whose count reached 0, and everything only it held (a node,
// not the empty list: deref and freeIfUnowned are the ways in).
void freeNode(Node* n);

inline Node* ref(Node* n) {
    if (n) ++n->refcount;
    return n;
}
inline void deref(Node* n) {
    if (n && --n->refcount <= 0) freeNode(n);
}
// Counts the new value, then releases the old one; returns the new value.
inline Node* reref(Node* old, Node* fresh) {
    ref(fresh);
    deref(old);
    return fresh;
}
// Drops one count without freeing, to hand the node to a caller that takes it.
inline Node* unref(Node* n) {
    if (n) --n->refcount;
    return n;
}
inline void freeIfUnowned(Node* n) {
    if (n && n->refcount <= 0) freeNode(n);
}

// Takes a cell from the free list, growing memory when needed: the common
// case inline (core/interpreter.h defines it), growth in newNodeGrowing.
inline Node* newNode(uint16_t type);
Node* newNodeGrowing(uint16_t type);
// A fresh list cell. Out of line: it is called from many places that are
// seldom run, and the code it would add to each costs more than the call.
Node* cons(Node* a, Node* d);
inline void setCar(Node* n, Node* v) {
    ref(v);
    Node* old = n->car;
    n->car = v;
    deref(old);
}
inline void setCdr(Node* n, Node* v) {
    ref(v);
    Node* old = n->cdr;
    n->cdr = v;
    deref(old);
}
inline void setAux(Node* n, Node* v) {
    ref(v);
    Node* old = n->aux;
    n->aux = v;
    deref(old);
}
// Stores into a counted variable of the interpreter. Always inline: in the
// evaluator's larger steps GCC would otherwise call an out-of-line copy.
[[gnu::always_inline]] inline void assign(Node*& var, Node* v) {
    if (var == v) return; // it already holds a count on v
    ref(v);
    Node* old = var;
    var = v;
    deref(old);
}

// A fresh list of the given items, in order.
Node* makeList(std::initializer_list<Node*> items);
// The number of list cells of a list (of distinct cells, when it is circular).
int64_t listLength(const Node* list);
// The list element at a 0-based position, or null.
Node* nth(Node* list, int64_t index);
// Reverses a list in place (its cells' counts are unchanged) and returns it.
Node* reverseList(Node* list);

// Builds a list front to back. The list under construction is held (its first
// cell counted) until take() hands it over with count 0; a builder dropped
// before that frees what it built.
class ListBuilder {
public:
    ListBuilder() = default;
    ~ListBuilder() { deref(head_); }
    ListBuilder(const ListBuilder&) = delete;
    ListBuilder& operator=(const ListBuilder&) = delete;
    void add(Node* item) {
        Node* c = cons(item, nullptr);
        if (!head_) head_ = ref(c);
        else tail_->cdr = ref(c);
        tail_ = c;
    }
    // Hangs an existing list after the new cells (sharing it).
    void finishWith(Node* rest) {
        if (!head_) head_ = ref(rest);
        else setCdr(tail_, rest);
        tail_ = nullptr;
    }
    Node* take() {
        Node* h = unref(head_);
        head_ = tail_ = nullptr;
        return h;
    }
    // Frees what was built.
    void discard() {
        deref(head_);
        head_ = tail_ = nullptr;
    }

private:
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
};

void fillReserve();
void releaseReserve();

// Allocation of raw memory accounted against the memory cap (character blocks
// and array vectors). Returns null when the cap is reached.
void* allocAccounted(size_t bytes);
void freeAccounted(void* p, size_t bytes);
// Accounts the growth (or, negative, the shrinking) of one of the
// interpreter's own structures (the machine and binding stacks, the line
// buffer) against the cap. The growth itself always happens, so that no
// operation is left half done; when it takes the memory past the cap,
// "fuori spazio" is raised (once, as for cells) and the answer is false.
bool accountGrowth(int64_t bytes);

// True when that many more bytes held outside the cells stay within the cap,
// leaving some room for the cells still.
bool memoryFits(int64_t bytes);

// Memory held outside the cells by one holder (a picture's pixels, an open
// file's buffers), counted against the cap while the holder lives and given
// back when it goes, so that making and dropping holders never drifts. A
// copy charges the same bytes again. A charge belongs to the interpreter it
// was taken in: one that outlives it gives nothing back to the next.
class MemoryCharge {
public:
    MemoryCharge() = default;
    explicit MemoryCharge(int64_t bytes) { force(bytes); }
    MemoryCharge(const MemoryCharge& other) { force(other.bytes_); }
    MemoryCharge(MemoryCharge&& other) noexcept
        : bytes_(other.bytes_), generation_(other.generation_) {
        other.bytes_ = 0;
    }
    MemoryCharge& operator=(MemoryCharge other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(generation_, other.generation_);
        return *this;
    }
    ~MemoryCharge() { release(); }

    // Adds bytes to the charge when they fit under the cap; false, and
    // nothing charged, when they do not.
    bool take(int64_t bytes);
    // Adds bytes whatever the cap says: for memory that is already in use.
    void force(int64_t bytes);
    // Gives the whole charge back.
    void release();
    int64_t bytes() const { return bytes_; }

private:
    int64_t bytes_ = 0;
    uint64_t generation_ = 0;
};

// Memory set-up: initial size of the freeing stack and the memory cap in bytes.
void initMemory(size_t gcStackSize, int64_t memoryCap);
// The cap in bytes; cells count as whole blocks.
int64_t memoryCap();
// Bytes accounted so far.
int64_t memoryUsed();

} // namespace brivel

// The inline cell store needs the interpreter's state, which needs the cells.
#include "core/interpreter.h"
