// The perspective camera: view basis, clipping against the viewing pyramid, projection and its
// primitives.
#include "graphics/camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/primitives.h"
#include "core/words.h"
#include "graphics/solids.h"
#include "graphics/surface.h"
#include "graphics/turtle.h"

namespace brivel {

namespace {

// The entries of the special turtles.
constexpr int EyeEntry = 1024;   // turtle -1
constexpr int FocusEntry = 1025; // turtle -2
constexpr int LightEntry = 1026; // turtle -3

// One bit per boundary, so a point can lie outside several: X -3, Y 5, Z 1 gives LeftOut | TopOut,
// 0x09. A bit common to both ends of a segment means that all of it lies beyond that plane.
enum Outcode {
    LeftOut = 0x01,   // X < -Z
    RightOut = 0x02,  // X > Z
    BottomOut = 0x04, // Y < -Z
    TopOut = 0x08,    // Y > Z
    FarOut = 0x10,    // Z > farLimit
    NearOut = 0x20,   // Z < nearLimit
};

// A segment end is moved at most once per boundary; more rounds than this
// mean the arithmetic has broken down (numbers near overflow), and the
// segment is treated as outside.
constexpr int MaxClipRounds = 16;

void toCameraUnits(const double p[3], double out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = p[i] / Scale3D;
}

} // namespace

// Works in a local array, so `out` may be the same vector as a or b.
void cross3(const double a[3], const double b[3], double out[3]) {
    double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    std::memcpy(out, r, sizeof r);
}

void normalise3(double v[3]) {
    double len = std::sqrt(dot3(v, v));
    // Written as a negated comparison so that a length that is not a number also takes the lower
    // bound.
    if (!(len >= 1e-25)) len = 1e-25;
    for (int i = 0; i < 3; ++i)
        v[i] /= len;
}

// Reads the three table entries first, since the basis is built from eye, focus and up. The up
// vector is the second column of the focus turtle's orientation, which is (0, 1, 0) while that
// turtle is unturned.
void TThreeD::updateCamera() {
    toCameraUnits(vm.graphics->TurtleTable[LightEntry].position, light);
    toCameraUnits(vm.graphics->TurtleTable[EyeEntry].position, eye);
    toCameraUnits(vm.graphics->TurtleTable[FocusEntry].position, focus);
    const auto& m = vm.graphics->TurtleTable[FocusEntry].orientation;
    up[0] = m[0][1], up[1] = m[1][1], up[2] = m[2][1];
    setViewport();
    setViewBasis();
}

// The same half-size serves both axes, which keeps the picture undistorted: a drawing of 1000 by
// 600 gives a box from -500 to 500 each way, scales of 500 and offsets of 0.
void TThreeD::setViewport() {
    const int32_t m = std::max(vm.session.DrawingWidth / 2, vm.session.DrawingHeight / 2);
    viewBox[0] = -m, viewBox[1] = m, viewBox[2] = m, viewBox[3] = -m;
    viewScaleX = (double(viewBox[2]) - viewBox[0]) * 0.5;
    viewOffsetX = viewBox[0] + viewScaleX;
    viewScaleY = (double(viewBox[1]) - viewBox[3]) * 0.5;
    viewOffsetY = viewBox[3] + viewScaleY;
}

// axisN points from the eye to the focus, axisU to the right and axisV upwards in the picture. The
// order matters, as each cross product uses the axes made before it.
void TThreeD::setViewBasis() {
    // The cotangent of half the angle, about 1.732 for 60 degrees. It stretches X and Y so that
    // the sides of the pyramid lie at X = Z and Y = Z for every angle.
    focal = std::cos(fieldOfView / 2) / std::sin(fieldOfView / 2);
    for (int i = 0; i < 3; ++i)
        axisN[i] = focus[i] - eye[i];
    normalise3(axisN);
    cross3(axisN, up, axisU);
    normalise3(axisU);
    cross3(axisU, axisN, axisV);
    normalise3(axisV);
    // Adding these after the dot products is the same as subtracting the eye from the point first,
    // so the eye itself gets the view coordinates (0, 0, 0).
    viewShift[0] = -dot3(axisU, eye);
    viewShift[1] = -dot3(axisV, eye);
    viewShift[2] = -dot3(axisN, eye);
}

// Uses axisN and viewShift, so the camera must be up to date before the call; turning or moving it
// later does not recompute the limits.
void TThreeD::setClip(double a, double b, double c) {
    fieldOfView = a * DegToRad;
    nearLimit = axisN[2] * (b / Scale3D) + viewShift[2];
    farLimit = axisN[2] * (c / Scale3D) + viewShift[2];
}

void TThreeD::viewCoordinates(const double p[3], double v[3]) const {
    v[0] = focal * (dot3(axisU, p) + viewShift[0]);
    v[1] = focal * (dot3(axisV, p) + viewShift[1]);
    v[2] = dot3(axisN, p) + viewShift[2];
}

// The comparisons are strict, so a point exactly on a boundary is inside. That lets a clipped end,
// which is set onto its plane, count as inside.
int TThreeD::outcode(const double v[3]) const {
    int code = 0;
    if (v[0] < -v[2]) code |= LeftOut;
    if (v[0] > v[2]) code |= RightOut;
    if (v[1] < -v[2]) code |= BottomOut;
    if (v[1] > v[2]) code |= TopOut;
    if (v[2] > farLimit) code |= FarOut;
    if (v[2] < nearLimit) code |= NearOut;
    // A coordinate that is not a number lies nowhere.
    if (!(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])))
        code |= LeftOut | RightOut;
    return code;
}

void TThreeD::mapToPixel(const double v[3], int64_t& px, int64_t& py) const {
    double x = v[0], y = v[1];
    // Inside the volume a depth of 0 occurs only at the eye, where X and Y are 0 too; without the
    // division it maps to the centre.
    if (v[2] != 0) {
        x /= v[2];
        y /= v[2];
    }
    px = roundToPixel(viewScaleX * x + viewOffsetX);
    py = roundToPixel(viewScaleY * y + viewOffsetY);
}

bool TThreeD::projectPoint(const double p[3], int64_t& px, int64_t& py) const {
    double v[3];
    viewCoordinates(p, v);
    // Tested before the projection, as dividing by a negative depth would mirror a point behind
    // the eye into the picture.
    if (outcode(v) != 0) return false;
    mapToPixel(v, px, py);
    return true;
}

// Moves one outside end at a time along the segment to a plane it violates, until both outcodes
// are 0. Only then are the ends divided by their depth, so the clipping takes place in view
// coordinates, where the segment is still straight in depth.
bool TThreeD::projectSegment(const double a[3], const double b[3], int64_t out[4]) const {
    double ends[2][3];
    viewCoordinates(a, ends[0]);
    viewCoordinates(b, ends[1]);
    int codes[2] = {outcode(ends[0]), outcode(ends[1])};
    for (int round = 0; codes[0] | codes[1]; ++round) {
        // Ends that share an outside bit leave nothing to draw. Ends without a common bit may
        // still miss the volume, which shows after a move.
        if ((codes[0] & codes[1]) || round == MaxClipRounds) return false;
        // The first end outside is moved until it is inside.
        const int k = codes[0] ? 0 : 1;
        double* A = ends[k];
        const double* B = ends[1 - k];
        const int code = codes[k];
        double t;
        int fixed; // the coordinate set on the boundary
        double value;
        if (code & FarOut) {
            t = (farLimit - A[2]) / (B[2] - A[2]);
            fixed = 2, value = farLimit;
        } else if (code & NearOut) {
            t = (A[2] - nearLimit) / (A[2] - B[2]);
            fixed = 2, value = nearLimit;
        } else if (code & LeftOut) {
            // t is the fraction of the way from A to B where X = -Z. For A (-3, 0, 1) and B (1, 0,
            // 3) it is -2 / -6 = 1/3, which moves A to (-1.667, 0, 1.667).
            t = (A[2] + A[0]) / ((A[0] - B[0]) - (B[2] - A[2]));
            fixed = 0, value = 0;
        } else if (code & RightOut) {
            t = (A[2] - A[0]) / ((B[0] - A[0]) - (B[2] - A[2]));
            fixed = 0, value = 0;
        } else if (code & BottomOut) {
            t = (A[2] + A[1]) / ((A[1] - B[1]) - (B[2] - A[2]));
            fixed = 1, value = 0;
        } else {
            t = (A[2] - A[1]) / ((B[1] - A[1]) - (B[2] - A[2]));
            fixed = 1, value = 0;
        }
        // A zero divisor gives an infinity or not-a-number, and there is no usable crossing point.
        if (!std::isfinite(t)) return false;
        // The fixed coordinate is not interpolated but copied from the plane below, so rounding
        // cannot leave the end just outside. For a side plane this needs the new depth, so the
        // loop comes first.
        for (int i = 0; i < 3; ++i)
            if (i != fixed) A[i] += (B[i] - A[i]) * t;
        // The side planes pass through the eye: X (or Y) = -Z or Z.
        if (code & (FarOut | NearOut)) A[2] = value;
        else if (code & (LeftOut | BottomOut)) A[fixed] = -A[2];
        else A[fixed] = A[2];
        // The moved end may still be beyond another plane, so its code is worked out anew.
        codes[k] = outcode(A);
    }
    mapToPixel(ends[0], out[0], out[1]);
    mapToPixel(ends[1], out[2], out[3]);
    return true;
}

TThreeD& camera() { return vm.graphics->solid; }

namespace {

// Also resets the heading and the orientation to the identity; for the focus turtle that makes the
// camera's up direction the y axis.
void placeSpecialTurtle(int entry, double x, double y, double z) {
    TurtleEntry& t = vm.graphics->TurtleTable[entry];
    t.position[0] = x, t.position[1] = y, t.position[2] = z;
    t.heading = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t.orientation[r][c] = r == c ? 1.0 : 0.0;
}

// Every turtle's figure, and the current one's when it is a special turtle:
// all of them change their look when the projection changes.
void refreshEveryTurtle(bool show) {
    refreshAllTurtles(show);
    if (isSpecialTurtle(vm.graphics->currentTurtle)) refreshTurtle(show);
}

} // namespace

// The figures are taken away before the mode changes, while the old projection still applies, and
// shown again once the new camera is complete.
void enterPerspective() {
    refreshEveryTurtle(false);
    vm.graphics->TurtleMode = PerspectiveMode;
    placeSpecialTurtle(EyeEntry, 400, 400, 600);
    placeSpecialTurtle(FocusEntry, 0, 0, 0);
    placeSpecialTurtle(LightEntry, 0, 0, 1000);
    TThreeD& cam = camera();
    cam.updateCamera();
    // Comes after updateCamera(), whose axes it reads. With the eye at (400, 400, 600) the limits
    // come to about -71.9 and 73.6, so it is the pyramid's sides that keep out what is behind the
    // eye.
    cam.setClip(60, 100000, -100000);
    // The polygons already stored are painted again through the new camera.
    if (!solid().empty()) solid().paint();
    refreshEveryTurtle(true);
}

namespace {

Node* prim_prospettiva(Args) {
    enterPerspective();
    return Unbound;
}

// All three inputs are checked before anything changes. The turtle is taken off under the old
// limits and drawn again under the new ones.
Node* prim_asclip(Args in) {
    double a, b, c;
    if (!finiteNumberInput(in, 0, a) || !finiteNumberInput(in, 1, b) ||
        !finiteNumberInput(in, 2, c))
        return Unbound;
    refreshTurtle(false);
    camera().setClip(a, b, c);
    refreshTurtle(true);
    return Unbound;
}

// Takes one list, the ambient part and then the diffuse part, and repaints a solid that has
// polygons so that the new light shows at once. luce returns the two in the same order.
Node* prim_asluce(Args in) {
    double k[2];
    if (!numberListInput(in, 0, 2, k)) return Unbound;
    TThreeDSolid& s = solid();
    s.ambient = k[0];
    s.diffuse = k[1];
    if (!s.empty()) s.paint();
    return Unbound;
}

Node* prim_luce(Args) { return makeList({makeFloat(solid().ambient), makeFloat(solid().diffuse)}); }

const PrimitiveRow rows[] = {
    {"prospettiva", Inputs(0), Prefix, prim_prospettiva},
    {"asclip", Inputs(3), Prefix, prim_asclip},
    {"asluce", Inputs(1), Prefix, prim_asluce},
    {"luce", Inputs(0), Prefix, prim_luce},
};

} // namespace

const PrimitiveTable cameraPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
