// The reader: logical lines from streams, lines split into lists, lists into tokens.
#include "core/reader.h"
#include "core/interpreter.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/words.h"

namespace brivel {

namespace {

// The captions of the line-input dialog, by InputMode (ORDER InputModeValue).
const char* const Captions[] = {
    "Modo Immissione (Annulla per terminare)",
    "Modo PER  (Annulla per terminare)",
    "Modo lista (Annulla per terminare)",
    "Modo Pausa (Annulla per continuare)",
};

// Set by the console when a pause that interrupted the read unwound through
// it; the read then gives up and returns the empty word.

void echo(char c) {
    if (vm.printer.dribbleStream) vm.printer.dribbleStream->put(c);
}
void echoText(const char* text) {
    if (vm.printer.dribbleStream) vm.printer.dribbleStream->write(text);
}

// The console: characters of the lines the user types into the front end's
// line-input dialog, each line followed by a line feed.
class ConsoleStream : public InputStream {
public:
    int getByte() override {
        if (pos_ >= line_.size() && !refill()) return -1;
        return (unsigned char)line_[pos_++];
    }
    bool isConsole() const override { return true; }
    bool atEnd() const override { return end_; }
    void clearEnd() override { end_ = false; }
    // A logical line starts: no dialog has been cancelled for it yet.
    void beginLine() { cancelled_ = false; }

private:
    bool refill();
    // True (and the read abandoned) when a pause unwound through the read.
    bool abandoned() {
        if (!vm.errors.abandonBlockedRead) return false;
        vm.errors.abandonBlockedRead = false;
        vm.reader.readAbandoned = true;
        return true;
    }

    std::string line_;
    size_t pos_ = 0;
    bool end_ = false;
    bool cancelled_ = false;
};

// Asks the front end for the next line. A cancelled dialog supplies the line
// of its mode or raises Halted; the read then sees the end of the input.
bool ConsoleStream::refill() {
    line_.clear();
    pos_ = 0;
    if (vm.frontEnd && vm.frontEnd->unfinishedOutputLine()) printNewline(vm.printer.consoleOutput);
    int mode = (vm.reader.InputMode >= InputEntry && vm.reader.InputMode <= InputPause)
                   ? vm.reader.InputMode
                   : InputEntry;
    std::string typed;
    bool ok = vm.frontEnd && vm.frontEnd->askLine(Captions[mode], typed);
    if (abandoned()) return false;
    if (!ok) {
        // Cancelled again while the same line is still open (an unclosed
        // bracket, or input that has ended for good): the line ends here
        // instead of receiving the supplied line for ever.
        if (cancelled_ && (mode == InputDefine || mode == InputPause)) {
            end_ = true;
            return false;
        }
        cancelled_ = true;
        if (mode == InputDefine) {
            typed = "Fine";
        } else if (mode == InputPause) {
            typed = "Continua";
        } else {
            end_ = true;
            raiseError(Halted);
            return false;
        }
    }
    bool halted = poll(true);
    if (abandoned()) return false;
    if (halted || throwing()) return false;
    line_ = std::move(typed);
    line_.push_back('\n');
    return true;
}

} // namespace

std::unique_ptr<InputStream> makeConsoleStream() { return std::make_unique<ConsoleStream>(); }

ReaderState::~ReaderState() { std::free(lineBuffer); }

namespace {

// The reader's line buffer: allocated on first use and grown in steps of
// MaxPhysLine bytes; it is kept for the next line.

size_t growthStep() {
#ifdef BRIVEL_TEST_SIZES
    return 16;
#else
    return vm.reader.MaxPhysLine < 64 ? 64 : vm.reader.MaxPhysLine;
#endif
}

// Makes room for one more character (and the terminating zero) after len.
// The buffer grows by half (at least by the growth step), and the growth
// counts against the memory cap: a line without end (a file such as
// /dev/zero) ends in "fuori spazio".
bool roomFor(size_t len) {
    if (len + 1 < vm.reader.lineCapacity) return true;
    size_t growth = std::max(growthStep(), vm.reader.lineCapacity / 2);
    if (vm.reader.lineCapacity + growth > size_t(INT32_MAX) ||
        memoryUsed() + int64_t(growth) > memoryCap()) {
        raiseError(OutOfSpace);
        return false;
    }
    size_t capacity = vm.reader.lineCapacity + growth;
    char* grown = static_cast<char*>(std::realloc(vm.reader.lineBuffer, capacity));
    if (!grown) {
        raiseError(OutOfSpace);
        return false;
    }
    accountGrowth(int64_t(growth));
    vm.reader.lineBuffer = grown;
    vm.reader.lineCapacity = capacity;
    return true;
}

// A buffer grown for a long line is given back once the line is read.
void shrinkLineBuffer() {
    constexpr size_t Kept = 1 << 20;
    if (vm.reader.lineCapacity <= Kept) return;
    std::free(vm.reader.lineBuffer);
    accountGrowth(-int64_t(vm.reader.lineCapacity));
    vm.reader.lineBuffer = nullptr;
    vm.reader.lineCapacity = 0;
}

// Builds a list by appending at its end. The head keeps count 0 until a
// holder takes it; every later cell is counted by its predecessor.
struct TokenChain {
    Node* head = nullptr;
    Node* tail = nullptr;
    void add(Node* item) {
        Node* cell = cons(item, nullptr);
        if (!head) head = cell;
        else tail->cdr = ref(cell);
        tail = cell;
    }
    // Appends a fresh list (count 0) of items; returns its first cell.
    void splice(Node* list) {
        if (!list) return;
        if (!head) head = list;
        else tail->cdr = ref(list);
        tail = list;
        while (tail->cdr)
            tail = tail->cdr;
    }
};

// The end of the text a mend copy may read, set by the splitter around each
// copy so that a copy can never run past the line.
const char* copyLimit = nullptr;

// Copies n word characters out of a line: bars are dropped and what they
// protect is stored escaped; continuations (and comments) are skipped.
void mendCopyWith(char* dst, const char* src, int32_t n, bool comments) {
    const char* p = src;
    const char* end = copyLimit;
    auto more = [&] { return end ? p < end : *p != 0; };
    bool bars = false;
    int32_t k = 0;
    while (k < n && more()) {
        unsigned char c = (unsigned char)*p;
        if (c == '|') {
            bars = !bars;
            ++p;
        } else if (bars) {
            dst[k++] = (char)(isSpecialChar(c) ? escapedCode(c) : c);
            ++p;
        } else if (c == '~' && (end ? p + 1 < end : true) && p[1] == '\n') {
            p += 2;
        } else if (comments && c == ';') {
            while (more() && *p != '\n' && *p != '\r' && *p != '~')
                ++p;
        } else {
            dst[k++] = (char)c;
            ++p;
        }
    }
    while (k < n)
        dst[k++] = '?';
    dst[n] = 0;
}

bool isBracketChar(unsigned char c) { return c == '[' || c == ']' || c == '{' || c == '}'; }
bool isWordEnd(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == 0; }

// One open level of the splitter: the list being built and the character
// that closes it (0 for the line itself).
struct Level {
    TokenChain items;
    char closer;
};

} // namespace

void mendCopy(char* dst, const char* src, int32_t n) { mendCopyWith(dst, src, n, true); }
void mendCopyNoComments(char* dst, const char* src, int32_t n) { mendCopyWith(dst, src, n, false); }

// Every character read is mapped through plainChar, so control codes in the
// input arrive as the characters they stand for.
int readChar(InputStream* stream) {
    int c = stream->getByte();
    return c < 0 ? -1 : plainChar((unsigned char)c);
}

// line -> { char | "\" char | "~" blanks newline | newline-while-open }
Node* readLine(InputStream* stream, const char* prompt) {
    if (!stream) return vm.objects.EmptyWord;
    if (!prompt) prompt = "";
    // leggiparola reads raw: no counting of brackets and no bars.
    bool counting = std::strcmp(prompt, "RW") != 0;
    if (!counting) prompt = "";
    bool hasPrompt = *prompt != 0;
    bool console = stream->isConsole();
    if (console) {
        if (stream == vm.reader.console.get()) static_cast<ConsoleStream*>(stream)->beginLine();
        if (hasPrompt) echoText(prompt);
        vm.errors.inputBlocked = true;
        vm.errors.lastErrorCode = 0;
        vm.reader.readAbandoned = false;
    }

    bool bars = false, comment = false, failed = false;
    int parens = 0, brackets = 0, braces = 0;
    uint16_t type = StringWord;
    size_t len = 0;
    // How much of "\nFINE\n" the last characters matched.
    static const char FineLine[] = "\nFINE\n";
    int fineMatched = 0;
    // The character after "~ " is taken as it stands, even a line feed.
    bool afterTilde = false;

    int c = readChar(stream);
    while (c != -1 &&
           (afterTilde || bars || parens > 0 || brackets > 0 || braces > 0 || c != '\n')) {
        afterTilde = false;
        if (console) echo((char)c);
        if (c == '\\') {
            int next = readChar(stream);
            if (next == -1) break; // a backslash at the very end is dropped
            if (console) echo((char)next);
            bool physicalLineFeed = next == '\n';
            if (next == 'n') next = '\n';
            c = escapedCode((unsigned char)next);
            type = BackslashedWord;
            if (console && physicalLineFeed) echoText("\\ ");
        }
        if (!roomFor(len)) {
            failed = true;
            break;
        }
        vm.reader.lineBuffer[len++] = (char)c;
        // A long line polls, so that a halt stops reading one without end.
        if ((len & 0xFFFF) == 0 && poll(false)) {
            failed = true;
            break;
        }

        if (hasPrompt) {
            unsigned char u = (c >= 'a' && c <= 'z') ? (unsigned char)(c - 32) : (unsigned char)c;
            if (u == (unsigned char)FineLine[fineMatched]) ++fineMatched;
            else fineMatched = u == '\n' ? 1 : 0;
            if (fineMatched == 6) {
                raiseError(FineInsideMultiline);
                break;
            }
        }

        if (c == '|' && counting) {
            bars = !bars;
        } else if (counting && !bars && !comment) {
            switch (c) {
            case '(': ++parens; break;
            case ')':
                if (parens > 0) --parens;
                break;
            case '[': ++brackets; break;
            case ']':
                if (brackets > 0) --brackets;
                break;
            case '{': ++braces; break;
            case '}':
                if (braces > 0) --braces;
                break;
            case ';': comment = true; break;
            default: break;
            }
        }
        if (c == '\n') {
            comment = false;
            if (console) echoText(bars ? "| " : "~ ");
        }
        if (!bars && c == '~') {
            // Blanks after a tilde are dropped; the character reached is
            // then taken as usual, and a line feed there continues the line.
            c = readChar(stream);
            while (c == ' ' || c == '\t')
                c = readChar(stream);
            afterTilde = true;
            continue;
        }
        c = readChar(stream);
    }

    if (vm.reader.lineBuffer) vm.reader.lineBuffer[len] = 0;
    if (console) {
        vm.errors.inputBlocked = false;
        echo('\n');
        if (stream->atEnd()) stream->clearEnd();
        if (vm.reader.readAbandoned) {
            vm.reader.readAbandoned = false;
            return vm.objects.EmptyWord;
        }
    }
    if (failed) {
        shrinkLineBuffer();
        return Unbound;
    }
    if (len == 0) return vm.objects.EmptyWord;
    Node* line = makeString(vm.reader.lineBuffer, nullptr, (int32_t)len, type, plainCopy);
    shrinkLineBuffer();
    return line;
}

// line  -> { item }
// item  -> word | "[" { item } "]" | "{" { item } "}" [ "@" [ "-" ] digits ]
// word  -> { char | "|" { any } "|" | "~" newline } ; ";" comment runs to the line end
//
// The levels of brackets and braces are kept on an explicit stack, so lines
// nested to any depth are split without host recursion.
Node* parseLine(Node* word, bool comments) {
    Node* text = toText(word);
    if (!isStringType(text)) return nullptr;
    ref(text);
    const char* s = text->text;
    const int32_t n = text->length;
    TextBlock* block = text->block;

    std::vector<Level> levels;
    levels.push_back(Level{{}, 0});
    int32_t start = 0, count = 0;
    bool bars = false, copy = false, failed = false;
    uint16_t wtype = StringWord;

    // Ends the current word, making it when it has characters.
    auto endWord = [&] {
        if (count > 0) {
            Node* w;
            if (!copy && block) {
                w = makeString(s + start, block, count, wtype);
            } else if (!copy) {
                w = makeString(s + start, nullptr, count, wtype, plainCopy);
            } else {
                copyLimit = s + n;
                w = makeString(s + start, nullptr, count, wtype,
                               comments ? mendCopy : mendCopyNoComments);
                copyLimit = nullptr;
            }
            if (w == Unbound) failed = true;
            else levels.back().items.add(w);
        }
        count = 0;
        copy = false;
        wtype = StringWord;
    };
    // Closes the innermost level; a brace level becomes an array, with the
    // origin written after "@". p is at the closing character and is left at
    // the last character consumed.
    auto closeLevel = [&](int32_t& p) {
        Level level = std::move(levels.back());
        levels.pop_back();
        Node* list = level.items.head;
        Node* item = list;
        if (level.closer == '}') {
            item = listToArray(list);
            freeIfUnowned(list);
            if (item == Unbound) {
                failed = true;
                return;
            }
            if (p + 1 < n && s[p + 1] == '@') {
                p += 2;
                int sign = 1;
                if (p < n && s[p] == '-') sign = -1, ++p;
                int64_t value = 0;
                while (p < n && s[p] >= '0' && s[p] <= '9') {
                    if (value < INT32_MAX) value = value * 10 + (s[p] - '0');
                    ++p;
                }
                if (value > INT32_MAX) value = INT32_MAX;
                item->origin = (int32_t)(sign * value);
                --p;
            }
        }
        levels.back().items.add(item);
    };

    int32_t p = 0;
    while (p < n && !failed) {
        if (!bars && count == 0) start = p;
        bool commentLineFeed = false;
        if (!bars) {
            // Continuations and comments.
            for (;;) {
                if (p + 1 < n && s[p] == '~' && s[p + 1] == '\n') {
                    p += 2;
                    if (count > 0) {
                        if (p < n && isBracketChar((unsigned char)s[p])) endWord();
                        else copy = true;
                    }
                    continue;
                }
                if (comments && p < n && s[p] == ';') {
                    if (count > 0) copy = true;
                    while (p < n && s[p] != '\n' && s[p] != '\r' && s[p] != '~')
                        ++p;
                    if (p < n && s[p] != '~') {
                        commentLineFeed = true;
                        break;
                    }
                    continue;
                }
                break;
            }
            if (count == 0) start = p;
            if (p >= n) break;
        }
        unsigned char c = commentLineFeed ? '\n' : (unsigned char)s[p];
        if (isEscapedCode(c) && !(wtype & BackslashBit)) wtype = BackslashedWord;
        if (c == '|') {
            bars = !bars;
            wtype = BarredWord;
            copy = true;
        } else if (bars || (!isWordEnd(c) && !isBracketChar(c))) {
            ++count;
        }
        if (bars) {
            ++p;
            continue;
        }
        char closer = levels.back().closer;
        if (closer && c == (unsigned char)closer) {
            endWord();
            closeLevel(p);
        } else if (c == ']' || c == '}') {
            endWord();
            raiseError(c == ']' ? UnexpectedCloseBracket : UnexpectedCloseBrace);
        } else if (c == '[' || c == '{') {
            endWord();
            levels.push_back(Level{{}, c == '[' ? ']' : '}'});
        } else if (isWordEnd(c) || p + 1 >= n || isBracketChar((unsigned char)s[p + 1])) {
            endWord();
        }
        ++p;
    }
    if (!failed) endWord();
    // The end of the text closes every level still open.
    while (levels.size() > 1) {
        int32_t end = n;
        closeLevel(end);
    }
    Node* result = levels.back().items.head;
    unref(text);
    if (text != word) freeIfUnowned(text);
    return result;
}

Node* listToArray(Node* list) {
    int64_t length = listLength(list);
    if (length > INT32_MAX) length = INT32_MAX;
    Node* array = makeArray((int32_t)length);
    if (array == Unbound) return Unbound;
    int32_t i = 0;
    for (Node* l = list; l && (l->type & ListBit) && i < array->size; l = l->cdr)
        array->items[i++] = ref(l->car);
    return array;
}

namespace {

// The characters that end a quoted word, a colon word and a run of a word.
bool endsQuoted(unsigned char c) { return c == '(' || c == ')' || c == ';'; }
bool isInfixChar(unsigned char c) {
    return c == '*' || c == '/' || c == '+' || c == '-' || c == '=' || c == '<' || c == '>';
}
bool isDelimiter(unsigned char c) { return endsQuoted(c) || isInfixChar(c); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// How a run of a word reads while it is scanned.
enum class RunState { Undecided, Question, Number, Exponent, NotNumber };

// Cuts one word of a line into tokens.
class WordSplitter {
public:
    explicit WordSplitter(Node* text)
        : s_(text->text), n_(text->length), type_(text->type), block_(text->block) {}

    // Runs the scan; true when a comment cut off the rest of the line.
    bool split() {
        bool operandExpected = true; // a minus here is unary
        int32_t i = 0;
        while (i < n_) {
            unsigned char c = (unsigned char)s_[i];
            if (c == ';') return true;
            if (c == '"') {
                int32_t j = i + 1;
                while (j < n_ && !endsQuoted((unsigned char)s_[j]))
                    ++j;
                quoted(i + 1, j - i - 1);
                i = j;
                operandExpected = false;
            } else if (c == ':') {
                int32_t j = i + 1;
                while (j < n_ && !isDelimiter((unsigned char)s_[j]))
                    ++j;
                add(makeColon(internSegment(i + 1, j - i - 1, type_)));
                i = j;
                operandExpected = false;
            } else if (c == '-' && operandExpected && i + 1 < n_ &&
                       !isWordEnd((unsigned char)s_[i + 1])) {
                // Unary minus: 0 and the tight minus, which binds hardest.
                add(makeInteger(0));
                add(sw::tightMinus);
                ++i;
                operandExpected = false;
            } else if (isDelimiter(c)) {
                add(delimiter(c));
                ++i;
                operandExpected = c != ')';
            } else {
                i = run(i);
                operandExpected = false;
            }
            if (throwing()) break;
        }
        return false;
    }

    TokenChain tokens;

private:
    void add(Node* token) { tokens.add(token); }

    Node* segment(int32_t from, int32_t length, uint16_t type) {
        if (block_) return makeString(s_ + from, block_, length, type);
        return makeString(s_ + from, nullptr, length, type, plainCopy);
    }
    Node* internSegment(int32_t from, int32_t length, uint16_t type) {
        Node* w = segment(from, length, type);
        ref(w);
        Node* cw = intern(w);
        deref(w);
        return cw;
    }
    bool hasEscapeCode(int32_t from, int32_t length) const {
        for (int32_t k = from; k < from + length; ++k)
            if (isEscapedCode((unsigned char)s_[k])) return true;
        return false;
    }

    // quoted -> '"' { char other than ( ) ; }
    void quoted(int32_t from, int32_t length) {
        Node* cw;
        if ((type_ & BackslashBit) && hasEscapeCode(from, length)) {
            Node* w = makeString(s_ + from, nullptr, length, BackslashedWord, unescapingCopy);
            ref(w);
            cw = intern(w);
            deref(w);
        } else {
            cw = internSegment(from, length, type_);
        }
        add(makeQuoted(cw));
    }

    // The one-character tokens are the plain words, whatever the word was.
    Node* delimiter(unsigned char c) {
        if (c == '(' && sw::openParen) return sw::openParen;
        if (c == ')' && sw::closeParen) return sw::closeParen;
        if (c == '-' && sw::minus) return sw::minus;
        char ch = (char)c;
        return intern(std::string_view(&ch, 1));
    }

    // run -> [ "?" ] { char up to a delimiter }, read as a number when it looks like one
    int32_t run(int32_t i) {
        RunState state = RunState::Undecided;
        int32_t j = i;
        if (s_[j] == '?') {
            state = RunState::Question;
            ++j;
        }
        bool signAllowed = false; // right after the e of an exponent
        while (j < n_) {
            unsigned char d = (unsigned char)s_[j];
            if (signAllowed && (d == '+' || d == '-')) {
                signAllowed = false;
                ++j;
                continue;
            }
            signAllowed = false;
            if (isDelimiter(d)) break;
            switch (state) {
            case RunState::Question:
                if (!isDigit(d) && d != '.') state = RunState::NotNumber;
                break;
            case RunState::Undecided:
                if (isDigit(d)) state = RunState::Number;
                else if (d != '.') state = RunState::NotNumber;
                break;
            case RunState::Number:
                if (d == 'e' || d == 'E') {
                    state = RunState::Exponent;
                    signAllowed = true;
                } else if (!isDigit(d) && d != '.') {
                    state = RunState::NotNumber;
                }
                break;
            case RunState::Exponent:
                if (!isDigit(d)) state = RunState::NotNumber;
                break;
            case RunState::NotNumber: break;
            }
            ++j;
        }
        int32_t length = j - i;
        if (state == RunState::Question && length > 1) {
            Node* number = numberOf(i + 1, length - 1);
            if (number != Unbound) {
                add(delimiter('('));
                add(sw::question ? sw::question : intern(std::string_view("?")));
                add(number);
                add(delimiter(')'));
                return j;
            }
        } else if (state == RunState::Number || state == RunState::Exponent) {
            Node* number = numberOf(i, length);
            if (number != Unbound) {
                add(number);
                return j;
            }
        }
        add(internSegment(i, length, type_));
        return j;
    }

    Node* numberOf(int32_t from, int32_t length) {
        Node* w = segment(from, length, type_);
        if (w == Unbound) return Unbound;
        ref(w);
        Node* number = toNumber(w);
        deref(w);
        return number;
    }

    const char* s_;
    int32_t n_;
    uint16_t type_;
    TextBlock* block_;
};

} // namespace

// word -> { ";" rest | quoted | colon | unary-minus | delimiter | run }
Node* runParseWord(Node* word, Node** restOfLine) {
    Node* text = toText(word);
    if (!isStringType(text)) return nullptr;
    if (!(text->type & BackslashBit) && text->length == 2 && text->text[0] == '-' &&
        text->text[1] == '-') {
        if (text != word) freeIfUnowned(text);
        return cons(sw::tightMinus, nullptr);
    }
    ref(text);
    WordSplitter splitter(text);
    if (splitter.split() && restOfLine) *restOfLine = nullptr;
    unref(text);
    if (text != word) freeIfUnowned(text);
    return splitter.tokens.head;
}

// tokens -> { list | array | number | tokens of a word }
Node* runParse(Node* list) {
    if (nodeType(list) == ParsedList) return list->aux;
    if (!isList(list)) {
        raiseError(BadInputFatal, list);
        return Unbound;
    }
    TokenChain tokens;
    Node* rest = list;
    while (rest && (rest->type & ListBit)) {
        Node* item = rest->car;
        rest = rest->cdr;
        Node* added = nullptr;
        if ((nodeType(item) & AggregateBit) || !isWord(item)) {
            tokens.add(item);
            added = tokens.tail;
        } else if (numberSyntax(item)) {
            tokens.add(toNumber(item));
            added = tokens.tail;
        } else {
            Node* split = runParseWord(item, &rest);
            tokens.splice(split);
            added = split;
        }
        // One poll per token appended.
        for (Node* t = added; t; t = t->cdr)
            if (poll(false) || throwing()) return tokens.head;
    }
    return tokens.head;
}

Node* makeParsedList(Node* list) {
    if (!list || !(list->type & ListBit) || list->type == ParsedList) return list;
    Node* tokens = runParse(list);
    if (tokens == Unbound) return list;
    // The aux field holds the one count: the tree builder walks the tokens
    // with a cursor that owns nothing, while the list keeps them alive.
    setAux(list, tokens);
    list->type = ParsedList;
    return list;
}

Node* parseText(std::string_view text, bool comments) {
    Node* line = makeStringFrom(text);
    if (line == Unbound) return nullptr;
    ref(line);
    Node* list = parseLine(line, comments);
    ref(list);
    deref(line);
    return unref(list);
}

namespace {

// analizza word: the word split into a list, comments not honoured.
Node* prim_analizza(Args in) {
    Node* word = wordInput(in, 0);
    if (throwing()) return Unbound;
    return parseLine(word, false);
}

// analizzaesegui thing: the tokens the tree builder sees for a list or word.
// An array is refused, and so is an array given as its replacement.
Node* prim_analizzaesegui(Args in) {
    Node* thing = in[0];
    while (isArray(thing)) {
        Node* replacement = raiseError(BadInput, thing);
        if (replacement == Unbound || throwing()) return Unbound;
        assign(in.slot(0), replacement);
        thing = in[0];
    }
    if (!(nodeType(thing) & AggregateBit)) {
        assign(in.slot(0), parseLine(thing, true));
        if (throwing()) return Unbound;
        thing = in[0];
    }
    return runParse(thing);
}

const PrimitiveRow rows[] = {
    {"analizza", Inputs(1), Prefix, prim_analizza},
    {"analizzaesegui", Inputs(1), Prefix, prim_analizzaesegui},
};

} // namespace

const PrimitiveTable readerPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
