// The event loop's services, from the module that links Qt.
#include "core/eventloop.h"

#include "core/modules.h"

namespace brivel {

EventLoop* eventLoopModule(std::string* error) {
    return static_cast<EventLoop*>(moduleEntry("loop", error));
}

EventLoop* eventLoop() {
    EventLoop* loop = eventLoopModule();
    return loop && loop->hasApplication() ? loop : nullptr;
}

} // namespace brivel
