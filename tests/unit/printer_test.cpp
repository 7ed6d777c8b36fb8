// The printer seen from inside: the printed forms, the print limits, the
// readback form, the formatter, the sinks, and values too deep, too long or
// circular to print whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/interpreter.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/words.h"
#include "interp_fixture.h"

using namespace brivel;

namespace {

// The printer reads its limits, flags and streams from the global vm, so a test that changes them
// affects whatever prints next. SetUp clears the stop state and the pending error; TearDown also
// unbinds both limits, turns the readback form off, points writeStream back at the console and
// drops a pending halt. A test may therefore leave these changed when it ends, but must reset them
// itself between two parts of its own.
class Printer : public ::testing::Test {
protected:
    void SetUp() override {
        test::interpreter();
        clear();
    }
    void TearDown() override {
        setValue(sw::limiteprofstampa, Unbound);
        setValue(sw::limitelargstampa, Unbound);
        vm.printer.printForReadback = false;
        vm.printer.writeStream = vm.printer.consoleOutput;
        vm.session.HaltPending = false;
        clear();
    }
    static void clear() {
        vm.machine.StopState = Running;
        assign(vm.errors.pendingError, nullptr);
    }
};

// A value as host text: a typed line, split.
Node* value(const char* text) { return ref(car(parseText(text, true))); }

// Prints under the limits and the readback flag in force at the moment of the call, so the same
// node can give different text from one call to the next.
std::string shown(Node* n) {
    TextSink sink;
    printValue(&sink, n);
    return sink.text;
}

// Collects what is written and asks for a halt once it has had enough.
class HaltingSink : public Sink {
public:
    // The sink can't stop the printer: it raises HaltPending and goes on collecting until the
    // printer looks at the flag. The text may thus grow past enough_, and tests have to allow for
    // some overrun.
    explicit HaltingSink(size_t enough) : enough_(enough) {}
    void put(char c) override {
        text.push_back(c);
        if (text.size() >= enough_) vm.session.HaltPending = true;
    }
    std::string text;

private:
    size_t enough_;
};

// Finds the handler in the primitive table so that a test can call it directly with inputs it has
// built. An unknown name is recorded with ADD_FAILURE because the fatal assertions of gtest can't
// be used in a function that returns a value.
Handler printerHandler(const char* name) {
    for (size_t i = 0; i < printerPrimitives.count; ++i)
        if (std::strcmp(printerPrimitives.rows[i].name, name) == 0)
            return printerPrimitives.rows[i].handler;
    ADD_FAILURE() << "no primitive " << name;
    return nullptr;
}

// What a printing primitive writes for the inputs of a typed line.
std::string printed(const char* name, const char* inputs) {
    TextSink sink;
    // The sink is a local, so writeStream must be pointed away from it again before this function
    // returns.
    vm.printer.writeStream = &sink;
    // The line is parsed, not run: "1 [2 3] 4" becomes a list of three inputs.
    Node* list = ref(parseText(inputs, true));
    Node* result = callHandler(printerHandler(name), list);
    // A printing primitive has no value to give back, which it reports as Unbound.
    EXPECT_EQ(result, Unbound);
    deref(list);
    vm.printer.writeStream = vm.printer.consoleOutput;
    return sink.text;
}

TEST_F(Printer, PrintedForms) {
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"[]", "[]"},           {"[a [b] [] c]", "[a [b] [] c]"},
        {"{1 2 3}", "{1 2 3}"}, {"{1 2 3}@0", "{1 2 3}"}, // the origin only in the readback form
        {"{}", "{}"},           {"{[a] {b}}", "{[a] {b}}"},
        {"parola", "parola"},
    };
    for (const Case& k : cases) {
        Node* v = value(k.text);
        EXPECT_EQ(shown(v), k.shown) << k.text;
        deref(v);
    }
    EXPECT_EQ(shown(Unbound), "UNBOUND");
    // A null node is the empty list, so it prints as a pair of brackets and is valid input.
    EXPECT_EQ(shown(nullptr), "[]");
    EXPECT_EQ(shown(procedureOf(intern(std::string_view("stampa")))), "PRIM");
    Node* n = ref(makeFloat(2.5));
    EXPECT_EQ(shown(n), "2.5");
    deref(n);
    n = ref(makeQuoted(intern(std::string_view("ciao"))));
    EXPECT_EQ(shown(n), "\"ciao");
    deref(n);
    n = ref(makeColon(intern(std::string_view("lato"))));
    EXPECT_EQ(shown(n), ":lato");
    deref(n);
    Node* list = value("[a [b] c]");
    // printedForm drops the outer brackets unless its second argument is false; inner lists keep
    // theirs.
    EXPECT_EQ(printedForm(list), "a [b] c");
    EXPECT_EQ(printedForm(list, false), "[a [b] c]");
    deref(list);
}

TEST_F(Printer, LimitsCutWhatIsShown) {
    // In lists and arrays the width counts elements, and one "..." stands for all the rest. In
    // words it counts letters but never fewer than ten, so widths 0 and 3 both cut after
    // "abcdefghij" while 12 keeps twelve. Values that are not whole numbers, such as 2.5 or tre,
    // and negative ones set no limit.
    struct Case {
        const char* depth; // null: no value
        const char* width;
        // With depth 2 and width 2, "[[1 2 3] 4 5]" gives "[[... ... ...] 4 ...]": in the inner
        // list 1 and 2 are too deep and 3 is beyond the width, while the last mark stands for the
        // 5.
        const char* text;
        const char* shown;
    } cases[] = {
        {nullptr, "3", "[1 2 3 4 5]", "[1 2 3 ...]"},
        {nullptr, "3", "[1 2 3]", "[1 2 3]"},
        {nullptr, "1", "[1 2 3]", "[1 ...]"},
        {nullptr, "3", "abcdefghijklmno", "abcdefghij..."},
        {nullptr, "12", "abcdefghijklmno", "abcdefghijkl..."},
        {nullptr, "0", "abcdefghijklmno", "abcdefghij..."},
        {nullptr, "3", "[abcdefghijklmno]", "[abcdefghij...]"},
        {nullptr, "3", "{1 2 3 4 5}", "{1 2 3 ...}"},
        {nullptr, "0", "{1 2}", "{...}"},
        {nullptr, "2.5", "[1 2 3 4 5]", "[1 2 3 4 5]"},
        {nullptr, "tre", "[1 2 3 4 5]", "[1 2 3 4 5]"},
        {"2", nullptr, "[a [b [c]]]", "[a [... ...]]"},
        {"1", nullptr, "[a]", "[...]"},
        {"1", nullptr, "{a}", "{...}"},
        {"2", "2", "[[1 2 3] 4 5]", "[[... ... ...] 4 ...]"},
        {"-1", "-1", "[1 [2]]", "[1 [2]]"},
    };
    for (const Case& k : cases) {
        // The limits are stored as words, as if typed, so the table can also try text that is no
        // number.
        setValue(sw::limiteprofstampa, k.depth ? makeStringFrom(k.depth) : Unbound);
        setValue(sw::limitelargstampa, k.width ? makeStringFrom(k.width) : Unbound);
        Node* v = value(k.text);
        EXPECT_EQ(shown(v), k.shown) << k.text << " depth " << (k.depth ? k.depth : "-")
                                     << " width " << (k.width ? k.width : "-");
        deref(v);
    }
    // The contents of a list start at the full depth.
    setValue(sw::limiteprofstampa, makeInteger(1));
    setValue(sw::limitelargstampa, Unbound);
    Node* v = value("[a [b]]");
    // Without its outer brackets the list uses up no level: at depth 1 the a is still shown, and
    // the b one level down is not.
    EXPECT_EQ(printedForm(v), "a [...]");
    deref(v);
}

TEST_F(Printer, QuotedWordsReadTheLimitsAgain) {
    setValue(sw::limitelargstampa, makeInteger(3));
    Node* q = ref(makeQuoted(intern(std::string_view("abcdefghijklmno"))));
    TextSink sink;
    // The call passes 5 and -1 as limits of its own while the variable holds 3. The ten letters
    // expected come from the least width for words, and the quote mark is not counted among them.
    printNode(&sink, q, 5, -1);
    EXPECT_EQ(sink.text, "\"abcdefghij...");
    deref(q);
}

TEST_F(Printer, ThePrintingPrimitives) {
    // scrivi puts nothing between its inputs and ends without a newline, so 1, "2 3" and 4 run
    // together as "12 34". stampa and st separate them with spaces and drop the outer brackets of
    // a list; mostra keeps those. Arrays keep their braces in both.
    struct Case {
        const char* name;
        const char* inputs;
        const char* written;
    } cases[] = {
        {"scrivi", "1 [2 3] 4", "12 34"},
        {"stampa", "1 [2 3] 4", "1 2 3 4\n"},
        {"st", "1 [2 3] 4", "1 2 3 4\n"},
        {"mostra", "1 [2 3] 4", "1 [2 3] 4\n"},
        {"stampa", "[]", "\n"},
        {"mostra", "[]", "[]\n"},
        {"mostra", "", "\n"},
        {"scrivi", "", ""},
        {"stampa", "{a b} [[c]]", "{a b} [c]\n"},
        {"mostra", "{a b} [[c]]", "{a b} [[c]]\n"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(printed(k.name, k.inputs), k.written) << k.name << " " << k.inputs;
}

TEST_F(Printer, TheReadbackFormProtectsEscapedCharacters) {
    // The literals are split after \x03 because a hexadecimal escape takes in the hex digits that
    // follow it: unsplit, "\x03b" would be the single character 0x3B.
    struct Case {
        Node* word;
        const char* normal;
        const char* readback;
    } cases[] = {
        {makeStringFrom("a\x03"
                        "b",
                        BarredWord),
         "a b", "|a b|"},
        {makeStringFrom("a\x03"
                        "b",
                        BackslashedWord),
         "a b", "|a b|"},
        {makeStringFrom("\"a\x03"
                        "b",
                        BackslashedWord),
         "\"a b", "\"|a b|"},
        {makeStringFrom("a b[", BackslashedWord), "a b[", "a\\ b\\["},
        {makeStringFrom("a b", StringWord), "a b", "a b"},
    };
    for (const Case& k : cases) {
        ref(k.word);
        // Both forms are printed from one node, so the flag alone accounts for the difference.
        vm.printer.printForReadback = false;
        EXPECT_EQ(shown(k.word), k.normal);
        vm.printer.printForReadback = true;
        EXPECT_EQ(shown(k.word), k.readback);
        deref(k.word);
    }
    Node* array = value("{1 2}@-2");
    vm.printer.printForReadback = true;
    EXPECT_EQ(shown(array), "{1 2}@-2");
    deref(array);
    // A word cut by the width keeps its bars around what is shown.
    setValue(sw::limitelargstampa, makeInteger(3));
    Node* longWord = ref(makeStringFrom("abcdefghi\x03"
                                        "klmno",
                                        BarredWord));
    // The width of 3 is raised to ten letters, here nine and the escaped space. The cut mark goes
    // outside the closing bar, where it can't be taken for part of the word.
    EXPECT_EQ(shown(longWord), "|abcdefghi |...");
    deref(longWord);
}

TEST_F(Printer, FormattedText) {
    TextSink sink;
    Node* list = value("[a [b]]");
    Node* word = ref(makeStringFrom("w"));
    // %s keeps the outer brackets of a list, %p drops them and %t takes host text. Anything else
    // after a percent sign is copied as it stands: %% stays two signs, and so do the unknown %q
    // and the lone sign at the end.
    printFormatted(&sink, "%s e %p, %p: %t %% %q%", list, list, word, "testo");
    EXPECT_EQ(sink.text, "[a [b]] e a [b], w: testo %% %q%");
    deref(word);
    deref(list);
}

TEST_F(Printer, StringSinkKeepsRoomForTheZero) {
    // The buffer is not initialised, so the closing zero must come from the sink. Size 5 leaves
    // room for four letters and size 1 for none; the surplus is dropped.
    char buf[5];
    StringSink sink(buf, 5);
    printText(&sink, "abcdefg");
    EXPECT_EQ(std::string(buf), "abcd");
    char one[1];
    StringSink none(one, 1);
    printText(&none, "xyz");
    EXPECT_EQ(one[0], 0);
}

class CapturingFrontEnd : public FrontEnd {
public:
    void writeConsole(std::string_view text) override {
        output.append(text);
        // Counts calls, not characters, to show whether output is handed over in pieces.
        ++writes;
    }
    void echoLine(std::string_view) override {}
    bool askLine(std::string_view, std::string&) override { return false; }
    void pumpMessages() override {}
    Answer messageBox(std::string_view, std::string_view, Buttons) override { return Answer::Ok; }
    std::string output;
    int writes = 0;
};

TEST_F(Printer, TheConsoleGoesToTheFrontEndAndTheDribbleFile) {
    CapturingFrontEnd fe;
    FrontEnd* saved = vm.frontEnd;
    vm.frontEnd = &fe;
    TextSink dribble;
    vm.printer.dribbleStream = &dribble;
    Node* list = value("[uno due tre]");
    printValue(vm.printer.consoleOutput, list);
    printNewline(vm.printer.consoleOutput);
    printFormatted(vm.printer.consoleOutput, "%t\n", "fine");
    // fe and dribble are locals, so both are detached from vm before the checks and before they go
    // out of scope.
    vm.printer.dribbleStream = nullptr;
    vm.frontEnd = saved;
    EXPECT_EQ(fe.output, "[uno due tre]\nfine\n");
    EXPECT_EQ(dribble.text, fe.output);
    // The text has 19 characters, so a call for each one would exceed this bound.
    EXPECT_LE(fe.writes, 8); // the characters of a print are handed over in pieces
    deref(list);
}

TEST_F(Printer, DeepValuesPrintWithoutRecursion) {
    // Deep enough that a printer using one stack frame per level would risk running out of stack.
    const int depth = 100000;
    for (char open : {'[', '{'}) {
        char close = open == '[' ? ']' : '}';
        std::string text = std::string(depth, open) + "x" + std::string(depth, close);
        Node* list = ref(parseText(text, true));
        EXPECT_EQ(printedForm(list), text) << open;
        deref(list);
    }
}

TEST_F(Printer, AnArrayInsideItselfIsCut) {
    Node* array = ref(makeArray(2));
    // The array holds a reference to itself, so its count can't fall to zero until the slot is
    // emptied by hand.
    array->items[0] = ref(array);
    EXPECT_EQ(shown(array), "{... []}");
    // Also through a list.
    Node* list = ref(cons(array, nullptr));
    array->items[1] = ref(list);
    EXPECT_EQ(shown(array), "{... [...]}");
    // What is recognised on the way down is the array: the list appears a second time inside it,
    // and the cut comes where the array would begin again.
    EXPECT_EQ(shown(list), "[{... [...]}]");
    // Undo the cycles before freeing.
    unref(array->items[0]);
    array->items[0] = nullptr;
    deref(array->items[1]);
    array->items[1] = nullptr;
    deref(list);
    deref(array);
}

TEST_F(Printer, CircularListsStopAtTheLimitsOrAtAHalt) {
    Node* cell = ref(cons(intern(std::string_view("w")), nullptr));
    cell->cdr = ref(cell); // the list goes on for ever
    setValue(sw::limitelargstampa, makeInteger(4));
    // Four elements fit the width; the mark then ends a walk along cdr that would find no end.
    EXPECT_EQ(shown(cell), "[w w w w ...]");
    setValue(sw::limitelargstampa, Unbound);
    HaltingSink sink(5000);
    printValue(&sink, cell);
    EXPECT_TRUE(throwing()); // the halt was acted on
    // The halt is asked for at 5000 characters, and the printer must notice it within the next
    // hundred.
    EXPECT_LT(sink.text.size(), 5100u);
    // Both the stop state and the pending halt are reset, or the next print would begin already
    // stopped.
    clear();
    vm.session.HaltPending = false;

    // A list that is its own first element: deep for ever.
    Node* deep = ref(cons(nullptr, nullptr));
    deep->car = ref(deep);
    setValue(sw::limiteprofstampa, makeInteger(3));
    // Here the growth is in depth, so the width limit is no help: three levels are opened and the
    // fourth is replaced by the mark.
    EXPECT_EQ(shown(deep), "[[[...]]]");
    setValue(sw::limiteprofstampa, Unbound);
    HaltingSink deepSink(5000);
    printValue(&deepSink, deep);
    EXPECT_TRUE(throwing());
    EXPECT_LT(deepSink.text.size(), 5100u);
    clear();
    vm.session.HaltPending = false;

    unref(deep->car);
    deep->car = nullptr;
    deref(deep);
    unref(cell->cdr);
    cell->cdr = nullptr;
    deref(cell);
}

} // namespace
