// Turtle state and motion.
#include "core/primitives.h"

namespace brivel {

const PrimitiveTable turtlePrimitives{nullptr, 0};

} // namespace brivel
