// Named streams: opening and closing files, the reader and writer, reading, positions, dribbling.
#include "io/streams.h"
#include "core/files.h"
#include "core/interpreter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/charset.h"
#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/primitives.h"
#include "core/words.h"
#include "io/state.h"

namespace brivel {

// ---------------------------------------------------------------------------
// FileStream

FileStream::FileStream(std::FILE* file, bool binary, bool utf8In, bool utf8Out)
    : file_(file), binary_(binary), utf8In_(utf8In), utf8Out_(utf8Out) {}

FileStream::~FileStream() {
    if (file_) std::fclose(file_);
}

// The C library wants a flush or a seek between writing and reading the same
// stream; these two keep track of the direction and make the switch.
void FileStream::toReading() {
    if (mode_ == Mode::Writing) std::fflush(file_);
    mode_ = Mode::Reading;
}

void FileStream::toWriting() {
    if (mode_ == Mode::Reading || peeked_ >= 0 || !queued_.empty()) {
        long at = tell();
        peeked_ = -1;
        queued_.clear();
        std::fseek(file_, at, SEEK_SET);
    }
    mode_ = Mode::Writing;
}

int FileStream::rawByte() {
    int c = std::getc(file_);
    // The end indicator is cleared so that a later read tries again (a file
    // that another writer has made longer).
    if (c == EOF) std::clearerr(file_);
    return c;
}

int FileStream::getByte() {
    if (peeked_ >= 0) {
        int c = peeked_;
        peeked_ = -1;
        end_ = false;
        return c;
    }
    if (!queued_.empty()) {
        int c = (unsigned char)queued_[0];
        queued_.erase(0, 1);
        end_ = false;
        return c;
    }
    if (!file_) {
        end_ = true;
        return -1;
    }
    toReading();
    int c = rawByte();
    if (c == EOF) {
        end_ = true;
        return -1;
    }
    end_ = false;
    if (!binary_ && c == '\r') {
        int d = rawByte();
        if (d == '\n') return '\n';
        if (d != EOF) std::ungetc(d, file_);
        return '\r';
    }
    if (utf8In_ && c >= 0xC0) {
        // The file was found to be valid UTF-8: one sequence is one character.
        int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        std::string sequence(1, (char)c);
        for (int i = 1; i < length; ++i) {
            int d = rawByte();
            if (d == EOF) break;
            if ((d & 0xC0) != 0x80) {
                std::ungetc(d, file_);
                break;
            }
            sequence.push_back((char)d);
        }
        // A sequence spoilt since the check (the file changed) comes out as
        // its bytes, one character each.
        std::string local = toLocal(sequence);
        queued_ = local.substr(1);
        return (unsigned char)local[0];
    }
    return c;
}

int FileStream::peek() {
    if (peeked_ >= 0) return peeked_;
    if (!queued_.empty()) return (unsigned char)queued_[0];
    long at = tell();
    int c = getByte();
    if (c >= 0) {
        peeked_ = c;
        peekedAt_ = at;
    }
    return c;
}

void FileStream::readBlock(std::string& out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int c = getByte();
        if (c < 0) break;
        out.push_back((char)c);
    }
}

long FileStream::tell() {
    if (peeked_ >= 0) return peekedAt_;
    if (!file_) return 0;
    long at = std::ftell(file_);
    return at < 0 ? 0 : at;
}

bool FileStream::seek(long offset) {
    peeked_ = -1;
    queued_.clear();
    end_ = false;
    mode_ = Mode::Idle;
    return file_ && std::fseek(file_, offset, SEEK_SET) == 0;
}

void FileStream::put(char c) {
    if (!file_) {
        writeFailed_ = true;
        return;
    }
    toWriting();
    if (!binary_ && c == '\n' && std::putc('\r', file_) == EOF) writeFailed_ = true;
    if (utf8Out_ && (unsigned char)c >= 0x80) {
        std::string encoded = toUtf8(std::string_view(&c, 1));
        if (std::fwrite(encoded.data(), 1, encoded.size(), file_) != encoded.size())
            writeFailed_ = true;
        return;
    }
    if (std::putc((unsigned char)c, file_) == EOF) writeFailed_ = true;
}

void FileStream::write(std::string_view text) {
    for (char c : text)
        put(c);
}

bool FileStream::flushToDisk() {
    if (!file_ || std::fflush(file_) != 0) return false;
    // Pipes and terminals cannot be synced; that is no failure.
    if (::fsync(::fileno(file_)) != 0 && errno != EINVAL && errno != EROFS) return false;
    return !writeFailed_;
}

bool FileStream::detach() {
    bool ok = !file_ || std::fflush(file_) == 0;
    file_ = nullptr;
    return ok && !writeFailed_;
}

bool FileStream::close() {
    if (!file_) return !writeFailed_;
    bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok && !writeFailed_;
}

// ---------------------------------------------------------------------------
// Opening files

std::string hostPath(Node* name) {
    if (name == Unbound || !isWord(name)) return {};
    std::string text = wordText(name);
    if (text.empty() || text.find('\0') != std::string::npos) return {};
    return toUtf8(text);
}

namespace {

// Opens a host path with a mode text, refusing directories (which the system
// lets one open for reading). The files are not passed on to programs that
// Logo starts.
std::FILE* openFile(const std::string& path, const char* mode) {
    std::string withFlags = std::string(mode) + "e";
    std::FILE* f = std::fopen(path.c_str(), withFlags.c_str());
    if (!f) return nullptr;
    struct stat st;
    if (::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// The length of the front of s that ends on a complete UTF-8 sequence: an
// unfinished sequence at the very end is left for the next piece.
size_t completePrefix(std::string_view s) {
    size_t n = s.size();
    for (size_t k = 1; k <= 3 && k <= n; ++k) {
        unsigned char b = (unsigned char)s[n - k];
        if ((b & 0xC0) == 0x80) continue;
        if (b >= 0xC0) {
            size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            if (need > k) return n - k;
        }
        break;
    }
    return n;
}

bool hasHighBytes(std::string_view s) {
    for (char c : s)
        if ((unsigned char)c >= 0x80) return true;
    return false;
}

// True when the rest of a regular file is valid UTF-8 with at least one
// non-ASCII character; the file is read in pieces and put back at its start.
bool fileIsUtf8(std::FILE* f) {
    struct stat st;
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string carry;
    std::vector<char> buffer(1 << 16);
    bool nonAscii = false, valid = true;
    for (;;) {
        size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
        if (n == 0) break;
        std::string piece = carry;
        piece.append(buffer.data(), n);
        size_t cut = completePrefix(piece);
        std::string_view whole(piece.data(), cut);
        if (hasHighBytes(whole)) {
            if (!isNonAsciiUtf8(whole)) {
                valid = false;
                break;
            }
            nonAscii = true;
        }
        carry = piece.substr(cut);
    }
    // What is left over is an unfinished sequence: never valid.
    if (!carry.empty()) valid = false;
    std::clearerr(f);
    std::rewind(f);
    return valid && nonAscii;
}

} // namespace

FileStream* openNamedFile(Node* name, const char* mode) {
    std::string path = hostPath(name);
    if (path.empty()) return nullptr;
    std::FILE* f = openFile(path, mode);
    if (!f) return nullptr;
    if (std::strcmp(mode, "r+") == 0) std::fseek(f, 0, SEEK_END);
    return new FileStream(f, std::strchr(mode, 'b') != nullptr);
}

FileStream* openCountedFile(Node* name, const char* mode) {
    if (!memoryFits(FileStream::HeldBytes + int64_t(sizeof(OpenFile)))) {
        raiseError(OutOfSpace);
        return nullptr;
    }
    return openNamedFile(name, mode);
}

FileStream* openWorkspaceFile(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
    std::FILE* f = openFile(path, "r");
    if (!f) return nullptr;
    // A byte-order mark says UTF-8 and is skipped; the mark that salva
    // writes says 8-bit characters; other files are judged by their bytes.
    char start[64] = {};
    size_t got = std::fread(start, 1, sizeof start, f);
    std::string_view head(start, got);
    bool utf8;
    if (head.starts_with("\xEF\xBB\xBF")) {
        std::fseek(f, 3, SEEK_SET);
        utf8 = true;
    } else {
        std::rewind(f);
        utf8 = !head.starts_with(WorkspaceFileMark) && fileIsUtf8(f);
    }
    return new FileStream(f, false, utf8);
}

// ---------------------------------------------------------------------------
// The registry of open files, the reader and writer names, the dribble file

namespace {

// The position in openFiles of a name, told apart by its exact written form.
int findOpen(Node* name) {
    for (size_t i = 0; i < vm.io->openFiles.size(); ++i)
        if (compareWords(name, vm.io->openFiles[i].name, false) == 0) return (int)i;
    return -1;
}

Node* fileSystemWord(const char* text) { return makeConstString(localText(text)); }

void raiseNotOpen() { raiseError(FileSystemError, fileSystemWord("File non aperto")); }

// The open file selected by the reading primitives, or null for the console.
FileStream* readerFile() { return dynamic_cast<FileStream*>(vm.reader.readStream); }
FileStream* writerFile() { return dynamic_cast<FileStream*>(vm.printer.writeStream); }

} // namespace

Sink* stillOpenWriter(Sink* sink) {
    if (sink == vm.printer.consoleOutput) return sink;
    for (const OpenFile& f : vm.io->openFiles)
        if (static_cast<Sink*>(f.stream) == sink) return sink;
    return vm.printer.consoleOutput;
}

namespace {

// aprilettura, apriscrittura, apriaccoda, apriaggiorna: name [binary]
Node* openWith(Args in, const char* textMode, const char* binaryMode) {
    bool binary = false;
    if (in.size() > 1) {
        int b = booleanInput(in, 1);
        if (throwing()) return Unbound;
        binary = b == 1;
    }
    Node* name = in[0];
    if (findOpen(name) >= 0) {
        raiseError(FileSystemError, fileSystemWord("File già aperto"));
        return Unbound;
    }
    FileStream* stream = openCountedFile(name, binary ? binaryMode : textMode);
    if (throwing()) return Unbound;
    if (!stream) {
        raiseError(FileSystemError, fileSystemWord("Non posso aprire tale file"));
        return Unbound;
    }
    vm.io->openFiles.insert(vm.io->openFiles.begin(), OpenFile{ref(name), stream});
    return Unbound;
}

Node* prim_aprilettura(Args in) { return openWith(in, "r", "rb"); }
Node* prim_apriscrittura(Args in) { return openWith(in, "w", "wb"); }
Node* prim_apriaccoda(Args in) { return openWith(in, "a", "ab"); }
Node* prim_apriaggiorna(Args in) { return openWith(in, "r+", "r+b"); }

// chiudi name. A file that is the reader or the writer is closed too: the
// reader's and writer's names stay as they were, and reading or writing
// goes to the console rather than to a closed stream.
Node* prim_chiudi(Args in) {
    int at = findOpen(in[0]);
    if (at < 0) {
        raiseNotOpen();
        return Unbound;
    }
    OpenFile f = vm.io->openFiles[(size_t)at];
    vm.io->openFiles.erase(vm.io->openFiles.begin() + at);
    if (vm.reader.readStream == f.stream) vm.reader.readStream = vm.reader.consoleStream;
    if (vm.printer.writeStream == f.stream) vm.printer.writeStream = vm.printer.consoleOutput;
    bool written = f.stream->close();
    delete f.stream;
    deref(f.name);
    if (!written) raiseError(FileSystemError, fileSystemWord("Non ho potuto scrivere il file"));
    return Unbound;
}

Node* prim_arcaperti(Args) {
    Node* head = nullptr;
    for (auto it = vm.io->openFiles.rbegin(); it != vm.io->openFiles.rend(); ++it)
        head = cons(it->name, head);
    return head;
}

// leggida / scrivisu: an open file's name, or the empty list for the console.
Node* prim_leggida(Args in) {
    Node* name = in[0];
    if (name == nullptr) {
        vm.reader.readStream = vm.reader.consoleStream;
        assign(vm.io->readerName, nullptr);
        return Unbound;
    }
    int at = findOpen(name);
    if (at < 0) {
        raiseNotOpen();
        return Unbound;
    }
    vm.reader.readStream = vm.io->openFiles[(size_t)at].stream;
    assign(vm.io->readerName, name);
    return Unbound;
}

Node* prim_scrivisu(Args in) {
    Node* name = in[0];
    if (name == nullptr) {
        vm.printer.writeStream = vm.printer.consoleOutput;
        assign(vm.io->writerName, nullptr);
        return Unbound;
    }
    int at = findOpen(name);
    if (at < 0) {
        raiseNotOpen();
        return Unbound;
    }
    vm.printer.writeStream = vm.io->openFiles[(size_t)at].stream;
    assign(vm.io->writerName, name);
    return Unbound;
}

Node* prim_dacheleggi(Args) { return vm.io->readerName; }
Node* prim_scritturasu(Args) { return vm.io->writerName; }

// Sets InputMode for one read and puts InputEntry back however it ends.
struct InputModeFor {
    explicit InputModeFor(InputModeValue mode) { vm.reader.InputMode = mode; }
    ~InputModeFor() { vm.reader.InputMode = InputEntry; }
};

// True when a read gave nothing because the stream had ended. A last line
// that has no line feed is still a line: only a read that found nothing at
// all stands for the end.
bool endOfStream(Node* line, InputStream* stream) {
    return line == vm.objects.EmptyWord && stream->atEnd() && !stream->isConsole();
}

// leggilista: a line split into a list as analizza splits it; the empty word
// at the end of the stream.
Node* prim_leggilista(Args) {
    InputStream* stream = vm.reader.readStream;
    Node* line;
    {
        InputModeFor mode(InputList);
        line = readLine(stream, "");
    }
    if (throwing() || line == Unbound) {
        freeIfUnowned(line);
        return Unbound;
    }
    if (endOfStream(line, stream)) return vm.objects.EmptyWord;
    ref(line);
    Node* list = ref(parseLine(line, false));
    deref(line);
    return unref(list);
}

// leggiparola: a line as one word, read raw; the empty list at the end.
Node* prim_leggiparola(Args) {
    InputStream* stream = vm.reader.readStream;
    Node* line;
    {
        InputModeFor mode(InputEntry);
        line = readLine(stream, "RW");
    }
    if (throwing() || line == Unbound) {
        freeIfUnowned(line);
        return Unbound;
    }
    if (endOfStream(line, stream)) return nullptr;
    return line;
}

// A word of read characters, typed as car types its word: a zero byte is
// kept as the escape code that stands for it, and a word holding escape
// codes is a BackslashedWord.
Node* wordOfBytes(std::string bytes) {
    uint16_t type = StringWord;
    for (char& c : bytes) {
        if (c == 0) c = (char)escapedCode(0);
        if (isEscapedCode((unsigned char)c)) type = BackslashedWord;
    }
    return makeStringFrom(bytes, type);
}

// leggicar: one character; a number 0..255 from a binary file.
Node* prim_leggicar(Args) {
    FileStream* file = readerFile();
    int c = file ? file->getByte() : readChar(vm.reader.readStream);
    if (throwing()) return Unbound;
    if (c < 0) return nullptr;
    if (file && file->binary()) return makeInteger(c);
    return wordOfBytes(std::string(1, (char)c));
}

// leggicaratteri n: n characters as one word. A stream that reaches its end
// before n characters were read gives the empty list, and the characters
// read before the end are dropped.
Node* prim_leggicaratteri(Args in) {
    Node* n = naturalInput(in, 0);
    if (throwing()) return Unbound;
    size_t count = (size_t)n->intValue;
    std::string bytes;
    FileStream* file = readerFile();
    if (file) {
        // In pieces, so that a count far beyond the file's length costs
        // nothing and a stream without end stops at the memory cap.
        constexpr size_t Piece = 1 << 16;
        while (bytes.size() < count) {
            if (memoryUsed() + (int64_t)bytes.size() + (int64_t)Piece > memoryCap()) {
                raiseError(OutOfSpace);
                return Unbound;
            }
            size_t before = bytes.size();
            file->readBlock(bytes, std::min(Piece, count - before));
            if (bytes.size() - before < std::min(Piece, count - before)) return nullptr;
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            int c = readChar(vm.reader.readStream);
            if (throwing()) return Unbound;
            if (c < 0) return nullptr;
            bytes.push_back((char)c);
        }
    }
    return wordOfBytes(std::move(bytes));
}

// finefile?: the console never ends while lines can still be typed.
Node* prim_finefile(Args) {
    FileStream* file = readerFile();
    if (!file) return truth(vm.session.InputEnded);
    return truth(file->peek() < 0);
}

// tasto?: the console always has a key to give while it can be read.
Node* prim_tasto(Args) {
    FileStream* file = readerFile();
    if (!file) return truth(!vm.session.InputEnded);
    return truth(file->peek() >= 0);
}

Node* positionWord(long at) { return makeInteger(at > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)at); }

Node* prim_poslettura(Args) {
    FileStream* file = readerFile();
    return positionWord(file ? file->tell() : 0);
}

Node* prim_leggipos(Args in) {
    Node* n = naturalInput(in, 0);
    if (throwing()) return Unbound;
    if (FileStream* file = readerFile()) file->seek(n->intValue);
    return Unbound;
}

Node* prim_poscrittura(Args) {
    FileStream* file = writerFile();
    return positionWord(file ? file->tell() : 0);
}

Node* prim_scrivipos(Args in) {
    Node* n = naturalInput(in, 0);
    if (throwing()) return Unbound;
    if (FileStream* file = writerFile()) file->seek(n->intValue);
    return Unbound;
}

// cancellafile name: deletes a file (never a directory); nothing is reported.
Node* prim_cancellafile(Args in) {
    std::string path = hostPath(in[0]);
    if (!path.empty()) ::unlink(path.c_str());
    return Unbound;
}

// registra name: the console traffic is copied to a new file.
Node* prim_registra(Args in) {
    if (vm.io->dribbleFile) {
        raiseError(AlreadyRedirected);
        return Unbound;
    }
    FileStream* stream = openCountedFile(in[0], "w+");
    if (throwing()) return Unbound;
    if (!stream) {
        raiseError(FileSystemError);
        return Unbound;
    }
    vm.io->dribbleFile = stream;
    vm.printer.dribbleStream = stream;
    return Unbound;
}

Node* prim_nodirigi(Args) {
    if (!vm.io->dribbleFile) return Unbound;
    vm.printer.dribbleStream = nullptr;
    bool written = vm.io->dribbleFile->close();
    delete vm.io->dribbleFile;
    vm.io->dribbleFile = nullptr;
    if (!written) raiseError(FileSystemError, fileSystemWord("Non ho potuto scrivere il file"));
    return Unbound;
}

// clang-format off
const PrimitiveRow rows[] = {
    {"aprilettura", Inputs(1, 1, 2), Prefix, prim_aprilettura},
    {"apriscrittura", Inputs(1, 1, 2), Prefix, prim_apriscrittura},
    {"apriaccoda", Inputs(1, 1, 2), Prefix, prim_apriaccoda},
    {"apriaggiorna", Inputs(1, 1, 2), Prefix, prim_apriaggiorna},
    {"chiudi", Inputs(1), Prefix, prim_chiudi},
    {"arcaperti", Inputs(0), Prefix, prim_arcaperti},
    {"leggida", Inputs(1), Prefix, prim_leggida},
    {"scrivisu", Inputs(1), Prefix, prim_scrivisu},
    {"dacheleggi", Inputs(0), Prefix, prim_dacheleggi},
    {"scritturasu", Inputs(0), Prefix, prim_scritturasu},
    {"leggilista", Inputs(0), Prefix, prim_leggilista},
    {"ll", Inputs(0), Prefix, prim_leggilista},
    {"leggiparola", Inputs(0), Prefix, prim_leggiparola},
    {"lp", Inputs(0), Prefix, prim_leggiparola},
    {"leggicar", Inputs(0), Prefix, prim_leggicar},
    {"lc", Inputs(0), Prefix, prim_leggicar},
    {"leggicaratteri", Inputs(1), Prefix, prim_leggicaratteri},
    {"lcs", Inputs(1), Prefix, prim_leggicaratteri},
    {"finefile?", Inputs(0), Prefix, prim_finefile},
    {"eof?", Inputs(0), Prefix, prim_finefile},
    {"tasto?", Inputs(0), Prefix, prim_tasto},
    {"poslettura", Inputs(0), Prefix, prim_poslettura},
    {"leggipos", Inputs(1), Prefix, prim_leggipos},
    {"poscrittura", Inputs(0), Prefix, prim_poscrittura},
    {"scrivipos", Inputs(1), Prefix, prim_scrivipos},
    {"cancellafile", Inputs(1), Prefix, prim_cancellafile},
    {"caf", Inputs(1), Prefix, prim_cancellafile},
    {"registra", Inputs(1), Prefix, prim_registra},
    {"nodirigi", Inputs(0), Prefix, prim_nodirigi},
};
// clang-format on

} // namespace

const PrimitiveTable streamPrimitives = BRIVEL_TABLE(rows);

// Files still open when the interpreter goes (the program ends) are closed,
// so that what was written to them reaches the disk. Their names are not
// released: the cells go with the interpreter.
IoState::~IoState() { closeAll(); }

void IoState::closeAll() {
    for (OpenFile& f : openFiles) {
        f.stream->close();
        delete f.stream;
    }
    openFiles.clear();
    if (dribbleFile) {
        if (vm.printer.dribbleStream == dribbleFile) vm.printer.dribbleStream = nullptr;
        dribbleFile->close();
        delete dribbleFile;
        dribbleFile = nullptr;
    }
}

namespace {

// SIGTERM and SIGHUP (and an interrupt or quit that would otherwise end the
// program at once) write out and close every open file and the dribble,
// remove the temporary file of a save under way, and end the program as the
// signal would have. The single thread was interrupted somewhere in the
// interpreter, which is never resumed; the files' buffers are written as
// they stand.
void endOnSignal(int signal) {
    removeTemporaryFile();
    if (vm.io) {
        for (OpenFile& f : vm.io->openFiles)
            f.stream->close();
        if (vm.io->dribbleFile) vm.io->dribbleFile->close();
    }
    std::fflush(stdout);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

void closeFilesOnSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = endOnSignal;
    sigfillset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        struct sigaction old;
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace brivel
