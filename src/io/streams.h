// Files as streams: the file stream, named open files, the reader and writer choice, dribbling.
//
// A FileStream is one open file seen both ways: as an InputStream the reader
// and the reading primitives take characters from, and as a Sink the printer
// writes to. Text mode keeps the line ends of the system's files: a carriage
// return before a line feed is dropped on reading (a lone one is an ordinary
// character) and every line feed is written as carriage return and line feed.
// Binary mode passes bytes unchanged. Characters are the 8-bit characters of
// words; only workspace files (see openWorkspaceFile) are also taken as UTF-8
// when their bytes say so.
//
// The open files of Logo programs live in one registry, most recently opened
// first, each under the name node it was opened with. readStream and
// writeStream point at a registered stream or at the console; closing a file
// that is the reader or the writer sends that selection back to the console,
// so no selection ever points at a closed stream.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/node.h"
#include "core/printer.h"
#include "core/reader.h"

namespace brivel {

class FileStream final : public InputStream, public Sink {
public:
    // What one open stream holds beyond the cells: itself, the C library's
    // file and its buffer. Counted against the memory cap while it is open.
    static constexpr int64_t HeldBytes = int64_t(BUFSIZ) + 1024;

    // Takes ownership of file. utf8In decodes UTF-8 sequences into 8-bit
    // characters on reading; utf8Out encodes the 8-bit characters as UTF-8 on
    // writing.
    FileStream(std::FILE* file, bool binary, bool utf8In = false, bool utf8Out = false);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    int getByte() override;
    bool atEnd() const override { return end_; }
    void clearEnd() override { end_ = false; }
    void put(char c) override;
    void write(std::string_view text) override;

    // The next character without taking it, or -1 at the end.
    int peek();
    // Up to n characters appended to out; fewer only at the end.
    void readBlock(std::string& out, size_t n);
    // The byte offset from the start of the file (0 where the file has none).
    long tell();
    // Moves to a byte offset from the start; false when the file cannot seek.
    bool seek(long offset);
    bool binary() const { return binary_; }
    // False once a write has failed.
    bool writesOk() const { return !writeFailed_; }
    // Flushes what is buffered and has the system write it to the disk.
    bool flushToDisk();
    // Closes the file; false when buffered data could not be written.
    bool close();
    // Flushes what is buffered and gives the file back to whoever opened it,
    // without closing it; false when a write failed.
    bool detach();

private:
    int rawByte();
    void toReading();
    void toWriting();

    std::FILE* file_;
    bool binary_, utf8In_, utf8Out_;
    bool end_ = false;
    bool writeFailed_ = false;
    enum class Mode { Idle, Reading, Writing } mode_ = Mode::Idle;
    // One character read ahead by peek, and the offset where it started.
    int peeked_ = -1;
    long peekedAt_ = -1;
    // Characters of an undecodable sequence still to be handed out.
    std::string queued_;
    MemoryCharge charge_{HeldBytes};
};

// The host path of a Logo file name: the word's characters (escape codes
// mapped back) in UTF-8, as the system's file names are. Empty for a list, an
// array, or a name that holds a zero byte.
std::string hostPath(Node* name);

// Opens a file by name with a standard mode text ("r", "wb", "r+", ...); for
// the mode "r+" exactly the file is positioned at its end. A directory is not
// a file. Null when nothing could be opened; the caller owns the stream.
// Programs open files through openCountedFile, which refuses a stream the
// memory cap has no room for.
FileStream* openNamedFile(Node* name, const char* mode);
// As openNamedFile, after checking that one more stream fits under the
// memory cap: when it does not, "fuori spazio" is raised and nothing opened
// (null, with throwing() true).
FileStream* openCountedFile(Node* name, const char* mode);
// The first line of the workspace files that salva writes: a comment that
// says their characters are the 8-bit ones of words (Windows-1252), so that
// they load back exactly whatever their bytes happen to look like.
constexpr std::string_view WorkspaceFileMark = "; Brivel: caratteri windows-1252";

// Opens a workspace file for reading in text mode. A file that begins with
// WorkspaceFileMark is read as 8-bit characters; one that begins with a
// UTF-8 byte-order mark is read as UTF-8, the mark skipped; any other is
// taken as UTF-8 when its bytes are valid UTF-8 holding non-ASCII
// characters, else as 8-bit characters. Null when it cannot be opened (or is
// a directory).
FileStream* openWorkspaceFile(const std::string& path);

// The writer to put back after a temporary redirection: the given sink when
// it is still the console or an open file of the registry, else the console.
Sink* stillOpenWriter(Sink* sink);

// Has the signals that end the program (SIGTERM, SIGHUP, and SIGINT and
// SIGQUIT where nothing else handles them) first write out and close every
// open file and the dribble and remove the temporary file of a save under
// way. Signals that are ignored stay ignored.
void closeFilesOnSignals();

} // namespace brivel
