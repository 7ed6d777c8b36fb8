// The program directory and the private temporary directory.
#include "core/paths.h"
#include "core/interpreter.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "core/frontend.h"

#ifndef BRIVEL_DATADIR
#define BRIVEL_DATADIR "/usr/local/share/brivel"
#endif
#ifndef BRIVEL_DATADIR_FROM_BIN
#define BRIVEL_DATADIR_FROM_BIN "../share/brivel"
#endif

namespace brivel {

namespace {

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// Beside the executable in a build tree; else the data directory of the
// install the executable belongs to, found from where it is; else the data
// directory it was built for.
std::string findProgramDir() {
    std::string exeDir = executableDir();
    if (!exeDir.empty() && isDirectory(exeDir + "libreria")) return exeDir;
    if (!exeDir.empty() && isDirectory(exeDir + BRIVEL_DATADIR_FROM_BIN))
        return withSlash(exeDir + BRIVEL_DATADIR_FROM_BIN);
    if (isDirectory(BRIVEL_DATADIR)) return withSlash(BRIVEL_DATADIR);
    return exeDir.empty() ? withSlash(BRIVEL_DATADIR) : exeDir;
}

// Makes dir (mode 0700) or accepts an existing one, but only a real directory
// (not a symlink) owned by this user that nobody else could have written
// into; one that others can merely read is narrowed to 0700. Editor hand-off
// files and pictures go there, so a directory someone else could have placed
// or filled is refused.
bool ensurePrivateDir(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 022) != 0) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}

// An absolute directory named by an environment variable, or empty.
std::string envDir(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    std::string dir(value);
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return isDirectory(dir) ? dir : std::string();
}

} // namespace

std::string executableDir() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, size_t(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

std::string findTempDir() {
    // The runtime directory is already private to the user.
    std::string runtime = envDir("XDG_RUNTIME_DIR");
    if (!runtime.empty() && ensurePrivateDir(runtime + "/brivel")) return runtime + "/brivel";

    std::string base = envDir("TMPDIR");
    if (base.empty()) base = "/tmp";
    std::string named = base + "/brivel-" + std::to_string(::geteuid());
    if (ensurePrivateDir(named)) return named;
    // The usual name is taken by something we must not use: a fresh directory
    // with a unique name instead.
    std::string unique = named + "-XXXXXX";
    if (::mkdtemp(unique.data())) return unique;
    return {};
}

namespace {

std::string& tempDirSlot() {
    static std::string dir;
    return dir;
}

} // namespace

const std::string& programDir() {
    static const std::string dir = findProgramDir();
    return dir;
}

std::string programFile(std::string_view name) { return programDir() + std::string(name); }

const std::string& tempDir() {
    std::string& dir = tempDirSlot();
    if (dir.empty()) dir = findTempDir();
    return dir;
}

void initPaths() {
    vm.session.LibraryDir = programFile("libreria/");
    std::string dir = tempDir();
    if (dir.empty()) {
        const char* text = "Non riesco a creare una cartella temporanea privata.\n"
                           "Uso la cartella corrente come TEMP";
        if (vm.frontEnd) vm.frontEnd->messageBox("Attenzione", text, Buttons::Ok);
        else std::fprintf(stderr, "Attenzione: %s\n", text);
        dir = ".";
        tempDirSlot() = dir;
    }
    vm.session.TempWorkspaceFile = dir + "/brivel.tmp";
    vm.session.TempPictureFile = dir + "/brivel.bmp";
}

} // namespace brivel
