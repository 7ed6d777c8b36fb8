// Directory primitives: the current directory, making and removing directories, listings.
//
// The directory primitives report success and failure as messages in the
// command window rather than as Logo errors. Paths are the printed form of the
// input (a list without its brackets), turned into the system's UTF-8 names;
// they are handed to the system calls as they are, never through a shell.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/charset.h"
#include "core/errors.h"
#include "core/interpreter.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/words.h"

namespace brivel {

namespace {

// The input as stampa prints it, in the 8-bit characters of words.
std::string pathText(Node* input) { return printedForm(input, true); }

std::string currentDirectory() {
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) return {};
    return toLocal(buffer);
}

void report(const char* format, const std::string& path) {
    printFormatted(vm.printer.consoleOutput, localText(format), path.c_str());
}

Node* prim_chdir(Args in) {
    std::string path = pathText(in[0]);
    if (!path.empty() && ::chdir(toUtf8(path).c_str()) == 0)
        report("Pushed to %t\n", currentDirectory());
    else report("Non ho potuto mettere nella cartella %t\n", path);
    return Unbound;
}

Node* prim_dirsu(Args) {
    int ignored = ::chdir("..");
    (void)ignored;
    report("Tirata su %t\n", currentDirectory());
    return Unbound;
}

Node* prim_creadir(Args in) {
    std::string path = pathText(in[0]);
    std::string host = toUtf8(path);
    if (path.empty() || ::mkdir(host.c_str(), 0777) != 0) {
        report("Errore creazione cartella %t\n", path);
    } else if (::chdir(host.c_str()) != 0) {
        report("Non ho potuto mettere nella cartella %t\n", path);
    } else {
        report("Ora nella nuova cartella  %t\n", path);
    }
    return Unbound;
}

Node* prim_eliminadir(Args in) {
    std::string path = pathText(in[0]);
    if (!path.empty() && ::rmdir(toUtf8(path).c_str()) == 0) {
        report("La cartella Logo %t è stata rimossa\n", path);
    } else {
        report("Errore rimozione cartella %t\n", path);
        printText(vm.printer.consoleOutput,
                  "Accertarsi che la cartella sia vuota prima di eliminarla\n");
    }
    return Unbound;
}

// The names of the current directory's entries that are (or are not)
// directories, "." and ".." among the directories. The names are taken in
// order of their characters and each is put in front of the list, so the
// list comes out in the reverse order. A directory that cannot be read (the
// limit of open files reached, say) is an error, not an empty list.
Node* listEntries(bool directories) {
    DIR* dir = ::opendir(".");
    if (!dir) {
        raiseError(FileSystemError,
                   makeConstString(localText("Non ho potuto leggere la cartella")));
        return Unbound;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        struct stat st;
        bool isDir = ::stat(entry->d_name, &st) == 0 && S_ISDIR(st.st_mode);
        if (isDir == directories) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    Node* list = nullptr;
    for (const std::string& name : names) {
        Node* word = makeStringFrom(toLocal(name));
        if (word == Unbound) {
            freeIfUnowned(list);
            return Unbound;
        }
        list = cons(word, list);
    }
    return list;
}

Node* prim_catalogo(Args) { return listEntries(false); }
Node* prim_cartelle(Args) { return listEntries(true); }

// clang-format off
const PrimitiveRow rows[] = {
    {"chdir", Inputs(1), Prefix, prim_chdir},
    {"dirsu", Inputs(0), Prefix, prim_dirsu},
    {"creadir", Inputs(1), Prefix, prim_creadir},
    {"eliminadir", Inputs(1), Prefix, prim_eliminadir},
    {"catalogo", Inputs(0), Prefix, prim_catalogo},
    {"cartelle", Inputs(0), Prefix, prim_cartelle},
};
// clang-format on

} // namespace

const PrimitiveTable directoryPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
