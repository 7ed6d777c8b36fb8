// The program entry: takes the front-end options off the command line and
// starts the window front end when a display is there, else the terminal one.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "core/modules.h"
#include "graphics/surface.h"
#include "io/streams.h"
#include "modules/gui.h"
#include "terminal/terminal.h"

namespace {

const char* const Usage =
    "Uso: brivel [--terminal | -T] [--save-drawing FILE]\n"
    "            [-E] [-F] [-W n] [-H n] [-P] [-L file...] [FILE.bvx]\n"
    "       brivel --help | --version\n"
    "  --terminal, -T       nessuna finestra: le righe dell'ingresso standard sono i comandi\n"
    "  --save-drawing FILE  all'uscita salva il disegno in FILE (PNG se finisce in .png)\n"
    "  -E                   modo esperto dell'editor\n"
    "  -F                   adatta il disegno alla finestra\n"
    "  -W n, -H n           larghezza e altezza del disegno in pixel (1000)\n"
    "  -P                   entra in prospettiva all'avvio\n"
    "  -L file...           carica i file all'avvio (il resto della riga di comando)\n";

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// True when the word holds the -L option, after which everything belongs to
// the load list and nothing is an option any more.
bool startsLoadList(const std::string& word) {
    return word.find("-L") != std::string::npos || word.find("-l") != std::string::npos;
}

// A workspace file named on its own, as a desktop opens one: FILE.bvx.
bool isWorkspaceFile(const std::string& word) {
    if (word.size() < 5 || word.front() == '-') return false;
    std::string tail = word.substr(word.size() - 4);
    for (char& c : tail)
        c = (char)std::tolower((unsigned char)c);
    return tail == ".bvx";
}

// The name taken from the directory the program started in, since Logo code
// may change the current directory before the drawing is saved.
std::string absolutePath(const std::string& path) {
    if (path.front() == '/') return path;
    char buffer[4096];
    if (!::getcwd(buffer, sizeof buffer)) return path;
    return std::string(buffer) + "/" + path;
}

} // namespace

int main(int argc, char** argv) {
    // A standard stream that was closed reads and writes as /dev/null, so that
    // no file opened later takes its number by accident.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && ::open("/dev/null", O_RDWR) != fd) return 1;
    // A closed pipe makes a write fail rather than end the program, which
    // then ends in order (the front ends see the failed write).
    ::signal(SIGPIPE, SIG_IGN);
    brivel::closeFilesOnSignals();
    std::vector<std::string> args;
    bool terminal = false;
    std::string drawingPath;
    bool loadList = false;
    std::vector<std::string> workspaceFiles;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (!loadList) {
            if (word == "--terminal" || word == "-T") {
                terminal = true;
                continue;
            }
            if (word == "--help") {
                std::fputs(Usage, stdout);
                return 0;
            }
            if (word == "--version") {
                std::fputs("Brivel " BRIVEL_VERSION "\n", stdout);
                return 0;
            }
            if (word == "--save-drawing" || word.rfind("--save-drawing=", 0) == 0) {
                if (word.size() > 14) {
                    drawingPath = word.substr(15);
                } else if (i + 1 < argc) {
                    drawingPath = argv[++i];
                }
                if (drawingPath.empty()) {
                    std::fputs("brivel: --save-drawing vuole il nome di un file\n", stderr);
                    return 2;
                }
                drawingPath = absolutePath(drawingPath);
                continue;
            }
            if (isWorkspaceFile(word)) {
                workspaceFiles.push_back(word);
                continue;
            }
            loadList = startsLoadList(word);
        }
        args.push_back(word);
    }
    // Workspace files named on their own are loaded as -L loads them.
    if (!workspaceFiles.empty()) {
        if (!loadList) args.push_back("-L");
        args.insert(args.end(), workspaceFiles.begin(), workspaceFiles.end());
    }

    // The window front end is a module: when it cannot be loaded the
    // terminal front end runs, and says why.
    int status = 0;
    bool ran = false;
    if (!terminal && (envSet("DISPLAY") || envSet("WAYLAND_DISPLAY"))) {
        std::string error;
        auto* gui = static_cast<brivel::GuiModule*>(brivel::moduleEntry("gui", &error));
        if (gui) {
            status = gui->run(args);
            ran = true;
        } else {
            std::fprintf(stderr, "brivel: la finestra non si apre (%s): uso il terminale\n",
                         error.empty() ? "manca il modulo" : error.c_str());
        }
    }
    if (!ran) status = brivel::runTerminal(args);

    if (!drawingPath.empty() && !brivel::saveDrawing(drawingPath)) {
        std::fprintf(stderr, "brivel: non riesco a salvare il disegno in %s\n",
                     drawingPath.c_str());
        if (status == 0) status = 1;
    }
    std::fflush(stdout);
    return status;
}
