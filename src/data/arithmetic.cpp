// Arithmetic, comparisons and random numbers.
#include "core/primitives.h"

namespace brivel {

const PrimitiveTable arithmeticPrimitives{nullptr, 0};

} // namespace brivel
