// Filling polygons on a raster: the alternate (even-odd) rule, sampled at pixel centres.
//
// A pixel (X, Y) is filled when its centre (X + 0.5, Y + 0.5) lies inside the
// polygon by the alternate rule: a ray from it crosses the outline an odd
// number of times. Corners sit on pixel corners, so a polygon from x = 10 to
// x = 20 fills columns 10..19, and two polygons that share an edge fill every
// pixel along it exactly once: no gap, no overlap. Coordinates may lie
// anywhere; rows and spans are clipped to the raster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/raster.h"

namespace brivel {

struct RasterPoint {
    int64_t x, y;
};

// Fills the polygon of `count` corners (closed back to the first) with a
// colour. Fewer than three corners fill nothing.
void fillPolygon(Raster& target, const RasterPoint* corners, size_t count, ColourValue colour);

} // namespace brivel
