// The editor hand-off: reloading edited text into the workspace, and the close instructions of
// finestraedita windows.
#include "data/editing.h"
#include "data/state.h"

#include <cctype>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "core/charset.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/interpreter.h"
#include "core/paths.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/toplevel.h"
#include "core/words.h"
#include "data/workspace.h"
#include "data/workspacefiles.h"
#include "io/streams.h"

namespace brivel {

namespace {

// A top-level run of the interpreter's own: RunDepth counts it.
struct TopLevelRun {
    TopLevelRun() {
        vm.session.RunDepth = vm.session.RunDepth + 1 > 0 ? vm.session.RunDepth + 1 : 1;
    }
    ~TopLevelRun() { vm.session.RunDepth = vm.session.RunDepth > 0 ? vm.session.RunDepth - 1 : 0; }
};

// True when the pending stop state is one the top level reports as an error:
// an error, or a throw that nothing caught. A throw to primolivello or
// system ends a run silently.
bool reportsError() {
    if (vm.machine.StopState != Throwing) return false;
    return compareWords(vm.machine.throwTag, sw::primolivello, true) != 0 &&
           compareWords(vm.machine.throwTag, sw::system, true) != 0;
}

} // namespace

bool editorReload() {
    TopLevelRun run;
    bool opened = reloadEditedText();
    if (reportsError()) vm.data->reloadFailed = true;
    finishTopLevelRun();
    return opened;
}

ReloadOutcome reloadEditedDefinitions(Node* edited) {
    vm.data->reloadFailed = false;
    if (!editorReload()) return ReloadOutcome::NothingSaved;
    if (vm.data->reloadFailed) return ReloadOutcome::Failed;
    {
        TopLevelRun run;
        eraseContents(edited);
        finishTopLevelRun();
    }
    editorReload();
    ::unlink(vm.session.TempWorkspaceFile.c_str());
    return ReloadOutcome::Reloaded;
}

void runAsTopLevel(const std::function<void()>& work) {
    TopLevelRun run;
    work();
    finishTopLevelRun();
}

void menuNewWorkspace() {
    runAsTopLevel([] {
        Node* everything = ref(contentsOf(0));
        eraseContents(everything);
        deref(everything);
    });
    vm.session.WorkspaceDirty = false;
}

void menuLoadWorkspace(const std::string& path) {
    runAsTopLevel([&] {
        Node* name = ref(makeStringFrom(toLocal(path)));
        loadWorkspace(name);
        deref(name);
    });
}

bool menuSaveWorkspace(const std::string& path) {
    bool saved = false;
    runAsTopLevel([&] {
        Node* name = ref(makeStringFrom(toLocal(path)));
        saved = saveWorkspace(name);
        deref(name);
    });
    return saved;
}

void menuEraseAllProcedures() {
    runAsTopLevel([] {
        Node* names = ref(collectNames(ProcedureNames, 0));
        eraseContents(names);
        deref(names);
    });
    vm.session.WorkspaceDirty = false;
}

bool takeReloadFailure() {
    const bool failed = vm.data->reloadFailed;
    vm.data->reloadFailed = false;
    return failed;
}

void editorTookHandOff() {
    ::unlink(vm.session.TempWorkspaceFile.c_str());
    vm.session.WorkspaceDirty = true;
}

bool reloadInPlace() {
    vm.data->reloadFailed = false;
    editorReload();
    editorTookHandOff();
    return takeReloadFailure();
}

void warnEditorOpen() {
    if (vm.frontEnd && vm.frontEnd->editorOpen())
        vm.frontEnd->messageBox("Information",
                                localText("Lo sai che stavi modificando qualcosa?\n\nOgni modifica "
                                          "fatta non sarà salvata."),
                                Buttons::Ok);
}

namespace {

// The longest help text, window title and instruction text taken from an input.
constexpr size_t TextLimit = 256;

// An input as stampa prints it (a list without its brackets), cut to the limit.
std::string inputText(Node* n) {
    std::string text = printedForm(n, true);
    if (text.size() > TextLimit) text.resize(TextLimit);
    return text;
}

// finestraedita file instructions: the editor on any text file; the
// instructions run when its window closes.
Node* prim_finestraedita(Args in) {
    const std::string file = inputText(in[0]);
    const std::string instructions = inputText(in[1]);
    if (throwing()) return Unbound;
    Node* word = ref(makeStringFrom(file));
    const std::string path = hostPath(word);
    deref(word);
    if (vm.frontEnd->openEditorWindow(path, nullptr, false, instructions)) return Unbound;
    // Without editor windows the file is edited at once, and the
    // instructions run as a typed line once the editor has ended.
    vm.frontEnd->editFile(path);
    if (!instructions.empty()) runLine(instructions);
    return Unbound;
}

// The page of the help index for a keyword (partial-key: an exact keyword,
// else the first that begins with it); the contents page for none.
std::string helpPage(const std::string& keyword) {
    if (keyword.empty()) return "index.html";
    std::ifstream index(programFile("help/parole.txt"));
    std::string line, prefixPage;
    const std::string key = toUtf8(keyword);
    auto lower = [](std::string s) {
        for (char& c : s)
            c = char(std::tolower((unsigned char)c));
        return s;
    };
    while (std::getline(index, line)) {
        size_t bar = line.rfind('|');
        if (line.empty() || line[0] == '#' || bar == std::string::npos) continue;
        const std::string word = lower(line.substr(0, bar));
        if (word == lower(key)) return line.substr(bar + 1);
        if (prefixPage.empty() && word.rfind(lower(key), 0) == 0) prefixPage = line.substr(bar + 1);
    }
    return prefixPage;
}

// A help page as plain text: tags dropped (and the title with its tag), a
// line break after each block, the common entities decoded.
std::string pageText(const std::string& page) {
    std::ifstream in(programFile("help/" + page));
    std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text, tag;
    bool inTag = false, inTitle = false;
    for (char c : html) {
        if (inTag) {
            if (c != '>') {
                tag += char(std::tolower((unsigned char)c));
                continue;
            }
            inTag = false;
            if (tag == "title") inTitle = true;
            if (tag == "/title") inTitle = false;
            static const char* const breaks[] = {"/h1", "/h2", "/p", "/li", "br", "/pre", "/tr"};
            for (const char* b : breaks)
                if (tag.rfind(b, 0) == 0) text += '\n';
            if (tag == "li") text += "- ";
        } else if (c == '<') {
            inTag = true;
            tag.clear();
        } else if (!inTitle && (c != '\n' || (!text.empty() && text.back() != '\n'))) {
            text += c;
        }
    }
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#x27;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, std::string(from).size(), to);
    return text;
}

// aiuto [topic]: the help at a keyword, or at its contents. Without windows
// the page is written in the console.
Node* prim_aiuto(Args in) {
    const std::string topic = in.size() > 0 ? inputText(in[0]) : std::string();
    if (throwing()) return Unbound;
    if (vm.frontEnd->hasWindows()) {
        vm.frontEnd->showHelp({}, topic);
        return Unbound;
    }
    const std::string page = helpPage(topic);
    const std::string text = page.empty() ? std::string() : pageText(page);
    if (text.empty())
        printFormatted(vm.printer.consoleOutput, "Nessuna pagina dell'aiuto per %t\n",
                       topic.c_str());
    else printText(vm.printer.consoleOutput, toLocal(text));
    return Unbound;
}

// finestraaiuto file [topic]: another help file, at a keyword or at its start.
Node* prim_finestraaiuto(Args in) {
    const bool savedFocus = vm.session.KeepFocus;
    const std::string file = inputText(in[0]);
    const std::string topic = in.size() > 1 ? inputText(in[1]) : std::string();
    if (throwing()) return Unbound;
    vm.frontEnd->showHelp(file, topic);
    vm.session.KeepFocus = savedFocus;
    return Unbound;
}

// clang-format off
const PrimitiveRow rows[] = {
    {"finestraedita", Inputs(2), Prefix, prim_finestraedita},
    {"aiuto", Inputs(OmittableAtEnd, 1, 1), Prefix, prim_aiuto},
    {"finestraaiuto", Inputs(1, 1, 2), Prefix, prim_finestraaiuto},
};
// clang-format on

} // namespace

const PrimitiveTable editingPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
