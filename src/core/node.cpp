// Cell allocation from blocks, the iterative freeing stack and the reserve.
#include "core/node.h"
#include "core/calltrees.h"
#include "core/interpreter.h"

#include <cstdlib>
#include <vector>

#ifdef BRIVEL_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace brivel {

#ifdef BRIVEL_ADDRESS_SANITIZER
// All of a free cell but its link to the next one (cdr) is poisoned.
static_assert(offsetof(Node, cdr) == 16 && sizeof(Node) == 32, "the cell's layout");
void poisonFreeCell(Node* n) {
    ASAN_POISON_MEMORY_REGION(n, offsetof(Node, cdr));
    ASAN_POISON_MEMORY_REGION(&n->aux, sizeof(Node*));
}
void unpoisonCell(Node* n) { ASAN_UNPOISON_MEMORY_REGION(n, sizeof(Node)); }
#endif

Node UnboundMarker = {UnboundType, 1 << 30, {nullptr}, {nullptr}, {nullptr}};

namespace {
struct SmallIntegers {
    SmallIntegers() {
        for (int32_t v = SmallIntegerLow; v <= SmallIntegerHigh; ++v) {
            Node* n = smallInteger(v);
            n->type = IntegerWord;
            n->refcount = ImmortalCount;
            n->intValue = v;
            n->cdr = nullptr;
            n->aux = nullptr;
        }
    }
};
} // namespace
Node smallIntegers[SmallIntegerHigh - SmallIntegerLow + 1];
static SmallIntegers smallIntegersInit;

#ifdef BRIVEL_TEST_SIZES
constexpr int BlockCells = 7;
#else
constexpr int BlockCells = 1000;
#endif

struct CellBlock {
    CellBlock* previous;
    Node cells[BlockCells];
};

// Gives back every block, and the character blocks and array vectors that
// the cells still in use hold (each character block once, when the last
// word pointing into it is counted off).
Memory::Memory() {
    static uint64_t lastGeneration = 0;
    generation = ++lastGeneration;
}

Memory::~Memory() {
    for (int c = 0; c < KeptClasses; ++c) {
        while (void* p = keptBlocks[c]) {
#ifdef BRIVEL_ADDRESS_SANITIZER
            ASAN_UNPOISON_MEMORY_REGION(p, sizeof(void*));
#endif
            keptBlocks[c] = *static_cast<void**>(p);
            std::free(p);
        }
    }
    for (CellBlock* b = blockList; b; b = b->previous) {
#ifdef BRIVEL_ADDRESS_SANITIZER
        ASAN_UNPOISON_MEMORY_REGION(b->cells, sizeof b->cells);
#endif
        for (Node& c : b->cells) {
            if (c.type == UnboundType) continue; // a free cell
            if ((c.type & StringBit) && c.block && --c.block->count == 0) std::free(c.block);
            else if (c.type == Array) std::free(c.items);
            else if (c.type == CodeBlock) std::free(c.code);
        }
    }
    while (blockList) {
        CellBlock* previous = blockList->previous;
        std::free(blockList);
        blockList = previous;
    }
}

namespace {

// The unwinding of the computation may go a little beyond the cap once it
// was hit (overCap), so that building the error message never fails in turn.
constexpr int64_t CapGrace = 8 << 20;
// Cell blocks are never given back, so that cells which once filled memory
// would leave no room for anything else after they are freed: a new block
// leaves this much under the cap for the words, arrays and pictures of the
// lines that come next.
constexpr int64_t RoomBesideCells = 64 << 10;
// What memory held outside the cells (pictures, streams, sounds, texts)
// leaves under the cap: more than the cells leave for it, so that when such
// holders have filled memory, a few cell blocks can still be made for the
// lines that close or drop them.
constexpr int64_t RoomForCells = 2 * RoomBesideCells;

bool addBlock() {
    if (vm.memory.usedBytes + (int64_t)sizeof(CellBlock) + RoomBesideCells >
        vm.memory.capBytes + (vm.memory.overCap ? CapGrace : 0))
        return false;
    CellBlock* b = static_cast<CellBlock*>(std::malloc(sizeof(CellBlock)));
    if (!b) return false;
    vm.memory.usedBytes += sizeof(CellBlock);
    ++vm.memory.blocksAllocated;
    if (vm.services.capacityChanged)
        vm.services.capacityChanged(vm.memory.blocksAllocated * BlockCells);
    b->previous = vm.memory.blockList;
    vm.memory.blockList = b;
    for (int i = 0; i < BlockCells; ++i) {
        Node* c = &b->cells[i];
        c->type = UnboundType;
        c->refcount = 0;
        c->car = nullptr;
        c->aux = nullptr;
        c->cdr = vm.memory.freeList;
        vm.memory.freeList = c;
        poisonFreeCell(c);
    }
    return true;
}

// Notes the cells in use as the peak before any is freed.
inline void notePeak() {
    if (vm.memory.nodesInUse > vm.memory.nodesPeak) vm.memory.nodesPeak = vm.memory.nodesInUse;
}

// Puts a node on the free list.
inline void recycle(Node* n) {
    n->type = UnboundType;
    n->cdr = vm.memory.freeList;
    vm.memory.freeList = n;
    --vm.memory.nodesInUse;
    poisonFreeCell(n);
}

// Drops one counted reference that a node being freed held. Numbers, which
// hold nothing, go back at once; anything else waits on the freeing stack.
inline void dropChild(Node* k) {
    if (!k || --k->refcount > 0) return;
    uint16_t t = k->type;
    if (t == IntegerWord || t == FloatWord) {
        if (isSmallInteger(k)) k->refcount = ImmortalCount;
        else recycle(k);
    } else if (t == UnboundType) k->refcount = 10000;
    else vm.memory.freeingStack.push_back(k);
}

// Puts one node back on the free list and drops what it held. A tail that
// died with it is handed back instead of stacked, so a list spine is freed
// in a loop.
Node* releaseOne(Node* n) {
    Node *a = nullptr, *d = nullptr, *x = nullptr;
    switch (n->type) {
    case UnboundType: n->refcount = 10000; return nullptr;
    case Cons:
    case BodyLine:
    case Tree:
    case ParsedList:
    case QuotedWord:
    case ColonWord:
        d = n->cdr;
        a = n->car;
        x = n->aux;
        break;
    case CaseWord:
        // The aux is uncounted (a CaseWord is never freed in practice).
        d = n->cdr;
        a = n->car;
        break;
    case Continuation: d = n->cdr; break;
    case CodeBlock: freeSimpleCode(n->code); break;
    case StringWord:
    case BackslashedWord:
    case BarredWord:
        if (n->block && --n->block->count == 0) freeAccounted(n->block, n->block->bytes);
        break;
    case Array:
        // Array items are dropped like children, so nesting never recurses.
        for (int32_t i = 0; i < n->size; ++i)
            dropChild(n->items[i]);
        freeAccounted(n->items, sizeof(Node*) * (n->size ? n->size : 1));
        break;
    default: break;
    }
    recycle(n);
    dropChild(a);
    dropChild(x);
    if (d && --d->refcount <= 0) {
        uint16_t t = d->type;
        if (t == Cons || t == BodyLine || t == Tree || t == ParsedList) return d;
        ++d->refcount;
        dropChild(d);
    }
    return nullptr;
}

} // namespace

void initMemory(size_t gcStackSize, int64_t cap) {
    vm.memory.freeingStack.reserve(gcStackSize ? gcStackSize : 1);
    vm.memory.capBytes = cap > 0 ? cap : INT64_MAX;
}

int64_t memoryCap() { return vm.memory.capBytes; }
int64_t memoryUsed() { return vm.memory.usedBytes; }

// The free list is empty: a new block, or at the cap the reserve and
// "fuori spazio", or the fatal exit when even that gives no cell.
Node* newNodeGrowing(uint16_t type) {
    if (!addBlock()) {
        bool first = !vm.memory.overCap;
        vm.memory.overCap = true;
        releaseReserve();
        if (first && vm.services.outOfSpace) vm.services.outOfSpace();
        if (!vm.memory.freeList) addBlock();
        if (!vm.memory.freeList) {
            if (vm.services.outOfMemoryFatal) vm.services.outOfMemoryFatal();
            std::abort();
        }
    }
    return newNode(type);
}

namespace {

// Frees any node whose count reached 0, with the freeing loop.
[[gnu::noinline]] void freeCells(Node* n) {
    if (!n) return;
    if (n->type == UnboundType) {
        n->refcount = 10000;
        return;
    }
    if (n->refcount > 0) return;
    notePeak();
    if (n->type == IntegerWord || n->type == FloatWord) {
        // A number holds nothing: it goes back at once.
        if (isSmallInteger(n)) n->refcount = ImmortalCount;
        else recycle(n);
        return;
    }
    if (vm.memory.freeing) {
        vm.memory.freeingStack.push_back(n); // the outer loop takes it
        return;
    }
    vm.memory.freeing = true;
    while (n)
        n = releaseOne(n);
    while (!vm.memory.freeingStack.empty()) {
        Node* top = vm.memory.freeingStack.back();
        vm.memory.freeingStack.pop_back();
        while (top)
            top = releaseOne(top);
    }
    vm.memory.freeing = false;
}

} // namespace

// A number cell, which holds nothing, goes straight back to the free list,
// on a path short enough to need no saved registers, and so does a string
// word; anything else goes through freeCells. Its callers (deref, freeIfUnowned) have seen a count
// of 0 or less on a node.
void freeNode(Node* n) {
    if ((n->type & ~FloatBit) == IntegerWord && !isSmallInteger(n)) {
        notePeak();
        recycle(n);
        return;
    }
    if (n->type & StringBit) {
        // A string word holds nothing but its share of the characters.
        TextBlock* block = n->block;
        notePeak();
        recycle(n);
        if (block && --block->count == 0) freeAccounted(block, block->bytes);
        return;
    }
    freeCells(n);
}

Node* cons(Node* a, Node* d) {
    Node* n = newNode(Cons);
    n->car = ref(a);
    n->cdr = ref(d);
    return n;
}

Node* makeList(std::initializer_list<Node*> items) {
    Node* head = nullptr;
    Node** tail = &head;
    for (Node* item : items) {
        Node* c = cons(item, nullptr);
        c->refcount = 1;
        *tail = c;
        tail = &c->cdr;
    }
    if (head) head->refcount = 0;
    return head;
}

int64_t listLength(const Node* list) {
    // A list made circular in place (.asmenpri) counts its distinct cells,
    // so that callers comparing lengths never walk it for ever: a second
    // pointer moving at half speed meets the first one inside a cycle.
    auto isCell = [](const Node* n) { return n && (n->type & ListBit); };
    const Node* slow = list;
    const Node* fast = list;
    int64_t n = 0;
    while (isCell(fast) && isCell(fast->cdr)) {
        fast = fast->cdr->cdr;
        slow = slow->cdr;
        n += 2;
        if (slow == fast) {
            int64_t cycle = 1;
            for (const Node* c = slow->cdr; c != slow; c = c->cdr)
                ++cycle;
            // The cells before the cycle: two walkers one cycle apart meet
            // at its first cell.
            const Node* a = list;
            const Node* b = list;
            for (int64_t i = 0; i < cycle; ++i)
                b = b->cdr;
            int64_t before = 0;
            for (; a != b; a = a->cdr, b = b->cdr)
                ++before;
            return before + cycle;
        }
    }
    return n + (isCell(fast) ? 1 : 0);
}

Node* nth(Node* list, int64_t index) {
    for (; isListCell(list) && index > 0; --index)
        list = list->cdr;
    return isListCell(list) ? list->car : nullptr;
}

Node* reverseList(Node* list) {
    // Only for fresh lists whose cells each have one owner: every cell keeps
    // its count, which now comes from its new predecessor (or the caller).
    Node* prev = nullptr;
    while (list) {
        Node* next = list->cdr;
        list->cdr = prev;
        prev = list;
        list = next;
    }
    return prev;
}

void fillReserve() {
    vm.memory.overCap = false;
    if (vm.memory.reserveTank) return;
    Node* tank = nullptr;
    for (int i = 0; i < 50; ++i) {
        Node* c = newNode(Cons);
        c->cdr = tank;
        if (tank) tank->refcount = 1;
        tank = c;
    }
    tank->refcount = 1;
    vm.memory.reserveTank = tank;
}

void releaseReserve() {
    Node* tank = vm.memory.reserveTank;
    vm.memory.reserveTank = nullptr;
    deref(tank);
}

namespace {

// Small blocks (the character blocks of short words, small array vectors)
// given back are kept for the next block of their size class, up to a
// bound, instead of going back to the system allocator: words made and
// dropped over and over reuse the same few blocks. A block of a class is
// always allocated at the class's size. The accounting sees only the bytes
// asked for, as before; a kept block counts as free memory (at most
// KeptPerClass blocks of each class are kept).
constexpr size_t KeptClassBytes[Memory::KeptClasses] = {32, 64, 128};
#ifdef BRIVEL_TEST_SIZES
constexpr int KeptPerClass = 3;
#else
constexpr int KeptPerClass = 512;
#endif

inline int keptClass(size_t bytes) {
    return bytes <= KeptClassBytes[0]   ? 0
           : bytes <= KeptClassBytes[1] ? 1
           : bytes <= KeptClassBytes[2] ? 2
                                        : -1;
}

} // namespace

void* allocAccounted(size_t bytes) {
    if (vm.memory.usedBytes + (int64_t)bytes >
        vm.memory.capBytes + (vm.memory.overCap ? CapGrace : 0))
        return nullptr;
    int c = keptClass(bytes);
    void* p;
    if (c >= 0 && vm.memory.keptBlocks[c]) {
        p = vm.memory.keptBlocks[c];
#ifdef BRIVEL_ADDRESS_SANITIZER
        ASAN_UNPOISON_MEMORY_REGION(p, KeptClassBytes[c]);
#endif
        vm.memory.keptBlocks[c] = *static_cast<void**>(p);
        --vm.memory.keptBlockCount[c];
    } else {
        p = std::malloc(c >= 0 ? KeptClassBytes[c] : bytes);
        if (!p) return nullptr;
    }
    vm.memory.usedBytes += bytes;
    return p;
}

bool accountGrowth(int64_t bytes) {
    vm.memory.usedBytes += bytes;
    if (bytes <= 0 || vm.memory.usedBytes <= vm.memory.capBytes) return true;
    if (!vm.memory.overCap) {
        vm.memory.overCap = true;
        releaseReserve();
        if (vm.services.outOfSpace) vm.services.outOfSpace();
    }
    return false;
}

bool memoryFits(int64_t bytes) {
    return bytes >= 0 && bytes <= vm.memory.capBytes - RoomForCells - vm.memory.usedBytes;
}

bool MemoryCharge::take(int64_t bytes) {
    if (!memoryFits(bytes)) return false;
    force(bytes);
    return true;
}

void MemoryCharge::force(int64_t bytes) {
    if (bytes_ && generation_ != vm.memory.generation) bytes_ = 0; // an earlier store's
    generation_ = vm.memory.generation;
    vm.memory.usedBytes += bytes;
    bytes_ += bytes;
}

void MemoryCharge::release() {
    if (bytes_ && generation_ == vm.memory.generation) vm.memory.usedBytes -= bytes_;
    bytes_ = 0;
}

void freeAccounted(void* p, size_t bytes) {
    if (!p) return;
    vm.memory.usedBytes -= bytes;
    int c = keptClass(bytes);
    if (c < 0 || vm.memory.keptBlockCount[c] >= KeptPerClass) {
        std::free(p);
        return;
    }
    *static_cast<void**>(p) = vm.memory.keptBlocks[c];
    vm.memory.keptBlocks[c] = p;
    ++vm.memory.keptBlockCount[c];
#ifdef BRIVEL_ADDRESS_SANITIZER
    ASAN_POISON_MEMORY_REGION(p, KeptClassBytes[c]);
#endif
}

} // namespace brivel
