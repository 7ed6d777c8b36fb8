// listLength on proper lists and on lists made circular in place.
#include <vector>

#include "core/interpreter.h"
#include "core/node.h"
#include "core/words.h"
#include "interp_fixture.h"

namespace brivel {
namespace {

// A list of `cells` cells whose last cell links back to cell `backTo`
// (0-based), or ends normally when backTo is negative.
Node* makeShaped(int cells, int backTo) {
    std::vector<Node*> c;
    for (int i = 0; i < cells; ++i)
        c.push_back(cons(makeInteger(i), nullptr));
    for (int i = 0; i + 1 < cells; ++i)
        setCdr(c[i], c[i + 1]);
    if (backTo >= 0) c.back()->cdr = c[backTo]; // uncounted, undone below
    return cells ? c[0] : nullptr;
}

void release(Node* list, int cells, int backTo) {
    if (!list) return;
    if (backTo >= 0) {
        Node* last = list;
        for (int i = 1; i < cells; ++i)
            last = last->cdr;
        last->cdr = nullptr;
    }
    ref(list);
    deref(list);
}

TEST(ListLength, CountsDistinctCells) {
    test::interpreter();
    struct Case {
        int cells, backTo;
    };
    const Case cases[] = {{0, -1}, {1, -1}, {2, -1}, {5, -1}, {1000, -1}, {1, 0}, {2, 0},
                          {2, 1},  {3, 0},  {3, 1},  {3, 2},  {7, 3},     {8, 3}, {1000, 999}};
    for (const Case& c : cases) {
        int64_t before = vm.memory.nodesInUse;
        Node* list = makeShaped(c.cells, c.backTo);
        EXPECT_EQ(listLength(list), c.cells) << c.cells << " cells, back to " << c.backTo;
        release(list, c.cells, c.backTo);
        EXPECT_EQ(vm.memory.nodesInUse, before);
    }
}

} // namespace
} // namespace brivel
