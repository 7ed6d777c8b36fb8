// A halt that arrives while an error message or a warning is being written
// is not lost: the line stops, as at any other poll.
#include <string>

#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/interpreter.h"
#include "interp_fixture.h"

namespace brivel {
namespace {

using test::run;

struct Case {
    std::string line;     // warns while it is prepared, then prints fine
    std::string expected; // what it prints when nothing halts it
};

TEST(HaltDuringErrorMessage, AHaltWhileAWarningIsWrittenStopsTheLine) {
    test::TestFrontEnd& fe = test::interpreter();
    const std::string define =
        "definisci \"avvisa [[] [se 1 = 1 [stampa 1] [stampa 2]] [ripeti 30 []] [stampa \"fine]]";
    // The tree builder warns about a se with two lists while the line (or
    // the procedure's body) is prepared; the halt is made to arrive at each
    // poll in turn, so some of them fall inside the writing of that warning:
    // of its text, and of the place it was found.
    const Case cases[] = {
        {"se 1 = 1 [stampa 1] [stampa 2] ripeti 30 [] stampa \"fine",
         "Penso sia SEALTRIMENTI, non SE\n1\nfine\n"},
        {"avvisa",
         "Penso sia SEALTRIMENTI, non SE in avvisa\n[se 1 = 1 [stampa 1] [stampa 2]]\n1\nfine\n"},
    };
    for (const Case& c : cases) {
        int halted = 0, lostMessages = 0;
        for (int n = 0; n < 400; ++n) {
            run(define); // a fresh body, analysed when it first runs
            fe.boxes.clear();
            vm.machine.pollBudget = n;
            std::string out = run(c.line);
            bool wasHalted = vm.machine.pollBudget < 0;
            vm.machine.pollBudget = -1;
            vm.session.HaltPending = false;
            if (!wasHalted) break;
            ++halted;
            if (!fe.boxes.empty()) ++lostMessages;
            // The last instruction's own output line (the halt's message may
            // quote that instruction).
            bool finished = ("\n" + out).find("\nfine\n") != std::string::npos;
            EXPECT_FALSE(finished) << c.line << ": halt at poll " << n << ":\n" << out;
        }
        EXPECT_GT(halted, 0) << c.line;
        EXPECT_GT(lostMessages, 0) << c.line << ": no halt fell inside the writing of the warning";
        run(define);
        EXPECT_EQ(run(c.line), c.expected);
    }
}

} // namespace
} // namespace brivel
