// The network primitives, the two sides' sockets and notifications, host lookup and the error
// texts.
#include "devices/network.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include "core/charset.h"
#include "core/errors.h"
#include "core/evaluator.h"
#include "core/eventloop.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/interpreter.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/reader.h"
#include "devices/deviceerror.h"
#include "devices/events.h"
#include "devices/state.h"

namespace brivel {

// ---------------------------------------------------------------------------
// Error texts

namespace {

// The table of network errors: code, message.
#define BRIVEL_NET_ERRORS(X)                                                                       \
    X(10004, "Interruzione di sistema")                                                            \
    X(10009, "Numero file errato")                                                                 \
    X(10013, "Accesso negato")                                                                     \
    X(10014, "Indirizzo errato")                                                                   \
    X(10022, "Argomento non valido")                                                               \
    X(10024, "Troppi file aperti")                                                                 \
    X(10035, "L'operazione potrebbe bloccarsi")                                                    \
    X(10036, "Operazione ora avviata")                                                             \
    X(10037, "Operazione già avviata")                                                             \
    X(10038, "Operazione Socket su non-socket")                                                    \
    X(10039, "È richiesto un indirizzo di destinazione")                                           \
    X(10040, "Messaggio troppo lungo")                                                             \
    X(10041, "Protollo errato per il socket")                                                      \
    X(10042, "opzione protocollo errata")                                                          \
    X(10043, "Protocollo non supportato")                                                          \
    X(10044, "Tipo di Socket non supportato")                                                      \
    X(10045, "Oprazione non supporta sul socket")                                                  \
    X(10046, "Protocol family not supported")                                                      \
    X(10047, "Famiglia di indirizzi non supportata dal protollo")                                  \
    X(10048, "Indirizzo già in uso")                                                               \
    X(10049, "Impossibile assegnare l'indirizzo")                                                  \
    X(10050, "La rete è spenta")                                                                   \
    X(10051, "ICMP rete irraggiungibile")                                                          \
    X(10052, "La Rete è stata riavviata")                                                          \
    X(10053, "Connessione abortita causa programma")                                               \
    X(10054, "Connessione resettata dal nodo")                                                     \
    X(10055, "Non è supportato un buffer")                                                         \
    X(10056, "Il Socket è già connesso")                                                           \
    X(10057, "Socket non connesso")                                                                \
    X(10058, "Can't send after socket shutdown")                                                   \
    X(10059, "Troppe referenze")                                                                   \
    X(10060, "Connessione fuori tempo")                                                            \
    X(10061, "Connessione rifiutata")                                                              \
    X(10062, "troppi livelli di collegamenti simbolici")                                           \
    X(10063, "Nome troppo lungo")                                                                  \
    X(10064, "L'Host è spento")                                                                    \
    X(10065, "Host irraggiungibile")                                                               \
    X(10066, "Cartella non vuota")                                                                 \
    X(10067, "EPROCLIM returned")                                                                  \
    X(10068, "EUSERS restituita")                                                                  \
    X(10069, "Disco pieno")                                                                        \
    X(10070, "ESTALE restituita")                                                                  \
    X(10071, "L'oggetto è remoto")                                                                 \
    X(10091, "Sistema non pronto")                                                                 \
    X(10092, "Versione non supportata")                                                            \
    X(10093, "Non inizializzato")                                                                  \
    X(11001, "Risposta Autorità: Host non trovato")                                                \
    X(11002, "Non-Autoritario: Host non trovato, Vedi AvvioRete")                                  \
    X(11003, "Errore non recuperabile")                                                            \
    X(11004, "Dati non disponibili")

struct NetErrorRow {
    int code;
    const char* text;
};

const NetErrorRow netErrors[] = {
#define BRIVEL_NET_ERROR_ROW(code, text) {code, text},
    BRIVEL_NET_ERRORS(BRIVEL_NET_ERROR_ROW)
#undef BRIVEL_NET_ERROR_ROW
};

// System error numbers and the codes of the table that mean the same; the
// table in docs/architecture.md lists the same pairs.
struct ErrnoRow {
    int systemError;
    int code;
};

const ErrnoRow errnoCodes[] = {
    {EINTR, 10004},           {EBADF, 10009},        {EACCES, 10013},
    {EPERM, 10013},           {EFAULT, 10014},       {EINVAL, 10022},
    {EMFILE, 10024},          {ENFILE, 10024},       {EWOULDBLOCK, 10035},
    {EAGAIN, 10035},          {EINPROGRESS, 10036},  {EALREADY, 10037},
    {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},        {ENETUNREACH, 10051},  {ENETRESET, 10052},
    {ECONNABORTED, 10053},    {ECONNRESET, 10054},   {ENOBUFS, 10055},
    {ENOMEM, 10055},          {EISCONN, 10056},      {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},       {EPIPE, 10058},        {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061}, {ELOOP, 10062},
    {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},       {EUSERS, 10068},       {EDQUOT, 10069},
    {ENOSPC, 10069},          {ESTALE, 10070},       {EREMOTE, 10071},
};

} // namespace

std::string netErrorText(int code) {
    if (code == 0) code = netErrorCode(errno);
    for (const NetErrorRow& row : netErrors)
        if (row.code == code) return localText(row.text);
    return "Sconosciuto " + std::to_string(code);
}

int netErrorCode(int systemError) {
    for (const ErrnoRow& row : errnoCodes)
        if (row.systemError == systemError) return row.code;
    return systemError;
}

int netLookupErrorCode(int lookupError, int systemError) {
    switch (lookupError) {
    case 0: return 0;
    case EAI_NONAME: return 11001;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return 11004;
#endif
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
    case EAI_MEMORY: return 10055;
    case EAI_FAMILY: return 10047;
    case EAI_SOCKTYPE: return 10044;
    case EAI_SYSTEM: return netErrorCode(systemError);
    default: return 11003;
    }
}

// ---------------------------------------------------------------------------
// The reading rule

void MessageCutter::feed(std::string_view bytes, std::vector<std::string>& out) {
    while (!bytes.empty()) {
        size_t room = NetMaxMessage - partial_.size();
        size_t zero = bytes.substr(0, room).find('\0');
        if (zero != std::string_view::npos) {
            partial_.append(bytes.substr(0, zero));
            out.push_back(std::move(partial_));
            partial_.clear();
            bytes.remove_prefix(zero + 1);
            continue;
        }
        size_t take = std::min(room, bytes.size());
        partial_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (partial_.size() == NetMaxMessage) {
            out.push_back(std::move(partial_));
            partial_.clear();
        }
    }
}

// ---------------------------------------------------------------------------
// Host lookup

// A host-name lookup. The worker thread fills in the result and then sets
// done; only the event loop's thread reads it, after seeing done.
struct HostLookup {
    SideKind side;
    uint32_t generation;
    std::string host; // UTF-8
    uint16_t port;
    int error = 0;       // getaddrinfo's result
    int systemError = 0; // errno, for EAI_SYSTEM
    std::vector<sockaddr_storage> addresses;
    std::atomic<bool> done{false};
};

struct LookupWaker {
    int fds[2] = {-1, -1};
    LookupWaker() = default;
    LookupWaker(const LookupWaker&) = delete;
    LookupWaker& operator=(const LookupWaker&) = delete;
    ~LookupWaker() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};

NetworkState& networkState() { return vm.devices->network; }

namespace {

NetworkState& net() { return vm.devices->network; }

constexpr int ListenBacklog = 4;
// One read takes at most this much; one notification reads at most ReadBudget
// bytes, so that a fast peer cannot keep the loop from serving anything else.
constexpr size_t ReadChunk = 4096;
constexpr size_t ReadBudget = 64 * 1024;
// Reading pauses while the event queue holds this many records, and goes on
// once it has fewer than half; meanwhile the system's flow control holds the
// peer back.
constexpr size_t QueueLimit = 256;
constexpr int ResumeCheckMs = 50;

const char* const NetCaption = "Errore di Rete";
// Host-found and socket notifications that carry an error use this caption.
const char* const NotifyCaption = "WSAAsyncGetHostByNameCallBack()";

NetSide& sideOf(SideKind kind) {
    return kind == SideKind::Accept ? net().acceptSide : net().connectSide;
}

bool isAccept(const NetSide& s) { return s.kind == SideKind::Accept; }

// The caption of a side's "already open" and "already closed" boxes.
const char* sideCaption(const NetSide& s) {
    return isAccept(s) ? "Errore ricezione da Rete" : "Errore di trasmissione in Rete";
}

std::string systemErrorText(int systemError) { return netErrorText(netErrorCode(systemError)); }

void box(const char* caption, const std::string& text) {
    if (vm.frontEnd) vm.frontEnd->messageBox(localText(caption), text, Buttons::Ok);
}

// A box with a network error text shown by a primitive, then the halt.
void haltWith(const char* caption, const std::string& text) {
    box(caption, text);
    raiseError(Halted);
}

// A box shown from a notification. The side's notifiers rest while it is up,
// so that the loop of a modal box does not call back into the side. False when
// the side was closed or opened anew meanwhile.
bool notifyBox(NetSide& s, const char* caption, const std::string& text) {
    uint32_t generation = s.generation;
    LoopWatch* reader = s.reader;
    LoopWatch* writer = s.writer;
    bool reading = reader && reader->isEnabled();
    bool writing = writer && writer->isEnabled();
    if (reader) reader->setEnabled(false);
    if (writer) writer->setEnabled(false);
    box(caption, text);
    if (s.generation != generation) return false;
    if (reader && s.reader == reader) reader->setEnabled(reading && !s.readPaused);
    if (writer && s.writer == writer) writer->setEnabled(writing);
    return true;
}

// The printed form of a value as stampa prints it, cut at 255 characters.
// False when printing it threw.
bool printedInput(Node* value, std::string& text) {
    char buffer[NetMaxSent + 1];
    StringSink sink(buffer, int(sizeof buffer));
    printFormatted(&sink, "%p", value);
    if (throwing()) return false;
    text.assign(buffer, strnlen(buffer, sizeof buffer));
    return true;
}

// Queues the side's ready list.
void queueReady(NetSide& s) {
    if (!s.isOn) return;
    EventRecord record;
    record.kind = EventKind::Quiet;
    record.text = s.readyText;
    enqueueEvent(std::move(record));
    requestQueueRun();
}

void queueMessage(NetSide& s, std::string message) {
    EventRecord record;
    record.kind = isAccept(s) ? EventKind::AcceptMessage : EventKind::ConnectMessage;
    record.text = s.receiveText;
    record.message = std::move(message);
    enqueueEvent(std::move(record));
    requestQueueRun();
}

// Notifiers are disabled at once and deleted by the event loop, since one may
// be dropped from inside its own notification; when the network itself goes,
// at once.
void dropNotifier(LoopWatch*& n, bool now = false) {
    if (!n) return;
    std::unique_ptr<LoopWatch> watch(n);
    n = nullptr;
    watch->setEnabled(false);
    EventLoop* loop = now ? nullptr : eventLoop();
    if (loop) loop->dropLater(std::move(watch));
}

// Runs the call at a later turn of the loop (after ms milliseconds) unless
// the network has gone meanwhile.
void later(std::function<void()> call, int ms = 0) {
    EventLoop* loop = eventLoop();
    if (!loop) return;
    loop->post(
        [alive = std::weak_ptr<bool>(net().context), call = std::move(call)] {
            if (alive.lock()) call();
        },
        ms);
}

void closeSocket(NetSide& s, bool now = false) {
    dropNotifier(s.reader, now);
    dropNotifier(s.writer, now);
    if (s.socket >= 0) ::close(s.socket);
    s.socket = -1;
}

void onReadable(NetSide& s);
void onWritable(NetSide& s);

// A notifier on the side's socket that acts only for the opening it was made
// for.
LoopWatch* makeNotifier(NetSide& s, bool write) {
    needEventLoop();
    EventLoop* loop = eventLoop();
    if (!loop) return nullptr;
    SideKind kind = s.kind;
    uint32_t generation = s.generation;
    return loop
        ->newWatch(s.socket, write,
                   [kind, generation, write] {
                       NetSide& side = sideOf(kind);
                       if (side.generation != generation || !side.isOn) return;
                       if (write) onWritable(side);
                       else onReadable(side);
                   })
        .release();
}

void startReading(NetSide& s) {
    if (!s.reader) s.reader = makeNotifier(s, false);
    if (s.reader) s.reader->setEnabled(true);
}

void armWriter(NetSide& s) {
    if (!s.writer) s.writer = makeNotifier(s, true);
    if (s.writer) s.writer->setEnabled(true);
}

// Puts a side back to its closed state; its last message goes too.
void closeSide(NetSide& s, bool now = false) {
    closeSocket(s, now);
    s.isOn = s.isReady = s.isBlocked = false;
    s.listening = s.connecting = s.peerClosed = false;
    s.readyQueuedForConnect = s.readPaused = false;
    s.lastMessage.clear();
    s.unsent.clear();
    s.cutter.clear();
    s.addresses.clear();
    s.nextAddress = 0;
    s.lastConnectError = 0;
    ++s.generation;
}

// True for a name under the reserved top-level domain "invalid", which never
// names a host: such a name is not found without asking anyone.
bool reservedInvalid(const std::string& host) {
    std::string name = host;
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.size() < 7) return false;
    std::string last = name.substr(name.size() - 7);
    for (char& c : last)
        c = char(std::tolower((unsigned char)c));
    return last == "invalid" && (name.size() == 7 || name[name.size() - 8] == '.');
}

// Looks a host name up; the addresses carry the port.
void resolve(HostLookup& lookup) {
    if (reservedInvalid(lookup.host)) {
        lookup.error = EAI_NONAME;
        return;
    }
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    errno = 0;
    lookup.error = ::getaddrinfo(lookup.host.c_str(), nullptr, &hints, &found);
    lookup.systemError = errno;
    if (lookup.error != 0) return;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        sockaddr_storage address;
        std::memset(&address, 0, sizeof address);
        std::memcpy(&address, a->ai_addr, a->ai_addrlen);
        if (a->ai_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(lookup.port);
        else reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(lookup.port);
        lookup.addresses.push_back(address);
    }
    ::freeaddrinfo(found);
}

socklen_t addressLength(const sockaddr_storage& a) {
    return a.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Starts a connection to the next address not yet tried; the first address
// that connects is the one kept. When none is left, the box tells of the
// last failure, under failedCaption when the last attempt failed later, in a
// notification. From a notification, fromNotification. False when no
// attempt could be started.
bool connectNext(NetSide& s, const char* failedCaption, bool fromNotification) {
    int error = s.lastConnectError;
    const char* caption = failedCaption;
    while (s.nextAddress < s.addresses.size()) {
        const sockaddr_storage& address = s.addresses[s.nextAddress++];
        int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            caption = "socket(sendsocket)";
            continue;
        }
        int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), addressLength(address));
        if (r == 0 || errno == EINPROGRESS || errno == EINTR) {
            s.socket = fd;
            s.connecting = true;
            armWriter(s);
            if (!s.readyQueuedForConnect) {
                s.readyQueuedForConnect = true;
                queueReady(s);
            }
            return true;
        }
        error = errno;
        caption = "connect(sendsock)";
        ::close(fd);
    }
    s.lastConnectError = error;
    std::string text = systemErrorText(error);
    if (fromNotification) notifyBox(s, caption, text);
    else box(caption, text);
    return false;
}

// The connect side's host was found (or not): the connection is started.
bool connectHostFound(NetSide& s, std::vector<sockaddr_storage> addresses, bool fromNotification) {
    if (addresses.empty()) {
        if (fromNotification)
            notifyBox(s, NetCaption,
                      localText("Errore inatteso, la Rete potrebbe essere inattiva"));
        else box(NetCaption, localText("Errore inatteso, la Rete potrebbe essere inattiva"));
        return false;
    }
    s.addresses = std::move(addresses);
    s.nextAddress = 0;
    s.lastConnectError = 0;
    return connectNext(s, "connect(sendsock)", fromNotification);
}

// The accept side listens on its port, on every address of this machine
// (IPv6 and IPv4 alike where the system allows both on one socket).
bool acceptHostFound(NetSide& s, bool fromNotification) {
    auto fail = [&](const char* caption, int error) {
        if (fromNotification) notifyBox(s, caption, systemErrorText(error));
        else box(caption, systemErrorText(error));
        return false;
    };
    sockaddr_storage address;
    std::memset(&address, 0, sizeof address);
    int family = 0;
    socklen_t length = sizeof family;
    ::getsockopt(s.socket, SOL_SOCKET, SO_DOMAIN, &family, &length);
    int on = 1;
    ::setsockopt(s.socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (family == AF_INET6) {
        int off = 0;
        ::setsockopt(s.socket, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&address);
        a6->sin6_family = AF_INET6;
        a6->sin6_addr = in6addr_any;
        a6->sin6_port = htons(s.port);
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&address);
        a4->sin_family = AF_INET;
        a4->sin_addr.s_addr = htonl(INADDR_ANY);
        a4->sin_port = htons(s.port);
    }
    if (::bind(s.socket, reinterpret_cast<sockaddr*>(&address), addressLength(address)) != 0)
        return fail("bind(receivesock)", errno);
    if (::listen(s.socket, ListenBacklog) != 0) return fail("listen(receivesock)", errno);
    s.listening = true;
    startReading(s);
    queueReady(s);
    return true;
}

// Lookups that finished: each goes to its side, when that side is still the
// opening that started it.
void onLookupsDone() {
    char drain[64];
    while (::read(net().waker->fds[0], drain, sizeof drain) > 0) {
    }
    std::vector<std::shared_ptr<HostLookup>> finished;
    auto& pending = net().lookups;
    for (size_t i = 0; i < pending.size();) {
        if (pending[i]->done.load(std::memory_order_acquire)) {
            finished.push_back(std::move(pending[i]));
            pending.erase(pending.begin() + long(i));
        } else {
            ++i;
        }
    }
    for (const auto& lookup : finished) {
        NetSide& s = sideOf(lookup->side);
        if (s.generation != lookup->generation || !s.isOn) continue;
        if (lookup->error != 0) {
            notifyBox(s, NotifyCaption,
                      netErrorText(netLookupErrorCode(lookup->error, lookup->systemError)));
            continue;
        }
        connectHostFound(s, std::move(lookup->addresses), true);
    }
}

// Starts a lookup on a worker thread; false (errno set) when none could start.
bool startLookup(NetSide& s, const std::string& host) {
    NetworkState& state = net();
    if (!state.waker) {
        auto waker = std::make_shared<LookupWaker>();
        if (::pipe2(waker->fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
        state.waker = waker;
        needEventLoop();
        if (EventLoop* loop = eventLoop())
            state.wakeNotifier =
                loop->newWatch(waker->fds[0], false, [] { onLookupsDone(); }).release();
    }
    auto lookup = std::make_shared<HostLookup>();
    lookup->side = s.kind;
    lookup->generation = s.generation;
    lookup->host = toUtf8(host);
    lookup->port = s.port;
    try {
        // The thread keeps the pipe open until it has written to it.
        std::thread([lookup, waker = state.waker] {
            resolve(*lookup);
            lookup->done.store(true, std::memory_order_release);
            char c = 0;
            ssize_t written = ::write(waker->fds[1], &c, 1);
            (void)written;
        }).detach();
    } catch (const std::system_error& e) {
        errno = e.code().value();
        return false;
    }
    net().lookups.push_back(std::move(lookup));
    return true;
}

// The peer ended the connection (or it broke): the side is no longer ready,
// and a message it left unfinished is dropped.
void peerClosed(NetSide& s) {
    s.isReady = false;
    s.isBlocked = false;
    s.peerClosed = true;
    s.cutter.clear();
    s.unsent.clear();
    if (s.reader) s.reader->setEnabled(false);
    if (s.writer) s.writer->setEnabled(false);
    queueReady(s);
}

// While reading rests, the queue is looked at now and then; reading goes on
// once it has room.
void scheduleResume(SideKind kind, uint32_t generation) {
    later(
        [kind, generation] {
            NetSide& s = sideOf(kind);
            if (s.generation != generation || !s.readPaused) return;
            if (queuedEventCount() >= QueueLimit / 2) {
                scheduleResume(kind, generation);
                return;
            }
            s.readPaused = false;
            if (s.reader && !s.peerClosed) s.reader->setEnabled(true);
        },
        ResumeCheckMs);
}

void pauseReading(NetSide& s) {
    if (s.readPaused) return;
    s.readPaused = true;
    if (s.reader) s.reader->setEnabled(false);
    scheduleResume(s.kind, s.generation);
}

// Reads what has arrived and queues every whole message.
void readMessages(NetSide& s) {
    char chunk[ReadChunk];
    std::vector<std::string> messages;
    for (size_t total = 0; total < ReadBudget;) {
        if (queuedEventCount() >= QueueLimit) {
            pauseReading(s);
            return;
        }
        ssize_t n = ::recv(s.socket, chunk, sizeof chunk, 0);
        if (n > 0) {
            total += size_t(n);
            messages.clear();
            s.cutter.feed(std::string_view(chunk, size_t(n)), messages);
            for (std::string& m : messages)
                queueMessage(s, std::move(m));
            continue;
        }
        if (n == 0) {
            peerClosed(s);
            return;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        int error = errno;
        if (!notifyBox(s, isAccept(s) ? "recv(receivesock)" : "recv(sendsock)",
                       systemErrorText(error)))
            return;
        peerClosed(s);
        return;
    }
}

// The listening socket has a connection: it is accepted and the listening
// socket given up, so that one connection is served and later ones are
// refused.
void acceptConnection(NetSide& s) {
    int fd = ::accept4(s.socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        // The connection went away before it was taken: nothing happened.
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED)
            return;
        if (!notifyBox(s, "accept(receivesock)", systemErrorText(error))) return;
        queueReady(s);
        return;
    }
    closeSocket(s);
    s.socket = fd;
    s.listening = false;
    s.isReady = true;
    startReading(s);
    queueReady(s);
}

void onReadable(NetSide& s) {
    if (s.listening) acceptConnection(s);
    else if (!s.peerClosed) readMessages(s);
}

// Sends what a send left over; true when nothing is left. A failure is shown
// and the rest dropped.
bool flushUnsent(NetSide& s) {
    while (!s.unsent.empty()) {
        ssize_t n = ::send(s.socket, s.unsent.data(), s.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            s.unsent.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        int error = n < 0 ? errno : EPIPE;
        s.unsent.clear();
        if (s.writer) s.writer->setEnabled(false);
        notifyBox(s, "send(sendsock)", systemErrorText(error));
        return false;
    }
    return true;
}

void onWritable(NetSide& s) {
    if (s.connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(s.socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error == 0) {
            s.connecting = false;
            s.writer->setEnabled(false);
            s.isReady = true;
            startReading(s);
            queueReady(s);
            return;
        }
        // This address failed; the next one is tried.
        closeSocket(s);
        s.connecting = false;
        s.lastConnectError = error;
        connectNext(s, NotifyCaption, true);
        return;
    }
    if (!flushUnsent(s)) return;
    if (s.writer) s.writer->setEnabled(false);
    s.isBlocked = false;
    queueReady(s);
}

void deliver(EventKind kind, const std::string& message) {
    NetSide& s = kind == EventKind::AcceptMessage ? net().acceptSide : net().connectSide;
    s.lastMessage = message;
}

// ---------------------------------------------------------------------------
// Primitives

// Checks shared by the two opening primitives; false (after the box and the
// halt) when the side cannot be opened now.
bool canOpen(NetSide& s) {
    if (!net().loaded) {
        deviceFailure(NetCaption, "Non avviato");
        return false;
    }
    if (s.isOn) {
        deviceFailure(sideCaption(s), "Già aperta");
        return false;
    }
    return true;
}

// The port and the two lists' printed forms of an opening primitive.
bool openingInputs(NetSide& s, Args in, int portAt, std::string& ready, std::string& receive) {
    Node* port = naturalInput(in, portAt);
    if (throwing()) return false;
    if (!printedInput(in[portAt + 1], ready) || !printedInput(in[portAt + 2], receive))
        return false;
    s.port = uint16_t(uint32_t(port->intValue) & 0xFFFF);
    return true;
}

// The side becomes on with its lists.
void markOn(NetSide& s, std::string ready, std::string receive) {
    ++s.generation;
    s.isOn = true;
    s.readyText = std::move(ready);
    s.receiveText = std::move(receive);
}

// A failed opening leaves the side closed, so that it can be opened again.
Node* openFailed(NetSide& s) {
    closeSide(s);
    return truth(false);
}

// reteavvia [mode]: starts the network; mode 1 looks host names up at once,
// anything else in the background.
Node* prim_reteavvia(Args in) {
    if (net().loaded) {
        deviceFailure(NetCaption, "Già avviata");
        return Unbound;
    }
    int mode = 0;
    if (in.size() > 0) mode = TRY(integerInput(in, 0))->intValue;
    net().nameLookupMode = mode;
    net().loaded = true;
    deliverMessage = deliver;
    // The network is shut down on the way out of the program.
    needEventLoop();
    EventLoop* loop = eventLoop();
    if (!net().quitHooked && loop) {
        net().quitHooked = true;
        loop->atQuit([alive = std::weak_ptr<bool>(net().context)] {
            if (alive.lock()) shutdownNetwork();
        });
    }
    return Unbound;
}

// retechiudi: closes both sides and stops the net().
Node* prim_retechiudi(Args) {
    shutdownNetwork();
    return Unbound;
}

// reteaccettasi port ready receive: listens on the port; vero when listening
// has started (in the background mode: been asked for).
Node* prim_reteaccettasi(Args in) {
    NetSide& s = net().acceptSide;
    if (!canOpen(s)) return truth(false);
    std::string ready, receive;
    if (!openingInputs(s, in, 0, ready, receive)) return Unbound;
    markOn(s, std::move(ready), std::move(receive));
    s.socket = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s.socket < 0) s.socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s.socket < 0) {
        haltWith("socket(receivesock)", systemErrorText(errno));
        return openFailed(s);
    }
    if (net().nameLookupMode == 1) return acceptHostFound(s, false) ? truth(true) : openFailed(s);
    uint32_t generation = s.generation;
    later([generation] {
        NetSide& side = net().acceptSide;
        if (side.generation == generation && side.isOn) acceptHostFound(side, true);
    });
    return truth(true);
}

// reteconnettisi host port ready receive: connects to the host's port; vero
// when the connection has been started (in the background mode: the lookup).
Node* prim_reteconnettisi(Args in) {
    NetSide& s = net().connectSide;
    if (!canOpen(s)) return truth(false);
    std::string host, ready, receive;
    if (!printedInput(in[0], host)) return Unbound;
    if (!openingInputs(s, in, 1, ready, receive)) return Unbound;
    markOn(s, std::move(ready), std::move(receive));
    if (net().nameLookupMode == 1) {
        HostLookup lookup;
        lookup.host = toUtf8(host);
        lookup.port = s.port;
        resolve(lookup);
        if (lookup.error != 0) {
            haltWith("gethostbyname(host)",
                     netErrorText(netLookupErrorCode(lookup.error, lookup.systemError)));
            return openFailed(s);
        }
        return connectHostFound(s, std::move(lookup.addresses), false) ? truth(true)
                                                                       : openFailed(s);
    }
    if (!startLookup(s, host)) {
        haltWith("WSAAsyncGetHostByName()", systemErrorText(errno));
        return openFailed(s);
    }
    return truth(true);
}

// Closes a side that is on; a side already closed is an error.
Node* closePrimitive(NetSide& s) {
    if (!s.isOn) {
        deviceFailure(sideCaption(s), "Già chiusa");
        return Unbound;
    }
    closeSide(s);
    return Unbound;
}

Node* prim_reteaccettano(Args) { return closePrimitive(net().acceptSide); }
Node* prim_reteconnettino(Args) { return closePrimitive(net().connectSide); }

// Sends a value's printed form and its zero byte. vero when the system took
// the message (a part it could not take yet goes when there is room, and
// until then the side counts as blocked); falso when the side is not ready
// or a send would block.
Node* sendValue(NetSide& s, Node* value) {
    std::string text;
    if (!printedInput(value, text)) return Unbound;
    if (!s.isOn || !s.isReady || s.isBlocked) return truth(false);
    text.push_back('\0');
    for (;;) {
        ssize_t n = ::send(s.socket, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            if (size_t(n) < text.size()) {
                s.unsent = text.substr(size_t(n));
                s.isBlocked = true;
                armWriter(s);
            }
            return truth(true);
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            s.isBlocked = true;
            armWriter(s);
            return truth(false);
        }
        haltWith("send(sendsock)", systemErrorText(errno));
        return truth(false);
    }
}

Node* prim_reteaccettainviavalore(Args in) { return sendValue(net().acceptSide, in[0]); }
Node* prim_reteconnettiinviavalore(Args in) { return sendValue(net().connectSide, in[0]); }

// The side's last message read as a list, as analizza reads a word; nothing
// when the side is off.
Node* receivedValue(NetSide& s) {
    if (!s.isOn) return Unbound;
    return parseText(s.lastMessage, false);
}

Node* prim_reteaccettaricevivalore(Args) { return receivedValue(net().acceptSide); }
Node* prim_reteconnettiricevivalore(Args) { return receivedValue(net().connectSide); }

const PrimitiveRow rows[] = {
    {"reteavvia", Inputs(0, 0, 1), Prefix, prim_reteavvia},
    {"retechiudi", Inputs(0), Prefix, prim_retechiudi},
    {"reteaccettasi", Inputs(3), Prefix, prim_reteaccettasi},
    {"reteaccettano", Inputs(0), Prefix, prim_reteaccettano},
    {"reteaccettainviavalore", Inputs(1), Prefix, prim_reteaccettainviavalore},
    {"reteaccettaricevivalore", Inputs(0), Prefix, prim_reteaccettaricevivalore},
    {"reteconnettisi", Inputs(4), Prefix, prim_reteconnettisi},
    {"reteconnettino", Inputs(0), Prefix, prim_reteconnettino},
    {"reteconnettiinviavalore", Inputs(1), Prefix, prim_reteconnettiinviavalore},
    {"reteconnettiricevivalore", Inputs(0), Prefix, prim_reteconnettiricevivalore},
};

} // namespace

const PrimitiveTable networkPrimitives = BRIVEL_TABLE(rows);

NetworkState::NetworkState() : context(std::make_shared<bool>(true)) {}

NetworkState::~NetworkState() {
    // Nothing of the network's runs from here on: its queued calls and
    // timers go with the context, its notifiers at once.
    context.reset();
    closeSide(acceptSide, true);
    closeSide(connectSide, true);
    if (wakeNotifier) {
        wakeNotifier->setEnabled(false);
        delete wakeNotifier;
    }
}

bool openConnectSide(std::vector<sockaddr_storage> addresses, std::string readyText,
                     std::string receiveText) {
    NetSide& s = net().connectSide;
    if (s.isOn) closeSide(s);
    markOn(s, std::move(readyText), std::move(receiveText));
    if (connectHostFound(s, std::move(addresses), false)) return true;
    closeSide(s);
    return false;
}

void shutdownNetwork() {
    if (net().acceptSide.isOn) closeSide(net().acceptSide);
    if (net().connectSide.isOn) closeSide(net().connectSide);
    net().loaded = false;
    net().nameLookupMode = 0;
}

} // namespace brivel
