// The turtles: their table, the current turtle, boundary modes, 2D and 3D motion.
//
// TurtleTable holds 1027 entries: 0..1023 are turtles 0..1023, and entries
// 1024..1026 the special turtles -1..-3 (the eye, the point looked at and the
// light of the perspective camera; entry = 1023 - number). Every operation
// acts on the current turtle. Positions are kept in internal units: in 2D a
// user coordinate times the scrunch factor of its axis; in perspective mode no
// scrunch applies. In 2D the origin is the middle of the drawing, y grows
// upward, and headings are degrees clockwise from up.
//
// Drawing is left to the surface: a move ends by asking it for a pen line from
// lineStart to the new point, and each change of how a turtle looks ends by
// asking it to lay out and invalidate the turtle's figure (refreshTurtle).
#pragma once

#include <cstdint>
#include <optional>

#include "core/interpreter.h"
#include "core/node.h"
#include "graphics/state.h"

namespace brivel {

inline TurtleEntry& turtle() { return vm.graphics->TurtleTable[vm.graphics->currentTurtle]; }
inline bool isSpecialTurtle(int entry) { return entry > LastOrdinaryTurtle; }

// Puts the turtles in their start-up state: entry 0 alone, at home, shown,
// pen down; wrap mode, scrunch 1.
void resetTurtleState();

// Lays out (show) or withdraws (hide) the current turtle's figure; with a
// special turtle current the camera is recomputed first.
void refreshTurtle(bool show);
void refreshAllTurtles(bool show);

void moveForward(double d);
void moveForward2D(double d);
void moveForward3D(double d);
// Each coordinate may be left out (kept as it is), in user units.
void setPosition(std::optional<double> x, std::optional<double> y, std::optional<double> z,
                 bool refresh);
void turnRight(double a);
void pitchUp(double a);
void rollRight(double a);
double heading3D();
double roll3D();
double pitch3D();
double towards2D(double tx, double ty, double cx, double cy);
void clearGraphics(bool resetTurtles, bool clearSurface);

double mod360(double a);
// Positions as reported: truncated to micro-units unless ExpertMode.
double roundForOutput(double v);
// v + 0.5 (or v - 0.5 below zero) truncated toward zero, saturated to 32
// bits; NaN gives 0. Inline: every figure layout rounds sixteen points.
inline int32_t roundToPixel(double v) {
    if (v >= 0) {
        double r = v + 0.5;
        return r < 2147483647.0 ? int32_t(r) : 2147483647;
    }
    if (v < 0) {
        double r = v - 0.5;
        return r > -2147483648.0 ? int32_t(r) : -2147483647 - 1;
    }
    return 0;
}

} // namespace brivel
