// Polygon filling on a raster: an active-edge scan of the rows, alternate rule, pixel centres.
#include "graphics/polygonfill.h"

#include <algorithm>
#include <cmath>

namespace brivel {

namespace {

// A non-horizontal edge, its upper end first.
struct ScanEdge {
    double x0, y0, slope; // x at y0, and dx/dy
    int64_t firstRow, lastRow;
};

// The first row whose centre lies at or below y.
int64_t rowAtOrBelow(double y) { return int64_t(std::ceil(y - 0.5)); }

} // namespace

void fillPolygon(Raster& target, const RasterPoint* corners, size_t count, ColourValue colour) {
    if (count < 3) return;
    const int64_t width = target.width(), height = target.height();
    std::vector<ScanEdge> edges;
    edges.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        RasterPoint a = corners[i], b = corners[(i + 1) % count];
        if (a.y == b.y) continue;
        if (a.y > b.y) std::swap(a, b);
        ScanEdge e;
        e.x0 = double(a.x);
        e.y0 = double(a.y);
        e.slope = (double(b.x) - double(a.x)) / (double(b.y) - double(a.y));
        // The rows whose centres lie in [a.y, b.y).
        e.firstRow = std::max<int64_t>(rowAtOrBelow(double(a.y)), 0);
        e.lastRow = std::min<int64_t>(rowAtOrBelow(double(b.y)) - 1, height - 1);
        if (e.firstRow > e.lastRow) continue;
        edges.push_back(e);
    }
    if (edges.empty()) return;
    std::sort(edges.begin(), edges.end(),
              [](const ScanEdge& p, const ScanEdge& q) { return p.firstRow < q.firstRow; });
    const uint32_t word = pixelWord(colour);
    std::vector<const ScanEdge*> active;
    std::vector<double> xs;
    size_t nextEdge = 0;
    for (int64_t row = edges.front().firstRow; row < height; ++row) {
        while (nextEdge < edges.size() && edges[nextEdge].firstRow == row)
            active.push_back(&edges[nextEdge++]);
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [row](const ScanEdge* e) { return e->lastRow < row; }),
                     active.end());
        if (active.empty()) {
            if (nextEdge == edges.size()) break;
            row = edges[nextEdge].firstRow - 1;
            continue;
        }
        const double centre = double(row) + 0.5;
        xs.clear();
        for (const ScanEdge* e : active)
            xs.push_back(e->x0 + (centre - e->y0) * e->slope);
        std::sort(xs.begin(), xs.end());
        uint32_t* line = target.bits() + row * width;
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Pixels whose centres lie in [left, right).
            double left = std::max(std::ceil(xs[k] - 0.5), 0.0);
            double right = std::min(std::ceil(xs[k + 1] - 0.5), double(width));
            for (int64_t x = int64_t(left); x < int64_t(right); ++x)
                line[x] = word;
        }
    }
}

} // namespace brivel
