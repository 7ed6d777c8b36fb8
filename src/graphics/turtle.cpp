// Turtle state and motion: the turtle table, boundary modes, wrapping, 3D frames and their
// primitives.
#include "graphics/turtle.h"
#include "core/interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/primitives.h"
#include "core/words.h"
#include "graphics/solids.h"
#include "graphics/state.h"
#include "graphics/statusfields.h"
#include "graphics/surface.h"

namespace brivel {

namespace {

// The columns are the turtle's own axes: moveForward3D travels along column 1, so the identity
// faces up the y axis, as heading 0 does in 2D.
void setIdentity(double m[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = r == c ? 1.0 : 0.0;
}

// The creation values of an entry; its pen and figure are left as they are.
void initEntry(TurtleEntry& t) {
    // Heading and orientation are reset together because they are separate records of direction:
    // moveForward2D reads only the heading, moveForward3D only the matrix.
    t.position[0] = t.position[1] = t.position[2] = 0;
    t.heading = 0;
    t.shown = 1;
    t.bitmapRop = 0;
    setIdentity(t.orientation);
}

// orientation = orientation x rotation, formed in a temporary, so the turtle
// turns about its own axes.
void multiplyRight(double m[3][3], const double rot[3][3]) {
    double t[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t[r][c] = m[r][0] * rot[0][c] + m[r][1] * rot[1][c] + m[r][2] * rot[2][c];
    // sizeof t covers all nine doubles because t is a true array; m is a pointer here, so sizeof m
    // would copy too little.
    std::memcpy(m, t, sizeof t);
}

double halfWidth() { return double(vm.session.DrawingWidth / 2); }
double halfHeight() { return double(vm.session.DrawingHeight / 2); }

// The edges themselves count as inside. crossEdges matches this with strict comparisons, so a
// target exactly on an edge is reached and not wrapped.
bool insideBoundary(double x, double y) {
    double hw = halfWidth(), hh = halfHeight();
    return x >= -hw && x <= hw && y >= -hh && y <= hh;
}

void refreshOrientationFields() { refreshStatusField(StatusField::Heading); }

// Degrees in [0, 360]; adding 0 turns a negative zero into 0.
double degrees(double radians) {
    double d = radians / DegToRad + 0.0;
    // atan2 yields -180 to 180, so the negative half is moved up: -90 becomes 270.
    return d < 0 ? d + 360 : d;
}

// Scales v to length 1. The floor on the length keeps a zero vector at zero instead of dividing by
// zero; prim_versoxyz meets that case when the target is straight above or below.
void normalise(double v[3]) {
    double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len < 1e-25) len = 1e-25;
    for (int i = 0; i < 3; ++i)
        v[i] /= len;
}

// Rounding can leave a component of a unit vector slightly beyond 1, for which acos would give
// NaN.
double clampUnit(double v) { return std::clamp(v, -1.0, 1.0); }

// One edge of the boundary: where the move (x0, y0) -> (x1, y1) crosses it.
struct EdgeCrossing {
    double cx, cy; // crossing point
    double wx, wy; // wrapped position on the opposite edge
    double rest;   // distance left after the crossing
    int fenceAxis; // the coordinate fence mode puts back on the edge
    double fenceValue;
};

// Offers the move to the edge handlers in the order right, left, top,
// bottom; true when one wrapped it.
bool crossEdges(double d, double x0, double y0, double x1, double y1) {
    const double hw = halfWidth(), hh = halfHeight();
    for (int edge = 0; edge < 4; ++edge) {
        EdgeCrossing e{};
        bool applies = false;
        switch (edge) {
        case 0: // right
            // With hw = 200, a move of 100 from (150, 0) to (250, 0) crosses at (200, 0). The
            // wrapped point is (-200, 0) and rest is 100 * 50 / 100 = 50, so the turtle ends at
            // -150.
            if (x1 > hw) {
                e.cx = hw;
                e.cy = y0 + (hw - x0) * (y1 - y0) / (x1 - x0);
                // A crossing beyond the corner does not belong to this edge; the move leaves
                // through the top or bottom first, and that case takes it.
                applies = e.cy >= -hh && e.cy <= hh;
                e.wx = -hw, e.wy = e.cy;
                e.rest = d * (x1 - hw) / (x1 - x0);
                e.fenceAxis = 0, e.fenceValue = hw;
            }
            break;
        case 1: // left
            if (x1 < -hw) {
                e.cx = -hw;
                e.cy = y0 + (x0 + hw) * (y1 - y0) / (x0 - x1);
                applies = e.cy >= -hh && e.cy <= hh;
                e.wx = hw, e.wy = e.cy;
                // The quotient is a plain fraction of the move, so rest stays in the units of d,
                // before scrunch, and keeps its sign: a backward move goes on backward.
                e.rest = d * (-hw - x1) / (x0 - x1);
                e.fenceAxis = 0, e.fenceValue = -hw;
            }
            break;
        case 2: // top
            if (y1 > hh) {
                e.cy = hh;
                e.cx = x0 + (hh - y0) * (x1 - x0) / (y1 - y0);
                applies = e.cx >= -hw && e.cx <= hw;
                e.wx = e.cx, e.wy = -hh;
                e.rest = d * (y1 - hh) / (y1 - y0);
                e.fenceAxis = 1, e.fenceValue = hh;
            }
            break;
        case 3: // bottom
            if (y1 < -hh) {
                e.cy = -hh;
                e.cx = x0 + (y0 + hh) * (x1 - x0) / (y0 - y1);
                applies = e.cx >= -hw && e.cx <= hw;
                e.wx = e.cx, e.wy = hh;
                e.rest = d * (-hh - y1) / (y0 - y1);
                e.fenceAxis = 1, e.fenceValue = -hh;
            }
            break;
        }
        if (!applies) continue;
        // The line to the edge must be drawn before the position jumps to the opposite side; it
        // starts from the lineStart that moveForward2D stored.
        penLineTo2D(e.cx, e.cy);
        refreshStatusField(StatusField::Position);
        // Leaves the display of the new position to the next move, which refreshes the field at
        // its start and clears the flag.
        vm.graphics->edgeStatusPending = 1;
        TurtleEntry& t = turtle();
        t.position[0] = e.wx;
        t.position[1] = e.wy;
        if (vm.graphics->TurtleMode == WrapMode) {
            // Goes round again through moveForward2D, which may cross another edge and come back
            // here; wrapDepth bounds the recursion.
            moveForward2D(e.rest);
            return true;
        }
        // Fence: the turtle stays where it hit the edge. One error is enough:
        // the other edges are not tried (a move through a corner would
        // otherwise draw its line twice).
        t.position[e.fenceAxis] = e.fenceValue;
        raiseErrorNoDatum(TurtleOutOfBounds);
        return false;
    }
    return false;
}

} // namespace

// Brings an angle into [0, 360). fmod keeps the sign of its first operand, so -450 gives -90 and
// then 270, while 725 gives 5.
double mod360(double a) {
    double r = std::fmod(a, 360.0) + 0.0; // no negative zero
    if (r < 0) r += 360.0;
    // A tiny negative remainder rounds up to exactly 360; keep [0, 360).
    if (r >= 360.0) r = 0;
    return r;
}

// Cuts off digits instead of rounding: 1.23456789 becomes 1.234567. A small negative such as
// -0.0000004 truncates to negative zero, which the last line turns into plain 0.
double roundForOutput(double v) {
    if (vm.session.ExpertMode) return v;
    double r = std::trunc(v * 1e6) * 1e-6;
    return r == 0 ? 0.0 : r;
}

void resetTurtleState() {
    std::memset(vm.graphics->TurtleTable, 0, sizeof vm.graphics->TurtleTable);
    // The memset leaves all-zero matrices, along which moveForward3D would not move at all, so
    // every entry, the special ones included, gets the identity.
    for (TurtleEntry& t : vm.graphics->TurtleTable)
        setIdentity(t.orientation);
    initEntry(vm.graphics->TurtleTable[0]);
    vm.graphics->TurtleTable[0].penUp = 0;
    vm.graphics->currentTurtle = 0;
    vm.graphics->lastTurtle = 0;
    vm.graphics->TurtleMode = WrapMode;
    vm.graphics->scrunchX = vm.graphics->scrunchY = vm.graphics->scrunchZ = 1.0;
    // lastPosition is where the last move or placement aimed, before any folding onto the drawing;
    // with offscreenPending it lets setPosition carry on from a target beyond the edge.
    std::memset(vm.graphics->lastPosition, 0, sizeof vm.graphics->lastPosition);
    std::memset(vm.graphics->lineStart, 0, sizeof vm.graphics->lineStart);
    vm.graphics->offscreenPending = 0;
    vm.graphics->wrapDepth = 0;
    vm.graphics->edgeStatusPending = 0;
}

// Changes to a turtle are bracketed by a call with false before and one with true after, so the
// old figure is withdrawn while its data still describe it. A hidden turtle is skipped, so shown
// must still be set when a figure is withdrawn and already set when it is laid out.
void refreshTurtle(bool show) {
    if (isSpecialTurtle(vm.graphics->currentTurtle)) camera().updateCamera();
    if (turtle().shown) layoutFigure(show);
}

void refreshAllTurtles(bool show) {
    // refreshTurtle works on the current turtle, so each one is made current in turn and the
    // selection put back at the end. The loop covers ordinary turtles only.
    int32_t kept = vm.graphics->currentTurtle;
    for (int32_t i = 0; i <= vm.graphics->lastTurtle; ++i) {
        vm.graphics->currentTurtle = i;
        refreshTurtle(show);
    }
    vm.graphics->currentTurtle = kept;
}

void moveForward(double d) {
    refreshTurtle(false);
    if (vm.graphics->TurtleMode == PerspectiveMode) moveForward3D(d);
    else moveForward2D(d);
    refreshTurtle(true);
    // After a plain move the turtle's real position is the starting point for the next placement;
    // a target left over from an earlier setPosition beyond the edge would make that placement
    // wrap from the wrong spot.
    std::memcpy(vm.graphics->lastPosition, turtle().position, sizeof vm.graphics->lastPosition);
    vm.graphics->offscreenPending = 0;
    if (vm.frontEnd) vm.frontEnd->turtleStep();
}

void moveForward3D(double d) {
    TurtleEntry& t = turtle();
    // The pen line starts from lineStart, so it has to be saved before the position changes.
    std::memcpy(vm.graphics->lineStart, t.position, sizeof vm.graphics->lineStart);
    if (vm.graphics->edgeStatusPending) {
        refreshStatusField(StatusField::Position);
        vm.graphics->edgeStatusPending = 0;
    }
    // Adds d times the forward axis, column 1 of the matrix. No boundary and no scrunch apply
    // here.
    for (int r = 0; r < 3; ++r)
        t.position[r] += d * t.orientation[r][1];
    penLineTo3D(t.position[0], t.position[1], t.position[2]);
    refreshStatusField(StatusField::Position);
}

void moveForward2D(double d) {
    // Too many wraps in one move end it quietly, with the remaining distance dropped. The test
    // comes before the increment, so the counter stays balanced.
    if (vm.graphics->wrapDepth > WrapDepthLimit) return;
    ++vm.graphics->wrapDepth;
    TurtleEntry& t = turtle();
    // Headings run clockwise from up, while cos and sin want angles anticlockwise from the x axis:
    // heading 90 gives theta 0, a move to the right.
    double theta = (90.0 - t.heading) * DegToRad;
    double x0 = t.position[0], y0 = t.position[1];
    // The distance is in user units; the scrunch factors turn it into internal ones, so with
    // unequal factors the same d covers different internal lengths in different directions.
    double x1 = x0 + std::cos(theta) * d * vm.graphics->scrunchX;
    double y1 = y0 + std::sin(theta) * d * vm.graphics->scrunchY;
    vm.graphics->lineStart[0] = x0;
    vm.graphics->lineStart[1] = y0;
    vm.graphics->lineStart[2] = t.position[2];
    if (vm.graphics->edgeStatusPending) {
        refreshStatusField(StatusField::Position);
        vm.graphics->edgeStatusPending = 0;
    }
    if (vm.graphics->TurtleMode == WindowMode || insideBoundary(x1, y1)) {
        t.position[0] = x1;
        t.position[1] = y1;
        penLineTo2D(x1, y1);
        refreshStatusField(StatusField::Position);
    } else {
        // In wrap mode this ends with the turtle on the far side and any rest travelled; in fence
        // mode it stops at the edge with an error raised.
        crossEdges(d, x0, y0, x1, y1);
    }
    --vm.graphics->wrapDepth;
}

// Places the current turtle, drawing as the pen allows. Perspective mode stores all three
// coordinates directly; the 2D modes convert x and y to internal units and leave the stored z as
// it is. With refresh false the caller looks after the figure, as the arc does to avoid redrawing
// it at each chord.
void setPosition(std::optional<double> x, std::optional<double> y, std::optional<double> z,
                 bool refresh) {
    if (throwing()) return;
    if (refresh) refreshTurtle(false);
    TurtleEntry& t = turtle();
    std::memcpy(vm.graphics->lineStart, t.position, sizeof vm.graphics->lineStart);
    const bool perspective = vm.graphics->TurtleMode == PerspectiveMode;
    // A coordinate left out is taken back to user units because it is multiplied by the scrunch
    // again below: an internal 100 at scrunch 2 becomes 50 and then 100. This relies on the
    // scrunch never being 0.
    double ux = x ? *x : (perspective ? t.position[0] : t.position[0] / vm.graphics->scrunchX);
    double uy = y ? *y : (perspective ? t.position[1] : t.position[1] / vm.graphics->scrunchY);
    double uz = z ? *z : t.position[2];
    if (perspective) {
        t.position[0] = vm.graphics->lastPosition[0] = ux;
        t.position[1] = vm.graphics->lastPosition[1] = uy;
        t.position[2] = vm.graphics->lastPosition[2] = uz;
        vm.graphics->offscreenPending = 0;
        penLineTo3D(ux, uy, uz);
        refreshStatusField(StatusField::Position);
    } else {
        double gx = ux * vm.graphics->scrunchX, gy = uy * vm.graphics->scrunchY;
        bool out = !insideBoundary(gx, gy);
        if (vm.graphics->TurtleMode == FenceMode && out) {
            // The target is refused as a whole: unlike a forward move, which stops at the edge, a
            // placement leaves the turtle where it was.
            raiseErrorNoDatum(TurtleOutOfBounds);
        } else if (vm.graphics->TurtleMode != WrapMode ||
                   (!out && !vm.graphics->offscreenPending)) {
            t.position[0] = vm.graphics->lastPosition[0] = gx;
            t.position[1] = vm.graphics->lastPosition[1] = gy;
            vm.graphics->offscreenPending = 0;
            penLineTo2D(gx, gy);
            refreshStatusField(StatusField::Position);
        } else {
            // Wrap from where the previous target really was, so that a run of
            // placements traces the lines of an unbounded plane folded onto
            // the drawing.
            double kept = t.heading;
            // The heading is borrowed to aim moveForward2D along the line from the previous target
            // to this one, and restored afterwards.
            t.heading =
                towards2D(ux, uy, vm.graphics->lastPosition[0], vm.graphics->lastPosition[1]);
            // Measured in user units, since moveForward2D applies the scrunch itself. With half
            // width 200 and scrunch 1, placing x at 250 from 150 moves 100 and ends at -150;
            // placing it at 260 next moves only 10, to -140.
            double ex = ux - vm.graphics->lastPosition[0] / vm.graphics->scrunchX,
                   ey = uy - vm.graphics->lastPosition[1] / vm.graphics->scrunchY;
            moveForward2D(std::sqrt(ex * ex + ey * ey));
            turtle().heading = kept;
            // The unfolded target is kept, not the folded position. The flag stays set while
            // targets are off the drawing, so the first one back inside is still reached by a
            // wrapped line: from 250 back to 150 ends at 150 again.
            vm.graphics->lastPosition[0] = gx;
            vm.graphics->lastPosition[1] = gy;
            vm.graphics->offscreenPending = out;
        }
    }
    if (refresh) refreshTurtle(true);
}

void turnRight(double a) {
    refreshTurtle(false);
    TurtleEntry& t = turtle();
    t.heading = mod360(t.heading + a);
    // The heading is kept up in every mode, the matrix only in perspective mode. The angle is
    // negated because a right turn is clockwise: from the identity, 90 turns the forward column
    // from (0, 1, 0) to (1, 0, 0).
    if (vm.graphics->TurtleMode == PerspectiveMode) {
        double c = std::cos(-a * DegToRad), s = std::sin(-a * DegToRad);
        const double rz[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
        multiplyRight(t.orientation, rz);
    }
    refreshOrientationFields();
    refreshTurtle(true);
    if (vm.frontEnd) vm.frontEnd->turtleStep();
}

// Turns about the turtle's own x axis: from the identity, 90 degrees turns the forward column to
// (0, 0, 1). The 2D heading is not touched.
void pitchUp(double a) {
    refreshTurtle(false);
    double c = std::cos(a * DegToRad), s = std::sin(a * DegToRad);
    const double rx[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
    multiplyRight(turtle().orientation, rx);
    refreshOrientationFields();
    refreshTurtle(true);
}

// Turns about the turtle's own forward axis, so column 1, the direction of travel, stays the same.
void rollRight(double a) {
    refreshTurtle(false);
    double c = std::cos(a * DegToRad), s = std::sin(a * DegToRad);
    const double ry[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
    multiplyRight(turtle().orientation, ry);
    refreshOrientationFields();
    refreshTurtle(true);
}

// Reads the heading from the second row of the matrix. When the turtle points straight along the z
// axis, the two entries used vanish and atan2 would work on noise, so the first row is used
// instead.
double heading3D() {
    const auto& m = turtle().orientation;
    if (1 - std::fabs(m[1][2]) >= AngleEpsilon) return degrees(std::atan2(-m[1][0], m[1][1]));
    return degrees(std::atan2(m[0][1], m[0][0]));
}

double roll3D() {
    const auto& m = turtle().orientation;
    if (1 - std::fabs(m[1][2]) >= AngleEpsilon) return degrees(std::atan2(m[0][2], m[2][2]));
    // Facing straight along z, heading and roll turn about the same line and cannot be told apart;
    // heading3D reports the whole turn and roll counts as 0.
    return 0;
}

double pitch3D() {
    const auto& m = turtle().orientation;
    // Pitching up 90 from the identity makes this entry -1, which reports 90; +1 is straight down,
    // reported as 270.
    if (1 - std::fabs(m[1][2]) < AngleEpsilon) return m[1][2] >= 0 ? 270 : 90;
    // u is the cosine of the pitch, recovered by dividing by cos(h), or by the sine where cos(h)
    // is close to 0. It comes out non-negative, so the pitch lies within 90 degrees of level:
    // pitching up 120 from the identity reads as pitch 60 with heading and roll 180.
    double h = std::atan2(-m[0][2], m[2][2]);
    double u = std::fabs(std::fabs(h) - M_PI / 2) >= AngleEpsilon ? m[2][2] / std::cos(h)
                                                                  : m[0][2] / std::sin(-h);
    return degrees(std::atan2(-m[1][2], u));
}

// The heading from (cx, cy) to (tx, ty). The target is in user units but the starting point in
// internal ones, so only the latter is divided by the scrunch. Equal points give 0.
double towards2D(double tx, double ty, double cx, double cy) {
    double gx = cx / vm.graphics->scrunchX, gy = cy / vm.graphics->scrunchY;
    if (tx == gx && ty == gy) return 0;
    double m;
    if (tx == gx) {
        m = ty >= gy ? 90 : -90;
    } else {
        // atan cannot tell opposite directions apart, so targets to the left get half a turn more.
        // From the origin, (-1, 1) gives -45, then 135, and as a heading 90 - 135 + 360 = 315.
        m = std::atan((ty - gy) / (tx - gx)) / DegToRad;
        if (tx < gx) m = std::fmod(m + 180, 360);
    }
    double r = 90 - m;
    return r < 0 ? r + 360 : r;
}

// Vectors are cleared in every case; wipe also clears the surface, and resetTurtles sends turtle 0
// home as the sole and current turtle. Its pen and visibility are kept, and so is the boundary
// mode.
void clearGraphics(bool resetTurtles, bool wipe) {
    solid().clearAll();
    refreshStatusField(StatusField::Vectors);
    if (wipe) clearSurface();
    if (resetTurtles) {
        // The other turtles are forgotten: withdraw their figures first so
        // none is left on the window.
        refreshAllTurtles(false);
        // The entries above 0 keep their old contents; prim_astarta gives them creation values
        // when they are used again.
        vm.graphics->lastTurtle = 0;
        vm.graphics->currentTurtle = 0;
        TurtleEntry& t = vm.graphics->TurtleTable[0];
        t.bitmapRop = 0;
        t.position[0] = t.position[1] = t.position[2] = 0;
        t.heading = 0;
        setIdentity(t.orientation);
        std::memset(vm.graphics->lastPosition, 0, sizeof vm.graphics->lastPosition);
        refreshStatusField(StatusField::Position);
        refreshStatusField(StatusField::Heading);
        refreshStatusField(StatusField::TurtleNumber);
        vm.graphics->offscreenPending = 0;
    }
    refreshTurtle(true);
}

namespace {

// --- Motion and turning ---------------------------------------------------

template <void (*Op)(double), int Sign> Node* byNumber(Args in) {
    // Adapts a motion function to a primitive with one number. Sign makes the opposite command
    // from the same function: 50 with Sign -1 calls moveForward(-50). When the input is refused,
    // the turtle is left alone.
    double v;
    if (finiteNumberInput(in, 0, v)) Op(Sign * v);
    return Unbound;
}

Node* prim_asdirezione(Args in) {
    double a;
    if (!finiteNumberInput(in, 0, a)) return Unbound;
    refreshTurtle(false);
    double h = mod360(a);
    // The matrix has no heading to assign, so the turtle turns by the difference: from 30 to 90 is
    // a right turn of 60.
    if (vm.graphics->TurtleMode == PerspectiveMode) turnRight(h - heading3D());
    else turtle().heading = h;
    refreshOrientationFields();
    refreshTurtle(true);
    return Unbound;
}

Node* prim_asrollio(Args in) {
    double a;
    if (!finiteNumberInput(in, 0, a)) return Unbound;
    refreshTurtle(false);
    rollRight(mod360(a) - roll3D());
    refreshTurtle(true);
    return Unbound;
}

Node* prim_aselevazione(Args in) {
    double a;
    if (!finiteNumberInput(in, 0, a)) return Unbound;
    refreshTurtle(false);
    // The difference may go the long way round, from 350 to 10 as -340, but this is the same
    // rotation as +20.
    pitchUp(mod360(a) - pitch3D());
    refreshTurtle(true);
    return Unbound;
}

Node* prim_direzione(Args) {
    return makeFloat(vm.graphics->TurtleMode == PerspectiveMode ? heading3D() : turtle().heading);
}

Node* prim_rollio(Args) {
    // Outside perspective mode roll is reported as 0 even if the matrix has been turned.
    return vm.graphics->TurtleMode == PerspectiveMode ? makeFloat(roll3D()) : makeInteger(0);
}

Node* prim_elevazione(Args) {
    return vm.graphics->TurtleMode == PerspectiveMode ? makeFloat(pitch3D()) : makeInteger(0);
}

Node* prim_verso(Args in) {
    double p[2];
    if (!numberListInput(in, 0, 2, p)) return Unbound;
    return makeFloat(towards2D(p[0], p[1], turtle().position[0], turtle().position[1]));
}

Node* prim_versoxyz(Args in) {
    double p[3];
    if (!numberListInput(in, 0, 3, p)) return Unbound;
    const double* pos = turtle().position;
    double v[3] = {p[0] - pos[0], p[1] - pos[1], p[2] - pos[2]};
    normalise(v);
    // b is the angle between the direction to the target and the y axis: 0 straight along +y, 90
    // for a target level with the turtle.
    double b = std::acos(clampUnit(v[1])) / DegToRad;
    // With y removed, the angle from the x axis within the x-z plane is left, negative towards +z.
    // A target along +x gives the list 0, 0, 90; one along +z gives -90, 0, 90.
    v[1] = 0;
    normalise(v);
    double a = std::acos(clampUnit(v[0])) / DegToRad;
    if (v[2] > 0) a = -a;
    return makeList({makeFloat(a), makeInteger(0), makeFloat(b)});
}

// --- Positions ------------------------------------------------------------

// The reported coordinates: user units in 2D, as stored in perspective mode.
double reportedX() {
    double x = turtle().position[0];
    return roundForOutput(vm.graphics->TurtleMode == PerspectiveMode ? x
                                                                     : x / vm.graphics->scrunchX);
}
double reportedY() {
    double y = turtle().position[1];
    return roundForOutput(vm.graphics->TurtleMode == PerspectiveMode ? y
                                                                     : y / vm.graphics->scrunchY);
}

Node* prim_pos(Args) { return makeList({makeFloat(reportedX()), makeFloat(reportedY())}); }

Node* prim_posxyz(Args) {
    return makeList({makeFloat(reportedX()), makeFloat(reportedY()),
                     makeFloat(roundForOutput(turtle().position[2] / vm.graphics->scrunchZ))});
}

Node* prim_aspos(Args in) {
    double p[2];
    if (numberListInput(in, 0, 2, p)) setPosition(p[0], p[1], std::nullopt, true);
    return Unbound;
}

Node* prim_asposxyz(Args in) {
    double p[3];
    if (numberListInput(in, 0, 3, p)) setPosition(p[0], p[1], p[2], true);
    return Unbound;
}

Node* prim_asxy(Args in) {
    double x, y;
    if (!finiteNumberInput(in, 0, x) || !finiteNumberInput(in, 1, y)) return Unbound;
    setPosition(x, y, std::nullopt, true);
    return Unbound;
}

Node* prim_asxyz(Args in) {
    double x, y, z;
    if (!finiteNumberInput(in, 0, x) || !finiteNumberInput(in, 1, y) ||
        !finiteNumberInput(in, 2, z))
        return Unbound;
    setPosition(x, y, z, true);
    return Unbound;
}

Node* prim_asx(Args in) {
    double v;
    if (finiteNumberInput(in, 0, v)) setPosition(v, std::nullopt, std::nullopt, true);
    return Unbound;
}

Node* prim_asy(Args in) {
    double v;
    if (finiteNumberInput(in, 0, v)) setPosition(std::nullopt, v, std::nullopt, true);
    return Unbound;
}

Node* prim_asz(Args in) {
    double v;
    if (finiteNumberInput(in, 0, v)) setPosition(std::nullopt, std::nullopt, v, true);
    return Unbound;
}

Node* prim_tana(Args) {
    // Without this, a previous target off the drawing would make setPosition go home by a wrapped
    // line; the origin is always inside, so now the move is direct.
    vm.graphics->offscreenPending = 0;
    setPosition(0.0, 0.0, 0.0, true);
    refreshTurtle(false);
    turtle().heading = 0;
    setIdentity(turtle().orientation);
    refreshOrientationFields();
    refreshTurtle(true);
    return Unbound;
}

// --- Clearing and boundary modes ------------------------------------------

Node* prim_pulisci(Args) {
    clearGraphics(false, true);
    return Unbound;
}

Node* prim_puliscischermo(Args) {
    clearGraphics(true, true);
    return Unbound;
}

Node* prim_circolare(Args) {
    refreshTurtle(false);
    // The drawing is kept, but the turtles are sent home, unlike setMode, which leaves them where
    // they are.
    clearGraphics(true, false);
    vm.graphics->TurtleMode = WrapMode;
    refreshTurtle(true);
    return Unbound;
}

template <TurtleModeValue Mode> Node* setMode(Args) {
    refreshTurtle(false);
    vm.graphics->TurtleMode = Mode;
    refreshTurtle(true);
    return Unbound;
}

// --- The elliptic arc -----------------------------------------------------

// Longest arc in chords; beyond it the chords simply get longer.
constexpr double MaxChords = 10000;

// Draws the arc as chords around the turtle, using setPosition so that the boundary mode and pen
// apply, then puts the turtle back. rs is the radius across the turtle and rf the one along its
// heading. Angle 0 is the point behind it, 90 its left and 180 ahead, so a positive angle runs
// clockwise.
Node* prim_arcoellisse(Args in) {
    double angle, rs, rf, start;
    if (!finiteNumberInput(in, 0, angle) || !finiteNumberInput(in, 1, rs) ||
        !finiteNumberInput(in, 2, rf) || !finiteNumberInput(in, 3, start))
        return Unbound;
    TurtleEntry& t = turtle();
    const int32_t keptPen = t.penUp, keptShown = t.shown;
    const double h = t.heading;
    double centre[3];
    std::memcpy(centre, t.position, sizeof centre);
    // The figure must be withdrawn before shown is cleared, since refreshTurtle ignores hidden
    // turtles.
    refreshTurtle(false);
    t.shown = 0;
    // The number of chords grows with radius and angle: radius 100 over 360 degrees gives 180
    // chords of 2 degrees. A tiny arc truncates to 0 and is raised to 1.
    double chords = std::fabs(std::trunc(std::max(rs, rf) * angle * 0.005));
    if (!(chords >= 1)) chords = 1;
    // The limit is applied while the value is still a double; converting a huge or infinite one to
    // an integer would be undefined.
    const int64_t n = int64_t(std::min(chords, MaxChords));
    const double step = angle / double(n);
    const bool perspective = vm.graphics->TurtleMode == PerspectiveMode;
    // setPosition takes user units: the centre in them.
    const double ux = perspective ? centre[0] : centre[0] / vm.graphics->scrunchX;
    const double uy = perspective ? centre[1] : centre[1] / vm.graphics->scrunchY;
    for (int64_t i = 0; i <= n && !throwing(); ++i) {
        // The last point is computed from start + angle itself, so rounding in step cannot leave
        // the arc short of its end.
        double theta = (i < n ? start + double(i) * step : start + angle) * DegToRad;
        double ox = -std::sin(theta) * rs, oy = -std::cos(theta) * rf;
        // The first placement only travels from the centre to the start of the arc and must leave
        // no line; the pen is restored right after it.
        if (i == 0) t.penUp = 1;
        if (perspective) {
            const auto& m = t.orientation;
            // Columns 0 and 1 are the turtle's right and forward axes, so the arc lies in its own
            // plane.
            setPosition(centre[0] + m[0][0] * ox + m[0][1] * oy,
                        centre[1] + m[1][0] * ox + m[1][1] * oy,
                        centre[2] + m[2][0] * ox + m[2][1] * oy, false);
        } else {
            double hr = h * DegToRad;
            // The offsets are turned by the heading: at heading 90, oy, the forward part, goes
            // entirely into x.
            setPosition(ux + ox * std::cos(hr) + oy * std::sin(hr),
                        uy - ox * std::sin(hr) + oy * std::cos(hr), std::nullopt, false);
        }
        t.penUp = keptPen;
        if (i % 1024 == 1023) poll(true);
    }
    // Written directly so that no line is drawn back to the centre. An error ends the loop without
    // returning, so the turtle is restored in that case too.
    std::memcpy(t.position, centre, sizeof centre);
    t.shown = keptShown;
    refreshStatusField(StatusField::Position);
    refreshTurtle(true);
    // The placements have moved lastPosition to the arc's end; left there, the next wrapped
    // placement would start from it.
    std::memcpy(vm.graphics->lastPosition, t.position, sizeof vm.graphics->lastPosition);
    vm.graphics->offscreenPending = 0;
    return Unbound;
}

// --- Showing and selecting ------------------------------------------------

Node* prim_mostarta(Args) {
    if (!turtle().shown) {
        turtle().shown = 1;
        refreshStatusField(StatusField::Visibility);
        refreshTurtle(true);
    }
    return Unbound;
}

Node* prim_nastarta(Args) {
    if (turtle().shown) {
        // Withdrawn while still marked as shown; prim_mostarta uses the reverse order for the same
        // reason.
        refreshTurtle(false);
        turtle().shown = 0;
        refreshStatusField(StatusField::Visibility);
    }
    return Unbound;
}

Node* prim_invistap(Args) { return truth(turtle().shown != 0); }

template <uint32_t Rop> Node* setBitmapRop(Args) {
    refreshTurtle(false);
    turtle().bitmapRop = Rop;
    refreshTurtle(true);
    return Unbound;
}

Node* prim_astarta(Args in) {
    Node* num = numberInput(in, 0);
    if (throwing()) return Unbound;
    // Fractions are cut first, so -3.9 selects -3 and 1023.9 selects 1023. The negated test below
    // also refuses NaN, and makes the conversion to int32_t safe in range.
    double v = std::trunc(numberValue(num));
    if (!(v >= -3 && v < 1024)) {
        if (vm.frontEnd) vm.frontEnd->messageBox("Errore", "Id Tartaruga errato", Buttons::Ok);
        raiseErrorNoDatum(Halted);
        return Unbound;
    }
    const int32_t n = int32_t(v);
    refreshAllTurtles(false);
    if (n >= 0 && n > vm.graphics->lastTurtle) {
        // Selecting a number above the highest creates every turtle up to it: going from 2 to 5
        // sets up 3, 4 and 5. Pens are not reset by initEntry.
        for (int32_t i = vm.graphics->lastTurtle + 1; i <= n; ++i)
            initEntry(vm.graphics->TurtleTable[i]);
        vm.graphics->lastTurtle = n;
    }
    // Special turtles are stored after the ordinary ones: -1 is entry 1024 and -3 entry 1026.
    // prim_tarta applies the same formula to turn an entry back into its number.
    vm.graphics->currentTurtle = n >= 0 ? n : LastOrdinaryTurtle - n;
    for (StatusField f : {StatusField::Visibility, StatusField::Position, StatusField::Heading,
                          StatusField::Contact, StatusField::TurtleNumber})
        refreshStatusField(f);
    // There is one lastPosition for all turtles, so it has to be taken from the newly selected
    // one.
    std::memcpy(vm.graphics->lastPosition, turtle().position, sizeof vm.graphics->lastPosition);
    refreshAllTurtles(true);
    return Unbound;
}

Node* prim_tarta(Args) {
    return makeInteger(isSpecialTurtle(vm.graphics->currentTurtle)
                           ? LastOrdinaryTurtle - vm.graphics->currentTurtle
                           : vm.graphics->currentTurtle);
}

// This is the highest turtle number, not a count: with turtles 0 to 5 it gives 5.
Node* prim_tartarughe(Args) { return makeInteger(vm.graphics->lastTurtle); }

Node* prim_schia(Args) {
    return makeList({makeFloat(vm.graphics->scrunchX), makeFloat(vm.graphics->scrunchY)});
}

// A scrunch of 0 would fold the whole plane onto the origin and make every
// reported position a division by zero: it is refused like any bad number.
bool scrunchInput(Args in, int i, double& out) {
    for (;;) {
        if (!finiteNumberInput(in, i, out)) return false;
        if (out != 0) return true;
        Node* replacement = raiseError(BadInput, in[i]);
        if (throwing()) return false;
        // The replacement goes into the input slot and is checked from the start, so another 0 or
        // a non-number is refused again.
        assign(in.slot(i), replacement);
    }
}

Node* prim_asschia(Args in) {
    double sx, sy;
    // Both factors are checked before either is stored, so a refused second input changes nothing.
    // Negative factors are accepted and mirror the axis.
    if (!scrunchInput(in, 0, sx) || !scrunchInput(in, 1, sy)) return Unbound;
    refreshTurtle(false);
    // Stored positions are not rescaled, so the turtle stays put on the drawing while its reported
    // coordinates change: an internal x of 100 reads 100 at scrunch 1 and 50 at scrunch 2.
    vm.graphics->scrunchX = sx;
    vm.graphics->scrunchY = sy;
    refreshTurtle(true);
    return Unbound;
}

// Long and short names share one handler. The input count must cover every index the handler
// reads, as prim_arcoellisse reads inputs 0 to 3 and is entered with 4.
const PrimitiveRow rows[] = {
    {"avanti", Inputs(1), Prefix, byNumber<moveForward, 1>},
    {"a", Inputs(1), Prefix, byNumber<moveForward, 1>},
    {"indietro", Inputs(1), Prefix, byNumber<moveForward, -1>},
    {"i", Inputs(1), Prefix, byNumber<moveForward, -1>},
    {"destra", Inputs(1), Prefix, byNumber<turnRight, 1>},
    {"d", Inputs(1), Prefix, byNumber<turnRight, 1>},
    {"sinistra", Inputs(1), Prefix, byNumber<turnRight, -1>},
    {"s", Inputs(1), Prefix, byNumber<turnRight, -1>},
    {"elevasu", Inputs(1), Prefix, byNumber<pitchUp, 1>},
    {"es", Inputs(1), Prefix, byNumber<pitchUp, 1>},
    {"elevagiu", Inputs(1), Prefix, byNumber<pitchUp, -1>},
    {"eg", Inputs(1), Prefix, byNumber<pitchUp, -1>},
    {"rolliodestro", Inputs(1), Prefix, byNumber<rollRight, 1>},
    {"rd", Inputs(1), Prefix, byNumber<rollRight, 1>},
    {"rolliosin", Inputs(1), Prefix, byNumber<rollRight, -1>},
    {"rs", Inputs(1), Prefix, byNumber<rollRight, -1>},
    {"asdirezione", Inputs(1), Prefix, prim_asdirezione},
    {"asdir", Inputs(1), Prefix, prim_asdirezione},
    {"asrollio", Inputs(1), Prefix, prim_asrollio},
    {"aselevazione", Inputs(1), Prefix, prim_aselevazione},
    {"direzione", Inputs(0), Prefix, prim_direzione},
    {"rollio", Inputs(0), Prefix, prim_rollio},
    {"elevazione", Inputs(0), Prefix, prim_elevazione},
    {"verso", Inputs(1), Prefix, prim_verso},
    {"versoxyz", Inputs(1), Prefix, prim_versoxyz},
    {"pos", Inputs(0), Prefix, prim_pos},
    {"posxyz", Inputs(0), Prefix, prim_posxyz},
    {"aspos", Inputs(1), Prefix, prim_aspos},
    {"vapos", Inputs(1), Prefix, prim_aspos},
    {"asposxyz", Inputs(1), Prefix, prim_asposxyz},
    {"vaposxyz", Inputs(1), Prefix, prim_asposxyz},
    {"asxy", Inputs(2), Prefix, prim_asxy},
    {"vaxy", Inputs(2), Prefix, prim_asxy},
    {"asxyz", Inputs(3), Prefix, prim_asxyz},
    {"vaxyz", Inputs(3), Prefix, prim_asxyz},
    {"asx", Inputs(1), Prefix, prim_asx},
    {"vax", Inputs(1), Prefix, prim_asx},
    {"asy", Inputs(1), Prefix, prim_asy},
    {"vay", Inputs(1), Prefix, prim_asy},
    {"asz", Inputs(1), Prefix, prim_asz},
    {"vaz", Inputs(1), Prefix, prim_asz},
    {"tana", Inputs(0), Prefix, prim_tana},
    {"pulisci", Inputs(0), Prefix, prim_pulisci},
    {"puliscischermo", Inputs(0), Prefix, prim_puliscischermo},
    {"ps", Inputs(0), Prefix, prim_puliscischermo},
    {"circolare", Inputs(0), Prefix, prim_circolare},
    {"muro", Inputs(0), Prefix, setMode<FenceMode>},
    {"finestra", Inputs(0), Prefix, setMode<WindowMode>},
    {"arcoellisse", Inputs(4), Prefix, prim_arcoellisse},
    {"mostarta", Inputs(0), Prefix, prim_mostarta},
    {"mt", Inputs(0), Prefix, prim_mostarta},
    {"nastarta", Inputs(0), Prefix, prim_nastarta},
    {"nt", Inputs(0), Prefix, prim_nastarta},
    {"invista?", Inputs(0), Prefix, prim_invistap},
    {"inmostra?", Inputs(0), Prefix, prim_invistap},
    {"tartadis", Inputs(0), Prefix, setBitmapRop<0x00CC0020>},
    {"nodisegnotarta", Inputs(0), Prefix, setBitmapRop<0>},
    {"astarta", Inputs(1), Prefix, prim_astarta},
    {"tarta", Inputs(0), Prefix, prim_tarta},
    {"tartarughe", Inputs(0), Prefix, prim_tartarughe},
    {"schia", Inputs(0), Prefix, prim_schia},
    {"asschia", Inputs(2), Prefix, prim_asschia},
};

} // namespace

const PrimitiveTable turtlePrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
