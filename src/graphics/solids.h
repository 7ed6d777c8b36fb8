// Solids: polygons recorded from the turtle's lines, their binary space-partitioning tree, lighting
// and painting back to front.
//
// Between iniziopoli and finepoli the end points of the pen lines drawn in
// perspective mode are collected as the corners of one polygon (the open
// polygon); finepoli closes it, gives it the pen colour and files it into a
// binary space-partitioning tree. Each node of the tree holds one polygon:
// its back subtree holds what lies behind the polygon's plane, its front
// subtree what lies in front of it or in the plane. A polygon that crosses a
// node's plane is cut in two along it, and each half is filed on its own side;
// both halves keep the whole polygon's normal, centroid and colour, so they are
// lit alike. vedipoli wipes the drawing and paints the tree from back to
// front as seen from the eye, so nearer faces cover farther ones.
//
// Neighbouring fragments keep identical corners along the edges they share:
// a corner's `twin` is the corner of the neighbouring fragment across the edge
// from this corner to the next (that fragment runs the same edge the other
// way: twin->p equals next->p and twin->next->p equals p). Twins are always
// mutual. When an edge with a twin is cut, the crossing point is also put into
// the neighbour's ring, so the two fragments still share the same corners and
// the filled faces meet without cracks.
//
// Nothing here recurses on the host stack: filing, cutting and painting walk
// the tree with explicit stacks. Corners and tree nodes come from pools of
// fixed blocks accounted against the memory cap; when the cap is reached the
// polygon being filed is left out (what was filed stays), "fuori spazio" is
// raised and the user can go on. All coordinates are camera units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "graphics/camera.h"
#include "graphics/polygonfill.h"
#include "graphics/raster.h"

namespace brivel {

// One corner of a polygon, in a circular doubly linked ring.
struct PolyVertex {
    double p[3];
    PolyVertex* next;
    PolyVertex* prev;
    PolyVertex* twin; // the neighbour's corner across the edge p -> next->p, or null
};

struct PolyRecord {
    PolyVertex* vertices; // first corner of the ring
    double normal[3];     // unit normal of the plane
    double planeOffset;   // -(normal . first corner); p is in front when normal.p + offset > 0
    double centroid[3];   // mean of the whole polygon's corners
    double radius;        // no corner of the polygon or its fragments is farther from the centroid
    ColourValue colour;   // the pen colour when it was closed
};

struct BspNode {
    PolyRecord polygon;
    BspNode* backChild;
    BspNode* frontChild;
    // At the first node of a run of front links whose planes are equal
    // (normal and offset alike), the last node of the run. Every polygon
    // classifies alike against equal planes, so a polygon that goes in front
    // of the first node goes in front of them all: filing jumps to the end of
    // the run, and a floor of many tiles in one plane costs no more to extend
    // than a single node.
    BspNode* runTail;
    // The chain block this node belongs to, and the one it starts (or null).
    struct ChainBlock* member;
    struct ChainBlock* block;
};

// A chain of nodes, each reached from the one before by the same kind of
// step (all back links, or all front links): a convex solid files as one long
// chain, every face behind (or in front of) the plane of every other. Once a
// block is full it keeps bounds of its planes' distances from any point:
// a polygon whose bounding sphere certainly lies behind (in front of) all
// of them goes past the whole block in one step, exactly where node-by-node
// filing would take it.
struct ChainBlock {
    BspNode* first;
    BspNode* last;
    int32_t count;
    int32_t direction; // -1 back links, 1 front links
    bool sealed;       // full, bounds computed
    double axis[3];    // unit mean of the normals
    double reference[3];
    double spread;          // largest distance of a normal from the axis
    double lowest, highest; // distances of the reference point from the planes
};

// Fixed-size items handed out from blocks accounted against the memory cap.
// Items never move, so pointers to them and into them stay valid until the
// pool is cleared.
template <class T> class ChunkPool {
public:
    ChunkPool() = default;
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;
    ~ChunkPool() { clear(); }
    // An item, or null when the cap is reached.
    T* take() {
        if (free_.empty() && !grow()) return nullptr;
        T* item = free_.back();
        free_.pop_back();
        return item;
    }
    void give(T* item) { free_.push_back(item); }
    // True when n items can be taken without failing.
    bool reserve(size_t n) {
        while (free_.size() < n)
            if (!grow()) return false;
        return true;
    }
    // Returns every block.
    void clear();
    size_t blocks() const { return chunks_.size(); }

private:
    static constexpr size_t ChunkItems = 1024;
    bool grow();
    std::vector<T*> chunks_;
    std::vector<T*> free_;
};

// Where a polygon lies against a plane.
enum class PlaneSide { Coplanar, Front, Back, Spanning };

class TThreeDSolid : public TThreeD {
public:
    TThreeDSolid();
    TThreeDSolid(const TThreeDSolid&) = delete;
    TThreeDSolid& operator=(const TThreeDSolid&) = delete;

    bool empty() const { return bspRoot == nullptr; }

    // Offers the end of a pen line to the open polygon while one is being
    // recorded: it is added unless it repeats the first corner.
    void recordVertex(const double p[3]);
    // Discards the open polygon's corners.
    void discardOpenPolygon();
    // Stops recording, discards the open polygon and empties the tree.
    void clearAll();

    // Why a ring could not be filed.
    enum class FileResult { Filed, TooFewCorners, NotFinite, OutOfSpace };
    // Builds the record of a ring (which it takes over) and files it; the
    // ring is freed when it cannot be filed. OutOfSpace has raised the error.
    FileResult fileSolidPolygon(PolyVertex* ring, ColourValue colour);
    // A ring of corners from the pools; null (nothing taken) when the cap is reached.
    PolyVertex* makeRing(const double (*corners)[3], size_t count);
    // Frees the tree with all its polygons; polygonCount = 0.
    void emptySolid();

    // Wipes the drawing and paints the polygons back to front.
    void paint();
    // The lit colour of a polygon.
    ColourValue shade(const PolyRecord& polygon) const;
    // Visits every polygon in painting order as seen from a point.
    void walkBackToFront(const double from[3],
                         const std::function<void(const PolyRecord&)>& visit) const;
    // Where a ring lies against a node polygon's plane.
    static PlaneSide classify(const PolyRecord& node, const PolyRecord& polygon);

    // Off only to compare filing with and without the chain blocks.
    bool chainBlocks = true;

    // Fields after the camera's.
    int32_t polygonCount = 0;
    double eyeDirection[3] = {0, 0, 0};
    BspNode* bspRoot = nullptr;
    double ambient = 0.3;
    double diffuse = 0.6;
    // Recording.
    int32_t polygonRecording = 0;
    PolyVertex* openPolygon = nullptr;

private:
    // Files a record at the root; false when the cap stopped it (what was
    // filed stays, the rest is freed; nothing is raised).
    bool insertPolygon(const PolyRecord& polygon);
    // Cuts a spanning polygon by a node's plane into back and front halves
    // and frees its ring; false (nothing changed) when the cap is reached.
    bool splitPolygon(const PolyRecord& node, const PolyRecord& polygon, PolyRecord& back,
                      PolyRecord& front);
    void freeRing(PolyVertex* ring);
    PolyVertex* newVertex(const double p[3]);
    void paintPolygon(Raster& target, const PolyRecord& polygon);

    ChunkPool<PolyVertex> vertexPool_;
    ChunkPool<BspNode> nodePool_;
    ChunkPool<ChainBlock> blockPool_;

    // The splitter's working state, kept between calls to save allocations.
    struct CornerInfo {
        PolyVertex* v;
        double d;              // signed distance from the plane
        int side;              // -1 back, 0 on, 1 front
        double cross[3];       // the crossing point on the edge to the next corner
        bool crosses;          // that edge crosses the plane
        PolyVertex* inserted;  // the crossing put into the neighbour's ring
        PolyVertex* neighbour; // the neighbour's corner across that edge before the cut
        int32_t at[2];         // where the corner landed in the back (0) and front (1) halves
        int32_t crossAt[2];    // where the crossing point landed
    };
    struct HalfEntry {
        int32_t source; // the corner (or the edge starting at it) it comes from
        bool isCrossing;
        PolyVertex* v;
    };
    std::vector<CornerInfo> corners_;
    std::vector<HalfEntry> halves_[2];
    struct Work {
        PolyRecord polygon;
        BspNode** slot;
        BspNode* parent; // the node whose step led to the slot, or null at the root
        int direction;   // that step: -1 back, 1 front
    };
    // A new node reached from parent by a step in direction: joins the
    // parent's run of equal planes or the parent's chain block.
    void linkNewNode(BspNode* node, BspNode* parent, int direction);
    // Where a polygon goes past a node's sealed block, or null.
    BspNode** skipBlock(const BspNode* node, const PolyRecord& polygon, BspNode*& parent,
                        int& direction) const;
    std::vector<Work> work_;
    std::vector<RasterPoint> points_;
};

// The one solid of the program, with its camera.
TThreeDSolid& solid();

// Offers a pen line's end to polygon recording (camera units).
void recordPolygonPoint(const double p[3]);
// The polygons held since the tree was last emptied (the status window shows
// "Polygons:" while there are any).
int32_t polygonsHeld();

} // namespace brivel
