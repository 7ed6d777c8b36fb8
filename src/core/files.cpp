// Files replaced safely through a temporary file renamed over them.
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/paths.h"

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

// Copies the file at from to the file at to, opened with the flags given (a
// new file is private), and syncs it; false when any of it could not be
// copied.
bool copyFile(const std::string& from, const std::string& to, int flags) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = ::open(to.c_str(), O_WRONLY | O_CLOEXEC | flags, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

// The temporary file being written now, removed by removeTemporaryFile when
// the program is ended by a signal while a file is replaced.
char pendingTemp[4096];

void setPendingTemp(const std::string& path) {
    size_t n = std::min(path.size(), sizeof pendingTemp - 1);
    std::memcpy(pendingTemp, path.data(), n);
    pendingTemp[n] = 0;
}

// Writes the contents into the file itself, where the file cannot be
// replaced by a new one: a copy of the old contents is kept in the private
// temporary directory until the new ones are on the disk, and put back when
// they could not be written.
WriteResult writeInPlace(const std::string& target, const std::function<bool(std::FILE*)>& write) {
    const std::string& dir = tempDir();
    if (dir.empty()) return WriteResult::CannotOpen;
    std::string keep = dir + "/salvataggio-XXXXXX";
    int fd = ::mkostemp(keep.data(), O_CLOEXEC);
    if (fd < 0) return WriteResult::CannotOpen;
    ::close(fd);
    if (!copyFile(target, keep, O_TRUNC)) {
        ::unlink(keep.c_str());
        return WriteResult::CannotOpen;
    }
    std::FILE* f = std::fopen(target.c_str(), "r+e");
    if (!f) {
        ::unlink(keep.c_str());
        return WriteResult::CannotOpen;
    }
    bool ok = ::ftruncate(::fileno(f), 0) == 0 && write(f);
    ok = flushToDisk(f) && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok) {
        ::unlink(keep.c_str());
        return WriteResult::Written;
    }
    // The old contents go back; the kept copy stays when even that fails.
    if (copyFile(keep, target, O_TRUNC)) ::unlink(keep.c_str());
    return WriteResult::CannotWrite;
}

} // namespace

void removeTemporaryFile() {
    if (pendingTemp[0]) ::unlink(pendingTemp);
}

WriteResult writeFileAtomically(const std::string& path,
                                const std::function<bool(std::FILE*)>& write) {
    if (path.empty()) return WriteResult::CannotOpen;
    std::string target = path;
    struct stat st;
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        // A link is saved through to the file it names; a dangling or
        // looping link names none.
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return WriteResult::CannotOpen;
        target = real;
        std::free(real);
        exists = ::stat(target.c_str(), &st) == 0;
        if (!exists) return WriteResult::CannotOpen;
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
    // A file with other names keeps them only when it is written in place.
    if (exists && st.st_nlink > 1) return writeInPlace(target, write);
    std::string dir = directoryOf(target);
    std::string temp = (dir == "/" ? std::string() : dir) + "/.brivel-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        // No temporary file beside it (a directory the user cannot write).
        if (exists) return writeInPlace(target, write);
        return WriteResult::CannotOpen;
    }
    setPendingTemp(temp);
    // mkostemp makes the file private; it gets the old file's mode, or the
    // usual mode of a new file.
    ::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~currentUmask()));
    std::FILE* f = ::fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        ::unlink(temp.c_str());
        pendingTemp[0] = 0;
        return WriteResult::CannotOpen;
    }
    bool ok = write(f);
    ok = flushToDisk(f) && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(temp.c_str(), target.c_str()) == 0;
    if (ok) syncDirectory(dir);
    else ::unlink(temp.c_str());
    pendingTemp[0] = 0;
    return result(ok);
}

} // namespace brivel
