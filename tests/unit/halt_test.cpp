// A halt stops the run it was asked in, waits included, and never outlives
// it: the next line always runs.
#include <initializer_list>
#include <string>

#include "core/evaluator.h"
#include "core/interpreter.h"
#include "core/session.h"
#include "interp_fixture.h"

namespace brivel {
namespace {

// Presses Alt (askHalt) at the n-th pump of messages, as a user would while
// the line runs.
class AltPressingFrontEnd : public test::RecordingFrontEnd {
public:
    void pumpMessages() override {
        ++pumps;
        if (pumps == pressAt) askHalt();
    }
    int pumps = 0;
    int pressAt = 1;
};

struct UseFrontEnd {
    explicit UseFrontEnd(FrontEnd* fe) : saved(vm.frontEnd) { vm.frontEnd = fe; }
    ~UseFrontEnd() { vm.frontEnd = saved; }
    FrontEnd* saved;
};

std::string runWith(test::RecordingFrontEnd& fe, const std::string& line) {
    fe.output.clear();
    runCommandLine(line);
    return fe.output;
}

// A line and what it prints once halted; no expectation: a definition.
struct HaltCase {
    const char* line;
    const char* expected;
};

// Runs each line, the Alt press counted from its start, and then a line
// that must run whole.
void runHaltCases(AltPressingFrontEnd& fe, std::initializer_list<HaltCase> cases) {
    for (const HaltCase& c : cases) {
        if (!c.expected) {
            runWith(fe, c.line);
            continue;
        }
        fe.pumps = 0;
        EXPECT_EQ(runWith(fe, c.line), c.expected) << c.line;
        EXPECT_GE(fe.pumps, fe.pressAt) << c.line;
        EXPECT_FALSE(vm.session.HaltPending) << c.line;
        EXPECT_EQ(runWith(fe, "stampa 2"), "2\n") << "the line after " << c.line;
    }
}

TEST(Halt, AltDuringAWaitStopsTheLineAtOnce) {
    test::interpreter();
    AltPressingFrontEnd fe;
    UseFrontEnd use(&fe);
    runHaltCases(fe, {
                         {"aspetta 600 stampa \"finito", "Sto fermando...\n"},
                         {"stampa 1 aspetta 600 stampa \"finito", "1\nSto fermando...\n"},
                         {"definisci \"attendi [[] [aspetta 600] [stampa \"dentro]]", nullptr},
                         {"attendi stampa \"fuori", "Sto fermando... in attendi\n[aspetta 600]\n"},
                         {"ripeti 3 [aspetta 600 stampa \"giro]", "Sto fermando...\n"},
                     });
}

TEST(Halt, RunsOfCallsWithoutLoopsAreStopped) {
    test::interpreter();
    AltPressingFrontEnd fe;
    UseFrontEnd use(&fe);
    fe.pressAt = 3;
    runHaltCases(
        fe, {
                {"definisci \"giro [[] [giro]]", nullptr},
                {"giro", "Sto fermando... in giro\n[giro]\n"},
                {"definisci \"sale [[n] [stampa 0 + sale :n + 1]]", nullptr},
                {"sale 1", "Sto fermando... in sale\n[stampa 0 + sale :n + 1]\n"},
                // Procedure text that applies itself: no named
                // procedure is called.
                {"as \"p [[x] [applica :x (lista :x)]] applica :p (lista :p)", "Sto fermando...\n"},
            });
}

TEST(Halt, ErrorActionsRaisingErrorsInTurnAreStopped) {
    test::interpreter();
    AltPressingFrontEnd fe;
    UseFrontEnd use(&fe);
    fe.pressAt = 2;
    // The action's own error (as gives stampa nothing) is answered by the
    // action it sets, which prints and outputs nothing: the first error
    // comes again, for ever, without a procedure call or a loop.
    runWith(fe, "as \"suerrore [stampa as \"suerrore [0]]");
    std::string out = runWith(fe, "ripeti 2 [stampa :nessuno]");
    EXPECT_GE(fe.pumps, 2);
    ASSERT_GE(out.size(), 16u);
    EXPECT_EQ(out.substr(0, 2), "0\n");
    EXPECT_EQ(out.substr(out.size() - 16), "Sto fermando...\n");
    EXPECT_FALSE(vm.session.HaltPending);
    runWith(fe, "as \"suerrore []");
    EXPECT_EQ(runWith(fe, "stampa 2"), "2\n");
}

TEST(Halt, AHaltAskedAfterTheLastPollEndsItsOwnLine) {
    test::interpreter();
    // alt as the last instruction: no poll follows it in the line.
    EXPECT_EQ(test::run("stampa 1 alt"), "1\nSto fermando...\n");
    EXPECT_EQ(test::run("stampa 2"), "2\n");
    // An error already on its way keeps its own message.
    EXPECT_EQ(test::run("alt stampa primo []"), "primo non vuole [] come argomento\n");
    EXPECT_EQ(test::run("stampa 3"), "3\n");
}

TEST(Halt, AHaltBetweenLinesIsForgotten) {
    test::interpreter();
    // A Ctrl-C that arrives once the line has ended.
    haltAtNextPoll();
    forgetIdleHalt();
    EXPECT_EQ(test::run("stampa 2"), "2\n");
    // Asked with no line running, a halt does nothing.
    askHalt();
    askPause();
    EXPECT_EQ(test::run("ripeti 2 [stampa 4]"), "4\n4\n");
}

} // namespace
} // namespace brivel
