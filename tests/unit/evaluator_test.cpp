// Properties of the evaluator and tree builder that Logo programs cannot see.
#include "core/evaluator.h"
#include "core/interpreter.h"
#include "core/treebuilder.h"
#include "core/words.h"
#include "interp_fixture.h"

namespace brivel {
namespace {

using test::run;

// body is the definition without its input list. The first call turns that same node into a Tree,
// so checking its type before and after shows when the tree is built.
TEST(Evaluator, ProcedureBodyTreeIsCachedAndRebuiltAfterRedefinition) {
    run("definisci \"uno [[] [stampa 1]]");
    Node* name = intern(std::string_view("uno"));
    Node* body = cdr(car(procedureOf(name)));
    EXPECT_NE(nodeType(body), Tree);
    EXPECT_EQ(run("uno"), "1\n");
    EXPECT_EQ(nodeType(body), Tree);
    // The chain is compared by address: an equal pointer means the second call hung no new tree on
    // the body.
    Node* chain = cdr(body->aux);
    EXPECT_EQ(run("uno"), "1\n");
    EXPECT_EQ(cdr(body->aux), chain) << "a second call reuses the cached tree";
    run("definisci \"uno [[] [stampa 2]]");
    EXPECT_EQ(run("uno"), "2\n");
}

// ancora is unknown when usa first runs; the second call must find it although usa itself is not
// defined again.
TEST(Evaluator, UndefinedProcedureMarksTreeForRebuild) {
    run("definisci \"usa [[] [ancora]]");
    EXPECT_EQ(run("usa"), "Non so come fare  ancora in usa\n[ancora]\n");
    run("definisci \"ancora [[] [stampa \"ok]]");
    EXPECT_EQ(run("usa"), "ok\n");
}

TEST(Evaluator, BindingsAreRestoredAfterCallsAndErrors) {
    run("as \"v 1");
    run("definisci \"lega [[v] [stampa :v] [lancia \"via]]");
    size_t before = bindingTop();
    // v is 5 when lancia leaves lega uncaught, so the error path itself has to bring back the
    // outer 1.
    EXPECT_EQ(run("lega 5"), "5\nnon ho trovato l'etichetta per Acchiappa via\n");
    EXPECT_EQ(bindingTop(), before);
    EXPECT_EQ(run("stampa :v"), "1\n");
}

TEST(Evaluator, TailRecursionDoesNotGrowTheBindingStack) {
    run("definisci \"scendi [[n] [se :n = 0 [stop]] [scendi :n - 1]]");
    int64_t inUseBefore = vm.memory.nodesInUse;
    run("scendi 50000");
    // 200 cells over 50000 calls is one per 250, so a single cell kept by each call would fail.
    EXPECT_LT(vm.memory.nodesInUse - inUseBefore, 200);
    EXPECT_EQ(vm.machine.StopState, Running);
}

TEST(Evaluator, CellsReturnAfterALine) {
    run("definisci \"f [[x] [riporta :x * 2]]");
    run("stampa f 3 acchiappa \"errore [stampa 1 / 0]"); // pendingError keeps one message
    int64_t before = vm.memory.nodesInUse;
    for (int i = 0; i < 50; ++i)
        run("stampa f 3 acchiappa \"errore [stampa 1 / 0]");
    // One cell kept per line would add 50, well over the 8 allowed.
    EXPECT_LE(vm.memory.nodesInUse - before, 8);
}

} // namespace
} // namespace brivel

namespace brivel {
namespace {

TEST(Memory, RunawayRecursionStopsAtTheCapAndTheUserCanGoOn) {
    test::interpreter();
    int64_t oldCap = memoryCap();
    initMemory(8192, memoryUsed() + (4 << 20));
    // The addition waits for the inner call, so this is no tail call and memory grows until the
    // cap.
    run("definisci \"infinita [[n] [riporta 1 + infinita :n + 1]]");
    std::string out = run("stampa infinita 1");
    initMemory(8192, oldCap);
    EXPECT_EQ(out.substr(0, 12), "fuori spazio") << out;
    EXPECT_EQ(run("stampa 1 + 1"), "2\n");
}

TEST(Memory, FreeingAVeryLongListDoesNotRecurse) {
    test::interpreter();
    int64_t before = vm.memory.nodesInUse;
    Node* list = nullptr;
    for (int i = 0; i < 200000; ++i) {
        Node* c = cons(makeInteger(i), list);
        // The new cell now holds the old head, so the loop gives up its own reference and keeps
        // one on the new head only.
        if (list) unref(list);
        list = ref(c);
    }
    deref(list);
    EXPECT_EQ(vm.memory.nodesInUse, before);
}

} // namespace
} // namespace brivel

namespace brivel {
namespace {

TEST(Memory, AListHeldInAVariableThatFillsMemoryIsStoppedCleanly) {
    test::interpreter();
    int64_t oldCap = memoryCap();
    initMemory(8192, memoryUsed() + (4 << 20));
    std::string out = run("as \"l [] persempre [as \"l inpri 1 :l]");
    EXPECT_EQ(out.substr(0, 12), "fuori spazio") << out;
    // l still holds the long list after the error; it is emptied while the low cap is in force.
    run("as \"l []");
    initMemory(8192, oldCap);
    EXPECT_EQ(run("stampa 3"), "3\n");
}

} // namespace
} // namespace brivel
