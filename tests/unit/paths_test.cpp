// Tests of the private temporary directory and the program directory.
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/paths.h"

namespace {

// A scratch directory with the environment pointed into it; everything is
// removed afterwards.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the XXXXXX in place, so the pattern must be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/brivel-paths-test-XXXXXX";
        root_ = ::mkdtemp(pattern);
        // The old values are saved before the setenv calls below replace them, and TearDown puts
        // them back for whatever runs later in the process.
        save("XDG_RUNTIME_DIR", savedRuntime_, hadRuntime_);
        save("TMPDIR", savedTmp_, hadTmp_);
        ::mkdir((root_ + "/run").c_str(), 0700);
        ::mkdir((root_ + "/tmp").c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
        ::setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    }
    void TearDown() override {
        restore("XDG_RUNTIME_DIR", savedRuntime_, hadRuntime_);
        restore("TMPDIR", savedTmp_, hadTmp_);
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void save(const char* name, std::string& value, bool& had) {
        // setenv may invalidate the pointer getenv returned, so the text is copied into value; had
        // tells an unset variable from one set to an empty string.
        const char* old = std::getenv(name);
        had = old != nullptr;
        if (old) value = old;
    }
    static void restore(const char* name, const std::string& value, bool had) {
        if (had) ::setenv(name, value.c_str(), 1);
        else ::unsetenv(name);
    }
    static mode_t modeOf(const std::string& path) {
        struct stat st;
        // lstat does not follow links, so a symlink to a directory fails S_ISDIR here. A missing
        // path gives 0, which fails both the type check and the permission check.
        if (::lstat(path.c_str(), &st) != 0) return 0;
        return st.st_mode;
    }
    std::string userDir() const { return root_ + "/tmp/brivel-" + std::to_string(::geteuid()); }

    std::string root_;
    std::string savedRuntime_, savedTmp_;
    bool hadRuntime_ = false, hadTmp_ = false;
};

TEST_F(PathsTest, RuntimeDirectoryFirst) {
    std::string dir = brivel::findTempDir();
    EXPECT_EQ(dir, root_ + "/run/brivel");
    EXPECT_TRUE(S_ISDIR(modeOf(dir)));
    // The mask drops the file type bits that lstat reports along with the permissions.
    EXPECT_EQ(modeOf(dir) & 0777, 0700u);
    // Found again as it is.
    EXPECT_EQ(brivel::findTempDir(), dir);
}

TEST_F(PathsTest, PerUserDirectoryWithoutRuntimeDirectory) {
    ::unsetenv("XDG_RUNTIME_DIR");
    std::string dir = brivel::findTempDir();
    EXPECT_EQ(dir, userDir());
    EXPECT_EQ(modeOf(dir) & 0777, 0700u);
}

TEST_F(PathsTest, ReadableDirectoryIsNarrowed) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::mkdir(userDir().c_str(), 0755);
    ::chmod(userDir().c_str(), 0755);
    // The chmod above makes the mode 0755 whatever the umask is; otherwise a umask of 077 would
    // create the directory as 0700 and leave nothing to narrow.
    EXPECT_EQ(brivel::findTempDir(), userDir());
    EXPECT_EQ(modeOf(userDir()) & 0777, 0700u);
}

// A symlink or a directory others can write into is never used: a fresh,
// uniquely named private directory is made instead.
TEST_F(PathsTest, UntrustedDirectoriesAreRefused) {
    ::unsetenv("XDG_RUNTIME_DIR");
    // The link's target is itself private, so a refusal can come only from the link and not from
    // the permissions behind it.
    std::string elsewhere = root_ + "/elsewhere";
    ::mkdir(elsewhere.c_str(), 0700);

    ASSERT_EQ(::symlink(elsewhere.c_str(), userDir().c_str()), 0);
    std::string dir = brivel::findTempDir();
    EXPECT_NE(dir, userDir());
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(dir.rfind(userDir() + "-", 0), 0u) << dir;
    EXPECT_EQ(modeOf(dir) & 0777, 0700u);
    EXPECT_TRUE(S_ISDIR(modeOf(dir)));

    ::unlink(userDir().c_str());
    ::mkdir(userDir().c_str(), 0700);
    ::chmod(userDir().c_str(), 0777);
    // A plain directory with mode 0777 now stands where the link was; chmod set the write bits
    // that the umask may have cleared in mkdir.
    std::string other = brivel::findTempDir();
    EXPECT_NE(other, userDir());
    EXPECT_EQ(modeOf(other) & 0777, 0700u);
}

TEST(ProgramDir, EndsWithSlash) {
    const std::string& dir = brivel::programDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    // programFile adds no separator of its own, which is why the directory has to end with one.
    EXPECT_EQ(brivel::programFile("libreria/"), dir + "libreria/");
}

} // namespace
