// How a device primitive reports a failure: a message box, then Halted.
#pragma once

#include "core/charset.h"
#include "core/errors.h"
#include "core/frontend.h"
#include "core/interpreter.h"
#include "core/node.h"

namespace brivel {

// Shows the box (caption and text written in UTF-8 in the source), then raises
// Halted; returns Unbound for the handler to output.
inline Node* deviceFailure(const char* caption, const char* text) {
    if (vm.frontEnd) vm.frontEnd->messageBox(localText(caption), localText(text), Buttons::Ok);
    raiseError(Halted);
    return Unbound;
}

} // namespace brivel
