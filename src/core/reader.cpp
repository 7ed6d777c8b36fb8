// The reader: logical lines, splitting lines into lists, and tokens.
#include "core/primitives.h"

namespace brivel {

const PrimitiveTable readerPrimitives{nullptr, 0};

} // namespace brivel
