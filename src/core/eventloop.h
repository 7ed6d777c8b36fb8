// The event loop's services, for the parts of the interpreter that wait on
// something (timers, sockets, sounds): timers, watches on file descriptors,
// calls posted to run later, and a hook at quit.
//
// The loop itself is Qt's, in the module "loop": the executable does not link
// Qt, and a run that never needs the loop never loads it. Whoever needs the
// loop calls needEventLoop (core/frontend.h) first, which makes the
// application; eventLoop then gives its services.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace brivel {

// A timer of the loop: it calls its function each time it times out (once,
// for a single-shot timer, until started again). Deleting it stops it.
class LoopTimer {
public:
    virtual ~LoopTimer() = default;
    // Starts it, or starts it again, to time out after ms milliseconds.
    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// A watch on a file descriptor: it calls its function while the descriptor
// is readable (or writable) and the watch is enabled. Deleting it stops it;
// one dropped from inside its own function goes with EventLoop::dropLater.
class LoopWatch {
public:
    virtual ~LoopWatch() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
};

class EventLoop {
public:
    virtual ~EventLoop() = default;
    // True when an application (and so the loop) exists.
    virtual bool hasApplication() const = 0;
    // Makes a plain application without windows or fonts when none exists;
    // argc and argv must outlive it.
    virtual void startApplication(int& argc, char** argv) = 0;
    virtual void setApplicationName(const char* name) = 0;

    // A repeating timer (or a single-shot one); precise timers keep to the
    // millisecond rather than to the loop's coarser grain.
    virtual std::unique_ptr<LoopTimer> newTimer(std::function<void()> timeout,
                                                bool singleShot = false, bool precise = false) = 0;
    // A watch on fd for reading (write false) or writing, enabled.
    virtual std::unique_ptr<LoopWatch> newWatch(int fd, bool write,
                                                std::function<void()> ready) = 0;
    // Disables the watch at once and deletes it when the loop is back at the
    // level it was dropped from.
    virtual void dropLater(std::unique_ptr<LoopWatch> watch) = 0;
    // Runs the call at a later turn of the loop (after ms milliseconds).
    virtual void post(std::function<void()> call, int ms = 0) = 0;
    // Runs the hook when the loop is about to end the program.
    virtual void atQuit(std::function<void()> hook) = 0;

    // Serves what is pending and returns.
    virtual void processEvents() = 0;
    // Runs the loop until exit; exit's status.
    virtual int exec() = 0;
    virtual void exit(int status) = 0;
};

// The loop's services while an application exists; null before it is made
// (or when the module cannot be loaded).
EventLoop* eventLoop();

// The loop module itself, loaded at the first call, with or without an
// application; null (and the reason in error) when it cannot be loaded.
EventLoop* eventLoopModule(std::string* error = nullptr);

} // namespace brivel
