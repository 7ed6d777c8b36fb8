// Every procedure call polls once, whichever way it is entered (in place as
// an instruction, as an input, in tail position; the call whose poll halts
// it gives way to the long way after the poll), and a halt found at a call's
// poll stops the call before its body runs: a run halted at the poll after
// n others has entered one body more than the run halted one poll earlier.
#include <string>

#include "core/evaluator.h"
#include "core/interpreter.h"
#include "interp_fixture.h"

namespace brivel {
namespace {

using test::run;

struct Case {
    const char* what;
    const char* define; // the procedure, which counts its bodies in :c
    const char* line;   // the run, long enough for every budget tried
};

// The bodies entered before the poll after `budget` others halts the line.
int bodiesBeforeHalt(const Case& c, int budget) {
    run("as \"c 0");
    vm.machine.pollBudget = budget;
    run(c.line);
    bool halted = vm.machine.pollBudget < 0;
    vm.machine.pollBudget = -1;
    vm.session.HaltPending = false;
    EXPECT_TRUE(halted) << c.what << ": budget " << budget;
    return std::stoi(run("stampa :c"));
}

// From the first budget that lets a body run (the line's own preparation
// polls too), each budget more lets one more body run: forty in a row cross
// the polls that read the clock.
void expectOnePollEachCall(const Case& c) {
    run(c.define);
    bodiesBeforeHalt(c, 5000); // the bodies' trees are built once
    int first = 0;
    while (first < 5000 && bodiesBeforeHalt(c, first) == 0)
        ++first;
    ASSERT_LT(first, 5000) << c.what;
    EXPECT_EQ(bodiesBeforeHalt(c, first), 1) << c.what;
    for (int n = first + 1; n < first + 40; ++n)
        EXPECT_EQ(bodiesBeforeHalt(c, n), 1 + n - first) << c.what << ": budget " << n;
}

TEST(CallPolls, OnePollForEachCallWhicheverWayItIsEntered) {
    test::interpreter();
    const Case cases[] = {
        {"tail calls", "definisci \"pp.giro [[n] [as \"c :c + 1] [riporta pp.giro :n + 1]]",
         "stampa pp.giro 0"},
        {"calls as inputs",
         "definisci \"pp.sale [[n] [as \"c :c + 1] [se :n = 0 [riporta 0]] [riporta 1 + pp.sale :n "
         "- 1]]",
         "stampa pp.sale 100000"},
        {"calls as instructions",
         "definisci \"pp.passa [[n] [as \"c :c + 1]] "
         "definisci \"pp.tanti [[n] [as \"c :c + 1 pp.passa :n pp.passa :n] [pp.tanti :n + 1]]",
         "pp.tanti 0"},
        {"two formals in tail position",
         "definisci \"pp.due [[a b] [as \"c :c + 1] [riporta pp.due :b :a + 1]]",
         "stampa pp.due 0 0"},
    };
    for (const Case& c : cases)
        expectOnePollEachCall(c);
}

} // namespace
} // namespace brivel
