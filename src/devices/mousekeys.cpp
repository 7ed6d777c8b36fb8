// The mouse and keyboard primitives and the switch that lets events run while a program runs.
#include <algorithm>
#include <cmath>

#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/interpreter.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/words.h"
#include "devices/events.h"

namespace brivel {

namespace {

// The instruction text of an input; false when printing threw.
bool instructionText(Args in, int i, std::string& text) { return eventText(in[i], text); }

int32_t truncatedToInt(double v) {
    if (!std::isfinite(v)) return 0;
    return int32_t(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0));
}

// attivamouse leftdown leftup rightdown rightup move: the five lists, and
// mouse events on.
Node* prim_attivamouse(Args in) {
    std::string texts[5];
    for (int i = 0; i < 5; ++i)
        if (!instructionText(in, i, texts[i])) return Unbound;
    for (int i = 0; i < 5; ++i)
        mouseKeys().mouseHandlers[i] = std::move(texts[i]);
    mouseKeys().mouseOn = true;
    return Unbound;
}

Node* prim_disattivamouse(Args) {
    mouseKeys().mouseOn = false;
    return Unbound;
}

// tastierasi chars, or (tastierasi down up).
Node* prim_tastierasi(Args in) {
    std::string first, second;
    if (!instructionText(in, 0, first)) return Unbound;
    if (in.size() > 1) {
        if (!instructionText(in, 1, second)) return Unbound;
        mouseKeys().keyDownText = std::move(first);
        mouseKeys().keyText = std::move(second);
        mouseKeys().keyMode = KeyMode::DownAndUp;
    } else {
        mouseKeys().keyText = std::move(first);
        mouseKeys().keyMode = KeyMode::Characters;
    }
    return Unbound;
}

Node* prim_tastierano(Args) {
    mouseKeys().keyMode = KeyMode::Off;
    return Unbound;
}

// posizionemouse: the last mouse event's place in turtle coordinates, through
// the view's present scroll position and zoom.
Node* prim_posizionemouse(Args) {
    int sx = 0, sy = 0;
    if (vm.frontEnd) vm.frontEnd->viewScrollPosition(sx, sy);
    const double z = vm.session.ZoomFactor > 0 ? vm.session.ZoomFactor : 1.0;
    double x = (double(sx) + mouseKeys().mouseX) / z - vm.session.DrawingWidth / 2;
    double y = -((double(sy) + mouseKeys().mouseY) / z - vm.session.DrawingHeight / 2);
    return makeList({makeInteger(truncatedToInt(x)), makeInteger(truncatedToInt(y))});
}

Node* prim_tasto(Args) { return makeInteger(mouseKeys().lastKey); }

// controllaevento: every pending notification handled now, whatever
// EventsEnabled says, and the events they produced run.
Node* prim_controllaevento(Args) {
    if (vm.frontEnd) vm.frontEnd->pumpMessages();
    runQueuedEvents();
    return Unbound;
}

Node* prim_eventisi(Args) {
    vm.session.EventsEnabled = true;
    return Unbound;
}

Node* prim_eventino(Args) {
    vm.session.EventsEnabled = false;
    return Unbound;
}

const PrimitiveRow rows[] = {
    {"attivamouse", Inputs(5), Prefix, prim_attivamouse},
    {"disattivamouse", Inputs(0), Prefix, prim_disattivamouse},
    {"tastierasi", Inputs(1, 1, 2), Prefix, prim_tastierasi},
    {"tastierano", Inputs(0), Prefix, prim_tastierano},
    {"posizionemouse", Inputs(0), Prefix, prim_posizionemouse},
    {"tasto", Inputs(0), Prefix, prim_tasto},
    {"controllaevento", Inputs(0), Prefix, prim_controllaevento},
    {"eventisi", Inputs(0), Prefix, prim_eventisi},
    {"eventino", Inputs(0), Prefix, prim_eventino},
};

} // namespace

const PrimitiveTable mouseKeyPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
