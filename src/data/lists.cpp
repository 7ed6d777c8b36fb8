// Words, lists and arrays.
#include "core/primitives.h"

namespace brivel {

const PrimitiveTable listPrimitives{nullptr, 0};

} // namespace brivel
