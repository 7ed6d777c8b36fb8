// The reader: logical lines from streams, lines split into lists, lists into tokens.
#pragma once

#include <memory>
#include <string_view>

#include "core/interpreter.h"
#include "core/node.h"

namespace brivel {

// A source of bytes: the console or an open file.
class InputStream {
public:
    virtual ~InputStream() = default;
    // The next byte (0..255), or -1 at the end of the input.
    virtual int getByte() = 0;
    virtual bool isConsole() const { return false; }
    // True once the end of the input was reached.
    virtual bool atEnd() const = 0;
    // Forgets an end of input seen (the console can be read again).
    virtual void clearEnd() {}
};

// Why the console is being read; chooses the caption of the input dialog.

// The console stream of a new interpreter.
std::unique_ptr<InputStream> makeConsoleStream();

int readChar(InputStream* stream);
// One logical line; EmptyWord when nothing was read.
Node* readLine(InputStream* stream, const char* prompt);
// Splits a word into a list (count 0, the caller takes it).
Node* parseLine(Node* word, bool comments);
// The token list of a list.
Node* runParse(Node* list);
Node* runParseWord(Node* word, Node** restOfLine);
Node* listToArray(Node* list);
Node* makeParsedList(Node* list);
// The copy routines of words that hold bars, continuations or comments and
// so cannot share the line's characters (with and without comments).
void mendCopy(char* dst, const char* src, int32_t length);
void mendCopyNoComments(char* dst, const char* src, int32_t length);
// Parses host text as a typed line would be.
Node* parseText(std::string_view text, bool comments);

} // namespace brivel
