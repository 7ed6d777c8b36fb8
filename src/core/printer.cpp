// The printer: values as text on sinks, with print limits and the readback form.
#include "core/printer.h"
#include "core/interpreter.h"

#include <algorithm>
#include <cstdarg>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/primitives.h"
#include "core/words.h"

namespace brivel {

namespace {

// The console sink hands its characters straight to the front end, and a copy
// to the dribble file; the printer below batches what it writes.
class ConsoleSink : public Sink {
public:
    void put(char c) override { write(std::string_view(&c, 1)); }
    void write(std::string_view text) override {
        if (vm.frontEnd) vm.frontEnd->writeConsole(text);
        if (vm.printer.dribbleStream && vm.printer.dribbleStream != this)
            vm.printer.dribbleStream->write(text);
    }
};

} // namespace

std::unique_ptr<Sink> makeConsoleSink() { return std::make_unique<ConsoleSink>(); }

namespace {

// Collects the characters of one print operation and hands them to the sink
// in pieces: at line ends, when the piece grows large, before anything that
// can wait or print on its own (the interruption poll), and at the end.
class Out {
public:
    explicit Out(Sink* sink, bool listed = false) : listing(listed), sink_(sink) {}
    ~Out() { flush(); }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    void put(char c) {
        buf_.push_back(c);
        if (c == '\n' || buf_.size() >= 1024) flush();
    }
    void text(std::string_view t) {
        for (char c : t)
            put(c);
    }
    void flush() {
        if (buf_.empty()) return;
        if (sink_) sink_->write(buf_);
        buf_.clear();
    }

    // A workspace listing: no print limits, and the characters of words
    // without escape codes protected too, so that the text reads back.
    const bool listing;

private:
    Sink* sink_;
    std::string buf_;
};

// A print limit: the variable's value when it reads as an integer, else -1.
int limitOf(Node* variable) {
    if (!variable) return -1;
    Node* value = valueOf(variable);
    Node* number = toNumber(value);
    int limit = nodeType(number) == IntegerWord ? number->intValue : -1;
    if (number != value) freeIfUnowned(number);
    return limit;
}

void currentLimits(int& depth, int& width) {
    depth = limitOf(sw::limiteprofstampa);
    width = limitOf(sw::limitelargstampa);
}

// Characters of a word without escape codes that a listing protects with a
// backslash: those the reader takes as structure wherever they stand, and
// parentheses where a quoted word would end at them.
bool listingProtects(unsigned char c, bool quoted) {
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case 0:
    case '[':
    case ']':
    case '{':
    case '}':
    case '|':
    case ';':
    case '~':
    case '\\': return true;
    case '(':
    case ')': return quoted;
    default: return false;
    }
}

// A word's characters, cut to the width (at least 10) when the width is not
// negative; the readback form protects escaped characters with bars or
// backslashes so that reading the text gives the same word. quoted: a
// listed word that stands alone after a quote mark.
void printWord(Out& out, Node* word, int width, bool quoted = false) {
    Node* text = toText(word);
    if (!isStringType(text)) {
        if (text != word) freeIfUnowned(text);
        return;
    }
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text->text);
    int32_t length = text->length;
    int32_t shown = length;
    if (width >= 0) {
        shown = width < 10 ? 10 : width;
        if (shown > length) shown = length;
    }
    if (!(text->type & BackslashBit)) {
        if (out.listing) {
            for (int32_t i = 0; i < shown; ++i) {
                if (listingProtects(s[i], quoted)) out.put('\\');
                out.put((char)s[i]);
            }
        } else {
            out.text(std::string_view(text->text, shown));
        }
    } else if (vm.printer.printForReadback) {
        bool codes = false;
        for (int32_t i = 0; i < shown && !codes; ++i)
            codes = isEscapedCode(s[i]);
        if (codes) {
            int32_t i = 0;
            if (shown > 0 && (s[0] == '"' || s[0] == ':')) out.put((char)s[i++]);
            out.put('|');
            for (; i < shown; ++i)
                out.put((char)plainChar(s[i]));
            out.put('|');
        } else {
            for (int32_t i = 0; i < shown; ++i) {
                if (isSpecialChar(s[i])) out.put('\\');
                out.put((char)s[i]);
            }
        }
    } else {
        for (int32_t i = 0; i < shown; ++i)
            out.put((char)plainChar(s[i]));
    }
    if (shown < length) out.text("...");
    if (text != word) freeIfUnowned(text);
}

// One open aggregate of the walk. A list frame holds the cell whose element
// is printed next (or was just printed, when started is set); an array frame
// holds the array and the index of its next element.
struct Frame {
    Node* node;
    bool isArray;
    bool brackets; // a list written with its brackets
    bool started;  // a list whose current element was written
    bool held;     // the walk holds a count on node
    int32_t index; // arrays: next element
    int32_t shown; // arrays: how many elements are written
    int depth;     // depth given to the elements
    int width;     // width given to the elements
    int left;      // lists: the width counted down
};

// Writes values without host recursion: nested lists and arrays are frames of
// an explicit stack. The walk holds a count on every inner node it is inside,
// so a pause entered at a poll cannot free what is being printed. An array met
// again inside itself is written as "...".
class Walk {
public:
    explicit Walk(Out& out) : out_(out) {}
    ~Walk() {
        while (!stack_.empty())
            pop();
    }

    // printNode: returns false when an interruption or a throw stopped it.
    bool node(Node* n, int depth, int width) {
        open(n, depth, width, false);
        return run();
    }
    // The list contents at the given depth, without brackets.
    bool contents(Node* list, int depth, int width) {
        stack_.push_back(Frame{list, false, false, false, false, 0, 0, depth, width, width});
        return run();
    }

private:
    // Writes a value that has no parts, or opens a frame for an aggregate.
    void open(Node* n, int depth, int width, bool hold) {
        for (;;) {
            if (depth == 0) return out_.text("...");
            if (!n) return out_.text("[]");
            if (n == Unbound) return out_.text("UNBOUND");
            uint16_t t = n->type;
            if (t & PrimitiveBit) return out_.text("PRIM");
            if (t == Continuation) return; // the evaluator's own marker
            if (t & ListBit) {
                out_.put('[');
                if (hold) ref(n);
                stack_.push_back(Frame{n, false, true, false, hold, 0, 0, depth - 1, width, width});
                return;
            }
            if (t == Array) {
                if (openArrays_.count(n)) return out_.text("...");
                out_.put('{');
                int32_t shown = (width >= 0 && width < n->size) ? width : n->size;
                if (hold) ref(n);
                openArrays_.insert(n);
                stack_.push_back(
                    Frame{n, true, false, false, hold, 0, shown, depth - 1, width, width});
                return;
            }
            if (t == QuotedWord || t == ColonWord) {
                // The word after the mark is written with the limits read
                // again (a listing has none).
                out_.put(t == QuotedWord ? '"' : ':');
                n = n->car;
                if (!out_.listing) currentLimits(depth, width);
                continue;
            }
            if (t & WordBit) printWord(out_, n, width);
            return;
        }
    }

    void pop() {
        Frame& f = stack_.back();
        if (f.isArray) openArrays_.erase(f.node);
        if (f.held) deref(f.node);
        stack_.pop_back();
    }

    bool run() {
        while (!stack_.empty()) {
            Frame& f = stack_.back();
            if (f.isArray) {
                if (f.index < f.shown) {
                    if (f.index > 0) out_.put(' ');
                    Node* item = f.node->items[f.index++];
                    int depth = f.depth, width = f.width;
                    open(item, depth, width, true); // may grow the stack
                    continue;
                }
                if (f.shown < f.node->size) {
                    if (f.shown > 0) out_.put(' ');
                    out_.text("...");
                }
                out_.put('}');
                if (vm.printer.printForReadback && f.node->origin != 1) {
                    out_.put('@');
                    out_.text(std::to_string(f.node->origin));
                }
                pop();
                continue;
            }
            if (f.started) {
                // Step to the next cell, keeping a count on it.
                Node* next = f.node->cdr;
                ref(next);
                if (f.held) deref(f.node);
                f.node = next;
                f.held = true;
            }
            Node* cell = f.node;
            if (!cell || !(cell->type & ListBit) || cell->type == Continuation) {
                if (f.brackets) out_.put(']');
                pop();
                continue;
            }
            if (f.started) {
                out_.put(' ');
                if (f.left >= 0) {
                    if (f.left == 1) {
                        out_.text("...");
                        if (f.brackets) out_.put(']');
                        pop();
                        continue;
                    }
                    --f.left;
                }
            }
            f.started = true;
            out_.flush();
            if (poll(false) || throwing()) return false;
            int depth = f.depth, width = f.width;
            open(cell->car, depth, width, true); // may grow the stack
        }
        return true;
    }

    Out& out_;
    std::vector<Frame> stack_;
    std::unordered_set<Node*> openArrays_;
};

void valueTo(Out& out, Node* n) {
    int depth, width;
    currentLimits(depth, width);
    Walk(out).node(n, depth, width);
}

void listContentsTo(Out& out, Node* list) {
    if (!isList(list)) return valueTo(out, list);
    int depth, width;
    currentLimits(depth, width);
    Walk(out).contents(list, depth, width);
}

} // namespace

void printChar(Sink* sink, char c) {
    if (sink) sink->put(c);
}

void printText(Sink* sink, std::string_view text) {
    if (sink) sink->write(text);
}

void printNewline(Sink* sink) { printChar(sink, '\n'); }

void printValue(Sink* sink, Node* n) {
    Out out(sink);
    valueTo(out, n);
}

void printListContents(Sink* sink, Node* list) {
    Out out(sink);
    listContentsTo(out, list);
}

void printNode(Sink* sink, Node* n, int depth, int width) {
    Out out(sink);
    Walk(out).node(n, depth, width);
}

bool printListed(Sink* sink, Node* n, bool quoted) {
    bool saved = vm.printer.printForReadback;
    vm.printer.printForReadback = true;
    bool finished = true;
    {
        Out out(sink, true);
        uint16_t t = n && n != Unbound ? n->type : 0;
        if ((t & WordBit) && !(t & PrimitiveBit)) {
            if (t == QuotedWord || t == ColonWord) {
                out.put(t == QuotedWord ? '"' : ':');
                n = n->car;
            }
            printWord(out, n, -1, quoted);
        } else {
            finished = Walk(out).node(n, -1, -1);
        }
    }
    vm.printer.printForReadback = saved;
    return finished;
}

void printFormatted(Sink* sink, const char* format, ...) {
    if (!format) return;
    Out out(sink);
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        char d = p[1];
        if (d == 's') {
            valueTo(out, va_arg(args, Node*));
        } else if (d == 'p') {
            listContentsTo(out, va_arg(args, Node*));
        } else if (d == 't') {
            const char* text = va_arg(args, const char*);
            if (text) out.text(text);
        } else if (d == 0) {
            out.put('%');
            break;
        } else {
            out.put('%');
            out.put(d);
        }
        ++p;
    }
    va_end(args);
}

bool TextSink::room(size_t more) {
    if (full_) return false;
    const size_t wanted = text.size() + more;
    if (wanted <= text.capacity()) return true;
    const size_t grown = std::max(wanted, 2 * text.capacity());
    if (!charge_.take(int64_t(grown) - charge_.bytes())) {
        full_ = true;
        raiseError(OutOfSpace);
        return false;
    }
    text.reserve(grown);
    return true;
}

std::string printedForm(Node* n, bool listContents) {
    TextSink sink;
    if (listContents && isList(n)) printListContents(&sink, n);
    else printValue(&sink, n);
    return sink.text;
}

namespace {

// mostra: the inputs as one list without its brackets, so that a list input
// keeps its own; then a line feed.
Node* prim_mostra(Args in) {
    Node* list = ref(listOfInputs(in));
    printListContents(vm.printer.writeStream, list);
    deref(list);
    if (!throwing()) printNewline(vm.printer.writeStream);
    return Unbound;
}

// Each input without the brackets of a list, with a separator between them.
void printInputs(Args in, const char* separator) {
    Out out(vm.printer.writeStream);
    for (int i = 0; i < in.size() && !throwing(); ++i) {
        if (i > 0 && separator) out.text(separator);
        Node* x = in[i];
        if (isList(x)) listContentsTo(out, x);
        else valueTo(out, x);
    }
}

Node* prim_scrivi(Args in) {
    printInputs(in, nullptr);
    return Unbound;
}

Node* prim_stampa(Args in) {
    printInputs(in, " ");
    if (!throwing()) printNewline(vm.printer.writeStream);
    return Unbound;
}

const PrimitiveRow rows[] = {
    {"mostra", Inputs(0, 1, Many), Prefix, prim_mostra},
    {"scrivi", Inputs(0, 1, Many), Prefix, prim_scrivi},
    {"stampa", Inputs(0, 1, Many), Prefix, prim_stampa},
    {"st", Inputs(0, 1, Many), Prefix, prim_stampa},
};

} // namespace

const PrimitiveTable printerPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
