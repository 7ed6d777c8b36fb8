// The reader seen from inside: logical lines from files and from the console,
// the splitting of lines into lists and arrays, and the tokens of lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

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

// A stream over host text, as a file would be read.
class TextStream : public InputStream {
public:
    explicit TextStream(std::string text) : text_(std::move(text)) {}
    // The end flag goes up only when a read finds nothing left, not when the last byte is handed
    // out. After "b" is read from "b", atEnd() is still false; the next call returns -1 and sets
    // it.
    int getByte() override {
        if (pos_ >= text_.size()) {
            end_ = true;
            return -1;
        }
        // The cast keeps bytes above 127 positive. Where char is signed, 0xFF would otherwise come
        // back as -1 and look like the end of the input; the "\xFF\xE9" case below depends on
        // this.
        return (unsigned char)text_[pos_++];
    }
    bool atEnd() const override { return end_; }

private:
    std::string text_;
    size_t pos_ = 0;
    bool end_ = false;
};

// A front end that answers the console's line requests from a queue and
// remembers the captions it was asked with.
class ConsoleFrontEnd : public FrontEnd {
public:
    void writeConsole(std::string_view text) override { output.append(text); }
    void echoLine(std::string_view) override {}
    // An empty queue plays the part of the user cancelling: the request returns false and leaves
    // the line untouched. The caption is recorded and the hook runs before the queue is looked at,
    // so cancelled requests are counted too and a hook may still change what is answered.
    bool askLine(std::string_view caption, std::string& line) override {
        captions.emplace_back(caption);
        // Taken during the request, because the flag is expected to be down again by the time
        // readLine returns and a test could not see it then.
        blockedWhileAsking = vm.errors.inputBlocked;
        if (onAsk) onAsk();
        if (lines.empty()) return false;
        line = lines.front();
        lines.pop_front();
        return true;
    }
    void pumpMessages() override {}
    Answer messageBox(std::string_view, std::string_view, Buttons) override { return Answer::Ok; }
    bool unfinishedOutputLine() override { return !output.empty() && output.back() != '\n'; }

    std::string output;
    std::deque<std::string> lines;
    std::vector<std::string> captions;
    std::function<void()> onAsk;
    bool blockedWhileAsking = false;
};

// Installs a console front end for one test and puts the old one back.
class UseFrontEnd {
public:
    // Does not own the front end. Tests declare it after the ConsoleFrontEnd, so it is destroyed
    // first and vm.frontEnd stops pointing at the local object before that object goes away.
    explicit UseFrontEnd(FrontEnd* fe) : saved_(vm.frontEnd) { vm.frontEnd = fe; }
    ~UseFrontEnd() { vm.frontEnd = saved_; }

private:
    FrontEnd* saved_;
};

// The tests work on the one shared vm, so whatever a test changes there must be undone or it leaks
// into the next one. Pending errors are cleared on both sides, since a throw left over would make
// later throwing() checks and printing go wrong.
class Reader : public ::testing::Test {
protected:
    void SetUp() override {
        test::interpreter();
        clearError();
    }
    void TearDown() override {
        vm.reader.InputMode = InputEntry;
        // The dribble test points this at a TextSink local to its body, which is gone by the time
        // TearDown runs. TearDown also runs after a failed ASSERT has left the body early, so the
        // reset belongs here and not at the end of the test.
        vm.printer.dribbleStream = nullptr;
        clearError();
    }
    // Clears an error raised by the reader, as the top level would; true when
    // there was one.
    static bool clearError() {
        // Read first, because the next two lines wipe the state the answer describes.
        bool was = throwing();
        vm.machine.StopState = Running;
        assign(vm.errors.pendingError, nullptr);
        return was;
    }
    // The code is the first item of the pending error; -1 means that item is not an integer. Call
    // it before clearError, which empties pendingError.
    static int errorCode() {
        Node* code = car(vm.errors.pendingError);
        return nodeType(code) == IntegerWord ? code->intValue : -1;
    }
};

// Gives the characters as they are held, so an escaped blank shows up as code 3 and not as a
// space. Tests that care about escape codes compare this and not the printed form.
std::string stored(Node* w) { return std::string(storedText(w)); }

// A line split and written back in the readback form, so that bars, escapes
// and array origins show.
std::string split(const std::string& text, bool comments = true) {
    Node* list = ref(parseText(text, comments));
    // The flag belongs to the shared printer, so the old value is put back for the tests that
    // print without readback.
    bool saved = vm.printer.printForReadback;
    vm.printer.printForReadback = true;
    std::string shown = printedForm(list);
    vm.printer.printForReadback = saved;
    deref(list);
    return shown;
}

// The tokens of a value: numbers marked i or f, quoted and colon words with
// their mark, other words as written, lists as printed.
std::string token(Node* t) {
    switch (nodeType(t)) {
    case IntegerWord: return "i" + std::to_string(t->intValue);
    case FloatWord: {
        char buf[40];
        // %g drops trailing zeros, so 1e3 shows as f1000 and 1.5 as f1.5. The letter in front is
        // what tells a float from an integer of the same value.
        std::snprintf(buf, sizeof buf, "f%g", t->floatValue);
        return buf;
    }
    case QuotedWord: return "\"" + wordText(t->car);
    case ColonWord: return ":" + wordText(t->car);
    default: return printedForm(t, false);
    }
}

std::string tokensOf(Node* list) {
    std::string out;
    for (Node* l = list; l; l = l->cdr) {
        if (!out.empty()) out += ' ';
        out += token(l->car);
    }
    return out;
}

// Runs both stages: parseText splits the text into a list, then runParse turns the words of that
// list into tokens. With comments off a semicolon survives the first stage and is met by the
// second.
std::string tokens(const std::string& text, bool comments = true) {
    Node* list = ref(parseText(text, comments));
    Node* toks = ref(runParse(list));
    std::string shown = tokensOf(toks);
    deref(toks);
    deref(list);
    return shown;
}

// Looks the handler up in the reader's own primitive table, so the tests call it directly without
// evaluating a line of program. An unknown name is recorded as a test failure and gives null.
Handler readerHandler(const char* name) {
    for (size_t i = 0; i < readerPrimitives.count; ++i)
        if (std::strcmp(readerPrimitives.rows[i].name, name) == 0)
            return readerPrimitives.rows[i].handler;
    ADD_FAILURE() << "no primitive " << name;
    return nullptr;
}

// Calls a reader primitive on one input; the result is held for the caller.
Node* call(const char* name, Node* input) {
    Node* inputs = ref(makeList({input}));
    // The result is held before the inputs are released, since it may share nodes with them.
    Node* result = ref(callHandler(readerHandler(name), inputs));
    deref(inputs);
    return result;
}

// readLine goes on past a line feed while a bracket, brace, parenthesis or bar is open, or after a
// tilde. In "[a ; ]\nb]" the first ] lies in a comment, so one bracket is still open at the line
// feed and the line ends only after "b]". The closing line feed is consumed but not stored.
TEST_F(Reader, LogicalLinesJoinWhileSomethingIsOpen) {
    struct Case {
        const char* input;
        const char* line;
    } cases[] = {
        {"ripeti 2 [scrivi\n\"ciao]\ndopo\n", "ripeti 2 [scrivi\n\"ciao]"},
        {"(a\nb)\n", "(a\nb)"},
        {"{1\n2}\n", "{1\n2}"},
        {"|a\nb|\n", "|a\nb|"},
        {")a(\nb)\n", ")a(\nb)"},       // a close with nothing open is ignored
        {"[a ; ]\nb]\n", "[a ; ]\nb]"}, // brackets in a comment do not count
        {"a ~   \nb\n", "a ~\nb"},      // blanks after a tilde are dropped
        {"a~\n~\nb\n", "a~\n~\nb"},     // a continued line may continue again
        {"a ~[\nb]\n", "a ~[\nb]"},     // the character after ~ still counts
        {"senza fine", "senza fine"},   // the end of the input ends the line
        {"\xFF\xE9\n", "\xFF\xE9"},     // 8-bit characters are ordinary
        {"a\x03"
         "b\n",
         "a b"}, // control codes arrive as characters
    };
    for (const Case& k : cases) {
        TextStream in(k.input);
        Node* line = ref(readLine(&in, ""));
        ASSERT_TRUE(isStringType(line)) << k.input;
        EXPECT_EQ(stored(line), k.line) << k.input;
        // Joining lines does not make a word special. This also covers the input holding a raw
        // code 3: it is stored as a plain blank, so it cannot be mistaken for an escaped one.
        EXPECT_EQ(line->type, StringWord) << k.input;
        deref(line);
    }
    TextStream two("uno\ndue\n");
    Node* first = ref(readLine(&two, ""));
    Node* second = ref(readLine(&two, ""));
    EXPECT_EQ(stored(first), "uno");
    EXPECT_EQ(stored(second), "due");
    // The third read finds nothing and returns the shared EmptyWord itself, hence the pointer
    // comparison; it is atEnd that reports the end of the stream.
    EXPECT_EQ(readLine(&two, ""), vm.objects.EmptyWord);
    EXPECT_TRUE(two.atEnd());
    deref(first);
    deref(second);
}

// An escaped character is stored as a single control code: 3 for a blank, 5 for a line feed, 0x11
// for [ and 0x1A for a backslash. Both "\n" spelled with a letter and a backslash before a real
// line feed give code 5.
TEST_F(Reader, BackslashesBecomeEscapedCharacters) {
    struct Case {
        const char* input;
        const char* line;
        uint16_t type;
    } cases[] = {
        {"a\\ b\n",
         "a\x03"
         "b",
         BackslashedWord},
        {"a\\nb\n",
         "a\x05"
         "b",
         BackslashedWord},
        {"a\\\nb\n",
         "a\x05"
         "b",
         BackslashedWord}, // an escaped line feed does not end the line
        {"\\[a\n",
         "\x11"
         "a",
         BackslashedWord}, // and an escaped bracket opens nothing
        {"a\\\\\n", "a\x1A", BackslashedWord},
        {"abc\\", "abc", StringWord}, // a backslash at the very end is dropped
    };
    for (const Case& k : cases) {
        TextStream in(k.input);
        Node* line = ref(readLine(&in, ""));
        ASSERT_TRUE(isStringType(line)) << k.input;
        EXPECT_EQ(stored(line), k.line) << k.input;
        // The type marks that the text holds codes. A dropped final backslash leaves none, so
        // "abc\" stays a StringWord.
        EXPECT_EQ(line->type, k.type) << k.input;
        deref(line);
    }
}

TEST_F(Reader, RawReadingCountsNothing) {
    TextStream in("[a |b\nc\n");
    // "RW" in place of a prompt selects raw reading: the open bracket and bar are ordinary
    // characters and the first line feed ends the line, leaving "c" unread.
    Node* line = ref(readLine(&in, "RW"));
    EXPECT_EQ(stored(line), "[a |b");
    deref(line);
}

TEST_F(Reader, FineInsideAnOpenLineEndsTheReadWithAnError) {
    TextStream in("[a\nFiNe\nb]\n");
    // A prompt that is not empty makes the word count, in whatever mix of capitals. The read stops
    // there, so "b]" is not taken, and the text so far is still returned along with the error.
    Node* line = ref(readLine(&in, "> "));
    EXPECT_TRUE(throwing());
    EXPECT_EQ(errorCode(), FineInsideMultiline);
    EXPECT_EQ(stored(line), "[a\nFiNe\n");
    deref(line);
    clearError();
    // Without a prompt (a file being loaded) the line goes on.
    TextStream quiet("[a\nfine\nb]\n");
    line = ref(readLine(&quiet, ""));
    EXPECT_FALSE(throwing());
    EXPECT_EQ(stored(line), "[a\nfine\nb]");
    deref(line);
}

TEST_F(Reader, VeryLongLinesGrowTheBuffer) {
    std::string text(100000, 'x');
    // The second line has no line feed, so its 100001 characters are ended by the end of the
    // input.
    TextStream in(text + "\n" + text + "y");
    Node* line = ref(readLine(&in, ""));
    EXPECT_EQ(line->length, 100000);
    EXPECT_EQ(stored(line), text);
    deref(line);
    line = ref(readLine(&in, ""));
    EXPECT_EQ(line->length, 100001);
    deref(line);
}

TEST_F(Reader, ConsoleCaptionsFollowTheInputMode) {
    ConsoleFrontEnd fe;
    UseFrontEnd use(&fe);
    // Indexed by the mode's value, so the order must match the modes from InputEntry to
    // InputPause.
    const char* captions[] = {
        "Modo Immissione (Annulla per terminare)",
        "Modo PER  (Annulla per terminare)",
        "Modo lista (Annulla per terminare)",
        "Modo Pausa (Annulla per continuare)",
    };
    for (int mode = InputEntry; mode <= InputPause; ++mode) {
        vm.reader.InputMode = InputModeValue(mode);
        fe.lines.push_back("riga");
        fe.captions.clear();
        Node* line = ref(readLine(vm.reader.consoleStream, ""));
        EXPECT_EQ(stored(line), "riga");
        ASSERT_EQ(fe.captions.size(), 1u);
        EXPECT_EQ(fe.captions[0], captions[mode]);
        // Input counts as blocked just for the length of the request: up while askLine runs, down
        // once readLine has returned.
        EXPECT_TRUE(fe.blockedWhileAsking);
        EXPECT_FALSE(vm.errors.inputBlocked);
        deref(line);
    }
}

// The queue stays empty, so every request here is a cancel. While defining or pausing, the cancel
// is turned into a word, as if the user had typed it; in the other two modes it raises Halted and
// the read gives the empty word.
TEST_F(Reader, CancellingTheConsoleDoesWhatTheModeSays) {
    ConsoleFrontEnd fe;
    UseFrontEnd use(&fe);
    struct Case {
        InputModeValue mode;
        const char* line; // null: Halted is raised
    } cases[] = {{InputEntry, nullptr},
                 {InputDefine, "Fine"},
                 {InputList, nullptr},
                 {InputPause, "Continua"}};
    for (const Case& k : cases) {
        vm.reader.InputMode = k.mode;
        Node* line = ref(readLine(vm.reader.consoleStream, ""));
        if (k.line) {
            EXPECT_FALSE(throwing()) << k.mode;
            EXPECT_EQ(stored(line), k.line);
        } else {
            EXPECT_TRUE(throwing()) << k.mode;
            EXPECT_EQ(errorCode(), Halted);
            EXPECT_EQ(line, vm.objects.EmptyWord);
            EXPECT_FALSE(vm.reader.consoleStream->atEnd()); // cleared for the next read
        }
        deref(line);
        clearError();
    }
}

TEST_F(Reader, ASecondCancelEndsAnOpenLine) {
    ConsoleFrontEnd fe;
    UseFrontEnd use(&fe);
    vm.reader.InputMode = InputPause;
    fe.lines = {"[a"};
    Node* line = ref(readLine(vm.reader.consoleStream, "? "));
    // The first request gives "[a", the second is cancelled and adds "Continua", but the bracket
    // is still open, so a third is made. Cancelling that one ends the line as it stands, which is
    // why three captions are counted.
    EXPECT_EQ(stored(line), "[a\nContinua\n");
    EXPECT_EQ(fe.captions.size(), 3u);
    EXPECT_FALSE(vm.reader.consoleStream->atEnd());
    deref(line);
    // The next read may be cancelled again.
    line = ref(readLine(vm.reader.consoleStream, "? "));
    EXPECT_EQ(stored(line), "Continua");
    deref(line);
}

TEST_F(Reader, ConsoleLinesJoinAndEchoToTheDribbleFile) {
    ConsoleFrontEnd fe;
    UseFrontEnd use(&fe);
    TextSink dribble;
    vm.printer.dribbleStream = &dribble;
    fe.output = "scritto"; // an output line not yet ended
    fe.lines = {"[a", "b]"};
    Node* line = ref(readLine(vm.reader.consoleStream, "? "));
    EXPECT_EQ(stored(line), "[a\nb]");
    EXPECT_EQ(fe.captions.size(), 2u);
    EXPECT_EQ(fe.output, "scritto\n");
    // The dribble file gets the prompt and both typed lines, the continuation marked with "~ ". On
    // the console side only a line feed is added, to finish the output line left open by
    // "scritto".
    EXPECT_EQ(dribble.text, "? \n[a\n~ b]\n");
    deref(line);
}

TEST_F(Reader, AnAbandonedConsoleReadGivesTheEmptyWord) {
    ConsoleFrontEnd fe;
    UseFrontEnd use(&fe);
    fe.lines = {"[non", "usata]"};
    int asked = 0;
    // Raises the flag during the second request, while the bracket from "[non" is open. That
    // request still returns "usata]", but the read throws away both lines and lowers the flag
    // itself.
    fe.onAsk = [&] {
        if (++asked == 2) vm.errors.abandonBlockedRead = true;
    };
    Node* line = readLine(vm.reader.consoleStream, "");
    EXPECT_EQ(line, vm.objects.EmptyWord);
    EXPECT_FALSE(vm.errors.abandonBlockedRead);
    EXPECT_FALSE(vm.errors.inputBlocked);
    // The next read starts afresh.
    fe.onAsk = nullptr;
    fe.lines = {"dopo"};
    line = ref(readLine(vm.reader.consoleStream, ""));
    // Getting "dopo" alone shows that neither the text nor the open bracket of the abandoned read
    // is carried over.
    EXPECT_EQ(stored(line), "dopo");
    deref(line);
}

// Brackets and braces end a word without needing blanks, so "ab[cd]ef" gives three items. Bars do
// not: "a|b c|d" is one word, printed with bars because of its blank. An @ after a closing brace
// sets the array's origin, with 0 when no number follows. A tilde and line feed vanish inside a
// word but act as a blank before a bracket.
TEST_F(Reader, LinesSplitIntoWordsListsAndArrays) {
    struct Case {
        const char* line;
        const char* shown;
    } cases[] = {
        {"a b  c", "a b c"},
        {"  [a [b c]]d ", "[a [b c]] d"},
        {"ab[cd]ef", "ab [cd] ef"},
        {"{1 2 3}@0 x", "{1 2 3}@0 x"},
        {"{1 2}@-2", "{1 2}@-2"},
        {"{1 2}@", "{1 2}@0"},
        {"{a [b {c}]}", "{a [b {c}]}"},
        {"[a b", "[a b]"}, // the end of the text closes every level
        {"{a [b", "{a [b]}"},
        {"|a;b|", "|a;b|"},
        {"a|b c|d", "|ab cd|"},
        {"|| a", "a"},        // bars with nothing between make no word
        {"a~\nb", "ab"},      // a continued word
        {"a~\n[b]", "a [b]"}, // a continuation before a bracket is a blank
        {"a ~\nb", "a b"},
        {"x ; commento\ny", "x y"},
        {"[a ; c\n b]", "[a b]"}, // a comment inside a list is dropped
        {"a;x~\nb", "ab"},        // a comment ended by a continuation
        {"", ""},
        {"; solo un commento", ""},
        {"a\tb\nc", "a b c"},
        {"\"a\x03"
         "b",
         "\"|a b|"}, // escaped characters arrive escaped
    };
    for (const Case& k : cases)
        EXPECT_EQ(split(k.line), k.shown) << k.line;
    // With comments off the semicolon is an ordinary character of its word, while a line feed
    // still separates words, so "a;b\nc" gives two.
    EXPECT_EQ(split("x ;y z", false), "x ;y z");
    EXPECT_EQ(split("a;b\nc", false), "a;b c");
    EXPECT_EQ(split("|a;b|c", false), "|a;bc|");
}

// A word whose characters stand in the line unchanged can point into the line's block. "|b c|"
// needs its blank stored as code 3 and "a~\nb" loses two characters, so both need text of their
// own.
TEST_F(Reader, WordsOfALineShareItsBlockUnlessTheyMustBeCopied) {
    Node* line = ref(makeStringFrom("alfa |b c| a~\nb"));
    Node* list = ref(parseLine(line, true));
    ASSERT_EQ(listLength(list), 3);
    Node* alfa = nth(list, 0);
    Node* barred = nth(list, 1);
    Node* joined = nth(list, 2);
    EXPECT_EQ(alfa->block, line->block);
    EXPECT_EQ(alfa->text, line->text);
    EXPECT_EQ(alfa->type, StringWord);
    EXPECT_NE(barred->block, line->block);
    EXPECT_EQ(barred->type, BarredWord);
    EXPECT_EQ(stored(barred), "b\x03"
                              "c");
    EXPECT_NE(joined->block, line->block);
    EXPECT_EQ(stored(joined), "ab");
    deref(line);
    EXPECT_EQ(stored(alfa), "alfa"); // the block outlives the line
    deref(list);

    // A word holding escape codes is a BackslashedWord.
    Node* escaped = ref(makeStringFrom("a\x03"
                                       "b c",
                                       BackslashedWord));
    list = ref(parseLine(escaped, true));
    ASSERT_EQ(listLength(list), 2);
    // The type is decided for each word and not inherited from the line: "a\x03b" holds a code,
    // "c" does not.
    EXPECT_EQ(nth(list, 0)->type, BackslashedWord);
    EXPECT_EQ(nth(list, 1)->type, StringWord);
    deref(list);
    deref(escaped);
}

// A closing mark matches only its own kind. In "[a}b]" the brace closes nothing: it raises the
// error and ends the word "a", and the list stays open until the ], giving [a b]. The split list
// is returned complete although the error is pending.
TEST_F(Reader, StrayClosingBracketsAreErrorsAndTheRestIsSplit) {
    struct Case {
        const char* line;
        int code;
        const char* shown;
    } cases[] = {
        {"a]b", UnexpectedCloseBracket, "a b"},
        {"a}b", UnexpectedCloseBrace, "a b"},
        {"[a}b]", UnexpectedCloseBrace, "[a b]"},
        {"{a]b}", UnexpectedCloseBracket, "{a b}"},
    };
    for (const Case& k : cases) {
        Node* list = ref(parseText(k.line, true));
        EXPECT_TRUE(throwing()) << k.line;
        EXPECT_EQ(errorCode(), k.code) << k.line;
        clearError(); // nothing prints while a throw is pending
        EXPECT_EQ(printedForm(list), k.shown) << k.line;
        deref(list);
    }
}

// With 100000 levels, one stack frame per level could exhaust the stack. The final deref has to
// release the same depth, so freeing is put to the test as well as splitting.
TEST_F(Reader, DeepNestingIsSplitWithoutRecursion) {
    const int depth = 100000;
    for (char open : {'[', '{'}) {
        char close = open == '[' ? ']' : '}';
        std::string text(depth, open);
        text += 'x';
        text += std::string(depth, close);
        Node* list = ref(parseText(text, true));
        ASSERT_EQ(listLength(list), 1);
        Node* item = car(list);
        int levels = 0;
        // The limit on levels ends the walk if the structure turns out deeper than it should be.
        while (!isWord(item) && levels <= depth) {
            ++levels;
            if (open == '[') {
                ASSERT_EQ(listLength(item), 1);
                item = car(item);
            } else {
                ASSERT_TRUE(isArray(item));
                ASSERT_EQ(item->size, 1);
                item = item->items[0];
            }
        }
        EXPECT_EQ(levels, depth) << open;
        EXPECT_EQ(wordText(item), "x");
        deref(list);
    }
}

// A minus that starts an operand becomes 0 followed by the tight minus, so "3*-x" reads 3 * 0 --
// x, and -- must bind tighter than * for that to mean 3*(0-x). In "a--b" the first minus subtracts
// and the second negates. A whole word such as "-7" is simply a number. Quoted words run on
// through operators but stop at a parenthesis; colon words stop at operators. In "1e-3" the minus
// belongs to the exponent.
TEST_F(Reader, TokensOfALine) {
    struct Case {
        const char* line;
        const char* tokens;
    } cases[] = {
        {"scrivi 3*-x", "scrivi i3 * i0 -- x"},
        {"-x", "i0 -- x"},
        {"(-x)", "( i0 -- x )"},
        {"5-3", "i5 - i3"},
        {"a--b", "a - i0 -- b"},
        {"- x", "- x"},
        {"--", "--"},
        {"?2", "( ? i2 )"},
        {"?1.5", "( ? f1.5 )"},
        {"?x", "?x"},
        {"?", "?"},
        {"scrivi \"a+b", "scrivi \"a+b"},
        {"scrivi :a+b", "scrivi :a + b"},
        {"scrivi \"a(b", "scrivi \"a ( b"},
        {"scrivi :a*2=6", "scrivi :a * i2 = i6"},
        {"\"", "\""},
        {"1e3 -7 3.", "f1000 i-7 i3"},
        {"2*1e3", "i2 * f1000"},
        {"x*1e-3", "x * f0.001"},
        {"x*2e+", "x * i2"},
        {"x+1.2.3", "x + 1.2.3"},
        {"a<>b", "a < > b"},
        {"[a -b] {1}", "[a -b] {1}"},
        {"f(1)", "f ( i1 )"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(tokens(k.line), k.tokens) << k.line;
    // A semicolon left in a word (comments off) cuts the rest of the line.
    EXPECT_EQ(tokens("a;b c d", false), "a");
    EXPECT_EQ(tokens("x b;c d", false), "x b");
}

TEST_F(Reader, DelimiterTokensAreThePlainSpecialWords) {
    Node* list = ref(makeList({makeStringFrom("(a\x03"
                                              "b)",
                                              BackslashedWord)}));
    Node* toks = ref(runParse(list));
    ASSERT_EQ(listLength(toks), 3);
    // Compared by pointer: delimiters are the shared special words, not fresh words with the same
    // spelling. The escape code inside the parentheses does not stop them from being split off.
    EXPECT_EQ(nth(toks, 0), sw::openParen);
    EXPECT_EQ(nth(toks, 2), sw::closeParen);
    EXPECT_EQ(nth(toks, 1)->car->type, BackslashedWord);
    deref(toks);
    deref(list);
    list = ref(parseText("-x", true));
    toks = ref(runParse(list));
    EXPECT_EQ(nth(toks, 1), sw::tightMinus);
    deref(toks);
    deref(list);
}

TEST_F(Reader, QuotedWordsWithEscapesAreUnescapedCopies) {
    // Every word with escaped characters counts, barred words too.
    for (uint16_t type : {BackslashedWord, BarredWord}) {
        Node* list = ref(makeList({makeStringFrom("\"a\x03"
                                                  "b",
                                                  type)}));
        Node* toks = ref(runParse(list));
        ASSERT_EQ(listLength(toks), 1);
        Node* q = toks->car;
        ASSERT_EQ(nodeType(q), QuotedWord);
        // The token's car is the word it names, and the car of that is the spelling. Code 3 has
        // become a real blank there, and the type is BackslashedWord even when the source was
        // barred.
        Node* spelling = q->car->car;
        EXPECT_EQ(spelling->type, BackslashedWord);
        EXPECT_EQ(stored(spelling), "a b");
        deref(toks);
        deref(list);
    }
    // Without escape codes the quoted word shares the line.
    Node* line = ref(makeStringFrom("\"nuovaparolaquotata"));
    Node* list = ref(makeList({line}));
    Node* toks = ref(runParse(list));
    Node* spelling = toks->car->car->car;
    EXPECT_EQ(spelling->block, line->block);
    EXPECT_EQ(stored(spelling), "nuovaparolaquotata");
    deref(toks);
    deref(list);
    deref(line);
}

TEST_F(Reader, ParsedListsKeepTheirTokens) {
    Node* list = ref(parseText("avanti 100", true));
    // Changes the list in place: its type becomes ParsedList and its tokens hang from aux.
    // runParse then hands back those same tokens, as the pointer check below shows.
    makeParsedList(list);
    ASSERT_EQ(list->type, ParsedList);
    // Borrowed and not counted here, so it is good only until the list is released.
    Node* toks = list->aux;
    // The list's aux holds the only count; the tree builder owns nothing.
    EXPECT_EQ(toks->refcount, 1);
    EXPECT_EQ(runParse(list), toks);
    EXPECT_EQ(tokensOf(toks), "avanti i100");
    deref(list);
}

TEST_F(Reader, RunParseRefusesAWord) {
    Node* w = ref(makeStringFrom("parola"));
    // runParse takes a list; a bare word gives Unbound with an error pending.
    EXPECT_EQ(runParse(w), Unbound);
    EXPECT_TRUE(throwing());
    EXPECT_EQ(errorCode(), BadInputFatal);
    deref(w);
}

TEST_F(Reader, ListToArrayAndMendCopy) {
    Node* list = ref(parseText("a [b] c", true));
    Node* array = ref(listToArray(list));
    ASSERT_TRUE(isArray(array));
    EXPECT_EQ(array->size, 3);
    EXPECT_EQ(array->origin, 1);
    // The items are shared with the list, not copied. Both indexes count from 0, whatever the
    // array's origin of 1.
    EXPECT_EQ(array->items[1], nth(list, 1));
    deref(array);
    deref(list);

    char buf[16];
    // The 6 counts characters written, not read. The bars go and the blank between them becomes
    // code 3, the tilde with its line feed goes, and so does ";x"; the last tilde has no line feed
    // after it and is kept as the sixth character, so "e" is not reached. The buffer starts
    // uninitialised, so the end mark read below comes from the copy.
    mendCopy(buf, "|a b|c~\nd;x~e", 6);
    EXPECT_EQ(std::string(buf), "a\x03"
                                "bcd~");
    // Here the semicolon is kept as text, while the barred parenthesis still turns into its code,
    // 6.
    mendCopyNoComments(buf, "a;|(|", 3);
    EXPECT_EQ(std::string(buf), "a;\x06");
}

// The first primitive only splits: it keeps the semicolon in "a;b", takes a number as its text and
// refuses a list. The second gives tokens: it drops comments, accepts a word or a list and refuses
// an array. A refusal is Unbound with BadInput pending, which must be cleared before the next
// call.
TEST_F(Reader, AnalizzaAndAnalizzaesegui) {
    Node* r = call("analizza", makeStringFrom("a;b [c] {d}"));
    EXPECT_EQ(printedForm(r), "a;b [c] {d}");
    deref(r);
    r = call("analizza", makeInteger(12));
    EXPECT_EQ(printedForm(r), "12");
    deref(r);
    r = call("analizza", makeList({makeStringFrom("x")}));
    EXPECT_EQ(r, Unbound);
    EXPECT_EQ(errorCode(), BadInput);
    clearError();

    r = call("analizzaesegui", makeStringFrom("scrivi :a+1 ; commento"));
    EXPECT_EQ(tokensOf(r), "scrivi :a + i1");
    deref(r);
    // Unlike a lone "-7", the minus here stands in a word with an operator, so "-3*?1" becomes 0
    // -- 3, then *, then the bracketed ( ? 1 ).
    r = call("analizzaesegui", parseText("scrivi -3*?1", true));
    EXPECT_EQ(tokensOf(r), "scrivi i0 -- i3 * ( ? i1 )");
    deref(r);
    r = call("analizzaesegui", makeArray(2));
    EXPECT_EQ(r, Unbound);
    EXPECT_EQ(errorCode(), BadInput);
    clearError();
}

} // namespace
