// The status-window fields that the turtle graphics keep up to date, and the hook that refreshes
// them.
//
// The graphics never talk to the status window: after each change of a shown
// value they name the field, and the front end that owns the window installs
// statusFieldHook to rewrite it. Refreshing costs one flag test while the
// window is closed.
#pragma once

#include "core/interpreter.h"
#include "core/frontend.h"

namespace brivel {

enum class StatusField {
    Position,     // x, y, z of the current turtle
    Heading,      // heading, pitch and roll
    Contact,      // pen up or down
    Style,        // pen mode
    Width,        // pen width
    PenColour,    // pen colour components
    FillColour,   // fill colour components
    ScreenColour, // background colour components
    Palette,      // drawing palette entries
    Visibility,   // shown or hidden
    TurtleNumber, // the current turtle's number
    Vectors,      // lines drawn (or polygons held)
};

// Set by the front end that shows the status window; null when there is none.
inline void (*statusFieldHook)(StatusField field) = nullptr;

inline void refreshStatusField(StatusField field) {
    if (vm.session.StatusOpen && statusFieldHook) statusFieldHook(field);
}

} // namespace brivel
