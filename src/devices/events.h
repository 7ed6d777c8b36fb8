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

#include "core/node.h"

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
    // A record that the next one of the same kind and text replaces while
    // both wait (mouse moves: only the latest position matters), so that a
    // flood of them keeps the queue short.
    bool replaceable = false;
};

// The mouse actions that have instruction lists, in the ORDER of
// attivamouse's inputs.
enum class MouseAction : int { LeftDown = 0, LeftUp = 1, RightDown = 2, RightUp = 3, Move = 4 };

// Keyboard events: off, one list run for every character typed, or one
// list for each key going down and one for it coming up.
enum class KeyMode : int { Off = 0, Characters = 1, DownAndUp = 2 };

// What the mouse and keyboard primitives keep.
struct MouseKeyState {
    // attivamouse's five instruction texts and whether mouse events are on.
    std::string mouseHandlers[5];
    bool mouseOn = false;
    KeyMode keyMode = KeyMode::Off;
    std::string keyDownText; // tastierasi with two lists: key down
    std::string keyText;     // characters, or key up with two lists
    // The window pixel of the last mouse event and the code of the last key
    // event, as the running record set them.
    int32_t mouseX = 0, mouseY = 0;
    int32_t lastKey = 0;
    // Keys down now (virtual-key codes), so that auto-repeat is skipped.
    bool keyDown[256] = {};
};

// Top-level runs nest on the host's stack (an event's text, a window's
// set-up, each inside the run that caused it): no record starts a run
// nested deeper than this, it waits instead, and the primitives that would
// nest deeper raise "trabocco di stack".
constexpr int MaxNestedRuns = 40;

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

// What the main drawing window reports. Each appends a record when the
// matching events are on and runs the queue at once; true when it did.
// Positions are window pixels of the view's client area; keys are
// virtual-key codes (letters and digits as their capitals' codes, the
// arrows 37 to 40).
bool mouseEvent(MouseAction action, int32_t x, int32_t y);
bool keyDownEvent(int32_t virtualKey);
bool keyUpEvent(int32_t virtualKey);
// A character typed (its code in the 8-bit character set).
bool charEvent(int32_t code);
// The mouse and keyboard switches and the last event's data.
MouseKeyState& mouseKeys();

// The most characters kept of an instruction text.
constexpr size_t EventTextLimit = size_t(1) << 20;
// The text of a value as stampa shows it (a list without its brackets),
// kept to `limit` characters: what handlers and controls store to run
// later. A list that loops back on itself prints until the run is halted,
// as stampa does, without holding more than the limit. False when printing
// threw.
bool eventText(Node* value, std::string& text, size_t limit = EventTextLimit);

} // namespace brivel
