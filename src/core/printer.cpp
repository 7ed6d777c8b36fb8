// The printer: values as text on sinks.
#include "core/primitives.h"

namespace brivel {

const PrimitiveTable printerPrimitives{nullptr, 0};

} // namespace brivel
