// Files replaced safely through a temporary file renamed over them.
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace brivel {

namespace {

mode_t currentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The directory part of a path, for a temporary file beside it.
std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void syncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Flushes a stream and has the system write it to the disk; pipes and
// terminals cannot be synced, which is no failure.
bool flushToDisk(std::FILE* f) {
    if (std::fflush(f) != 0) return false;
    return ::fsync(::fileno(f)) == 0 || errno == EINVAL || errno == EROFS;
}

} // namespace

WriteResult writeFileAtomically(const std::string& path,
                                const std::function<bool(std::FILE*)>& write) {
    if (path.empty()) return WriteResult::CannotOpen;
    std::string target = path;
    struct stat st;
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
        exists = ::stat(target.c_str(), &st) == 0;
    }
    if (exists && (S_ISDIR(st.st_mode) || ::access(target.c_str(), W_OK) != 0))
        return WriteResult::CannotOpen;
    auto result = [](bool ok) { return ok ? WriteResult::Written : WriteResult::CannotWrite; };

    if (exists && !S_ISREG(st.st_mode)) {
        std::FILE* f = std::fopen(target.c_str(), "we");
        if (!f) return WriteResult::CannotOpen;
        bool ok = write(f);
        ok = flushToDisk(f) && ok;
        return result(std::fclose(f) == 0 && ok);
    }
    std::string dir = directoryOf(target);
    std::string temp = (dir == "/" ? std::string() : dir) + "/.brivel-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return WriteResult::CannotOpen;
    // mkostemp makes the file private; it gets the old file's mode, or the
    // usual mode of a new file.
    ::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~currentUmask()));
    std::FILE* f = ::fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        ::unlink(temp.c_str());
        return WriteResult::CannotOpen;
    }
    bool ok = write(f);
    ok = flushToDisk(f) && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(temp.c_str(), target.c_str()) == 0;
    if (ok) syncDirectory(dir);
    else ::unlink(temp.c_str());
    return result(ok);
}

} // namespace brivel
