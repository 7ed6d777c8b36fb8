// Pen, colours and palette.
#include "core/primitives.h"

namespace brivel {

const PrimitiveTable penPrimitives{nullptr, 0};

} // namespace brivel
