// A halt that arrives while an error message or a warning is being written
// is not lost: the line stops, as at any other poll.
#include <string>

#include "core/evaluator.h"
#include "core/frontend.h"
#include "interp_fixture.h"

namespace brivel {
namespace {

using test::run;

TEST(HaltDuringErrorMessage, AHaltWhileAWarningIsWrittenStopsTheLine) {
    test::TestFrontEnd& fe = test::interpreter();
    // The tree builder warns about a se with two lists while the line is
    // prepared; the halt is made to arrive at each poll in turn, so some of
    // them fall inside the writing of that warning.
    const std::string line = "se 1 = 1 [stampa 1] [stampa 2] ripeti 30 [] stampa \"fine";
    int halted = 0, lostMessages = 0;
    for (int n = 0; n < 200; ++n) {
        fe.boxes.clear();
        pollBudget = n;
        std::string out = run(line);
        bool wasHalted = pollBudget < 0;
        pollBudget = -1;
        HaltPending = false;
        if (!wasHalted) break;
        ++halted;
        if (!fe.boxes.empty()) ++lostMessages;
        EXPECT_EQ(out.find("fine"), std::string::npos) << "halt at poll " << n << ":\n" << out;
    }
    EXPECT_GT(halted, 0);
    EXPECT_GT(lostMessages, 0) << "no halt fell inside the writing of the warning";
    EXPECT_EQ(run(line), "Penso sia SEALTRIMENTI, non SE\n1\nfine\n");
}

} // namespace
} // namespace brivel
