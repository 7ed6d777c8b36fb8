// The camera's clipping, polygon filling, the space-partitioning tree's splitting rule, the twin
// links that keep fragments crack-free, and the painting order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/errors.h"
#include "core/frontend.h"
#include "core/interpreter.h"
#include "core/node.h"
#include "graphics/camera.h"
#include "graphics/polygonfill.h"
#include "graphics/raster.h"
#include "graphics/solids.h"
#include "graphics/state.h"
#include "graphics/surface.h"
#include "graphics/turtle.h"
#include "interp_fixture.h"

namespace brivel {
namespace {

constexpr ColourValue White = rgbColour(255, 255, 255);

using Corners = std::vector<std::array<double, 3>>;

int64_t countColour(const Raster& r, ColourValue c) {
    int64_t n = 0;
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x)
            n += r.pixel(x, y) == c;
    return n;
}

// A camera on the z axis at height `height` (camera units) looking at the
// origin with +y up, on a 1000 x 1000 drawing.
TThreeD cameraOnZ(double height) {
    TThreeD cam;
    cam.eye[2] = height;
    cam.up[1] = 1;
    cam.setViewport();
    cam.setViewBasis();
    return cam;
}

// The corners of a ring, from its first.
Corners ringCorners(const PolyVertex* ring) {
    Corners out;
    const PolyVertex* v = ring;
    do {
        out.push_back({v->p[0], v->p[1], v->p[2]});
        v = v->next;
    } while (v != ring);
    return out;
}

// Every polygon in painting order.
std::vector<const PolyRecord*> paintingOrder(const TThreeDSolid& s, const double from[3]) {
    std::vector<const PolyRecord*> out;
    s.walkBackToFront(from, [&](const PolyRecord& p) { out.push_back(&p); });
    return out;
}

// Files a polygon given by its corners.
TThreeDSolid::FileResult file(TThreeDSolid& s, const Corners& c, ColourValue colour = 0) {
    PolyVertex* ring = s.makeRing(reinterpret_cast<const double(*)[3]>(c.data()), c.size());
    if (!ring) return TThreeDSolid::FileResult::OutOfSpace;
    return s.fileSolidPolygon(ring, colour);
}

// Checks that every twin link is mutual and joins the same edge run the
// other way; returns the number of links.
size_t checkTwins(const TThreeDSolid& s) {
    size_t links = 0;
    const double from[3] = {0, 0, 10};
    for (const PolyRecord* p : paintingOrder(s, from)) {
        const PolyVertex* v = p->vertices;
        do {
            if (v->twin) {
                ++links;
                EXPECT_EQ(v->twin->twin, v);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(v->twin->p[k], v->next->p[k]);
                    EXPECT_EQ(v->twin->next->p[k], v->p[k]);
                }
            }
            v = v->next;
        } while (v != p->vertices);
    }
    return links;
}

// --- Clipping and projection ------------------------------------------------

TEST(Camera, BasisLooksDownTheZAxis) {
    TThreeD cam = cameraOnZ(1);
    EXPECT_DOUBLE_EQ(cam.axisU[0], 1);
    EXPECT_DOUBLE_EQ(cam.axisV[1], 1);
    EXPECT_DOUBLE_EQ(cam.axisN[2], -1);
    EXPECT_NEAR(cam.focal, std::sqrt(3.0), 1e-12);
    EXPECT_EQ(cam.viewScaleX, 500);
    int64_t px, py;
    const double p[3] = {0.1, 0.05, 0};
    ASSERT_TRUE(cam.projectPoint(p, px, py));
    EXPECT_EQ(px, roundToPixel(500 * std::sqrt(3.0) * 0.1));
    EXPECT_EQ(py, roundToPixel(500 * std::sqrt(3.0) * 0.05));
}

TEST(Camera, SegmentsAreClippedToTheViewingVolume) {
    TThreeD cam = cameraOnZ(1);
    cam.nearLimit = 0.5; // depth 1 - z: points above z = 0.5 are too near
    const double f = std::sqrt(3.0);
    struct Case {
        double a[3], b[3];
        bool visible;
        double x0, y0, x1, y1; // expected ends before rounding, in pixels
    } cases[] = {
        // Inside: unchanged.
        {{0.1, 0, 0}, {0.1, 0.1, 0}, true, 500 * f * 0.1, 0, 500 * f * 0.1, 500 * f * 0.1},
        // Cut at the near limit, depth 0.5.
        {{0.1, 0, 0}, {0.1, 0, 0.9}, true, 500 * f * 0.1, 0, 500 * f * 0.1 / 0.5, 0},
        // The other way round: the first end is the one moved.
        {{0.1, 0, 0.9}, {0.1, 0, 0}, true, 500 * f * 0.1 / 0.5, 0, 500 * f * 0.1, 0},
        // Wholly nearer than the near limit.
        {{0, 0, 0.6}, {0.1, 0, 0.8}, false, 0, 0, 0, 0},
        // Wholly behind the eye.
        {{0, 0, 2}, {0.1, 0.1, 3}, false, 0, 0, 0, 0},
        // From the middle to far off at the right: cut where X = Z, at the edge.
        {{0, 0, 0}, {10, 0, 0}, true, 0, 0, 500, 0},
        // Wholly beyond the right side.
        {{5, 0, 0}, {6, 1, 0}, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a[0] << "," << c.a[1] << "," << c.a[2] << " -> "
                                        << c.b[0] << "," << c.b[1] << "," << c.b[2]);
        int64_t out[4];
        ASSERT_EQ(cam.projectSegment(c.a, c.b, out), c.visible);
        if (!c.visible) continue;
        EXPECT_EQ(out[0], roundToPixel(c.x0));
        EXPECT_EQ(out[1], roundToPixel(c.y0));
        EXPECT_EQ(out[2], roundToPixel(c.x1));
        EXPECT_EQ(out[3], roundToPixel(c.y1));
    }
}

TEST(Camera, ALineThroughTheEyePlaneIsCutAtTheSideOfThePyramid) {
    // Default eye of prospettiva: a line from in front of the eye to behind it.
    TThreeD cam;
    cam.eye[0] = 0.4, cam.eye[1] = 0.4, cam.eye[2] = 0.6;
    cam.up[1] = 1;
    cam.setViewport();
    cam.setViewBasis();
    cam.setClip(60, 100000, -100000);
    const double a[3] = {0, 0, 0}, b[3] = {0.8, 0.9, 1.2};
    int64_t out[4];
    ASSERT_TRUE(cam.projectSegment(a, b, out));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    // The moved end lies on the edge of the view.
    EXPECT_TRUE(std::abs(out[2]) == 500 || std::abs(out[3]) == 500) << out[2] << " " << out[3];
}

TEST(Camera, NumbersBeyondRangeAreNotDrawn) {
    TThreeD cam = cameraOnZ(1);
    const double huge = 1e308;
    const double a[3] = {0, 0, 0}, b[3] = {huge, huge, -huge};
    const double c[3] = {INFINITY, 0, 0}, d[3] = {NAN, 0, 0};
    int64_t out[4];
    cam.projectSegment(a, b, out); // any answer, but an answer
    EXPECT_FALSE(cam.projectSegment(c, d, out));
    int64_t px, py;
    EXPECT_FALSE(cam.projectPoint(d, px, py));
}

// --- Polygon filling --------------------------------------------------------

TEST(PolygonFill, FillsThePixelsWhoseCentresLieInside) {
    Raster r(40, 40);
    const RasterPoint square[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    fillPolygon(r, square, 4, 0);
    EXPECT_EQ(countColour(r, 0), 100);
    EXPECT_EQ(r.pixel(10, 10), 0u);
    EXPECT_EQ(r.pixel(19, 19), 0u);
    EXPECT_EQ(r.pixel(20, 15), White);
    EXPECT_EQ(r.pixel(15, 20), White);
    // Two points or a flat outline fill nothing.
    Raster e(40, 40);
    const RasterPoint flat[] = {{1, 1}, {30, 1}, {15, 1}};
    fillPolygon(e, flat, 3, 0);
    fillPolygon(e, square, 2, 0);
    EXPECT_EQ(countColour(e, 0), 0);
}

TEST(PolygonFill, AlternateRuleLeavesTheStarsMiddleEmpty) {
    Raster r(100, 100);
    RasterPoint star[5];
    for (int i = 0; i < 5; ++i) {
        double a = M_PI / 2 + i * 4 * M_PI / 5;
        star[i] = {50 + int64_t(std::lround(40 * std::cos(a))),
                   50 - int64_t(std::lround(40 * std::sin(a)))};
    }
    fillPolygon(r, star, 5, 0);
    EXPECT_EQ(r.pixel(50, 52), White);
    EXPECT_EQ(r.pixel(50, 15), 0u);
}

TEST(PolygonFill, NeighboursSharingAnEdgeCoverItOnce) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coord(-20, 120);
    auto side = [](RasterPoint a, RasterPoint b, RasterPoint c) {
        return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    };
    for (int round = 0; round < 200; ++round) {
        // Two triangles on either side of a shared edge a-b.
        RasterPoint a{coord(random), coord(random)}, b{coord(random), coord(random)};
        RasterPoint c{coord(random), coord(random)}, d{coord(random), coord(random)};
        if (side(a, b, c) == 0 || side(a, b, d) == 0) continue;
        if ((side(a, b, c) > 0) == (side(a, b, d) > 0)) continue;
        const RasterPoint t1[] = {a, b, c}, t2[] = {b, a, d};
        Raster one(100, 100), two(100, 100), both(100, 100);
        fillPolygon(one, t1, 3, 0);
        fillPolygon(two, t2, 3, 0);
        const RasterPoint quad[] = {a, d, b, c};
        fillPolygon(both, quad, 4, 0);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                bool p = one.pixel(x, y) == 0, q = two.pixel(x, y) == 0;
                ASSERT_FALSE(p && q) << "pixel " << x << "," << y << " filled twice";
                // When the union is the convex quadrilateral, nothing is missing either.
                if (side(c, d, a) * side(c, d, b) < 0) {
                    ASSERT_EQ(p || q, both.pixel(x, y) == 0) << "pixel " << x << "," << y;
                }
            }
    }
}

TEST(PolygonFill, CornersFarOutsideAreClipped) {
    Raster r(50, 50);
    const RasterPoint big[] = {
        {-4000000000LL, -4000000000LL}, {4000000000LL, -4000000000LL}, {0, 4000000000LL}};
    fillPolygon(r, big, 3, 0);
    EXPECT_EQ(r.pixel(25, 25), 0u);
}

// --- The splitting rule -----------------------------------------------------

class Solid : public testing::Test {
protected:
    void SetUp() override { test::interpreter(); }
    TThreeDSolid s;
};

TEST_F(Solid, ClassifiesAgainstThePlaneWithItsTolerance) {
    ASSERT_EQ(file(s, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), TThreeDSolid::FileResult::Filed);
    const PolyRecord& node = s.bspRoot->polygon;
    struct Case {
        double z0, z1;
        PlaneSide side;
    } cases[] = {
        {0, 0, PlaneSide::Coplanar},          {0.0009, -0.0009, PlaneSide::Coplanar},
        {0.5, 0.6, PlaneSide::Front},         {-0.5, -0.6, PlaneSide::Back},
        {0.0005, 0.5, PlaneSide::Front},      {-0.5, 0.5, PlaneSide::Spanning},
        {0.002, -0.002, PlaneSide::Spanning},
    };
    // The node's normal: (A - B) x (A - C) of its first three corners.
    const double sign = node.normal[2];
    ASSERT_EQ(std::fabs(sign), 1);
    TThreeDSolid scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.z0 << " " << c.z1);
        Corners q = {{5, 5, c.z0 * sign}, {6, 5, c.z1 * sign}, {6, 6, c.z1 * sign}};
        PolyVertex* ring = scratch.makeRing(reinterpret_cast<const double(*)[3]>(q.data()), 3);
        PolyRecord p{};
        p.vertices = ring;
        p.radius = 2;
        p.centroid[0] = 5.6, p.centroid[1] = 5.3;
        EXPECT_EQ(TThreeDSolid::classify(node, p), c.side);
    }
}

TEST_F(Solid, ASpanningPolygonIsCutIntoTwoHalvesAlongThePlane) {
    // The plane z = 0 with its normal up; a square standing across it.
    ASSERT_EQ(file(s, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), TThreeDSolid::FileResult::Filed);
    ASSERT_GT(s.bspRoot->polygon.normal[2], 0);
    ASSERT_EQ(file(s, {{0, 0, -1}, {0, 0, 1}, {0, 2, 1}, {0, 2, -1}}, rgbColour(1, 2, 3)),
              TThreeDSolid::FileResult::Filed);
    EXPECT_EQ(s.polygonCount, 2);
    const BspNode* back = s.bspRoot->backChild;
    const BspNode* front = s.bspRoot->frontChild;
    ASSERT_TRUE(back && front);
    // Walked from the corner after the first: the crossing of each edge comes
    // before the corner that ends it.
    EXPECT_EQ(ringCorners(front->polygon.vertices),
              (Corners{{0, 0, 0}, {0, 0, 1}, {0, 2, 1}, {0, 2, 0}}));
    EXPECT_EQ(ringCorners(back->polygon.vertices),
              (Corners{{0, 0, 0}, {0, 2, 0}, {0, 2, -1}, {0, 0, -1}}));
    // Both halves are lit like the whole square.
    for (const BspNode* half : {back, front}) {
        EXPECT_EQ(half->polygon.colour, rgbColour(1, 2, 3));
        EXPECT_DOUBLE_EQ(half->polygon.centroid[1], 1);
        EXPECT_DOUBLE_EQ(half->polygon.centroid[2], 0);
    }
    // The cut edge is shared, each half running it the other way.
    EXPECT_EQ(checkTwins(s), 2u);
}

TEST_F(Solid, CoplanarAndFrontPolygonsGoFrontBackPolygonsBack) {
    file(s, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}); // normal +z
    file(s, {{2, 2, 0}, {3, 2, 0}, {3, 3, 0}});
    file(s, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}});
    file(s, {{0, 0, -1}, {0, 1, -1}, {1, 1, -1}});
    ASSERT_TRUE(s.bspRoot->frontChild && s.bspRoot->backChild);
    EXPECT_EQ(s.bspRoot->frontChild->polygon.vertices->p[2], 0);
    EXPECT_EQ(s.bspRoot->frontChild->frontChild->polygon.vertices->p[2], 1);
    EXPECT_EQ(s.bspRoot->backChild->polygon.vertices->p[2], -1);
}

TEST_F(Solid, RefusesRingsThatMakeNoFace) {
    EXPECT_EQ(file(s, {{0, 0, 0}, {1, 0, 0}}), TThreeDSolid::FileResult::TooFewCorners);
    EXPECT_EQ(file(s, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}),
              TThreeDSolid::FileResult::TooFewCorners);
    EXPECT_EQ(file(s, {{0, 0, 0}, {1, 0, 0}, {1, INFINITY, 0}}),
              TThreeDSolid::FileResult::NotFinite);
    EXPECT_EQ(file(s, {{-1e300, 0, 0}, {1e300, 0, 0}, {1e300, 1e300, 0}}),
              TThreeDSolid::FileResult::NotFinite);
    EXPECT_TRUE(s.empty());
    // The first three corners on one line: the next corner gives the plane.
    ASSERT_EQ(file(s, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}}),
              TThreeDSolid::FileResult::Filed);
    EXPECT_DOUBLE_EQ(std::fabs(s.bspRoot->polygon.normal[2]), 1);
}

// --- Painting order ---------------------------------------------------------

TEST_F(Solid, PaintsFromTheFarthestToTheNearest) {
    // Parallel squares at heights 0..4, filed in a shuffled order, both windings.
    const int order[] = {2, 0, 4, 1, 3};
    for (int h : order) {
        double z = h;
        if (h % 2) file(s, {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}}, ColourValue(h));
        else file(s, {{0, 0, z}, {0, 1, z}, {1, 1, z}, {1, 0, z}}, ColourValue(h));
    }
    const double above[3] = {0.5, 0.5, 10}, below[3] = {0.5, 0.5, -10};
    std::vector<ColourValue> up, down;
    for (const PolyRecord* p : paintingOrder(s, above))
        up.push_back(p->colour);
    for (const PolyRecord* p : paintingOrder(s, below))
        down.push_back(p->colour);
    EXPECT_EQ(up, (std::vector<ColourValue>{0, 1, 2, 3, 4}));
    EXPECT_EQ(down, (std::vector<ColourValue>{4, 3, 2, 1, 0}));
}

// Random planes cut two triangles that tile a square; painted from above, the
// square has no gap, because fragments keep the corners of their neighbours.
TEST_F(Solid, FragmentsMeetWithoutCracks) {
    TThreeDSolid& g = solid();
    g.clearAll();
    g.eye[2] = 1, g.up[1] = 1;
    g.focus[0] = g.focus[1] = g.focus[2] = 0;
    g.eye[0] = g.eye[1] = 0;
    g.setViewport();
    g.setViewBasis();
    g.nearLimit = -1e6, g.farLimit = 1e6;
    g.ambient = 0, g.diffuse = 0;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    // Cutters first, far below the square and edge-on to nothing: tall thin
    // walls whose planes cross the square; they lie below it, so the square
    // covers them all.
    for (int i = 0; i < 60; ++i) {
        double x0 = u(random), y0 = u(random), x1 = u(random), y1 = u(random);
        file(g, {{x0 * 4, y0 * 4, -0.9}, {x1 * 4, y1 * 4, -0.9}, {x1 * 4, y1 * 4, -0.5}},
             rgbColour(0, 0, 200));
    }
    const double a = 0.25;
    file(g, {{-a, -a, 0}, {a, -a, 0}, {a, a, 0}}, rgbColour(200, 0, 0));
    file(g, {{-a, -a, 0}, {a, a, 0}, {-a, a, 0}}, rgbColour(0, 200, 0));
    checkTwins(g);
    g.paint();
    // The square spans focal x 0.25 x 500 = 216.5 pixels each way.
    int gaps = 0;
    for (int y = 500 - 214; y <= 500 + 214; ++y)
        for (int x = 500 - 214; x <= 500 + 214; ++x) {
            ColourValue c = vm.graphics->SurfaceBitmap->pixel(x, y);
            gaps += c != rgbColour(200, 0, 0) && c != rgbColour(0, 200, 0);
        }
    EXPECT_EQ(gaps, 0);
    g.clearAll();
    g.ambient = 0.3, g.diffuse = 0.6;
}

// --- Recording --------------------------------------------------------------

TEST_F(Solid, RecordsTheEndsOfTheLinesDrawn) {
    TThreeDSolid& g = solid();
    test::run("prospettiva iniziopoli ripeti 5 [avanti 100 destra 90]");
    // The start point of the first line is not recorded, and the fifth line,
    // back to the first corner recorded, adds nothing.
    ASSERT_TRUE(g.openPolygon);
    const Corners expected = {{0, 0.1, 0}, {0.1, 0.1, 0}, {0.1, 0, 0}, {0, 0, 0}};
    const Corners got = ringCorners(g.openPolygon);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[i][k], expected[i][k], 1e-12) << "corner " << i;
    // Lines with the pen up record nothing.
    test::run("su avanti 50 giu");
    EXPECT_EQ(ringCorners(g.openPolygon).size(), 4u);
    test::run("finepoli");
    EXPECT_EQ(g.polygonCount, 1);
    EXPECT_FALSE(g.openPolygon);
    EXPECT_EQ(g.polygonRecording, 0);
    EXPECT_EQ(polygonsHeld(), 1);
    // Clearing the drawing empties the tree and stops a recording.
    test::run("iniziopoli avanti 10 pulisci");
    EXPECT_EQ(g.polygonRecording, 0);
    EXPECT_TRUE(g.empty());
    EXPECT_EQ(polygonsHeld(), 0);
}

// --- Chain blocks -----------------------------------------------------------

// The tree written out node by node in preorder: each polygon's corners and
// colour, and a marker for each empty child.
std::vector<double> treeShape(const TThreeDSolid& s) {
    std::vector<double> out;
    std::vector<const BspNode*> stack{s.bspRoot};
    while (!stack.empty()) {
        const BspNode* n = stack.back();
        stack.pop_back();
        if (!n) {
            out.push_back(-12345);
            continue;
        }
        out.push_back(double(n->polygon.colour));
        for (const auto& c : ringCorners(n->polygon.vertices))
            out.insert(out.end(), c.begin(), c.end());
        stack.push_back(n->frontChild);
        stack.push_back(n->backChild);
    }
    return out;
}

// A sphere of faces (one winding or the other), random triangles through it
// and a tiled floor in one plane, in a mixed order.
void fileMixedScene(TThreeDSolid& s, bool outward, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(-0.4, 0.4);
    const int rings = 30, segments = 40;
    int k = 0;
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j, ++k) {
            auto at = [](double lat, double lon) {
                lat *= M_PI / 180, lon *= M_PI / 180;
                return std::array<double, 3>{0.3 * std::cos(lat) * std::sin(lon),
                                             0.3 * std::sin(lat),
                                             0.3 * std::cos(lat) * std::cos(lon)};
            };
            double lat = -90 + 180.0 * i / rings, lon = 360.0 * j / segments;
            double dl = 180.0 / rings, dn = 360.0 / segments;
            Corners q = {at(lat + dl, lon), at(lat + dl, lon + dn), at(lat, lon + dn),
                         at(lat, lon)};
            if (!outward) std::reverse(q.begin(), q.end());
            file(s, q, ColourValue(k));
            if (k % 97 == 0)
                file(s,
                     {{u(random), u(random), u(random)},
                      {u(random), u(random), u(random)},
                      {u(random), u(random), u(random)}},
                     ColourValue(100000 + k));
            if (k % 13 == 0) {
                double x = (k % 10) * 0.1, y = (k / 10 % 10) * 0.1;
                file(s,
                     {{x, y, -0.5},
                      {x + 0.1, y, -0.5},
                      {x + 0.1, y + 0.1, -0.5},
                      {x, y + 0.1, -0.5}},
                     ColourValue(200000 + k));
            }
        }
}

TEST_F(Solid, ChainBlocksFileEveryPolygonWhereNodeByNodeFilingWould) {
    for (bool outward : {true, false}) {
        SCOPED_TRACE(outward ? "outward" : "inward");
        TThreeDSolid plain;
        plain.chainBlocks = false;
        fileMixedScene(s, outward, 5);
        fileMixedScene(plain, outward, 5);
        EXPECT_EQ(s.polygonCount, plain.polygonCount);
        EXPECT_TRUE(treeShape(s) == treeShape(plain));
        checkTwins(s);
        s.emptySolid();
    }
}

// --- Size -------------------------------------------------------------------

TEST_F(Solid, ManyCoplanarPolygonsAreFiledAndWalkedWithoutRecursion) {
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        double x = i % 300, y = i / 300;
        ASSERT_EQ(file(s, {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}}),
                  TThreeDSolid::FileResult::Filed);
    }
    EXPECT_EQ(s.polygonCount, n);
    const double from[3] = {0, 0, 5};
    EXPECT_EQ(paintingOrder(s, from).size(), size_t(n));
    s.emptySolid();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.polygonCount, 0);
}

TEST_F(Solid, PolygonsThatAllCutEachOtherStopAtTheMemoryCap) {
    const int64_t oldCap = memoryCap();
    initMemory(8192, memoryUsed() + (8 << 20));
    // Large triangles through one ball in every direction: each is cut by
    // the planes of most of the others.
    const int n = 20000;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> u(-1, 1);
    TThreeDSolid::FileResult last = TThreeDSolid::FileResult::Filed;
    int filed = 0;
    for (int i = 0; i < n && last == TThreeDSolid::FileResult::Filed; ++i) {
        last = file(s, {{u(random), u(random), u(random)},
                        {u(random), u(random), u(random)},
                        {u(random), u(random), u(random)}});
        ++filed;
        if (last != TThreeDSolid::FileResult::OutOfSpace) vm.machine.StopState = Running;
    }
    EXPECT_TRUE(throwing());
    vm.machine.StopState = Running;
    EXPECT_EQ(last, TThreeDSolid::FileResult::OutOfSpace);
    EXPECT_GT(filed, 10);
    checkTwins(s);
    s.emptySolid();
    initMemory(8192, oldCap);
    vm.machine.StopState = Running;
    // With room again, the user goes on.
    EXPECT_EQ(file(s, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), TThreeDSolid::FileResult::Filed);
}

// The error action runs inside the error: when it clears the drawing as the
// cap is reached, the solid it empties is not touched again.
TEST_F(Solid, AnErrorActionThatClearsTheDrawingAtTheCap) {
    const int64_t oldCap = memoryCap();
    initMemory(8192, memoryUsed() + (3 << 20));
    std::string out = test::run(
        "prospettiva assegna \"suerrore [pulisci] ripeti 4000 [iniziopoli ripeti 3 [asposxyz "
        "(lista acaso 800 acaso 800 acaso 800)] finepoli]");
    initMemory(8192, oldCap);
    vm.machine.StopState = Running;
    EXPECT_NE(out.find("AzioneSuErrore"), std::string::npos) << out;
    EXPECT_EQ(vm.errors.lastErrorCode, OutOfSpace);
    test::run("assegna \"suerrore [] pulisci");
    EXPECT_TRUE(solid().empty());
    EXPECT_EQ(polygonsHeld(), 0);
}

} // namespace
} // namespace brivel
