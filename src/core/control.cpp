// Control and logic primitives: decisions, loops, running lists, time.
#include "core/primitives.h"

namespace brivel {

const PrimitiveTable controlPrimitives{nullptr, 0};

} // namespace brivel
