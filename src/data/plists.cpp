// Property lists.
#include "core/primitives.h"

namespace brivel {

const PrimitiveTable plistPrimitives{nullptr, 0};

} // namespace brivel
