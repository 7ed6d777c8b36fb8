// Tests of the Brivel.ini module: parsing, rectangles, integers, saving and
// the file's location.
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/ini.h"
#include "core/interpreter.h"

using brivel::IniFile;

namespace {

// A fresh directory for one test, removed with its files afterwards.
class TempDir {
public:
    // mkdtemp overwrites the six X characters with the name it picks, so the pattern has to be a
    // writable array and not a pointer to a literal.
    TempDir() {
        char pattern[] = "/tmp/brivel-ini-test-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() {
        // rmdir removes only empty directories, so the files go first. files() leaves out "sub",
        // hence a test that writes there must unlink its own file, as SaveMakesMissingDirectories
        // does. In tests that never make "sub" its rmdir fails, which is ignored.
        for (const std::string& name : files())
            ::unlink((path_ + "/" + name).c_str());
        ::rmdir((path_ + "/sub").c_str());
        ::rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names come in readdir's order, unsorted, so a comparison with more than one expected name
    // would have to sort them first.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(path_.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != ".." && name != "sub") names.push_back(name);
            }
            ::closedir(dir);
        }
        return names;
    }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& text) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so an
    // IniFile opened next sees the whole text. Binary mode keeps "\r\n" as written.
    std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened gives an empty string, not an error; the searches that follow then
// fail and print that empty text where they log it.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets an environment variable for the duration of a scope.
class EnvVar {
public:
    // The old value is copied before setenv or unsetenv can invalidate the pointer from getenv. A
    // null value removes the variable, while "" sets it to an empty string; Location needs both.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        // had_ tells a variable that was set but empty from one that was not set, which old_ alone
        // could not do.
        if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
        else ::unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

} // namespace

TEST(Ini, MissingFileIsEmpty) {
    TempDir dir;
    IniFile ini(dir.file("none.ini"));
    EXPECT_EQ(ini.getString("LOGO", "Screen", "dflt"), "dflt");
    EXPECT_EQ(ini.getInt("LOGO", "GCStackSize", 8192), 8192);
    // Distinct starting numbers show that a missing key leaves the caller's array untouched. A key
    // that is present but empty is another case: it gives true and four zeros, as Rectangles
    // checks.
    int rect[4] = {1, 2, 3, 4};
    EXPECT_FALSE(ini.getRect("LOGO", "Screen", rect));
    EXPECT_EQ(rect[0], 1);
    EXPECT_EQ(rect[3], 4);
}

TEST(Ini, SectionsAndKeysIgnoreCase) {
    TempDir dir;
    // Line ends are mixed on purpose, "\r\n" first and "\n" later, and the Finestra Comandi value
    // must come back without its '\r'. Blanks around a key are dropped, while quotes protect those
    // inside a value.
    writeFile(dir.file("a.ini"), "; a comment\r\n"
                                 "[LOGO]\r\n"
                                 "  GCStackSize = 4096  \r\n"
                                 "Finestra Comandi=10,20,300,400\r\n"
                                 "[CommanderFont]\n"
                                 "FaceName=Courier New\n"
                                 "Padded=\"  two blanks  \"\n"
                                 "Height=-13\n"
                                 "height=99\n"
                                 "novalue\n"
                                 "=orphan\n");
    IniFile ini(dir.file("a.ini"));
    EXPECT_EQ(ini.getInt("logo", "gcstacksize", 0), 4096);
    EXPECT_EQ(ini.getString("Logo", "FINESTRA COMANDI", ""), "10,20,300,400");
    EXPECT_EQ(ini.getString("commanderfont", "facename", ""), "Courier New");
    EXPECT_EQ(ini.getString("CommanderFont", "Padded", ""), "  two blanks  ");
    // The first occurrence of a key wins.
    EXPECT_EQ(ini.getInt("CommanderFont", "Height", 0), -13);
    // A key from one section is not found in another.
    EXPECT_EQ(ini.getString("LOGO", "FaceName", "none"), "none");
    // A line without '=' defines no key, so the default comes back and not an empty string.
    EXPECT_EQ(ini.getString("CommanderFont", "novalue", "none"), "none");
}

TEST(Ini, Integers) {
    // Reading stops at the first character that is no digit, so "12abc" is 12 and "abc" is 0, not
    // the default; only the empty value gives 555. Numbers out of range are clamped to the limits
    // of int. The smallest is spelled -2147483647 - 1 because 2147483648 does not fit an int.
    struct Case {
        const char* value;
        int expected;
    } cases[] = {
        {"42", 42},
        {"-7", -7},
        {"  12", 12},
        {"12abc", 12},
        {"abc", 0},
        {"", 555},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        // The path does not exist, so each case starts from an empty set of keys, and the value
        // lives in memory only because save() is not called.
        IniFile ini("/nonexistent/brivel.ini");
        ini.setString("LOGO", "Value", c.value);
        EXPECT_EQ(ini.getInt("LOGO", "Value", 555), c.expected) << "value \"" << c.value << '"';
    }
}

TEST(Ini, Rectangles) {
    // One character of any kind shown here separates two numbers. In "1,,,2" the 1 is read and a
    // comma skipped; the second and third conversions each meet a comma, give 0 and step over it;
    // the fourth reads 2.
    struct Case {
        const char* text;
        int expected[4];
    } cases[] = {
        {"10,20,300,400", {10, 20, 300, 400}},
        {"10 20 300 400", {10, 20, 300, 400}},
        {"10;20x300/400", {10, 20, 300, 400}},
        {"-5,-6,7,8", {-5, -6, 7, 8}},
        {"10,20", {10, 20, 0, 0}},
        {"10,", {10, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
        // An empty field reads as 0; the next conversion starts one
        // character after the one that held no number.
        {"10,,30,40", {10, 0, 30, 40}},
        // The conversion itself skips blanks before a number.
        {"1, 2, 3, 4", {1, 2, 3, 4}},
        {"1,,,2", {1, 0, 0, 2}},
        {"x", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        IniFile ini("/nonexistent/brivel.ini");
        ini.setString("LOGO", "Screen", c.text);
        // Starting from 9 exposes a number that getRect fails to store: "10,20" has to yield 10,
        // 20, 0, 0 and not 10, 20, 9, 9.
        int rect[4] = {9, 9, 9, 9};
        ASSERT_TRUE(ini.getRect("LOGO", "Screen", rect)) << c.text;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rect[i], c.expected[i]) << "\"" << c.text << "\" number " << i;
    }
}

TEST(Ini, SaveAndReload) {
    TempDir dir;
    std::string path = dir.file("Brivel.ini");
    {
        // The writing object is gone before the second one is made, so the checks below can only
        // see what reached the file.
        IniFile ini(path);
        int rect[4] = {0, 0, 1000, 700};
        ini.setRect("LOGO", "Screen", rect);
        ini.setInt("LOGO", "About_64it", 3);
        ini.setString("CommanderFont", "FaceName", "Courier");
        ini.setString("EditFont", "FaceName", " padded ");
        // Written as it stands, this value would put "line2=x" on a line of its own, to be read
        // back as a separate key. The break has to become one blank.
        ini.setString("EditFont", "Broken", "line1\nline2=x");
        ASSERT_TRUE(ini.save());
    }
    IniFile ini(path);
    int rect[4] = {};
    ASSERT_TRUE(ini.getRect("logo", "screen", rect));
    EXPECT_EQ(rect[2], 1000);
    EXPECT_EQ(rect[3], 700);
    EXPECT_EQ(ini.getString("LOGO", "Screen", ""), "0,0,1000,700");
    EXPECT_EQ(ini.getInt("LOGO", "About_64it", 0), 3);
    EXPECT_EQ(ini.getString("CommanderFont", "FaceName", ""), "Courier");
    EXPECT_EQ(ini.getString("EditFont", "FaceName", ""), " padded ");
    // A line break in a value cannot smuggle a key into the file.
    EXPECT_EQ(ini.getString("EditFont", "Broken", ""), "line1 line2=x");
    EXPECT_EQ(ini.getString("EditFont", "line2", "none"), "none");
    // Nothing but the file itself is left in the directory.
    EXPECT_EQ(dir.files(), std::vector<std::string>{"Brivel.ini"});
    // The raw text is checked too, because a reload through the same class would not notice a
    // change of format that it both writes and reads.
    std::string text = readFile(path);
    EXPECT_NE(text.find("[LOGO]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Screen=0,0,1000,700\n"), std::string::npos) << text;
}

TEST(Ini, SaveReplacesAndKeepsOtherKeys) {
    TempDir dir;
    std::string path = dir.file("Brivel.ini");
    writeFile(path, "[LOGO]\nMaxPhysLine=100\nScreen=1,2,3,4\n");
    ::chmod(path.c_str(), 0640);
    {
        IniFile ini(path);
        int rect[4] = {5, 6, 7, 8};
        // The other spelling must still find the existing Screen entry and replace it. A second
        // entry added after it would be lost on reload, since the first occurrence wins.
        ini.setRect("logo", "SCREEN", rect);
        ASSERT_TRUE(ini.save());
    }
    IniFile ini(path);
    EXPECT_EQ(ini.getInt("LOGO", "MaxPhysLine", 0), 100);
    EXPECT_EQ(ini.getString("LOGO", "Screen", ""), "5,6,7,8");
    // The key keeps the spelling it had in the file.
    EXPECT_NE(readFile(path).find("Screen=5,6,7,8"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions. Saving must keep the 0640
    // given above, even if the file is replaced by a new one.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(Ini, SaveMakesMissingDirectories) {
    TempDir dir;
    std::string path = dir.path() + "/sub/Brivel.ini";
    IniFile ini(path);
    ini.setInt("LOGO", "About_64it", 2);
    ASSERT_TRUE(ini.save());
    // A new IniFile reads the value back from disk; ini itself would answer from memory.
    EXPECT_EQ(IniFile(path).getInt("LOGO", "About_64it", 0), 2);
    ::unlink(path.c_str());
}

TEST(Ini, SaveFailsCleanlyWhereNothingCanBeWritten) {
    // Directories can't be created under /proc, not even by root, so the failure does not depend
    // on who runs the tests.
    IniFile ini("/proc/brivel-no-such-dir/Brivel.ini");
    ini.setInt("LOGO", "About_64it", 2);
    EXPECT_FALSE(ini.save());
}

TEST(Ini, Location) {
    // HOME holds for the whole test, while each block below sets the other two variables and
    // undoes them at its end. iniPath() must therefore look at the environment on each call and
    // not remember an earlier answer.
    EnvVar home("HOME", "/home/someone");
    {
        EnvVar ini("BRIVEL_INI", "/x/y.ini");
        EnvVar config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(brivel::iniPath(), "/x/y.ini");
    }
    {
        EnvVar ini("BRIVEL_INI", nullptr);
        EnvVar config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(brivel::iniPath(), "/cfg/Brivel.ini");
    }
    {
        // An empty BRIVEL_INI counts as not set, and a relative XDG_CONFIG_HOME is ignored, so the
        // path falls back to .config under HOME.
        EnvVar ini("BRIVEL_INI", "");
        EnvVar config("XDG_CONFIG_HOME", "relative/dir");
        EXPECT_EQ(brivel::iniPath(), "/home/someone/.config/Brivel.ini");
    }
    {
        EnvVar ini("BRIVEL_INI", nullptr);
        EnvVar config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(brivel::iniPath(), "/home/someone/.config/Brivel.ini");
    }
}
