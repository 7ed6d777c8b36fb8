// Refreshing the status window's fields that the turtle graphics keep up to date.
//
// The graphics never talk to the status window: after each change of a shown
// value they name the field (StatusField, core/frontend.h), and the front end
// that owns the window rewrites it. Refreshing costs one flag test while the
// window is closed.
#pragma once

#include "core/frontend.h"
#include "core/interpreter.h"

namespace brivel {

inline void refreshStatusField(StatusField field) {
    if (vm.session.StatusOpen && vm.frontEnd) vm.frontEnd->refreshStatusField(field);
}

} // namespace brivel
