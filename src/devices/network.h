// The network: two TCP sides that exchange the printed forms of Logo values.
//
// The connect side connects to a host and port, the accept side listens on a
// port of this machine and serves the one connection it accepts. Each side
// keeps the printed forms of two instruction lists given when it is opened: a
// ready list, queued whenever the side's state changes (connection started,
// connected, accepted, ready to send again, closed), and a receive list, queued
// once for every message that arrives. Nothing here runs Logo code: socket
// notifications only append records to the event queue, which runs them later
// (kind 4 for ready lists, 5 and 6 for the accept and connect sides' messages).
//
// Wire format. A message is the printed form of a value, as stampa prints it
// (a list without its brackets), at most 255 characters, followed by one zero
// byte. The received stream is cut at the zero bytes; a run of 1023 bytes
// without one is taken as a message as it is. Only whole messages leave the
// reader: a partial one waits, bounded, in the side's own buffer.
//
// Sockets are POSIX stream sockets, non-blocking, each watched by a read
// notifier and, while a connection is being made or a send waits for room, a
// write notifier, all on the one thread of the event loop. Host names are
// looked up on a worker thread in the asynchronous mode; its only contact with
// the rest is a finished result handed over through a pipe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

namespace brivel {

class LoopWatch;

// Messages are cut at this many characters when no zero byte comes.
constexpr size_t NetMaxMessage = 1023;
// The printed form sent is at most this long.
constexpr size_t NetMaxSent = 255;

// Cuts a received byte stream into messages by the reading rule: each zero
// byte ends a message; 1023 bytes without one are a message as they are. What
// is left over waits for the next bytes, so the buffer never holds more than
// 1023 bytes.
class MessageCutter {
public:
    // Takes bytes and appends every message they complete to out.
    void feed(std::string_view bytes, std::vector<std::string>& out);
    // Bytes of a message not yet complete.
    size_t pending() const { return partial_.size(); }
    void clear() { partial_.clear(); }

private:
    std::string partial_;
};

struct HostLookup;

enum class SideKind { Accept, Connect };

// One side of the network.
struct NetSide {
    explicit NetSide(SideKind k) : kind(k) {}
    SideKind kind;
    bool isOn = false;       // opened and not closed
    bool isReady = false;    // a connection exists
    bool isBlocked = false;  // a send would have blocked; cleared when room comes
    bool listening = false;  // accept side: the socket is the listening one
    bool connecting = false; // connect side: a connection attempt is under way
    bool peerClosed = false; // the peer ended the connection; nothing more to read
    int socket = -1;
    uint16_t port = 0;
    std::string readyText;
    std::string receiveText;
    std::string lastMessage;
    // Bytes of a message already accepted by a send but not yet taken by the
    // system, sent when room comes; a message is never left half sent.
    std::string unsent;
    MessageCutter cutter;
    // Connect side: the addresses of the host not yet tried, in order.
    std::vector<sockaddr_storage> addresses;
    size_t nextAddress = 0;
    int lastConnectError = 0;
    bool readyQueuedForConnect = false;
    LoopWatch* reader = nullptr;
    LoopWatch* writer = nullptr;
    // Counts every opening and closing, so that a notification or a lookup
    // result meant for an earlier opening of the side is recognised and
    // ignored.
    uint32_t generation = 0;
    // Reading rests while the event queue is full, so that a fast peer meets
    // the system's flow control instead of filling memory.
    bool readPaused = false;
};

// Wakes the event loop when a lookup has finished: a pipe that lives as long
// as the network state or a lookup thread still needs it.
struct LookupWaker;

// Everything the network keeps: the library's state and the two sides. When
// it goes, both sides are closed and whatever is still pending for them
// (lookups, timers, queued host-found handling) is dropped.
struct NetworkState {
    NetworkState();
    NetworkState(const NetworkState&) = delete;
    NetworkState& operator=(const NetworkState&) = delete;
    ~NetworkState();

    bool loaded = false;
    // 1: host names are looked up synchronously; anything else: asynchronously.
    int nameLookupMode = 0;
    NetSide acceptSide = NetSide(SideKind::Accept);
    NetSide connectSide = NetSide(SideKind::Connect);
    // The lookups started and not yet finished.
    std::vector<std::shared_ptr<HostLookup>> lookups;
    std::shared_ptr<LookupWaker> waker;
    LoopWatch* wakeNotifier = nullptr;
    // Alive as long as the network: its timers and queued calls hold it weakly
    // and do nothing once it is gone.
    std::shared_ptr<bool> context;
    // The shutdown on the way out of the program is connected.
    bool quitHooked = false;
};

// The interpreter's network.
NetworkState& networkState();

// The message for an error code of the table of network errors; 0 stands for
// the last system error (errno). Unknown codes give "Sconosciuto <code>".
std::string netErrorText(int code);
// The code of the table that means what a system error number means, or the
// number itself when the table has nothing like it.
int netErrorCode(int systemError);
// The code for a failed host-name lookup (a getaddrinfo result).
int netLookupErrorCode(int lookupError, int systemError);

// Closes both sides and stops the library (retechiudi, and on the way out).
void shutdownNetwork();

// Opens the connect side toward addresses already known, as reteconnettisi
// does once its host is found; false when no address could be tried. The
// tests use it to give a host more than one address.
bool openConnectSide(std::vector<sockaddr_storage> addresses, std::string readyText,
                     std::string receiveText);

} // namespace brivel
