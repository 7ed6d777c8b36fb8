// Cell allocation from blocks, the iterative freeing stack and the reserve.
#include "core/node.h"

#include <cstdlib>
#include <vector>

namespace brivel {

Node* Unbound = nullptr;
int64_t nodesInUse = 0;
int64_t nodesPeak = 0;
int64_t blocksAllocated = 0;
void (*outOfMemoryFatal)() = nullptr;
void (*outOfSpace)() = nullptr;
void (*capacityChanged)(int64_t) = nullptr;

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

namespace {

#ifdef BRIVEL_TEST_SIZES
constexpr int BlockCells = 7;
#else
constexpr int BlockCells = 1000;
#endif

struct Block {
    Block* previous;
    Node cells[BlockCells];
};

Node* freeList = nullptr;
Block* blockList = nullptr;
Node* reserveTank = nullptr;
std::vector<Node*> freeingStack;
int64_t capBytes = INT64_MAX;
int64_t usedBytes = 0;
bool freeing = false;

// Set once the cap was hit, until the reserve is refilled before the next
// typed line: the unwinding of the computation may then go a little beyond
// the cap, so that building the error message never fails in turn.
bool overCap = false;
constexpr int64_t CapGrace = 8 << 20;

bool addBlock() {
    if (usedBytes + (int64_t)sizeof(Block) > capBytes + (overCap ? CapGrace : 0)) return false;
    Block* b = static_cast<Block*>(std::malloc(sizeof(Block)));
    if (!b) return false;
    usedBytes += sizeof(Block);
    ++blocksAllocated;
    if (capacityChanged) capacityChanged(blocksAllocated * BlockCells);
    b->previous = blockList;
    blockList = b;
    for (int i = 0; i < BlockCells; ++i) {
        Node* c = &b->cells[i];
        c->type = UnboundType;
        c->refcount = 0;
        c->car = nullptr;
        c->aux = nullptr;
        c->cdr = freeList;
        freeList = c;
    }
    return true;
}

// Puts a node on the free list.
inline void recycle(Node* n) {
    n->type = UnboundType;
    n->cdr = freeList;
    freeList = n;
    --nodesInUse;
}

// Drops one counted reference that a node being freed held. Numbers, which
// hold nothing, go back at once; anything else waits on the freeing stack.
inline void dropChild(Node* k) {
    if (!k || --k->refcount > 0) return;
    uint16_t t = k->type;
    if (t == IntegerWord || t == FloatWord) {
        if (isSmallInteger(k)) k->refcount = ImmortalCount;
        else recycle(k);
    }
    else if (t == UnboundType) k->refcount = 10000;
    else freeingStack.push_back(k);
}

// Puts one node back on the free list and drops what it held. A tail that
// died with it is handed back instead of stacked, so a list spine is freed
// in a loop.
Node* releaseOne(Node* n) {
    Node *a = nullptr, *d = nullptr, *x = nullptr;
    switch (n->type) {
    case UnboundType:
        n->refcount = 10000;
        return nullptr;
    case Cons:
    case Tree:
    case ParsedList:
    case QuotedWord:
    case ColonWord:
        d = n->cdr;
        a = n->car;
        x = n->aux;
        break;
    case BodyLine:
    case CaseWord:
        // The aux of these is uncounted (a CaseWord is never freed in practice).
        d = n->cdr;
        a = n->car;
        break;
    case Continuation:
        d = n->cdr;
        break;
    case StringWord:
    case BackslashedWord:
    case BarredWord:
        if (n->block && --n->block->count == 0) freeAccounted(n->block, n->block->bytes);
        break;
    case Array:
        // Array items are dropped like children, so nesting never recurses.
        for (int32_t i = 0; i < n->size; ++i) dropChild(n->items[i]);
        freeAccounted(n->items, sizeof(Node*) * (n->size ? n->size : 1));
        break;
    default:
        break;
    }
    recycle(n);
    dropChild(a);
    dropChild(x);
    if (d && --d->refcount <= 0) {
        uint16_t t = d->type;
        if (t == Cons || t == Tree || t == ParsedList) return d;
        ++d->refcount;
        dropChild(d);
    }
    return nullptr;
}

} // namespace

void initMemory(size_t gcStackSize, int64_t cap) {
    freeingStack.reserve(gcStackSize ? gcStackSize : 1);
    capBytes = cap > 0 ? cap : INT64_MAX;
}

int64_t memoryCap() { return capBytes; }
int64_t memoryUsed() { return usedBytes; }

Node* newNode(uint16_t type) {
    if (!freeList && !addBlock()) {
        bool first = !overCap;
        overCap = true;
        releaseReserve();
        if (first && outOfSpace) outOfSpace();
        if (!freeList) addBlock();
        if (!freeList) {
            if (outOfMemoryFatal) outOfMemoryFatal();
            std::abort();
        }
    }
    Node* n = freeList;
    freeList = n->cdr;
    n->type = type;
    n->refcount = 0;
    n->car = nullptr;
    n->cdr = nullptr;
    n->aux = nullptr;
    if (++nodesInUse > nodesPeak) nodesPeak = nodesInUse;
    return n;
}

void freeNode(Node* n) {
    if (!n) return;
    if (n->type == UnboundType) {
        n->refcount = 10000;
        return;
    }
    if (n->refcount > 0) return;
    if (isSmallInteger(n)) {
        n->refcount = ImmortalCount;
        return;
    }
    if (freeing) {
        freeingStack.push_back(n); // the outer loop takes it
        return;
    }
    freeing = true;
    while (n) n = releaseOne(n);
    while (!freeingStack.empty()) {
        Node* top = freeingStack.back();
        freeingStack.pop_back();
        while (top) top = releaseOne(top);
    }
    freeing = false;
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
            for (const Node* c = slow->cdr; c != slow; c = c->cdr) ++cycle;
            // The cells before the cycle: two walkers one cycle apart meet
            // at its first cell.
            const Node* a = list;
            const Node* b = list;
            for (int64_t i = 0; i < cycle; ++i) b = b->cdr;
            int64_t before = 0;
            for (; a != b; a = a->cdr, b = b->cdr) ++before;
            return before + cycle;
        }
    }
    return n + (isCell(fast) ? 1 : 0);
}

Node* nth(Node* list, int64_t index) {
    for (; isListCell(list) && index > 0; --index) list = list->cdr;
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
    overCap = false;
    if (reserveTank) return;
    Node* tank = nullptr;
    for (int i = 0; i < 50; ++i) {
        Node* c = newNode(Cons);
        c->cdr = tank;
        if (tank) tank->refcount = 1;
        tank = c;
    }
    tank->refcount = 1;
    reserveTank = tank;
}

void releaseReserve() {
    Node* tank = reserveTank;
    reserveTank = nullptr;
    deref(tank);
}

void* allocAccounted(size_t bytes) {
    if (usedBytes + (int64_t)bytes > capBytes + (overCap ? CapGrace : 0)) return nullptr;
    void* p = std::malloc(bytes);
    if (p) usedBytes += bytes;
    return p;
}

void freeAccounted(void* p, size_t bytes) {
    if (!p) return;
    std::free(p);
    usedBytes -= bytes;
}

} // namespace brivel
