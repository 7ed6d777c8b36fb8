// Solids filed and painted directly against the library, without Logo: a sphere (or, with
// TORUS set, a torus) of RINGS x SEGMENTS faces is filed, painted by the solid's paint (what
// vedipoli does) and, for comparison, the same screen polygons are filled in 2D in the same
// order after wiping the drawing; best of 5 paints.
//
// Build it against a release build of the library:
//   g++ -std=c++20 -O2 -DQT_NO_KEYWORDS -Isrc $(pkg-config --cflags Qt6Gui) -fPIC \
//       bench/solids_direct.cpp -o /tmp/solids_direct build/release/libbrivelcore.a \
//       $(pkg-config --libs Qt6Gui) -lgif -lffi -ldl
//   /tmp/solids_direct RINGS SEGMENTS [plain]
// With a third argument the chain blocks are off: node-by-node filing.
#include "core/frontend.h"
#include "core/interpreter.h"
#include "core/toplevel.h"
#include "graphics/polygonfill.h"
#include "graphics/solids.h"
#include "graphics/state.h"
#include "graphics/surface.h"
#include "graphics/turtle.h"
#include "root/root.h"
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>
using namespace brivel;
// A front end that shows nothing.
struct Quiet : FrontEnd {
    void writeConsole(std::string_view) override {}
    void echoLine(std::string_view) override {}
    bool askLine(std::string_view, std::string&) override { return false; }
    void pumpMessages() override {}
    Answer messageBox(std::string_view, std::string_view, Buttons) override { return Answer::Ok; }
};
double now() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
int main(int argc, char** argv) {
    int rings = atoi(argv[1]), segs = atoi(argv[2]);
    setenv("BRIVEL_INI", "/nonexistent/x.ini", 1);
    static Quiet q;
    startBrivel(&q, {});
    initGraphics();
    runCommandLine("prospettiva");
    TThreeDSolid& s = vm.graphics->solid;
    double r = 0.3;
    bool torus = getenv("TORUS") != nullptr;
    auto pt = [&](double lat, double lon, double* p) {
        lat *= M_PI / 180;
        lon *= M_PI / 180;
        if (torus) {
            double R = 0.2, t = 0.08, a = 2 * (lat + M_PI / 2);
            p[0] = (R + t * cos(a)) * sin(lon);
            p[1] = t * sin(a);
            p[2] = (R + t * cos(a)) * cos(lon);
            return;
        }
        p[0] = r * cos(lat) * sin(lon);
        p[1] = r * sin(lat);
        p[2] = r * cos(lat) * cos(lon);
    };
    if (argc > 3) s.chainBlocks = false;
    double t0 = now();
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segs; ++j) {
            double lat = -90 + 180.0 * i / rings, lon = 360.0 * j / segs, dl = 180.0 / rings,
                   dn = 360.0 / segs;
            double c[4][3];
            pt(lat + dl, lon, c[0]);
            pt(lat + dl, lon + dn, c[1]);
            pt(lat, lon + dn, c[2]);
            pt(lat, lon, c[3]);
            s.fileSolidPolygon(s.makeRing(c, 4), rgbColour(60, 10, 10));
        }
    double t1 = now();
    // The same screen polygons, in painting order.
    std::vector<std::vector<RasterPoint>> polys;
    std::vector<ColourValue> colours;
    s.walkBackToFront(s.eye, [&](const PolyRecord& p) {
        std::vector<RasterPoint> pts;
        const PolyVertex* v = p.vertices;
        do {
            double Z = dot3(s.axisN, v->p) + s.viewShift[2];
            double x = s.focal * (dot3(s.axisU, v->p) + s.viewShift[0]) / Z;
            double y = -s.focal * (dot3(s.axisV, v->p) + s.viewShift[1]) / Z;
            pts.push_back({roundToPixel(x * 500) + 500, roundToPixel(y * 500) + 500});
            v = v->next;
        } while (v != p.vertices);
        polys.push_back(pts);
        colours.push_back(s.shade(p));
    });
    const int reps = 5;
    double paint = 1e9, fill = 1e9;
    for (int k = 0; k < reps; ++k) {
        double a = now();
        s.paint();
        double b = now();
        vm.graphics->SurfaceBitmap->fill(rgbColour(255, 255, 255));
        for (size_t i = 0; i < polys.size(); ++i)
            fillPolygon(*vm.graphics->SurfaceBitmap, polys[i].data(), polys[i].size(), colours[i]);
        double c = now();
        paint = std::min(paint, b - a);
        fill = std::min(fill, c - b);
    }
    size_t fragments = 0;
    s.walkBackToFront(s.eye, [&](const PolyRecord&) { ++fragments; });
    printf("%zu fragments; ", fragments);
    printf("%d faces: filed in %.0f ms; vedipoli %.1f ms; wipe + 2D fill of the same polygons %.1f "
           "ms\n",
           rings * segs, t1 - t0, paint, fill);
}
