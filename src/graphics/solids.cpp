// Solids: polygon recording, the space-partitioning tree with its splitting rule, lighting,
// painting back to front and the polygon primitives.
#include "graphics/solids.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/charset.h"
#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/node.h"
#include "core/primitives.h"
#include "graphics/pen.h"
#include "graphics/state.h"
#include "graphics/statusfields.h"
#include "graphics/surface.h"
#include "graphics/turtle.h"

namespace brivel {

template <class T> bool ChunkPool<T>::grow() {
    T* block = static_cast<T*>(allocAccounted(sizeof(T) * ChunkItems));
    if (!block) return false;
    chunks_.push_back(block);
    free_.reserve(free_.size() + ChunkItems);
    for (size_t i = ChunkItems; i-- > 0;)
        free_.push_back(block + i);
    return true;
}

template <class T> void ChunkPool<T>::clear() {
    for (T* block : chunks_)
        freeAccounted(block, sizeof(T) * ChunkItems);
    chunks_.clear();
    free_.clear();
    free_.shrink_to_fit();
}

template class ChunkPool<PolyVertex>;
template class ChunkPool<BspNode>;
template class ChunkPool<ChainBlock>;

namespace {

// Nodes in a full chain block.
constexpr int32_t ChainBlockSize = 16;

// Corners closer to a plane than this lie in it.
constexpr double PlaneTolerance = 0.001;
// At most this many screen points are kept for one painted polygon.
constexpr size_t MaxScreenPoints = 4095;

bool finite3(const double p[3]) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Makes the twin links of two corners mutual, releasing a corner that was
// linked to either of them before.
void linkTwins(PolyVertex* a, PolyVertex* b) {
    for (PolyVertex* v : {a, b})
        if (v->twin && v->twin->twin == v) v->twin->twin = nullptr;
    a->twin = b;
    b->twin = a;
}

// Equal planes classify every polygon alike.
bool samePlane(const PolyRecord& a, const PolyRecord& b) {
    return a.normal[0] == b.normal[0] && a.normal[1] == b.normal[1] && a.normal[2] == b.normal[2] &&
           a.planeOffset == b.planeOffset;
}

void raiseOutOfSpace() {
    if (!throwing()) raiseErrorNoDatum(OutOfSpace);
}

} // namespace

TThreeDSolid& solid() { return vm.graphics->solid; }

int32_t polygonsHeld() { return vm.graphics->solid.polygonCount; }

void recordPolygonPoint(const double p[3]) {
    if (vm.graphics->solid.polygonRecording) vm.graphics->solid.recordVertex(p);
}

TThreeDSolid::TThreeDSolid() { light[0] = -10, light[1] = 100, light[2] = 50; }

PolyVertex* TThreeDSolid::newVertex(const double p[3]) {
    PolyVertex* v = vertexPool_.take();
    if (!v) return nullptr;
    std::memcpy(v->p, p, sizeof v->p);
    v->next = v->prev = v;
    v->twin = nullptr;
    return v;
}

void TThreeDSolid::freeRing(PolyVertex* ring) {
    if (!ring) return;
    PolyVertex* v = ring;
    do {
        PolyVertex* next = v->next;
        if (v->twin && v->twin->twin == v) v->twin->twin = nullptr;
        vertexPool_.give(v);
        v = next;
    } while (v != ring);
}

PolyVertex* TThreeDSolid::makeRing(const double (*corners)[3], size_t count) {
    if (count == 0 || !vertexPool_.reserve(count)) return nullptr;
    PolyVertex* first = nullptr;
    for (size_t i = 0; i < count; ++i) {
        PolyVertex* v = newVertex(corners[i]);
        if (!first) {
            first = v;
        } else {
            v->prev = first->prev;
            v->next = first;
            first->prev->next = v;
            first->prev = v;
        }
    }
    return first;
}

void TThreeDSolid::recordVertex(const double p[3]) {
    if (openPolygon) {
        const double* f = openPolygon->p;
        if (!(std::fabs(p[0] - f[0]) > AngleEpsilon || std::fabs(p[1] - f[1]) > AngleEpsilon ||
              std::fabs(p[2] - f[2]) > AngleEpsilon))
            return;
    }
    PolyVertex* v = newVertex(p);
    if (!v) {
        raiseOutOfSpace();
        return;
    }
    if (!openPolygon) {
        openPolygon = v;
        return;
    }
    v->prev = openPolygon->prev;
    v->next = openPolygon;
    openPolygon->prev->next = v;
    openPolygon->prev = v;
}

void TThreeDSolid::discardOpenPolygon() {
    freeRing(openPolygon);
    openPolygon = nullptr;
}

void TThreeDSolid::clearAll() {
    polygonRecording = 0;
    openPolygon = nullptr; // its corners go with the pools
    emptySolid();
}

void TThreeDSolid::emptySolid() {
    // Every corner and node lives in the pools: returning their blocks frees
    // the whole tree at once, however deep. The open polygon's corners are
    // kept apart when one is being recorded.
    if (openPolygon) {
        std::vector<double> kept;
        PolyVertex* v = openPolygon;
        do {
            kept.insert(kept.end(), v->p, v->p + 3);
            v = v->next;
        } while (v != openPolygon);
        vertexPool_.clear();
        nodePool_.clear();
        blockPool_.clear();
        openPolygon = makeRing(reinterpret_cast<const double(*)[3]>(kept.data()), kept.size() / 3);
    } else {
        vertexPool_.clear();
        nodePool_.clear();
        blockPool_.clear();
    }
    bspRoot = nullptr;
    polygonCount = 0;
}

TThreeDSolid::FileResult TThreeDSolid::fileSolidPolygon(PolyVertex* ring, ColourValue colour) {
    if (!ring) return FileResult::TooFewCorners;
    PolyRecord r{};
    r.vertices = ring;
    r.colour = colour;
    size_t count = 0;
    bool finite = true;
    PolyVertex* v = ring;
    do {
        finite = finite && finite3(v->p);
        for (int i = 0; i < 3; ++i)
            r.centroid[i] += v->p[i];
        ++count;
        v = v->next;
    } while (v != ring);
    if (!finite) {
        freeRing(ring);
        return FileResult::NotFinite;
    }
    // The normal of the first three corners; when they lie on one line, the
    // first corner after them that does not.
    const double* a = ring->p;
    const double* b = ring->next->p;
    double ab[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    bool found = false;
    if (count >= 3) {
        for (PolyVertex* c = ring->next->next; c != ring && !found; c = c->next) {
            double ac[3] = {a[0] - c->p[0], a[1] - c->p[1], a[2] - c->p[2]};
            cross3(ab, ac, r.normal);
            double len = std::sqrt(dot3(r.normal, r.normal));
            if (!std::isfinite(len)) {
                // Corners so far apart that their products overflow.
                freeRing(ring);
                return FileResult::NotFinite;
            }
            found = len > 1e-12 * std::sqrt(dot3(ab, ab)) * std::sqrt(dot3(ac, ac));
        }
    }
    if (!found) {
        freeRing(ring);
        return FileResult::TooFewCorners;
    }
    normalise3(r.normal);
    r.planeOffset = -dot3(r.normal, a);
    for (int i = 0; i < 3; ++i)
        r.centroid[i] /= double(count);
    v = ring;
    do {
        double d[3] = {v->p[0] - r.centroid[0], v->p[1] - r.centroid[1], v->p[2] - r.centroid[2]};
        r.radius = std::max(r.radius, std::sqrt(dot3(d, d)));
        v = v->next;
    } while (v != ring);
    // Corners so far out that the plane's arithmetic overflows.
    if (!(finite3(r.normal) && std::isfinite(r.planeOffset) && finite3(r.centroid) &&
          std::isfinite(r.radius))) {
        freeRing(ring);
        return FileResult::NotFinite;
    }
    bool filed = insertPolygon(r);
    ++polygonCount;
    refreshStatusField(StatusField::Vectors);
    if (filed) return FileResult::Filed;
    // Last: the error action may run Logo code, which may change the solid.
    raiseOutOfSpace();
    return FileResult::OutOfSpace;
}

PlaneSide TThreeDSolid::classify(const PolyRecord& node, const PolyRecord& polygon) {
    // The whole polygon lies within `radius` of its centroid: when the
    // centroid is far enough from the plane, no corner needs to be looked at.
    const double dc = dot3(node.normal, polygon.centroid) + node.planeOffset;
    const double margin = polygon.radius + PlaneTolerance + 1e-9 * (std::fabs(dc) + polygon.radius);
    if (dc > margin) return PlaneSide::Front;
    if (dc < -margin) return PlaneSide::Back;
    bool front = false, back = false;
    PolyVertex* v = polygon.vertices;
    do {
        double d = dot3(node.normal, v->p) + node.planeOffset;
        front = front || d > PlaneTolerance;
        back = back || d < -PlaneTolerance;
        v = v->next;
    } while (v != polygon.vertices && !(front && back));
    if (front && back) return PlaneSide::Spanning;
    if (front) return PlaneSide::Front;
    if (back) return PlaneSide::Back;
    return PlaneSide::Coplanar;
}

namespace {

// The node a chain step from n leads to.
BspNode* chainStep(const BspNode* n, int direction) {
    return direction < 0 ? n->backChild : n->runTail->frontChild;
}

// Bounds of the distances of any point from a full block's planes.
void sealBlock(ChainBlock& b) {
    const BspNode* members[ChainBlockSize];
    const BspNode* n = b.first;
    for (int i = 0; i < ChainBlockSize; ++i, n = chainStep(n, b.direction))
        members[i] = n;
    double axis[3] = {0, 0, 0}, ref[3] = {0, 0, 0};
    for (const BspNode* m : members)
        for (int k = 0; k < 3; ++k) {
            axis[k] += m->polygon.normal[k];
            ref[k] += m->polygon.centroid[k] / ChainBlockSize;
        }
    normalise3(axis);
    b.spread = 0;
    b.lowest = INFINITY;
    b.highest = -INFINITY;
    for (const BspNode* m : members) {
        double d[3] = {m->polygon.normal[0] - axis[0], m->polygon.normal[1] - axis[1],
                       m->polygon.normal[2] - axis[2]};
        b.spread = std::max(b.spread, std::sqrt(dot3(d, d)));
        double h = dot3(m->polygon.normal, ref) + m->polygon.planeOffset;
        b.lowest = std::min(b.lowest, h);
        b.highest = std::max(b.highest, h);
    }
    std::memcpy(b.axis, axis, sizeof axis);
    std::memcpy(b.reference, ref, sizeof ref);
    // Rounding in the sums widens the bounds a little.
    b.spread = b.spread * (1 + 1e-12) + 1e-15;
    b.sealed = true;
}

} // namespace

void TThreeDSolid::linkNewNode(BspNode* node, BspNode* parent, int direction) {
    node->backChild = node->frontChild = nullptr;
    node->runTail = node;
    node->member = node->block = nullptr;
    if (!parent) return;
    if (direction > 0 && samePlane(parent->polygon, node->polygon)) {
        parent->runTail = node;
        return;
    }
    if (!chainBlocks) return;
    ChainBlock* b = parent->member;
    if (b && (b->sealed || b->last != parent || b->direction != direction)) return;
    if (!b) {
        // The parent starts a block; without room, filing goes node by node.
        b = blockPool_.take();
        if (!b) return;
        *b = ChainBlock{};
        b->first = b->last = parent;
        b->count = 1;
        b->direction = direction;
        parent->member = parent->block = b;
    }
    node->member = b;
    b->last = node;
    if (++b->count == ChainBlockSize) sealBlock(*b);
}

BspNode** TThreeDSolid::skipBlock(const BspNode* node, const PolyRecord& polygon, BspNode*& parent,
                                  int& direction) const {
    const ChainBlock* b = node->block;
    if (!b || !b->sealed) return nullptr;
    // Every plane's distance from the centroid c lies within
    // axis.(c - ref) +- spread |c - ref| + [lowest, highest], and every
    // corner within radius of c.
    double r[3] = {polygon.centroid[0] - b->reference[0], polygon.centroid[1] - b->reference[1],
                   polygon.centroid[2] - b->reference[2]};
    const double along = dot3(b->axis, r);
    const double wobble = b->spread * std::sqrt(dot3(r, r));
    const double slack = 1e-9 * (std::fabs(along) + wobble + std::fabs(b->lowest) +
                                 std::fabs(b->highest) + polygon.radius) +
                         1e-12;
    if (b->direction < 0) {
        // Every corner behind every plane: the polygon goes back at each node.
        if (!(along + wobble + b->highest + polygon.radius + slack < -PlaneTolerance))
            return nullptr;
    } else {
        // No corner behind any plane: it goes front at each node.
        if (!(along - wobble + b->lowest - polygon.radius - slack > -PlaneTolerance))
            return nullptr;
    }
    parent = b->last;
    direction = b->direction;
    return direction < 0 ? &b->last->backChild : &b->last->runTail->frontChild;
}

bool TThreeDSolid::insertPolygon(const PolyRecord& polygon) {
    work_.clear();
    work_.push_back({polygon, &bspRoot, nullptr, 0});
    bool stopped = false;
    while (!work_.empty() && !stopped) {
        const Work w = work_.back();
        work_.pop_back();
        BspNode** slot = w.slot;
        BspNode* parent = w.parent;
        int direction = w.direction;
        // Down the tree until an empty slot takes the polygon or the polygon
        // is cut in two.
        for (;;) {
            BspNode* node = *slot;
            if (!node) {
                node = nodePool_.take();
                if (!node) {
                    freeRing(w.polygon.vertices);
                    stopped = true;
                    break;
                }
                node->polygon = w.polygon;
                *slot = node;
                linkNewNode(node, parent, direction);
                break;
            }
            if (BspNode** past = skipBlock(node, w.polygon, parent, direction)) {
                slot = past;
                continue;
            }
            const PlaneSide side = classify(node->polygon, w.polygon);
            parent = node;
            if (side == PlaneSide::Back) {
                slot = &node->backChild;
                direction = -1;
                continue;
            }
            if (side != PlaneSide::Spanning) {
                slot = &node->runTail->frontChild;
                direction = 1;
                continue;
            }
            PolyRecord back, front;
            if (!splitPolygon(node->polygon, w.polygon, back, front)) {
                freeRing(w.polygon.vertices);
                stopped = true;
                break;
            }
            // The back half is filed first.
            work_.push_back({front, &node->runTail->frontChild, node, 1});
            work_.push_back({back, &node->backChild, node, -1});
            break;
        }
    }
    if (!stopped) return true;
    // The cap was reached: what is still waiting is left out.
    for (const Work& w : work_)
        freeRing(w.polygon.vertices);
    work_.clear();
    return false;
}

bool TThreeDSolid::splitPolygon(const PolyRecord& node, const PolyRecord& polygon, PolyRecord& back,
                                PolyRecord& front) {
    // The corners with their distances, from the first.
    corners_.clear();
    PolyVertex* v = polygon.vertices;
    do {
        CornerInfo c{};
        c.v = v;
        c.d = dot3(node.normal, v->p) + node.planeOffset;
        c.side = c.d > PlaneTolerance ? 1 : c.d < -PlaneTolerance ? -1 : 0;
        c.at[0] = c.at[1] = c.crossAt[0] = c.crossAt[1] = -1;
        corners_.push_back(c);
        v = v->next;
    } while (v != polygon.vertices);
    const size_t n = corners_.size();
    // A corner in the plane lands in both halves, any other in one; each
    // crossing lands in both and once more in the neighbour's ring.
    size_t needed = 0;
    for (size_t i = 0; i < n; ++i) {
        needed += corners_[i].side == 0 ? 2 : 1;
        if (corners_[i].side * corners_[(i + 1) % n].side < 0) needed += 3;
    }
    if (!vertexPool_.reserve(needed)) return false;

    // The crossing points, put into the neighbours' rings too.
    for (size_t i = 0; i < n; ++i) {
        CornerInfo& c = corners_[i];
        const CornerInfo& d = corners_[(i + 1) % n];
        if (c.side * d.side >= 0) continue;
        c.crosses = true;
        const double* p0 = c.v->p;
        const double* p1 = d.v->p;
        double dir[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        double t = -c.d / dot3(node.normal, dir);
        for (int k = 0; k < 3; ++k)
            c.cross[k] = p0[k] + t * dir[k];
        PolyVertex* w = c.v->twin;
        if (w) {
            PolyVertex* j = newVertex(c.cross);
            j->prev = w;
            j->next = w->next;
            w->next->prev = j;
            w->next = j;
            c.inserted = j;
            c.neighbour = w;
        }
    }

    // The two half rings, walking from the corner after the first round to
    // the first, so that every edge (previous -> corner) is seen once.
    halves_[0].clear();
    halves_[1].clear();
    auto put = [&](int half, int32_t source, bool isCrossing) {
        const double* p =
            isCrossing ? corners_[size_t(source)].cross : corners_[size_t(source)].v->p;
        int32_t at = int32_t(halves_[half].size());
        halves_[half].push_back({source, isCrossing, newVertex(p)});
        (isCrossing ? corners_[size_t(source)].crossAt : corners_[size_t(source)].at)[half] = at;
    };
    for (size_t k = 1; k <= n; ++k) {
        const int32_t cur = int32_t(k % n), prev = int32_t(k - 1);
        const int side = corners_[size_t(cur)].side;
        if (corners_[size_t(prev)].crosses) {
            put(0, prev, true);
            put(1, prev, true);
        }
        if (side <= 0) put(0, cur, false);
        if (side >= 0) put(1, cur, false);
    }
    for (auto& half : halves_) {
        const size_t m = half.size();
        for (size_t i = 0; i < m; ++i) {
            half[i].v->next = half[(i + 1) % m].v;
            half[i].v->prev = half[(i + m - 1) % m].v;
        }
    }

    // Twins of the halves' edges.
    for (int h = 0; h < 2; ++h) {
        const auto& half = halves_[h];
        const size_t m = half.size();
        for (size_t i = 0; i < m; ++i) {
            const HalfEntry& a = half[i];
            const HalfEntry& b = half[(i + 1) % m];
            const CornerInfo& ca = corners_[size_t(a.source)];
            const bool consecutive = size_t(b.source) == (size_t(a.source) + 1) % n;
            if (!a.isCrossing && !b.isCrossing && consecutive) {
                // A whole edge of the polygon: its neighbour, when nobody took it yet.
                PolyVertex* w = ca.v->twin;
                if (w && w->twin == ca.v) linkTwins(a.v, w);
            } else if (!a.isCrossing && b.isCrossing && b.source == a.source) {
                // The first part of a cut edge: the neighbour's part after the crossing.
                if (ca.inserted) linkTwins(a.v, ca.inserted);
            } else if (a.isCrossing && !b.isCrossing && consecutive) {
                // The second part of a cut edge.
                if (ca.neighbour) linkTwins(a.v, ca.neighbour);
            } else if (h == 0) {
                // An edge along the plane: the front half runs it the other way.
                const CornerInfo& cb = corners_[size_t(b.source)];
                int32_t fb = b.isCrossing ? cb.crossAt[1] : cb.at[1];
                int32_t fa = a.isCrossing ? ca.crossAt[1] : ca.at[1];
                const auto& other = halves_[1];
                if (fa >= 0 && fb >= 0 && size_t(fa) == (size_t(fb) + 1) % other.size())
                    linkTwins(a.v, other[size_t(fb)].v);
            }
        }
    }

    // The old ring goes; links to it that no half took over are dropped.
    for (const CornerInfo& c : corners_)
        if (c.v->twin && c.v->twin->twin == c.v) c.v->twin->twin = nullptr;
    for (const CornerInfo& c : corners_)
        vertexPool_.give(c.v);

    back = polygon;
    front = polygon;
    back.vertices = halves_[0].front().v;
    front.vertices = halves_[1].front().v;
    return true;
}

void TThreeDSolid::walkBackToFront(const double from[3],
                                   const std::function<void(const PolyRecord&)>& visit) const {
    // Entries are nodes to open, or (tagged) nodes whose polygon is painted now.
    struct Step {
        const BspNode* node;
        bool paintNow;
    };
    std::vector<Step> stack;
    if (bspRoot) stack.push_back({bspRoot, false});
    while (!stack.empty()) {
        Step s = stack.back();
        stack.pop_back();
        if (s.paintNow) {
            visit(s.node->polygon);
            continue;
        }
        const PolyRecord& p = s.node->polygon;
        double e[3] = {from[0] - p.vertices->p[0], from[1] - p.vertices->p[1],
                       from[2] - p.vertices->p[2]};
        normalise3(e);
        const BspNode* first = s.node->frontChild;
        const BspNode* last = s.node->backChild;
        // The eye in front of the plane: what is behind is painted first.
        if (dot3(e, p.normal) > 0) std::swap(first, last);
        if (last) stack.push_back({last, false});
        stack.push_back({s.node, true});
        if (first) stack.push_back({first, false});
    }
}

ColourValue TThreeDSolid::shade(const PolyRecord& polygon) const {
    double l[3] = {light[0] - polygon.centroid[0], light[1] - polygon.centroid[1],
                   light[2] - polygon.centroid[2]};
    normalise3(l);
    // Both faces are lit alike.
    const double k = std::fabs(dot3(l, polygon.normal)) * diffuse * 255;
    int ch[3] = {redOf(polygon.colour), greenOf(polygon.colour), blueOf(polygon.colour)};
    for (int& c : ch) {
        // A light beyond the numbers gives no diffuse term.
        double lit = double(c) + ambient * 255 + (std::isfinite(k) ? k : 0);
        c = lit > 0 ? int(std::min(std::trunc(lit), 255.0)) : 0;
    }
    return rgbColour(ch[0], ch[1], ch[2]);
}

void TThreeDSolid::paintPolygon(Raster& target, const PolyRecord& polygon) {
    points_.clear();
    const int64_t ox = vm.session.DrawingWidth / 2, oy = vm.session.DrawingHeight / 2;
    PolyVertex* v = polygon.vertices;
    do {
        const double depth = dot3(axisN, v->p) + viewShift[2];
        // A corner at or behind the eye would be mirrored through the middle
        // of the view: the face is left out, like one outside the view.
        if (!(depth > 0)) return;
        const double x = focal * (dot3(axisU, v->p) + viewShift[0]) / depth;
        const double y = -focal * (dot3(axisV, v->p) + viewShift[1]) / depth;
        if (!(x >= -1 && x <= 1 && y >= -1 && y <= 1)) return;
        if (points_.size() < MaxScreenPoints) {
            RasterPoint q{roundToPixel(x * viewScaleX + viewOffsetX) + ox,
                          roundToPixel(y * viewScaleY + viewOffsetY) + oy};
            if (points_.empty() || q.x != points_.back().x || q.y != points_.back().y)
                points_.push_back(q);
        }
        v = v->next;
    } while (v != polygon.vertices);
    if (points_.size() > 2) fillPolygon(target, points_.data(), points_.size(), shade(polygon));
}

void TThreeDSolid::paint() {
    clearSurface();
    if (!vm.graphics->SurfaceBitmap) return;
    std::memcpy(eyeDirection, eye, sizeof eyeDirection);
    Raster& target = *vm.graphics->SurfaceBitmap;
    walkBackToFront(eye, [&](const PolyRecord& p) { paintPolygon(target, p); });
    if (vm.frontEnd) vm.frontEnd->invalidateAll();
}

namespace {

void polygonError(const char* caption, const char* text) {
    if (vm.frontEnd) vm.frontEnd->messageBox(caption, localText(text), Buttons::Ok);
    raiseErrorNoDatum(Halted);
}

Node* prim_iniziopoli(Args) {
    TThreeDSolid& s = solid();
    if (s.polygonRecording) {
        s.polygonRecording = 0;
        s.discardOpenPolygon();
        polygonError("Errore PoliInizio", "Hai già un poligono avviato");
        return Unbound;
    }
    s.polygonRecording = 1;
    return Unbound;
}

Node* prim_finepoli(Args) {
    TThreeDSolid& s = solid();
    if (!s.polygonRecording) {
        s.discardOpenPolygon();
        polygonError("Errore PoliFine", "Non hai iniziato un Poligono");
        return Unbound;
    }
    s.polygonRecording = 0;
    PolyVertex* ring = s.openPolygon;
    s.openPolygon = nullptr;
    switch (s.fileSolidPolygon(ring, vm.graphics->penColor)) {
    case TThreeDSolid::FileResult::TooFewCorners:
        polygonError("Errore PoliFine", "Devi avere almeno tre segmenti per definire un poligono");
        break;
    case TThreeDSolid::FileResult::NotFinite:
        polygonError("Errore PoliFine", "I vertici del poligono devono essere numeri finiti");
        break;
    case TThreeDSolid::FileResult::Filed:
    case TThreeDSolid::FileResult::OutOfSpace: break;
    }
    return Unbound;
}

Node* prim_vedipoli(Args) {
    if (!solid().empty()) solid().paint();
    return Unbound;
}

const PrimitiveRow rows[] = {
    {"iniziopoli", Inputs(0), Prefix, prim_iniziopoli},
    {"finepoli", Inputs(0), Prefix, prim_finepoli},
    {"vedipoli", Inputs(0), Prefix, prim_vedipoli},
};

} // namespace

const PrimitiveTable solidPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
