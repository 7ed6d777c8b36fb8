// The printer: Logo values as text on output sinks, with print limits and readback.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/interpreter.h"
#include "core/node.h"

namespace brivel {

// An output sink takes characters one at a time.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void put(char c) = 0;
    virtual void write(std::string_view text) {
        for (char c : text)
            put(c);
    }
};

// Stores characters into a caller's buffer while the remaining count,
// decremented first, stays above 0, so one place is left for the zero.
class StringSink : public Sink {
public:
    StringSink(char* buffer, int size) : buf_(buffer), remaining_(size) {
        if (size > 0) buf_[0] = 0;
    }
    void put(char c) override {
        if (--remaining_ > 0) {
            *buf_++ = c;
            *buf_ = 0;
        } else {
            remaining_ = 0;
        }
    }

private:
    char* buf_;
    int remaining_;
};

// Collects everything into a host string, whose room counts against the
// memory cap: at the cap "fuori spazio" is raised and the rest is dropped,
// so that the text of a very long value never takes more than the cap.
class TextSink : public Sink {
public:
    void put(char c) override {
        if (room(1)) text.push_back(c);
    }
    void write(std::string_view t) override {
        if (room(t.size())) text.append(t);
    }
    std::string text;

private:
    bool room(size_t more);
    MemoryCharge charge_;
    bool full_ = false;
};

// The console sink of a new interpreter.
std::unique_ptr<Sink> makeConsoleSink();

void printChar(Sink* sink, char c);
void printText(Sink* sink, std::string_view text);
// Writes a node with the current print limits.
void printValue(Sink* sink, Node* n);
// The elements of a list separated by blanks, without the outer brackets.
void printListContents(Sink* sink, Node* list);
void printNode(Sink* sink, Node* n, int depth, int width);
// A value in a workspace listing: the readback form without print limits,
// the characters of words without escape codes protected as well. quoted:
// a word outside any list follows a quote mark, where parentheses would end
// it. False when an interruption or a throw cut it short.
bool printListed(Sink* sink, Node* n, bool quoted);
// %s printValue, %p printListContents of a list (else printValue), %t plain
// text; the arguments are nodes except for %t, which takes a const char*.
void printFormatted(Sink* sink, const char* format, ...);
void printNewline(Sink* sink);
// The printed form of a value as host text (as stampa shows it).
std::string printedForm(Node* n, bool listContents = true);

} // namespace brivel
