// The state of the data layer: workspace loading and the random generator.
#pragma once

#include <cstdint>
#include <vector>

#include "core/node.h"

namespace brivel {

struct DataState {
    // Where the line being reloaded from the editor's text starts.
    long reloadLinePosition = 0;
    // Set when the editor's reload reported an error; the editor then offers
    // to go back to the failing definition.
    bool reloadFailed = false;
    // Workspace files being loaded, one inside another.
    int loadDepth = 0;
    // The words whose library file is being loaded, so that a file that
    // does not define its word cannot loop.
    std::vector<Node*> autoloading;
    // The whole state of the pseudo-random generator.
    uint32_t randomSeed = 1;
};

// Seeds the random generator (riacaso, and the start-up with the clock).
void seedRandom(uint32_t seed);

} // namespace brivel
