// The help and the examples: every primitive of the table has a help page, every page's example
// runs without an error, and so does every program of esempi/.
//
// The examples run through brivel --terminal, one process each, in a scratch
// directory: the example goes into a file that is loaded with an error action
// (suerrore) that prints the error and ends the load.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/primitives.h"

namespace fs = std::filesystem;

namespace {

const fs::path Top = BRIVEL_SOURCE_DIR;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The keyword index: keyword -> page.
std::map<std::string, std::string> keywords() {
    std::map<std::string, std::string> index;
    std::istringstream in(readFile(Top / "help" / "parole.txt"));
    std::string line;
    while (std::getline(in, line)) {
        size_t bar = line.rfind('|');
        if (line.empty() || line[0] == '#' || bar == std::string::npos) continue;
        index[line.substr(0, bar)] = line.substr(bar + 1);
    }
    return index;
}

std::string unescapeHtml(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#x27;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, std::string(from).size(), to);
    }
    return text;
}

// The example of a help page: the text of its <pre class="esempio">.
std::string pageExample(const fs::path& page) {
    const std::string html = readFile(page);
    const std::string open = "<pre class=\"esempio\">";
    size_t start = html.find(open);
    if (start == std::string::npos) return {};
    start += open.size();
    size_t end = html.find("</pre>", start);
    return unescapeHtml(html.substr(start, end - start));
}

struct ProgramRun {
    std::string output;
    bool ok;
};

// Loads a file of Logo lines in a fresh brivel --terminal, in a scratch
// directory, with a few lines of input after it for the examples that read.
ProgramRun runProgram(const std::string& name, const std::string& program,
                      const std::string& input) {
    const fs::path dir = fs::temp_directory_path() / ("brivel-help-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::ofstream(dir / "esempio.lgo") << program << "\n";
        std::ofstream(dir / "ingresso.txt")
            << "assegna \"suerrore [stampa frase \"ESEMPIO-ERRORE errore lancia \"primolivello] "
               "carica \"esempio.lgo stampa \"ESEMPIO-OK\n"
            << input;
    }
    const std::string command = "cd '" + dir.string() + "' && BRIVEL_INI='" +
                                (dir / "Brivel.ini").string() + "' '" + BRIVEL_BINARY +
                                "' --terminal < ingresso.txt 2>/dev/null";
    std::string output;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            output.append(buffer, n);
        ::pclose(p);
    }
    fs::remove_all(dir);
    (void)name;
    // Lines of input left unread run afterwards; only what came before the
    // end of the load counts.
    const size_t end = output.find("ESEMPIO-OK");
    return {output, end != std::string::npos &&
                        output.substr(0, end).find("ESEMPIO-ERRORE") == std::string::npos};
}

std::set<std::string> tableNames() {
    std::set<std::string> names;
#define BRIVEL_COLLECT(table)                                                                      \
    for (size_t i = 0; i < brivel::table.count; ++i)                                               \
        names.insert(brivel::table.rows[i].name);
    BRIVEL_PRIMITIVE_TABLES(BRIVEL_COLLECT)
#undef BRIVEL_COLLECT
    return names;
}

} // namespace

TEST(Help, EveryPrimitiveHasAPage) {
    const auto index = keywords();
    for (const std::string& name : tableNames()) {
        auto it = index.find(name);
        ASSERT_NE(it, index.end()) << "no help page names " << name;
        EXPECT_TRUE(fs::exists(Top / "help" / it->second)) << it->second;
    }
}

TEST(Help, TopicPagesExist) {
    for (const char* page :
         {"index.html", "dove_cominciare.html", "editor.html", "mci.html", "uso.html", "menu.html",
          "comandi.html", "primitive.html", "BRIVEL.TXT"})
        EXPECT_TRUE(fs::exists(Top / "help" / page)) << page;
    const auto index = keywords();
    ASSERT_TRUE(index.count("Dove cominciare"));
    EXPECT_EQ(index.at("Dove cominciare"), "dove_cominciare.html");
}

TEST(Help, EveryPagesExampleRuns) {
    const auto index = keywords();
    const std::set<std::string> names = tableNames();
    std::set<std::string> pages;
    for (const auto& [word, page] : index)
        if (names.count(word) && page.rfind("primitive/", 0) == 0) pages.insert(page);
    ASSERT_GT(pages.size(), 200u);
    for (const std::string& page : pages) {
        const std::string example = pageExample(Top / "help" / page);
        ASSERT_FALSE(example.empty()) << page << " has no example";
        ProgramRun run = runProgram(page, example, "uno due tre\nabcdef\n");
        EXPECT_TRUE(run.ok) << page << ":\n" << example << "\n---\n" << run.output;
    }
}

TEST(Examples, EveryExampleRuns) {
    std::vector<fs::path> programs;
    for (const auto& entry : fs::directory_iterator(Top / "esempi"))
        if (entry.path().extension() == ".lgo") programs.push_back(entry.path());
    ASSERT_GE(programs.size(), 15u);
    EXPECT_TRUE(fs::exists(Top / "esempi" / "LEGGIMI.TXT"));
    // Answers for the programs that ask.
    const std::string answers = "roma\n12\nsi\n7\n10\nno\n";
    for (const fs::path& program : programs) {
        const std::string text = readFile(program);
        EXPECT_EQ(text.rfind(";", 0), 0u) << program << " starts without a comment";
        ProgramRun run = runProgram(program.filename().string(), text, answers);
        EXPECT_TRUE(run.ok) << program << ":\n" << run.output;
    }
}

TEST(Examples, DemoItIsInTheLibrary) {
    const std::string text = readFile(Top / "libreria" / "demoit");
    EXPECT_NE(text.find("per demoit"), std::string::npos);
    ProgramRun run = runProgram("demoit", text + "\ndemoit\n", "");
    EXPECT_TRUE(run.ok) << run.output;
}
