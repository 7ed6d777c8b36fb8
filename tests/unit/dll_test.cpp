// Calls into shared libraries: the checks of a call description, and calls made through
// caricadll, chiamadll and liberadll into a library built with the tests and into the C library.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices/dll.h"
#include "devices/state.h"
#include "interp_fixture.h"

namespace brivel {
namespace {

using test::interpreter;
using test::run;

// ---------------------------------------------------------------------------
// The checks, without calling anything

struct DescribeCase {
    // The type of the result, then a flat list of type and value in turn, so its size is twice the
    // number of pairs.
    const char* result;
    std::vector<std::string> pairs;
    DllCallProblem problem;
};

// The limits take both the signed and the unsigned reading of a width: W runs from -32768 to 65535
// and L from -2147483648 to 4294967295. The whole text must be a number, so a leading space or
// trailing letters are refused. Only S takes an empty value here, apart from V, whose value is not
// used.
TEST(DllDescribe, ProblemsAreFoundBeforeAnyCall) {
    const DescribeCase cases[] = {
        {"L", {}, DllCallProblem::None},
        {"long", {"w", "7", "s", "testo", "F", "2.5"}, DllCallProblem::None},
        {"V", {"V", "nothing"}, DllCallProblem::None},
        {"L", {"X", "1"}, DllCallProblem::BadArgumentType},
        {"L", {"", "1"}, DllCallProblem::BadArgumentType},
        {"L", {"L", "1", "Q", "2"}, DllCallProblem::BadArgumentType},
        {"X", {"L", "1"}, DllCallProblem::BadResultType},
        {"", {}, DllCallProblem::BadResultType},
        // An argument problem is found before the result type's.
        {"X", {"Z", "1"}, DllCallProblem::BadArgumentType},
        {"L", {"W", "65535"}, DllCallProblem::None},
        {"L", {"W", "-32768"}, DllCallProblem::None},
        {"L", {"W", "65536"}, DllCallProblem::BadValue},
        {"L", {"W", "-32769"}, DllCallProblem::BadValue},
        {"L", {"L", "4294967295"}, DllCallProblem::None},
        {"L", {"L", "-2147483648"}, DllCallProblem::None},
        {"L", {"L", "4294967296"}, DllCallProblem::BadValue},
        {"L", {"L", "-2147483649"}, DllCallProblem::BadValue},
        {"L", {"L", "12abc"}, DllCallProblem::BadValue},
        {"L", {"L", "1.5"}, DllCallProblem::BadValue},
        {"L", {"L", ""}, DllCallProblem::BadValue},
        {"L", {"L", " 1"}, DllCallProblem::BadValue},
        {"L", {"L", "99999999999999999999999"}, DllCallProblem::BadValue},
        {"F", {"F", "1e3"}, DllCallProblem::None},
        {"F", {"F", "-0.25"}, DllCallProblem::None},
        {"F", {"F", "pippo"}, DllCallProblem::BadValue},
        {"F", {"F", "1.5x"}, DllCallProblem::BadValue},
        {"S", {"S", ""}, DllCallProblem::None},
    };
    for (const DescribeCase& c : cases) {
        SCOPED_TRACE(std::string(c.result) + " with " + std::to_string(c.pairs.size() / 2) +
                     " pairs, first " + (c.pairs.empty() ? "" : c.pairs[0] + " " + c.pairs[1]));
        // A new description for each case, so that nothing left by an earlier one can change the
        // answer.
        DllCall call;
        EXPECT_EQ(describeDllCall(c.result, c.pairs, call), c.problem);
    }
}

// The pairs are listed last parameter first, and the description holds them in the order of the
// parameters: W, listed last, becomes argument 0 and S, listed first, comes after it.
TEST(DllDescribe, PairsRunFromTheLastParameterToTheFirst) {
    DllCall call;
    ASSERT_EQ(describeDllCall("L", {"S", "due", "V", "", "W", "1"}, call), DllCallProblem::None);
    ASSERT_EQ(call.arguments.size(), 2u); // V passes nothing
    EXPECT_EQ(call.arguments[0].type, DllType::Word);
    EXPECT_EQ(call.arguments[0].integer, 1);
    EXPECT_EQ(call.arguments[1].type, DllType::String);
    EXPECT_EQ(call.arguments[1].text, "due");
}

TEST(DllDescribe, ArgumentCountIsLimited) {
    std::vector<std::string> pairs;
    // Fills the description exactly to the limit, which must still be accepted. The later W pair
    // is the first one over it.
    for (int i = 0; i < MaxDllArguments; ++i) {
        pairs.push_back("L");
        pairs.push_back(std::to_string(i));
    }
    DllCall call;
    EXPECT_EQ(describeDllCall("L", pairs, call), DllCallProblem::None);
    EXPECT_EQ((int)call.arguments.size(), MaxDllArguments);
    pairs.push_back("V"); // passes nothing, so it does not count
    pairs.push_back("0");
    EXPECT_EQ(describeDllCall("L", pairs, call), DllCallProblem::None);
    pairs.push_back("W");
    pairs.push_back("1");
    EXPECT_EQ(describeDllCall("L", pairs, call), DllCallProblem::TooManyArguments);
}

TEST(DllDescribe, StringsGoOutAsUtf8) {
    DllCall call;
    // "città" in the 8-bit set of words.
    ASSERT_EQ(describeDllCall("V", {"S", "citt\xE0"}, call), DllCallProblem::None);
    // The single byte E0 becomes the two bytes C3 A0, so the text a library receives can be longer
    // than the word.
    EXPECT_EQ(call.arguments[0].text, "citt\xC3\xA0");
}

// ---------------------------------------------------------------------------
// Calls from Logo

// Each test has a fresh interpreter, with no library loaded, and leaves none
// loaded.
class DllCalls : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a library left open cannot make the next test's
    // caricadll fail as already loaded. It is also reached with nothing loaded, as after the error
    // test's own liberadll.
    void TearDown() override { closeLibrary(); }
    // Loads the test library, expecting no message.
    void loadTestLibrary() {
        EXPECT_EQ(run(std::string("caricadll \"") + BRIVEL_TESTLIB), "");
        ASSERT_NE(vm.devices->library.library, nullptr);
    }
    // Takes the messages and empties the record, so each check sees only the boxes shown since the
    // last one.
    std::string boxes() {
        std::string b = interpreter().boxes;
        interpreter().boxes.clear();
        return b;
    }
};

struct CallCase {
    // The output is console text in the table of types, but the text of the message box in the
    // table of errors, where the console shows only the halt.
    const char* line;
    const char* output;
};

TEST_F(DllCalls, EachTypeInAndOut) {
    loadTestLibrary();
    // The long calls pin order and sign. weighted_sum10 gets 1 to 10 in parameter order, and 1 * 1
    // + 2 * 2 up to 10 * 10 is 385; reversed arguments would give 220. In words8 the sixth
    // argument counts as 65535 and the seventh as -2: 55 + 6 * 65535 - 14 + 64 = 393315. For
    // word_sum, 65535 + 3 is 65538, whose low 16 bits are 2.
    const CallCase cases[] = {
        {"mostra chiamadll [L add_longs L 2 L 40]", "[42]\n"},
        // The first pair listed is the last parameter: 10 - 3.
        {"mostra chiamadll [L subtract_longs L 3 L 10]", "[7]\n"},
        {"mostra chiamadll [l add_longs l -5 l -7]", "[-12]\n"},
        {"mostra chiamadll [L add_longs L 2147483647 L 1]", "[-2147483648]\n"},
        {"mostra chiamadll [L unsigned_long L 4294967294]", "[2147483647]\n"},
        {"mostra chiamadll [L short_value W -2]", "[-2]\n"},
        {"mostra chiamadll [L unsigned_short_value W 65535]", "[65535]\n"},
        // A W result is the low 16 bits, unsigned.
        {"mostra chiamadll [W negative_short W 2]", "[65534]\n"},
        {"mostra chiamadll [W word_sum W 65535 W 3]", "[2]\n"},
        {"mostra chiamadll [F halve F 5]", "[2.500000]\n"},
        {"mostra chiamadll [F scale L 3 F 1.5]", "[4.500000]\n"},
        // A W parameter then an S parameter: the S pair comes first.
        {"mostra chiamadll [L word_and_string S ciao W 7]", "[7004]\n"},
        {"mostra chiamadll [S upper_copy S ciao]", "[CIAO]\n"},
        {"mostra chiamadll [S doubled S [a b]]", "[a ba b]\n"},
        {"mostra chiamadll [S upper_copy S \xE8]", "[\xE8]\n"},
        {"mostra chiamadll [L weighted_sum10 L 10 L 9 L 8 L 7 L 6 L 5 L 4 L 3 L 2 L 1]", "[385]\n"},
        {"mostra chiamadll [L words8 W 8 W -2 W 65535 W 5 W 4 W 3 W 2 W 1]", "[393315]\n"},
        {"mostra chiamadll [F mixed F 11 L 10 F 9 L 8 F 7 L 6 F 5 L 4 F 3 L 2 F 1.5]",
         "[66.500000]\n"},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line), c.output);
        // A call that works shows no box, and reading the record also clears it for the next line.
        EXPECT_EQ(boxes(), "");
    }
}

TEST_F(DllCalls, EmptyResultsOutputNothing) {
    loadTestLibrary();
    // A V call is made and outputs nothing.
    EXPECT_EQ(run("chiamadll [V remember L 99]"), "");
    // Reading the value back from the library shows that the V call really ran, though it output
    // nothing.
    EXPECT_EQ(run("mostra chiamadll [L last_remembered]"), "[99]\n");
    EXPECT_EQ(run("mostra chiamadll [V remember L 5]"), "chiamadll impossibile inviare a mostra\n");
    // A null string and an empty one output nothing either.
    EXPECT_EQ(run("chiamadll [S no_string]"), "");
    // An empty list goes out as an empty string.
    EXPECT_EQ(run("chiamadll [S upper_copy S []]"), "");
    EXPECT_EQ(boxes(), "");
}

TEST_F(DllCalls, ACallWithoutParametersCounts) {
    loadTestLibrary();
    std::string first = run("mostra chiamadll [L count_calls]");
    // Only the difference between two calls is checked, because the library may keep its count
    // from calls made earlier in the same process.
    std::string second = run("mostra chiamadll [L count_calls]");
    // Without the bracket the text is an error message or empty, and the conversions below would
    // throw. They skip the bracket and stop at the closing one.
    ASSERT_EQ(first.substr(0, 1), "[");
    EXPECT_EQ(std::stoi(second.substr(1)), std::stoi(first.substr(1)) + 1);
}

TEST_F(DllCalls, TheCLibrary) {
    EXPECT_EQ(run("caricadll \"libc.so.6"), "");
    EXPECT_EQ(run("mostra chiamadll [L abs L -17]"), "[17]\n");
    // A list passes as its words joined by single spaces, without brackets: 3 + 1 + 6 + 1 + 3 = 14
    // characters.
    EXPECT_EQ(run("mostra chiamadll [L strlen S [tre parole qui]]"), "[14]\n");
    EXPECT_EQ(boxes(), "");
}

TEST_F(DllCalls, ErrorsShowABoxAndHalt) {
    // Every refusal has two parts: a box that names the problem, and this console line from the
    // halt.
    const std::string halted = "Sto fermando...\n";
    // No library loaded.
    EXPECT_EQ(run("chiamadll [L abs L 1]"), halted);
    EXPECT_EQ(boxes(), "Erroree DLL: Caricamento DLL fallito\n");
    EXPECT_EQ(run("liberadll"), halted);
    EXPECT_EQ(boxes(), "Erroree DLL: Caricamento DLL fallito\n");
    EXPECT_EQ(run("caricadll \"/nonexistent/libnothing.so"), halted);
    EXPECT_EQ(boxes(), "Erroree DLL: Caricamento DLL fallito\n");
    EXPECT_EQ(vm.devices->library.library, nullptr);

    loadTestLibrary();
    // Kept to show later that the refused second caricadll did not replace the library.
    void* first = vm.devices->library.library;
    const CallCase cases[] = {
        {"caricadll \"libc.so.6", "Erroree DLL: DLL gi\xE0 caricata\n"},
        {"chiamadll []", "Erroree DLL: Argomento errato\n"},
        {"chiamadll \"add_longs", "Erroree DLL: Argomento errato\n"},
        {"chiamadll [L add_longs L]", "Erroree DLL: Dati/tipo non appaiati\n"},
        {"chiamadll [L]", "Erroree DLL: Dati/tipo non appaiati\n"},
        {"chiamadll [L no_such_function]", "Erroree DLL: Funzione non trovata\n"},
        {"chiamadll [L add_longs X 1 L 2]", "Erroree DLL: Tipo di argomento non valido\n"},
        {"chiamadll [Q add_longs L 1 L 2]", "Erroree DLL: Tipo dato restituito non valido\n"},
        {"chiamadll [L add_longs L pippo L 2]", "Erroree DLL: Valore di argomento non valido\n"},
        {"chiamadll [L short_value W 70000]", "Erroree DLL: Valore di argomento non valido\n"},
        {"chiamadll [F halve F [1 2]]", "Erroree DLL: Valore di argomento non valido\n"},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line), halted);
        EXPECT_EQ(boxes(), c.output);
    }
    // The first library stays loaded, and nothing refused was called.
    EXPECT_EQ(vm.devices->library.library, first);
    // Stores 1 as a marker. The next two calls carry a bad type and a value out of range, so if
    // either reached the function, last_remembered would no longer answer 1.
    EXPECT_EQ(run("chiamadll [V remember L 1]"), "");
    EXPECT_EQ(run("chiamadll [V remember X 2]"), halted);
    EXPECT_EQ(run("chiamadll [V remember L 3000000000000]"), halted);
    EXPECT_EQ(run("mostra chiamadll [L last_remembered]"), "[1]\n");
    // Drops the boxes of the two refused calls, which would otherwise be taken for part of the
    // next check.
    boxes();

    // Too many parameters.
    std::string line = "chiamadll [L weighted_sum10";
    // The bound is inclusive, so this makes one pair more than the limit: 33 for a limit of 32.
    for (int i = 0; i <= MaxDllArguments; ++i)
        line += " L 1";
    EXPECT_EQ(run(line + "]"), halted);
    EXPECT_EQ(boxes(), "Erroree DLL: Troppi argomenti (al massimo 32)\n");

    // Unloading leaves no library, and a second unload is refused.
    EXPECT_EQ(run("liberadll"), "");
    EXPECT_EQ(vm.devices->library.library, nullptr);
    // After unloading, a call gives the same message as one made before any library was loaded.
    EXPECT_EQ(run("chiamadll [L count_calls]"), halted);
    EXPECT_EQ(boxes(), "Erroree DLL: Caricamento DLL fallito\n");
}

TEST_F(DllCalls, ALibraryNameWithoutSuffix) {
    std::string path = BRIVEL_TESTLIB;
    // The next line cuts three characters, which is right only if the path ends in this suffix.
    // The load then works only if the suffix is supplied again.
    ASSERT_EQ(path.substr(path.size() - 3), ".so");
    EXPECT_EQ(run("caricadll \"" + path.substr(0, path.size() - 3)), "");
    EXPECT_NE(vm.devices->library.library, nullptr);
    EXPECT_EQ(run("mostra chiamadll [L add_longs L 1 L 1]"), "[2]\n");
}

TEST_F(DllCalls, TheCallIsCaughtByAcchiappa) {
    // The halt is caught as errore, so the line goes on to stampa and the console shows no halt
    // message. The box is shown all the same, since catching the error does not suppress it.
    EXPECT_EQ(run("acchiappa \"errore [chiamadll [L abs L 1]] stampa \"dopo"), "dopo\n");
    EXPECT_EQ(boxes(), "Erroree DLL: Caricamento DLL fallito\n");
}

} // namespace
} // namespace brivel
