// The event loop's services on Qt's loop (core/eventloop.h).
#pragma once

namespace brivel {

// The entry object of the module "loop": an EventLoop.
void* loopModuleEntry();

} // namespace brivel
