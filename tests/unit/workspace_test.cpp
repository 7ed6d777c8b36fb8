// Workspace files and the editor hand-off: what a transcript cannot reach.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <algorithm>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/charset.h"
#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/interpreter.h"
#include "core/paths.h"
#include "core/printer.h"
#include "core/words.h"
#include "data/workspacefiles.h"
#include "interp_fixture.h"
#include "io/streams.h"

namespace brivel {
namespace {

using test::run;

// The first line of every file salva writes.
const std::string Mark = std::string(WorkspaceFileMark) + "\r\n";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Types a per line, then the lines of its body and fine at the console.
void define(const std::string& title, std::initializer_list<const char*> body) {
    FrontEnd* fe = vm.frontEnd;
    auto* console = static_cast<test::TestFrontEnd*>(fe);
    for (const char* line : body)
        console->lines.emplace_back(line);
    console->lines.emplace_back("fine");
    runCommandLine(title);
    console->output.clear();
}

// A scratch directory made the current directory for one test.
class WorkspaceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        test::interpreter();
        char pattern[] = "/tmp/brivel-workspace-test-XXXXXX";
        root_ = ::mkdtemp(pattern);
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        saved_ = here;
        ASSERT_EQ(::chdir(root_.c_str()), 0);
        savedLibrary_ = vm.session.LibraryDir;
        run("cancella contenuti");
    }
    void TearDown() override {
        vm.session.LibraryDir = savedLibrary_;
        ASSERT_EQ(::chdir(saved_.c_str()), 0);
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // The names in the scratch directory, sorted.
    std::string entries() {
        std::string names;
        DIR* d = ::opendir(root_.c_str());
        std::vector<std::string> all;
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.' || e->d_name[1] > '.') all.emplace_back(e->d_name);
        ::closedir(d);
        std::sort(all.begin(), all.end());
        for (auto& n : all)
            names += n + " ";
        return names;
    }
    std::string root_, saved_, savedLibrary_;
};

TEST_F(WorkspaceFiles, AutoloadFindsTheLibraryAfterTheCurrentDirectory) {
    ASSERT_EQ(::mkdir("lib", 0700), 0);
    vm.session.LibraryDir = root_ + "/lib/";
    writeFile("lib/cerchio", "per cerchio :r\r\nstampa (frase \"cerchio :r)\r\nfine\r\n");
    EXPECT_EQ(run("Cerchio 3"), "cerchio 3\n");
    // A file in the current directory comes first.
    writeFile("rombo.bvx", "per rombo\nstampa \"corrente\nfine\n");
    writeFile("lib/rombo", "per rombo\nstampa \"libreria\nfine\n");
    EXPECT_EQ(run("rombo"), "corrente\n");
    // Nothing anywhere: the usual error, and nothing is reported about files.
    EXPECT_EQ(run("mancante"), "Non so come fare  mancante\n");
}

TEST_F(WorkspaceFiles, AutoloadOfAFileThatCallsItsOwnNameEnds) {
    writeFile("giro.bvx", "giro\nper giro\nstampa 1\nfine\n");
    std::string out = run("giro");
    EXPECT_NE(out.find("Non so come fare  giro"), std::string::npos) << out;
    EXPECT_EQ(vm.machine.StopState, Running);
}

TEST_F(WorkspaceFiles, AnInterruptedSaveKeepsTheOldFile) {
    define("per alfa", {"stampa 1"});
    run("salva \"ws.bvx");
    std::string before = readFile("ws.bvx");
    ASSERT_EQ(before, Mark + "per alfa\r\nstampa 1\r\nfine\r\n\r\n");
    define("per beta", {"stampa 2"});
    Node* name = ref(makeStringFrom("ws.bvx"));
    vm.session.HaltPending = true;
    EXPECT_FALSE(saveWorkspace(name));
    EXPECT_EQ(vm.machine.StopState, Throwing);
    vm.machine.StopState = Running;
    assign(vm.errors.pendingError, nullptr);
    vm.session.HaltPending = false;
    deref(name);
    EXPECT_EQ(readFile("ws.bvx"), before);
    EXPECT_EQ(entries(), "ws.bvx ") << "no temporary file is left behind";
    EXPECT_EQ(vm.printer.writeStream, vm.printer.consoleOutput);
}

TEST_F(WorkspaceFiles, SaveReplacesTheFileAndKeepsItsMode) {
    writeFile("m.bvx", "vecchio\n");
    ASSERT_EQ(::chmod("m.bvx", 0640), 0);
    run("assegna \"v [1 2]");
    EXPECT_EQ(run("salva \"m.bvx"), "m.bvx\n");
    EXPECT_EQ(readFile("m.bvx"), Mark + "Assegna \"v [1 2]\r\n");
    struct stat st;
    ASSERT_EQ(::stat("m.bvx", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(), "m.bvx ");
}

// A front end whose editor is a function of the hand-off file's text.
class EditingFrontEnd : public test::TestFrontEnd {
public:
    bool editFile(const std::string& path) override {
        seen = readFile(path);
        if (!save) return false;
        writeFile(path, replacement);
        return true;
    }
    std::string seen, replacement;
    bool save = true;
};

class Editing : public WorkspaceFiles {
protected:
    void SetUp() override {
        WorkspaceFiles::SetUp();
        previous_ = vm.frontEnd;
        vm.frontEnd = &editor;
        // Tests run side by side: each hands off through its own file.
        savedHandOff_ = vm.session.TempWorkspaceFile;
        vm.session.TempWorkspaceFile = root_ + "/brivel.tmp";
    }
    void TearDown() override {
        vm.session.TempWorkspaceFile = savedHandOff_;
        vm.frontEnd = previous_;
        WorkspaceFiles::TearDown();
    }
    std::string runEdited(const std::string& line) {
        editor.output.clear();
        runCommandLine(line);
        return editor.output;
    }
    EditingFrontEnd editor;
    FrontEnd* previous_ = nullptr;
    std::string savedHandOff_;
};

TEST_F(Editing, TheEditedTextIsRunBackIntoTheWorkspace) {
    define("per saluto", {"stampa \"ciao"});
    runEdited("assegna \"nome \"Anna");
    // The hand-off is UTF-8 with line feeds; an undefined name gets an
    // empty definition to fill in, and a variable without value is left out.
    editor.replacement = "per saluto\nstampa \"città\nfine\nassegna \"nome \"Bea\n";
    EXPECT_EQ(runEdited("edita [[saluto nuovo] [nome vuota]]"), "");
    EXPECT_EQ(editor.seen,
              "per saluto\nstampa \"ciao\nfine\n\nPer nuovo\nFine\n\nAssegna \"nome \"Anna\n");
    EXPECT_EQ(runEdited("saluto"), localText("città") + std::string("\n"));
    EXPECT_EQ(runEdited("stampa :nome"), "Bea\n");
    EXPECT_TRUE(vm.session.WorkspaceDirty);
    EXPECT_NE(::access(vm.session.TempWorkspaceFile.c_str(), F_OK), 0)
        << "the hand-off file is removed";
}

TEST_F(Editing, AnEditorThatSavesNothingChangesNothing) {
    define("per saluto", {"stampa \"ciao"});
    editor.save = false;
    vm.session.WorkspaceDirty = false;
    EXPECT_EQ(runEdited("edita \"saluto"), "");
    EXPECT_EQ(runEdited("saluto"), "ciao\n");
    EXPECT_FALSE(vm.session.WorkspaceDirty);
}

TEST_F(Editing, AnUnchangedTextIsNotRunAgain) {
    define("per saluto", {"stampa \"ciao"});
    editor.replacement = "per saluto\nstampa \"ciao\nfine\n\n";
    // Were the text run, the per line would redefine saluto from the file;
    // the procedure's own stored source lines show it was not.
    // It is held, so that a new one could not take its place in memory.
    Node* before = ref(procedureOf(intern(std::string_view("saluto"))));
    EXPECT_EQ(runEdited("edita \"saluto"), "");
    EXPECT_EQ(editor.seen, editor.replacement);
    EXPECT_EQ(procedureOf(intern(std::string_view("saluto"))), before);
    deref(before);
}

TEST_F(Editing, AnErrorInTheEditedTextIsReportedAndStopsTheReload) {
    editor.replacement = "per uno\nstampa 1\nfine\nstampa :nessuno\nper due\nfine\n";
    std::string out = runEdited("edita \"uno");
    EXPECT_EQ(out, "nessuno non ha valore\n");
    EXPECT_EQ(runEdited("uno"), "1\n");
    EXPECT_EQ(runEdited("mostra definita? \"due"), "falso\n");
}

// Saved words load back with exactly their characters, even where the
// saved bytes happen to be valid UTF-8 ("Ã¨" is C3 A8 in Windows-1252).
TEST_F(WorkspaceFiles, SavedTextLoadsBackExactly) {
    run(std::string("assegna \"v \"") + localText("Ã¨") + " assegna \"w [" + localText("è €") +
        "]");
    run("salva \"t.bvx");
    run("cancella contenuti");
    run("carica \"t.bvx");
    EXPECT_EQ(run("mostra conta :v mostra :w"), std::string("2\n") + localText("[è €]") + "\n");
}

// A UTF-8 file that begins with a byte-order mark: the mark is skipped and
// the file read as UTF-8.
TEST_F(WorkspaceFiles, AByteOrderMarkIsSkipped) {
    writeFile("bom.bvx", "\xEF\xBB\xBFstampa \"città\nassegna \"x 1\n");
    EXPECT_EQ(run("carica \"bom.bvx"), localText("città") + std::string("\n"));
    EXPECT_EQ(run("mostra :x"), "1\n");
}

// Saving through a symbolic link writes the file it names and keeps the link;
// a dangling or looping link is an error and nothing is made.
TEST_F(WorkspaceFiles, SaveThroughLinks) {
    writeFile("vero.bvx", "vecchio\n");
    ASSERT_EQ(::symlink("vero.bvx", "link.bvx"), 0);
    run("assegna \"v 1");
    EXPECT_EQ(run("salva \"link.bvx"), "link.bvx\n");
    struct stat st;
    ASSERT_EQ(::lstat("link.bvx", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile("vero.bvx"), Mark + "Assegna \"v 1\r\n");

    ASSERT_EQ(::symlink("mancante/nulla.bvx", "rotto.bvx"), 0);
    ASSERT_EQ(::symlink("giro2.bvx", "giro1.bvx"), 0);
    ASSERT_EQ(::symlink("giro1.bvx", "giro2.bvx"), 0);
    for (const char* name : {"rotto.bvx", "giro1.bvx"}) {
        std::string out = run(std::string("salva \"") + name);
        EXPECT_NE(out.find("Non ho potuto aprire il file"), std::string::npos)
            << name << ": " << out;
        ASSERT_EQ(::lstat(name, &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
    }
    EXPECT_EQ(entries(), "giro1.bvx giro2.bvx link.bvx rotto.bvx vero.bvx ");
}

// A file with another hard link is written in place, so both names see the
// new text; so is a writable file in a directory the user cannot write.
TEST_F(WorkspaceFiles, SaveKeepsHardLinksAndWritesInAClosedDirectory) {
    writeFile("uno.bvx", "vecchio\n");
    ASSERT_EQ(::link("uno.bvx", "due.bvx"), 0);
    run("assegna \"v 2");
    EXPECT_EQ(run("salva \"uno.bvx"), "uno.bvx\n");
    EXPECT_EQ(readFile("due.bvx"), Mark + "Assegna \"v 2\r\n");
    struct stat a, b;
    ASSERT_EQ(::stat("uno.bvx", &a), 0);
    ASSERT_EQ(::stat("due.bvx", &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);

    ASSERT_EQ(::mkdir("chiusa", 0700), 0);
    writeFile("chiusa/f.bvx", "vecchio\n");
    ASSERT_EQ(::chmod("chiusa", 0500), 0);
    bool root = ::geteuid() == 0;
    EXPECT_EQ(run("salva \"chiusa/f.bvx"), "chiusa/f.bvx\n");
    ::chmod("chiusa", 0700);
    EXPECT_EQ(readFile("chiusa/f.bvx"), Mark + "Assegna \"v 2\r\n") << (root ? "as root" : "");
    // The copy kept while the file was written has gone.
    std::string kept = "ls '" + tempDir() + "' | grep -c salvataggio";
    EXPECT_NE(std::system(kept.c_str()), 0);
}

// A directory that cannot be read is an error, not an empty catalogue.
TEST_F(WorkspaceFiles, CatalogueWithNoFileDescriptorsLeft) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks need file descriptors of their own.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    writeFile("a.bvx", "x\n");
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::dup(0)) >= 0;)
        taken.push_back(fd);
    std::string out = run("mostra catalogo");
    for (int fd : taken)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_NE(out.find("Non ho potuto leggere la cartella"), std::string::npos) << out;
    EXPECT_EQ(run("mostra catalogo"), "[a.bvx]\n");
}

} // namespace
} // namespace brivel
