// The drawing surface and rendering.
#include "core/primitives.h"

namespace brivel {

const PrimitiveTable surfacePrimitives{nullptr, 0};

} // namespace brivel
