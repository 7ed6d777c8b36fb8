// The raster surface: pixel buffer, lines, pixels, flood fill, rectangles and block transfers.
#include "graphics/raster.h"
#include "core/interpreter.h"
#include "graphics/state.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace brivel {

namespace {

constexpr uint32_t RgbMask = 0x00FFFFFF;

// Applies a line mode to one stored pixel.
inline void plot(uint32_t& p, uint32_t word, LineMode mode) {
    if (mode == LineMode::Copy) p = word;
    else p ^= RgbMask;
}

int64_t absolute(int64_t v) { return v < 0 ? -v : v; }

// A double clamped into a range before it is turned into an integer, so that
// coordinates far outside the raster never overflow the conversion.
int64_t clampedCeil(double v, int64_t lo, int64_t hi) {
    if (!(v > double(lo))) return lo; // NaN lands here too
    if (v > double(hi)) return hi;
    return int64_t(std::ceil(v));
}

// Narrows the interval [lo, hi] to the x with c1*x + c0 in [m, mm].
void constrain(double c1, double c0, double m, double mm, double& lo, double& hi) {
    if (c1 == 0) {
        if (c0 < m || c0 > mm) {
            lo = 1;
            hi = 0;
        }
        return;
    }
    double a = (m - c0) / c1, b = (mm - c0) / c1;
    if (a > b) std::swap(a, b);
    lo = std::max(lo, a);
    hi = std::min(hi, b);
}

// True when a raster operation reads its source.
bool readsSource(uint8_t index) { return (((index >> 2) ^ index) & 0x33) != 0; }

} // namespace

uint32_t ternaryRop(uint8_t index, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t r;
    switch (index) {
    case 0x00: r = 0; break;
    case 0xFF: r = 0xFFFFFFFF; break;
    case 0xCC: r = s; break;
    case 0xEE: r = s | d; break;
    case 0x88: r = s & d; break;
    case 0x66: r = s ^ d; break;
    case 0x44: r = s & ~d; break;
    case 0x33: r = ~s; break;
    case 0x11: r = ~(s | d); break;
    case 0xBB: r = ~s | d; break;
    case 0x55: r = ~d; break;
    case 0xAA: r = d; break;
    case 0xF0: r = p; break;
    case 0x5A: r = p ^ d; break;
    default:
        // Every other operation as the sum of its minterms: bit k of the index
        // gives the result for pattern bit k&4, source bit k&2, destination bit k&1.
        r = 0;
        for (int k = 0; k < 8; ++k) {
            if (!(index >> k & 1)) continue;
            r |= ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
        }
    }
    return r | ~RgbMask;
}

Raster::Raster(int width, int height, ColourValue fillColour)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), fillWord_(pixelWord(fillColour)) {}

void Raster::fill(ColourValue colour) {
    if (pixels_.empty()) fillWord_ = pixelWord(colour);
    else fillRect(0, 0, width_, height_, colour);
}

void Raster::setPixel(int64_t x, int64_t y, ColourValue colour) {
    if (contains(x, y)) px()[size_t(y) * width_ + size_t(x)] = pixelWord(colour);
}

ColourValue Raster::pixel(int64_t x, int64_t y) const {
    if (!contains(x, y)) return InvalidColour;
    return colourOfWord(px()[size_t(y) * width_ + size_t(x)]);
}

void Raster::line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, ColourValue colour, int width,
                  LineMode mode) {
    uint32_t word = pixelWord(colour);
    if (width <= 1) thinLine(x0, y0, x1, y1, word, mode);
    else wideLine(x0, y0, x1, y1, word, width, mode);
}

// The thin line steps one pixel along its major axis at a time, from the start
// pixel up to the pixel before the end; the minor coordinate of step k is the
// start's plus k * minor / major rounded to the nearest, halves away from the
// start. Only the steps whose major coordinate lies on the raster are visited,
// and the minor coordinate of the first is computed directly in 128 bits, so a
// line from far outside costs no more than its visible part.
void Raster::thinLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t word,
                      LineMode mode) {
    int64_t dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) return;
    bool xMajor = absolute(dx) >= absolute(dy);
    // Work in (major, minor) coordinates.
    int64_t ma0 = xMajor ? x0 : y0, mi0 = xMajor ? y0 : x0;
    int64_t dMa = xMajor ? dx : dy, dMi = xMajor ? dy : dx;
    int64_t majorLimit = xMajor ? width_ : height_, minorLimit = xMajor ? height_ : width_;
    int64_t n = absolute(dMa), aMi = absolute(dMi);
    int64_t sMa = dMa > 0 ? 1 : -1, sMi = dMi >= 0 ? 1 : -1;
    int64_t kMin, kMax;
    if (sMa > 0) {
        kMin = std::max<int64_t>(0, -ma0);
        kMax = std::min<int64_t>(n - 1, majorLimit - 1 - ma0);
    } else {
        kMin = std::max<int64_t>(0, ma0 - (majorLimit - 1));
        kMax = std::min<int64_t>(n - 1, ma0);
    }
    if (kMin > kMax) return;
    int64_t den = 2 * n;
    __int128 num = __int128(2) * kMin * aMi + n;
    int64_t q = int64_t(num / den), r = int64_t(num % den);
    for (int64_t k = kMin; k <= kMax; ++k) {
        int64_t ma = ma0 + sMa * k, mi = mi0 + sMi * q;
        if (mi >= 0 && mi < minorLimit) {
            int64_t x = xMajor ? ma : mi, y = xMajor ? mi : ma;
            plot(px()[size_t(y) * width_ + size_t(x)], word, mode);
        }
        r += 2 * aMi;
        if (r >= den) {
            r -= den;
            ++q;
        }
    }
}

// The wide line is the set of pixel centres within width/2 of the segment
// between the two end pixels' centres, filled row by row with half-open
// intervals (a centre exactly on the top or left boundary is in, on the bottom
// or right boundary out), so each pixel is touched once and a width of n
// covers n rows of a horizontal line.
void Raster::wideLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t word, int width,
                      LineMode mode) {
    double ax = double(x0), ay = double(y0), bx = double(x1), by = double(y1);
    double len = std::hypot(bx - ax, by - ay);
    if (!(len > 0)) return;
    double ux = (bx - ax) / len, uy = (by - ay) / len;
    double r = width / 2.0, r2 = r * r;
    int64_t jStart = clampedCeil(std::min(ay, by) - r, 0, height_);
    int64_t jEnd = clampedCeil(std::max(ay, by) + r, 0, height_);
    for (int64_t j = jStart; j < jEnd; ++j) {
        double yc = double(j);
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (int e = 0; e < 2; ++e) {
            double px = e ? bx : ax, py = e ? by : ay;
            double d = yc - py;
            if (d * d <= r2) {
                double h = std::sqrt(r2 - d * d);
                lo = std::min(lo, px - h);
                hi = std::max(hi, px + h);
            }
        }
        // The band between the two end discs: along the segment within [0, len],
        // across it within [-r, r].
        double rlo = -HUGE_VAL, rhi = HUGE_VAL;
        constrain(ux, (yc - ay) * uy - ax * ux, 0, len, rlo, rhi);
        constrain(-uy, (yc - ay) * ux + ax * uy, -r, r, rlo, rhi);
        if (rlo <= rhi) {
            lo = std::min(lo, rlo);
            hi = std::max(hi, rhi);
        }
        if (lo > hi) continue;
        span(j, clampedCeil(lo, -1, width_ + 1), clampedCeil(hi, -1, width_ + 1), word, mode);
    }
}

void Raster::span(int64_t y, int64_t xa, int64_t xb, uint32_t word, LineMode mode) {
    if (y < 0 || y >= height_) return;
    xa = std::max<int64_t>(xa, 0);
    xb = std::min<int64_t>(xb, width_);
    uint32_t* row = px() + size_t(y) * width_;
    for (int64_t x = xa; x < xb; ++x)
        plot(row[x], word, mode);
}

void Raster::fillRect(int64_t left, int64_t top, int64_t right, int64_t bottom,
                      ColourValue colour) {
    left = std::clamp<int64_t>(left, 0, width_);
    right = std::clamp<int64_t>(right, 0, width_);
    top = std::clamp<int64_t>(top, 0, height_);
    bottom = std::clamp<int64_t>(bottom, 0, height_);
    uint32_t word = pixelWord(colour);
    for (int64_t y = top; y < bottom; ++y) {
        uint32_t* row = px() + size_t(y) * width_;
        std::fill(row + left, row + right, word);
    }
}

// Scanline fill with an explicit stack of seeds and a mark per pixel, so that
// it ends whatever the fill colour is (even when it qualifies itself) and
// never recurses.
bool Raster::floodFill(int64_t x, int64_t y, ColourValue colour, FillKind kind,
                       ColourValue fillColour) {
    if (!contains(x, y)) return false;
    const uint32_t key = pixelWord(colour) & RgbMask;
    const bool border = kind == FillKind::Border;
    auto qualifies = [&](uint32_t p) {
        return border ? (p & RgbMask) != key : (p & RgbMask) == key;
    };
    if (!qualifies(px()[size_t(y) * width_ + size_t(x)])) return false;
    const uint32_t word = pixelWord(fillColour);
    std::vector<uint8_t> done(size_t(width_) * size_t(height_), 0);
    auto open = [&](size_t i) { return !done[i] && qualifies(px()[i]); };
    std::vector<std::pair<int, int>> seeds;
    seeds.emplace_back(int(x), int(y));
    while (!seeds.empty()) {
        auto [sx, sy] = seeds.back();
        seeds.pop_back();
        size_t base = size_t(sy) * width_;
        if (!open(base + sx)) continue;
        int l = sx, r = sx;
        while (l > 0 && open(base + l - 1))
            --l;
        while (r < width_ - 1 && open(base + r + 1))
            ++r;
        for (int i = l; i <= r; ++i) {
            px()[base + i] = word;
            done[base + i] = 1;
        }
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= height_) continue;
            size_t nb = size_t(ny) * width_;
            bool inRun = false;
            for (int i = l; i <= r; ++i) {
                bool o = open(nb + i);
                if (o && !inRun) seeds.emplace_back(i, ny);
                inRun = o;
            }
        }
    }
    return true;
}

void Raster::blockTransfer(int64_t dx, int64_t dy, int64_t w, int64_t h, const Raster* src,
                           int64_t sx, int64_t sy, uint32_t rop, ColourValue pattern) {
    stretchTransfer(dx, dy, w, h, src, sx, sy, w, h, rop, pattern);
}

void Raster::stretchTransfer(int64_t dx, int64_t dy, int64_t dw, int64_t dh, const Raster* src,
                             int64_t sx, int64_t sy, int64_t sw, int64_t sh, uint32_t rop,
                             ColourValue pattern) {
    if (dw == 0 || dh == 0) return;
    const uint8_t index = uint8_t(rop >> 16);
    const bool useSource = readsSource(index);
    if (useSource && (!src || sw == 0 || sh == 0)) return;
    const bool mirrorX = (dw < 0) != (sw < 0), mirrorY = (dh < 0) != (sh < 0);
    const int64_t adw = absolute(dw), adh = absolute(dh), asw = absolute(sw), ash = absolute(sh);
    const int64_t left = std::min(dx, dx + dw), top = std::min(dy, dy + dh);
    const int64_t srcLeft = std::min(sx, sx + sw), srcTop = std::min(sy, sy + sh);
    // The visible destination columns and rows.
    const int64_t i0 = std::max<int64_t>(0, -left), i1 = std::min<int64_t>(adw, width_ - left);
    const int64_t j0 = std::max<int64_t>(0, -top), j1 = std::min<int64_t>(adh, height_ - top);
    if (i0 >= i1 || j0 >= j1) return;
    // Source column (or row) of each destination column (row); -1 when it
    // falls outside the source, which leaves the destination pixel unchanged.
    auto sourceIndex = [](int64_t i, int64_t ad, int64_t as, bool mirror, int64_t origin,
                          int64_t limit) -> int64_t {
        int64_t k = ad == as ? i : int64_t((__int128(2 * i + 1) * as) / (2 * ad));
        if (mirror) k = as - 1 - k;
        int64_t v = origin + k;
        return (v >= 0 && v < limit) ? v : -1;
    };
    std::vector<int64_t> cols(size_t(i1 - i0)), rows(size_t(j1 - j0));
    const int sWidth = src ? src->width_ : 1, sHeight = src ? src->height_ : 1;
    for (int64_t i = i0; i < i1; ++i)
        cols[size_t(i - i0)] = useSource ? sourceIndex(i, adw, asw, mirrorX, srcLeft, sWidth) : 0;
    for (int64_t j = j0; j < j1; ++j)
        rows[size_t(j - j0)] = useSource ? sourceIndex(j, adh, ash, mirrorY, srcTop, sHeight) : 0;
    // A source that is this raster is read from a copy, so overlapping blocks
    // see the picture as it was before the transfer.
    std::vector<uint32_t> copy;
    const uint32_t* sp = src ? src->px() : nullptr;
    if (useSource && src == this) {
        copy = pixels_;
        sp = copy.data();
    }
    const uint32_t p = pixelWord(pattern);
    for (int64_t j = j0; j < j1; ++j) {
        int64_t srow = rows[size_t(j - j0)];
        if (srow < 0) continue;
        uint32_t* drow = px() + size_t(top + j) * width_;
        for (int64_t i = i0; i < i1; ++i) {
            int64_t scol = cols[size_t(i - i0)];
            if (scol < 0) continue;
            uint32_t s = useSource ? sp[size_t(srow) * sWidth + size_t(scol)] : 0;
            uint32_t& d = drow[size_t(left + i)];
            d = ternaryRop(index, p, s, d);
        }
    }
}

} // namespace brivel
