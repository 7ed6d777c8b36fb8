// The primitives that reach the program's windows: focus, the active window, show states and the
// status window.
//
// They only name what they want; the installed front end finds the windows
// (by title, among its top-level windows) and acts. Without windows they do
// nothing and seleziona outputs the empty list.
#include <cstring>
#include <string>

#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/interpreter.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/words.h"

namespace brivel {

namespace {

// Window titles are at most this long, terminator included.
constexpr int TitleBufferSize = 257;

// A title from an input, as stampa shows it (a list without its brackets),
// cut at 256 characters; false when printing it threw.
bool titleInput(Node* value, std::string& title) {
    char buffer[TitleBufferSize];
    StringSink sink(buffer, TitleBufferSize);
    printFormatted(&sink, "%p", value);
    if (throwing()) return false;
    title.assign(buffer, strnlen(buffer, TitleBufferSize));
    return true;
}

// asfuoco title: gives the keyboard focus to the window with that title.
Node* prim_asfuoco(Args in) {
    std::string title;
    if (!titleInput(in[0], title)) return Unbound;
    if (vm.frontEnd) vm.frontEnd->focusWindow(title);
    vm.session.KeepFocus = true;
    return Unbound;
}

// seleziona: the active window's title as a list of words.
Node* prim_seleziona(Args) {
    vm.session.KeepFocus = true;
    std::string title = vm.frontEnd ? vm.frontEnd->activeWindowTitle() : std::string();
    if (title.size() > 256) title.resize(256);
    if (title.empty()) return nullptr;
    return parseText(title, false);
}

// finestraimposta title showcode: shows the window with that title in a show state.
Node* prim_finestraimposta(Args in) {
    std::string title;
    if (!titleInput(in[0], title)) return Unbound;
    Node* code = integerInput(in, 1);
    if (throwing()) return Unbound;
    if (vm.frontEnd) vm.frontEnd->showWindow(title, code->intValue);
    vm.session.KeepFocus = true;
    return Unbound;
}

// stato: opens the status window; the focus stays with it.
Node* prim_stato(Args) {
    if (!vm.session.StatusOpen && vm.frontEnd) {
        vm.frontEnd->showStatus(true);
        vm.session.KeepFocus = true;
    }
    return Unbound;
}

// nostato: closes the status window.
Node* prim_nostato(Args) {
    if (vm.session.StatusOpen && vm.frontEnd) vm.frontEnd->showStatus(false);
    return Unbound;
}

const PrimitiveRow rows[] = {
    {"asfuoco", Inputs(1), Prefix, prim_asfuoco},
    {"seleziona", Inputs(0), Prefix, prim_seleziona},
    {"finestraimposta", Inputs(2), Prefix, prim_finestraimposta},
    {"stato", Inputs(0), Prefix, prim_stato},
    {"nostato", Inputs(0), Prefix, prim_nostato},
};

} // namespace

const PrimitiveTable windowPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
