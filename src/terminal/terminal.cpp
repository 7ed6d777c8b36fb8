// The terminal front end: lines of standard input run one by one, in a loop
// of the terminal's own until something needs the event loop and inside that
// loop from then on; console output goes to standard output, message boxes to
// standard error.
//
// In the event loop, standard input is watched by a file-descriptor watch, so timers, network
// notifications and queued events are served while the program waits for the
// next line, as the window system's loop serves them while the command window
// waits for Esegui. The notifier is enabled only while the loop waits at the
// top level; a line that asks the console for input (per bodies, leggilista,
// pausa) reads the next line synchronously from the same buffered reader.
//
// When standard input is a terminal the user gets the prompt "? ", line
// editing and a history through GNU readline's callback interface, and Ctrl-C
// halts the running code as the Alt button does. None of that happens when
// standard input is a file or a pipe: then standard output carries exactly
// what Logo wrote to the console and nothing else.
#include "terminal/terminal.h"
#include "core/interpreter.h"
#include "core/session.h"
#include "root/root.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef BRIVEL_HAVE_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

#include "core/charset.h"
#include "core/eventloop.h"
#include "core/frontend.h"
#include "core/modules.h"
#include "core/paths.h"
#include "core/toplevel.h"
#include "graphics/raster.h"
#include "graphics/state.h"
#include "graphics/surface.h"
#include "graphics/textengine.h"

namespace brivel {

namespace {

// The prompt of the top level, and the one shown when running code asks the
// console for a line.
const char* const TopPrompt = "? ";
const char* const NestedPrompt = "> ";
// How long a synchronous read waits on standard input before pumping events.
constexpr int WaitSliceMs = 50;

// State shared with the SIGINT handler.
volatile sig_atomic_t lineRunning = 0;   // a typed line or the idle action runs
volatile sig_atomic_t waitingNested = 0; // running code waits for a console line
int interruptPipe[2] = {-1, -1};

// Ctrl-C: halts running code; at a prompt the notifier on the pipe clears the
// line being typed, and a synchronous read is cancelled.
void onInterrupt(int) {
    if (!waitingNested && (lineRunning || vm.session.RunDepth > 0)) haltAtNextPoll();
    if (interruptPipe[1] >= 0) {
        char c = 1;
        ssize_t written = ::write(interruptPipe[1], &c, 1);
        (void)written;
    }
}

// Forgets Ctrl-C presses that the running code has already acted on.
void drainInterrupts() {
    if (interruptPipe[0] < 0) return;
    char drain[64];
    while (::read(interruptPipe[0], drain, sizeof drain) > 0) {
    }
}

// Standard input in chunks; lines are cut from the buffer as they complete.
class LineReader {
public:
    LineReader() {
        // A closed standard input reads as an empty one.
        if (::fcntl(0, F_GETFD) == -1) ended_ = true;
    }
    // One read of whatever is available (blocks when nothing is); marks the end
    // of the input when the read returns nothing or fails.
    void fill() {
        if (ended_) return;
        char chunk[65536];
        for (;;) {
            ssize_t n = ::read(0, chunk, sizeof chunk);
            if (n > 0) {
                if (pos_ > 0 && pos_ * 2 >= buf_.size()) {
                    buf_.erase(0, pos_);
                    scan_ -= pos_;
                    pos_ = 0;
                }
                buf_.append(chunk, size_t(n));
                return;
            }
            if (n < 0 && errno == EINTR) continue;
            ended_ = true;
            return;
        }
    }
    // The next complete line without its line end (a trailing CR is dropped
    // too); at the end of the input, the unterminated rest counts as a line.
    bool takeLine(std::string& line) {
        size_t nl = buf_.find('\n', scan_);
        if (nl == std::string::npos) {
            scan_ = buf_.size();
            if (!ended_ || pos_ >= buf_.size()) return false;
            line.assign(buf_, pos_, std::string::npos);
            pos_ = scan_ = buf_.size();
        } else {
            line.assign(buf_, pos_, nl - pos_);
            pos_ = scan_ = nl + 1;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    // True when no further line will come.
    bool exhausted() const { return ended_ && pos_ >= buf_.size(); }
    bool ended() const { return ended_; }
    void markEnded() { ended_ = true; }

private:
    std::string buf_;
    size_t pos_ = 0;  // start of the first line not yet taken
    size_t scan_ = 0; // everything before this has been searched for a line end
    bool ended_ = false;
};

// Collapses the line breaks of a message box text, so that it is one line.
std::string oneLine(std::string_view text) {
    std::string line;
    bool inBreak = false;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            if (!inBreak && !line.empty()) line += ' ';
            inBreak = true;
            continue;
        }
        inBreak = false;
        line += c;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

class TerminalFrontEnd;
TerminalFrontEnd* terminal = nullptr;

class TerminalFrontEnd final : public FrontEnd {
public:
    explicit TerminalFrontEnd(bool interactive) : interactive_(interactive) {
        // The transcript tests' runner asks where each typed line's output
        // begins: "output lines written so far, input lines taken" per line.
        if (const char* path = std::getenv("BRIVEL_INPUT_TRACE"); path && *path)
            inputTrace_ = std::fopen(path, "we");
    }

    void writeConsole(std::string_view text) override {
        if (text.empty()) return;
        beforeAsyncOutput();
        std::string utf8 = toUtf8(text);
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        if (text.find('\n') != std::string_view::npos) std::fflush(stdout);
        // Standard output that can no longer be written (a reader that went
        // away) is the end of the output: the run halts and the program ends.
        if (std::ferror(stdout) && !finishing_) {
            haltAtNextPoll();
            finish(141);
        }
        lineOpen_ = text.back() != '\n';
        for (char c : text)
            linesWritten_ += c == '\n';
    }
    // The typed line is already on the terminal (or was never shown).
    void echoLine(std::string_view) override {}
    bool askLine(std::string_view caption, std::string& line) override;
    void pumpMessages() override {
        if (loop_) loop_->processEvents();
    }
    void needEventLoop() override;
    Answer messageBox(std::string_view caption, std::string_view text, Buttons buttons) override {
        beforeAsyncOutput();
        std::fflush(stdout);
        std::string shown = toUtf8(caption) + ": " + toUtf8(oneLine(text)) + "\n";
        std::fputs(shown.c_str(), stderr);
        std::fflush(stderr);
        return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::Yes
                                                                            : Answer::Ok;
    }
    void clearHistory() override {
        if (interactive_ && ::isatty(1)) {
            std::fputs("\033[H\033[2J", stdout);
            std::fflush(stdout);
            lineOpen_ = false;
        }
    }
    bool unfinishedOutputLine() override { return lineOpen_; }
    bool editFile(const std::string& path) override;
    // Queued events asked for by a notification run at the next turn of the
    // loop: inside running code where its pump found them, else as the idle
    // action does.
    void postRunEvents() override {
        if (runPosted_) return;
        runPosted_ = true;
        needEventLoop();
        if (loop_) loop_->post([this] { runPostedEvents(); });
        else runPosted_ = false;
    }

    // Runs the first idle action and then the typed lines, till the end of
    // the input or ciao; the exit status.
    int run();
    void lineTyped(char* text);

private:
    void start();
    void stop();
    void watch();
    void begin();
    void plainStep();
    bool awaitInput(int timeoutMs);
    void step();
    void runTypedLine(const std::string& line);
    void runPostedEvents();
    void onInputReadable();
    void onInterruptSignal();
    bool takeLine(std::string& line);
    bool inputExhausted() const;
    void readAvailable();
    bool waitForLine(std::string& line);
    void showPrompt(const char* prompt);
    void hidePrompt();
    void beforeAsyncOutput();
    void restorePromptLine();
    void finish(int status);

    bool interactive_;
    std::FILE* inputTrace_ = nullptr;
    size_t linesWritten_ = 0;
    size_t linesTaken_ = 0;
    LineReader reader_;
    std::deque<std::string> typed_; // lines readline has delivered
    bool typedEnded_ = false;
    bool lineOpen_ = false;
    bool finishing_ = false;
    int exitStatus_ = 0;
    bool cancelRead_ = false;
    bool runPosted_ = false;
    bool loopFailed_ = false;
    EventLoop* loop_ = nullptr; // once the event loop is needed
    std::unique_ptr<LoopWatch> inputNotifier_;
    std::unique_ptr<LoopWatch> interruptNotifier_;
    const char* prompt_ = nullptr; // the prompt on the terminal, if any
    bool promptCleared_ = false;   // the prompt line is wiped for asynchronous output
    std::string savedText_;
    int savedPoint_ = 0;
};

#ifdef BRIVEL_HAVE_READLINE
void readlineLineHandler(char* text) {
    if (terminal) terminal->lineTyped(text);
}
#endif

void TerminalFrontEnd::lineTyped(char* text) {
#ifdef BRIVEL_HAVE_READLINE
    // The handler goes away while the line runs, so the terminal is in its
    // normal mode for the running code and no prompt shows.
    rl_callback_handler_remove();
    prompt_ = nullptr;
    if (!text) {
        typedEnded_ = true;
        std::fputc('\n', rl_outstream);
        std::fflush(rl_outstream);
        return;
    }
    if (*text) add_history(text);
    typed_.emplace_back(text);
    std::free(text);
#else
    (void)text;
#endif
}

void TerminalFrontEnd::start() {
#ifdef BRIVEL_HAVE_READLINE
    if (interactive_) {
        rl_catch_signals = 0;
        rl_readline_name = "Brivel";
        // Prompt and echo go where the user looks.
        rl_outstream = ::isatty(1) ? stdout : stderr;
        std::fprintf(rl_outstream, "Brivel %s, Logo in italiano. Per uscire: ciao\n",
                     BRIVEL_VERSION);
        std::fflush(rl_outstream);
    }
#endif
    if (interactive_ && ::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
    }
}

// The watchers of the input and of Ctrl-C, once the event loop runs.
void TerminalFrontEnd::watch() {
    if (interruptPipe[0] >= 0)
        interruptNotifier_ =
            loop_->newWatch(interruptPipe[0], false, [this] { onInterruptSignal(); });
    if (!reader_.ended()) {
        inputNotifier_ = loop_->newWatch(0, false, [this] { onInputReadable(); });
        inputNotifier_->setEnabled(false);
    }
}

// Lines run in a loop of the terminal's own until something needs the event
// loop (a timer, a socket, a sound, a label: needEventLoop loads it and makes
// the application); from the next line on, that loop runs them.
int TerminalFrontEnd::run() {
    start();
    begin();
    while (!finishing_ && !loop_)
        plainStep();
    if (!finishing_) {
        watch();
        loop_->post([this] { step(); });
        exitStatus_ = loop_->exec();
    }
    stop();
    return exitStatus_;
}

void TerminalFrontEnd::stop() {
    hidePrompt();
    std::fflush(stdout);
}

// The idle action runs once when the loop first runs (the -P and -L work).
void TerminalFrontEnd::begin() {
    lineRunning = 1;
    bool close = idleAction();
    lineRunning = 0;
    forgetIdleHalt();
    drainInterrupts();
    std::fflush(stdout);
    if (close) finish(0);
}

// One turn of the terminal's own loop: the next line if one is complete,
// else a wait for input or Ctrl-C.
void TerminalFrontEnd::plainStep() {
    std::string line;
    if (takeLine(line)) {
        runTypedLine(line);
        return;
    }
    if (inputExhausted()) {
        consoleInputEnded();
        finish(0);
        return;
    }
    showPrompt(TopPrompt);
    std::fflush(stdout);
    awaitInput(-1);
}

// Waits up to timeoutMs (-1: for ever) for standard input or Ctrl-C and acts
// on what comes; false when the time ran out with nothing.
bool TerminalFrontEnd::awaitInput(int timeoutMs) {
    pollfd fds[2] = {{0, POLLIN, 0}, {interruptPipe[0], POLLIN, 0}};
    int ready = ::poll(fds, interruptPipe[0] >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0) {
        if (errno != EINTR) reader_.markEnded();
        return true;
    }
    if (ready == 0) return false;
    if (interruptPipe[0] >= 0 && (fds[1].revents & POLLIN)) onInterruptSignal();
    else if (fds[0].revents != 0) readAvailable();
    return true;
}

// Runs the next line if one is complete, else waits for input in the loop.
// Each line is a separate turn of the loop, so that what is pending between
// two typed lines is served between them.
void TerminalFrontEnd::step() {
    if (finishing_) return;
    std::string line;
    if (takeLine(line)) {
        runTypedLine(line);
        if (!finishing_) loop_->post([this] { step(); });
        return;
    }
    if (inputExhausted()) {
        consoleInputEnded();
        finish(0);
        return;
    }
    showPrompt(TopPrompt);
    std::fflush(stdout);
    if (inputNotifier_) inputNotifier_->setEnabled(true);
}

void TerminalFrontEnd::runTypedLine(const std::string& line) {
    if (inputTrace_) std::fprintf(inputTrace_, "%zu %zu\n", linesWritten_, linesTaken_);
    lineRunning = 1;
    runCommandLine(toLocal(line));
    bool close = idleAction();
    lineRunning = 0;
    forgetIdleHalt();
    drainInterrupts();
    std::fflush(stdout);
    if (close) finish(0);
}

void TerminalFrontEnd::runPostedEvents() {
    runPosted_ = false;
    if (finishing_) return;
    if (lineRunning || vm.session.RunDepth > 0) {
        if (vm.services.runQueuedEvents) vm.services.runQueuedEvents();
        return;
    }
    lineRunning = 1;
    bool close = idleAction();
    lineRunning = 0;
    drainInterrupts();
    std::fflush(stdout);
    if (close) finish(0);
}

void TerminalFrontEnd::onInputReadable() {
    inputNotifier_->setEnabled(false);
    readAvailable();
    step();
}

void TerminalFrontEnd::onInterruptSignal() {
    drainInterrupts();
    // Ctrl-C is the Alt button: it stops the timers too.
    if (!waitingNested && vm.services.stopTimers) vm.services.stopTimers();
    if (waitingNested) {
        cancelRead_ = true;
#ifdef BRIVEL_HAVE_READLINE
        if (prompt_) std::fputs("^C\n", rl_outstream);
#endif
        return;
    }
#ifdef BRIVEL_HAVE_READLINE
    // At the prompt: the line being typed is dropped and a fresh prompt shown.
    if (prompt_ && !lineRunning && vm.session.RunDepth == 0) {
        rl_replace_line("", 0);
        std::fputs("^C\n", rl_outstream);
        rl_on_new_line();
        rl_redisplay();
    }
#endif
}

bool TerminalFrontEnd::takeLine(std::string& line) {
#ifdef BRIVEL_HAVE_READLINE
    if (interactive_) {
        if (typed_.empty()) return false;
        line = std::move(typed_.front());
        typed_.pop_front();
        return true;
    }
#endif
    if (!reader_.takeLine(line)) return false;
    ++linesTaken_;
    // A prompt written by hand is used up by the line that answers it.
    prompt_ = nullptr;
    return true;
}

bool TerminalFrontEnd::inputExhausted() const {
#ifdef BRIVEL_HAVE_READLINE
    if (interactive_) return typed_.empty() && typedEnded_;
#endif
    return reader_.exhausted();
}

void TerminalFrontEnd::readAvailable() {
#ifdef BRIVEL_HAVE_READLINE
    if (interactive_) {
        if (prompt_) rl_callback_read_char();
        return;
    }
#endif
    reader_.fill();
}

// The synchronous read of running code: waits on standard input in short
// slices and serves the event loop in between. Ctrl-C cancels it.
bool TerminalFrontEnd::waitForLine(std::string& line) {
    waitingNested = 1;
    cancelRead_ = false;
    bool got = false;
    for (;;) {
        if (takeLine(line)) {
            got = true;
            break;
        }
        if (inputExhausted()) {
            consoleInputEnded();
            break;
        }
        if (cancelRead_) break;
        showPrompt(NestedPrompt);
        std::fflush(stdout);
        if (!awaitInput(WaitSliceMs) && loop_) loop_->processEvents();
    }
    hidePrompt();
    waitingNested = 0;
    return got;
}

bool TerminalFrontEnd::askLine(std::string_view, std::string& line) {
    if (vm.session.InputEnded) return false;
    std::fflush(stdout);
    // Code run by an event while the top level waits may ask too: the top
    // level's watcher and prompt step aside meanwhile.
    bool topWaiting = inputNotifier_ && inputNotifier_->isEnabled();
    if (topWaiting) inputNotifier_->setEnabled(false);
    bool topPrompt = prompt_ == TopPrompt;
    if (topPrompt) hidePrompt();
    std::string raw;
    bool got = waitForLine(raw);
    if (topPrompt && !finishing_) showPrompt(TopPrompt);
    if (topWaiting) inputNotifier_->setEnabled(true);
    if (!got) return false;
    line = toLocal(raw);
    return true;
}

void TerminalFrontEnd::showPrompt(const char* prompt) {
    if (!interactive_ || prompt_ == prompt) return;
#ifdef BRIVEL_HAVE_READLINE
    if (prompt_) rl_callback_handler_remove();
    rl_callback_handler_install(prompt, readlineLineHandler);
#else
    std::fputs(prompt, stdout);
#endif
    prompt_ = prompt;
    promptCleared_ = false;
}

void TerminalFrontEnd::hidePrompt() {
    if (!prompt_) return;
#ifdef BRIVEL_HAVE_READLINE
    rl_callback_handler_remove();
#endif
    prompt_ = nullptr;
    promptCleared_ = false;
}

// Output that arrives while a prompt is shown (from a timer or another event)
// first wipes the prompt line; the prompt and what was typed come back when
// the loop next turns.
void TerminalFrontEnd::beforeAsyncOutput() {
#ifdef BRIVEL_HAVE_READLINE
    if (!prompt_ || promptCleared_) return;
    savedText_.assign(rl_line_buffer ? rl_line_buffer : "", size_t(rl_end));
    savedPoint_ = rl_point;
    rl_set_prompt("");
    rl_replace_line("", 0);
    rl_redisplay();
    promptCleared_ = true;
    if (loop_) loop_->post([this] { restorePromptLine(); });
#endif
}

void TerminalFrontEnd::restorePromptLine() {
#ifdef BRIVEL_HAVE_READLINE
    if (!promptCleared_ || !prompt_) return;
    promptCleared_ = false;
    rl_set_prompt(prompt_);
    rl_replace_line(savedText_.c_str(), 0);
    rl_point = savedPoint_;
    rl_on_new_line();
    rl_redisplay();
#endif
}

void TerminalFrontEnd::finish(int status) {
    finishing_ = true;
    exitStatus_ = status;
    hidePrompt();
    if (inputNotifier_) inputNotifier_->setEnabled(false);
    std::fflush(stdout);
    if (loop_) loop_->exit(status);
}

// Runs $VISUAL or $EDITOR on the file. The variable's blank-separated words
// are the program and its options; the path is passed as one more argument,
// never through a shell, so no character of it is interpreted.
bool TerminalFrontEnd::editFile(const std::string& path) {
    if (!::isatty(0)) {
        std::fputs("Nessun editor disponibile: l'ingresso standard non è un terminale\n", stderr);
        return false;
    }
    const char* editor = std::getenv("VISUAL");
    if (!editor || !*editor) editor = std::getenv("EDITOR");
    std::vector<std::string> words;
    if (editor) {
        std::string word;
        for (const char* p = editor;; ++p) {
            if (*p == 0 || *p == ' ' || *p == '\t') {
                if (!word.empty()) words.push_back(word);
                word.clear();
                if (*p == 0) break;
            } else {
                word += *p;
            }
        }
    }
    if (words.empty()) {
        std::fputs("Nessun editor disponibile: imposta la variabile VISUAL o EDITOR\n", stderr);
        return false;
    }
    words.push_back(path);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string failure =
        "Nessun editor disponibile: non riesco ad avviare " + words.front() + "\n";

    hidePrompt();
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid < 0) {
        std::fputs(failure.c_str(), stderr);
        return false;
    }
    if (pid == 0) {
        ::signal(SIGINT, SIG_DFL);
        ::execvp(argv[0], argv.data());
        ssize_t written = ::write(2, failure.data(), failure.size());
        (void)written;
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Qt wants a UTF-8 character type and says so on standard error otherwise;
// the terminal front end writes UTF-8 anyway, so it asks for it directly and
// Qt stays silent. The environment is put back for the programs Logo starts.
struct Utf8CharacterType {
    std::string savedName;
    std::string savedValue;
    bool hadValue = false;
    bool changed = false;

    Utf8CharacterType() {
        std::setlocale(LC_ALL, "");
        const char* codeset = nl_langinfo(CODESET);
        if (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0) return;
        savedName = std::getenv("LC_ALL") && *std::getenv("LC_ALL") ? "LC_ALL" : "LC_CTYPE";
        const char* value = std::getenv(savedName.c_str());
        hadValue = value != nullptr;
        if (value) savedValue = value;
        ::setenv(savedName.c_str(), "C.UTF-8", 1);
        changed = true;
    }
    void restore() {
        if (!changed) return;
        if (hadValue) ::setenv(savedName.c_str(), savedValue.c_str(), 1);
        else ::unsetenv(savedName.c_str());
    }
};

} // namespace

// The event loop's module and the Qt application, loaded and made when
// something first needs them: a QGuiApplication of the text module where that
// module can be loaded, so that fonts can be had later, on the offscreen
// platform unless the environment names another.
void TerminalFrontEnd::needEventLoop() {
    if (loop_ || loopFailed_) return;
    std::string error;
    EventLoop* loop = eventLoopModule(&error);
    if (!loop) {
        // Without the loop the terminal goes on with its own: what needs the
        // loop (timers, sockets) reports that it could not start.
        loopFailed_ = true;
        std::fprintf(stderr, "Il ciclo degli eventi non è disponibile: %s\n", error.c_str());
        return;
    }
    // Qt sees no command-line words: they are Logo's.
    static int qtArgc = 1;
    static char qtName[] = "brivel";
    static char* qtArgv[] = {qtName, nullptr};
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    bool setPlatform = !platform || !*platform;
    if (setPlatform) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Utf8CharacterType characterType;
    // Qt looks for its runtime directory while it starts and complains on
    // standard error when the session has none; the private temporary
    // directory (mode 0700, ours) serves for that moment.
    bool setRuntime = !std::getenv("XDG_RUNTIME_DIR") && !tempDir().empty();
    if (setRuntime) ::setenv("XDG_RUNTIME_DIR", tempDir().c_str(), 1);
    // The application lives until the process ends: the interpreter's fonts
    // and pictures may outlast any scope here.
    auto* text = static_cast<TextEngine*>(moduleEntry("text"));
    if (!text || !text->startApplication(qtArgc, qtArgv)) loop->startApplication(qtArgc, qtArgv);
    if (setPlatform) ::unsetenv("QT_QPA_PLATFORM");
    if (setRuntime) ::unsetenv("XDG_RUNTIME_DIR");
    characterType.restore();
    // Qt takes the locale from the environment as it starts: numbers are
    // read and printed with a decimal point whatever the locale.
    std::setlocale(LC_NUMERIC, "C");
    loop->setApplicationName("Brivel");
    loop_ = loop;
}

int runTerminal(const std::vector<std::string>& args) {
    // The locale the Qt application would set, with a UTF-8 character type
    // (see Utf8CharacterType), and a decimal point in numbers.
    {
        Utf8CharacterType characterType;
        std::setlocale(LC_ALL, "");
        characterType.restore();
        std::setlocale(LC_NUMERIC, "C");
    }
    terminal = new TerminalFrontEnd(::isatty(0) == 1);
    startBrivel(terminal, args);
    // The front end creates the drawing once the command line has set its
    // size, as the main window does; there is no window to fit it to.
    if (!vm.graphics->SurfaceBitmap) initGraphics();
    return terminal->run();
}

} // namespace brivel
