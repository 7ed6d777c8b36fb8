// The event queue: how mouse, keyboard, timers, media notices, the network
// and Logo-made windows get Logo code run.
//
// No source runs Logo code from inside a notification. Each turns what
// happened into an EventRecord and appends it to one first-in first-out
// queue; the queue is emptied, each record's text run as a typed line would
// be, at well-defined moments: when the front end handles a queue-run request
// (requestQueueRun), right after a mouse, keyboard or control handler
// appends, at every idle moment, and while a program runs whenever pending
// notifications are handled (controllaevento; the pumps of running code while
// EventsEnabled is on). Records run strictly in arrival order, whatever
// their kind. A halt carried out empties the queue without running it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace brivel {

// ORDER: the kinds' numbers are those event records have always carried.
enum class EventKind : int {
    Mouse = 1,          // mouseX, mouseY := data1, data2; events off while it runs
    Key = 2,            // lastKey := data1; events off
    Plain = 3,          // slow timers, the editor's closing, user windows
    Quiet = 4,          // fast timers, media notices, network ready lists, scroll bars; events off
    AcceptMessage = 5,  // a message received on the network's accept side; events off
    ConnectMessage = 6, // the same for the connect side; events off
};

struct EventRecord {
    EventKind kind = EventKind::Plain;
    // The instruction text to run (8-bit text, the printed form of a list).
    std::string text;
    int32_t data1 = 0;
    int32_t data2 = 0;
    // Kinds 5 and 6: the received message, delivered before the text runs.
    std::string message;
};

// Appends a record; the caller asks for a run with requestQueueRun (or runs
// the queue itself, as mouse and keyboard handlers do).
void enqueueEvent(EventRecord record);
// Runs queued records in arrival order until the queue is empty.
void runQueuedEvents();
// Drops every queued record without running it.
void discardQueuedEvents();
// Asks the front end to run the queue once it is free.
void requestQueueRun();
// The number of records waiting.
size_t queuedEventCount();

// Called with a kind 5 or 6 record's message just before its text runs (set
// by the network, which keeps the last message of each side).
inline std::function<void(EventKind, const std::string&)> deliverMessage;

} // namespace brivel
