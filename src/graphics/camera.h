// The perspective camera: its state, the view transform, clipping and projection onto the drawing.
//
// In perspective mode everything the turtles draw is seen through a pinhole
// camera driven by the three special turtles: turtle -1 is the eye, turtle -2
// the point looked at (its forward direction is the camera's up direction) and
// turtle -3 the light. Every refreshTurtle with a special turtle current
// recomputes the camera (updateCamera), so moving or turning one of them moves
// the camera.
//
// The camera works in camera units of Scale3D turtle steps: every point handed
// to it is first divided by 1000 on each axis. A point P has the view
// coordinates X = focal (axisU.P + t0), Y = focal (axisV.P + t1) and depth
// Z = axisN.P + t2; it is inside the viewing volume when -Z <= X <= Z,
// -Z <= Y <= Z and nearLimit <= Z <= farLimit, a four-sided pyramid with its
// apex at the eye, so nothing behind the eye is ever inside. Points and
// segments outside are simply not drawn. The projection is square: the larger
// half-size of the drawing maps the pyramid's sides on both axes.
//
// The camera's state is part of the one solid object (graphics/solids.h),
// which also holds the polygons painted with it.
#pragma once

#include <cstdint>

namespace brivel {

class TThreeD {
public:
    // Recomputes light, eye, focus and up from the special turtles, then the
    // viewport and the view basis; the near and far limits stay as they are.
    void updateCamera();
    // The viewport from the drawing's size.
    void setViewport();
    // focal, axisU, axisV, axisN and viewShift from eye, focus and up.
    void setViewBasis();
    // Field of view a (degrees) and the near and far limits at the depths,
    // under the camera as it stands, of the world points (0, 0, b) and
    // (0, 0, c) in turtle steps. focal follows only at the next updateCamera.
    void setClip(double a, double b, double c);

    // View coordinates X, Y, Z of a point in camera units.
    void viewCoordinates(const double p[3], double v[3]) const;
    // The outcode of a point in view coordinates (0 inside).
    int outcode(const double v[3]) const;
    // A point in camera units projected to pixels around the turtle origin
    // (y upward); false when it lies outside the viewing volume.
    bool projectPoint(const double p[3], int64_t& px, int64_t& py) const;
    // A segment clipped against the viewing volume and projected: out is
    // px0, py0, px1, py1 around the origin; false when nothing is left.
    bool projectSegment(const double a[3], const double b[3], int64_t out[4]) const;

    // Fields, in the order of the camera record.
    double viewScaleX = 0, viewOffsetX = 0, viewScaleY = 0, viewOffsetY = 0;
    double focal = 0;
    double eye[3] = {0, 0, 0};
    double focus[3] = {0, 0, 0};
    double up[3] = {0, 0, 0};
    double light[3] = {0, 0, 0};
    double fieldOfView = 60 * 0.017453292519943295;
    double axisU[3] = {0, 0, 0}, axisV[3] = {0, 0, 0}, axisN[3] = {0, 0, 0};
    int32_t viewBox[4] = {0, 0, 0, 0}; // xmin, ymax, xmax, ymin
    double viewShift[3] = {0, 0, 0};   // t0, t1, t2
    double farLimit = 1000000;
    double nearLimit = -1000000;

private:
    // One end in view coordinates mapped to pixels around the origin.
    void mapToPixel(const double v[3], int64_t& px, int64_t& py) const;
};

// The camera of the one solid object.
TThreeD& camera();

// Vector helpers shared by the camera and the solids.
inline double dot3(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
void cross3(const double a[3], const double b[3], double out[3]);
// Divides by the length; a length below 1e-25 is taken as 1e-25, so a zero
// vector stays zero.
void normalise3(double v[3]);

// Enters perspective mode with the default camera (prospettiva; also the -P
// start-up switch).
void enterPerspective();

} // namespace brivel
