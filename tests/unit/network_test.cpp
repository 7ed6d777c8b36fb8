// The network sides against peers of the test on this machine's loopback: the reading rule, bad
// peers, blocked sends, refused and unknown hosts, and the error texts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/charset.h"
#include "core/frontend.h"
#include "devices/events.h"
#include "devices/network.h"
#include "interp_fixture.h"

namespace brivel {
namespace {

// Runs a typed line and returns what it wrote; later output starts afresh.
std::string run(std::string_view line) {
    // Only the written output is cleared here. The message boxes are left alone, so their texts
    // pile up over several lines until a test or SetUp clears them.
    std::string out = test::run(line);
    test::interpreter().output.clear();
    return out;
}

// Socket notifiers need an application; the offscreen platform serves tests.
void ensureApplication() {
    if (QCoreApplication::instance()) return;
    // The platform is chosen when the application is constructed, so the variable has to be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps referring to argc and argv for as long as the application lives, hence the statics.
    // The application is never deleted and serves the later tests of the process too.
    static int argc = 1;
    static char name[] = "network_test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// A socket of the test's own, closed when it goes.
struct Fd {
    // -1 means that no descriptor is held; reset() and the destructor then close nothing.
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    // A copy would close the same descriptor a second time, perhaps after the system had given its
    // number to another socket.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    // Closes what is held and takes ownership of f. Called without an argument it just closes,
    // which is how a test makes its peer hang up.
    void reset(int f = -1) {
        if (fd >= 0) ::close(fd);
        fd = f;
    }
};

// Writes the loopback address of the family into a, with the port given in host order, and returns
// the length that bind and connect need for that family. Any family other than AF_INET6 is treated
// as IPv4.
socklen_t fillLoopback(sockaddr_storage& a, int family, uint16_t port) {
    // Clearing everything first leaves the fields not set below, such as the IPv6 scope and flow,
    // at zero.
    std::memset(&a, 0, sizeof a);
    if (family == AF_INET6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&a);
        a6->sin6_family = AF_INET6;
        a6->sin6_addr = in6addr_loopback;
        a6->sin6_port = htons(port);
        return sizeof *a6;
    }
    auto* a4 = reinterpret_cast<sockaddr_in*>(&a);
    a4->sin_family = AF_INET;
    a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a4->sin_port = htons(port);
    return sizeof *a4;
}

// Asks the system which port the socket really has. After a bind to port 0 this is the only way to
// learn the one that was picked. The result is in host order, as fillLoopback takes it.
uint16_t boundPort(int fd) {
    sockaddr_storage a;
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// A listening socket on a free loopback port.
int listenOn(int family, uint16_t& port, int receiveBuffer = 0) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_storage a;
    // Port 0 lets the system pick a free port; port is written only when both bind and listen have
    // succeeded.
    socklen_t length = fillLoopback(a, family, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), length) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    port = boundPort(fd);
    return fd;
}

// A port that nothing listens on: bound, read and given back.
uint16_t freePort() {
    // The probe is bound but never listens, and its destructor closes it after the port has been
    // read, so a connection to that port is refused.
    Fd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage a;
    socklen_t length = fillLoopback(a, AF_INET, 0);
    ::bind(probe.fd, reinterpret_cast<sockaddr*>(&a), length);
    return boundPort(probe.fd);
}

// A peer socket's reads give up after a while instead of hanging the suite
// on a fault.
int guarded(int fd) {
    // A failed descriptor passes straight through, so the result of accept4 can be wrapped without
    // a check of its own.
    if (fd < 0) return fd;
    // Thirty seconds for each single read or write. When the time is up the call returns -1, which
    // receiveBytes and sendAll take as the end, and the test then fails on the bytes that are
    // lacking.
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return fd;
}

// A blocking connection to a loopback port; -1 with errno on failure.
int connectTo(int family, uint16_t port) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage a;
    socklen_t length = fillLoopback(a, family, port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), length) != 0) {
        // close may change errno, and callers look at it after a -1: the test of the accept side
        // expects ECONNREFUSED there.
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return guarded(fd);
}

// Repeats send until everything is handed over, since one call may take only part. On an error or
// a timeout it returns silently, and the receiving side's checks have to notice. MSG_NOSIGNAL
// turns a write to a closed connection into an error instead of a signal that would end the test
// program.
void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(size_t(n));
    }
}

// Reads until the count of bytes has come or the peer closes.
std::string receiveBytes(int fd, size_t count) {
    std::string got;
    char chunk[65536];
    while (got.size() < count) {
        // Never asks for more than is still wanted, so bytes of a following message stay in the
        // socket for the next call. For a count of 70000 the first read asks for 65536 at most.
        ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, count - got.size()), 0);
        if (n <= 0) break;
        got.append(chunk, size_t(n));
    }
    return got;
}

NetworkState& net() { return networkState(); }

// Gives each test a closed network, an empty event queue and empty output, though interpreter and
// network state are shared by the whole process. Tests type lines with run(), let the program's
// sockets work through pumpUntil(), and play the peer with plain blocking sockets on the same
// thread or on one of their own.
class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        fe_ = &test::interpreter();
        // Closing comes before the clearing: whatever it queues or writes is dropped with the
        // remains of an earlier test.
        run("retechiudi");
        discardQueuedEvents();
        fe_->boxes.clear();
        fe_->output.clear();
    }
    void TearDown() override {
        run("retechiudi");
        discardQueuedEvents();
        // Let the dropped notifiers go.
        QCoreApplication::processEvents();
    }

    // Serves the event loop and, unless told not to, runs the queued events
    // until the condition holds. A generous limit keeps a fault from hanging
    // the suite; nothing depends on how long it takes.
    bool pumpUntil(const std::function<bool()>& done, bool runQueue = true) {
        // WaitForMoreEvents sleeps until some event comes. The tick wakes it every 20 ms, so that
        // conditions no Qt event announces, such as a connection waiting at the test's own
        // listener, are looked at again.
        QTimer tick;
        tick.start(20);
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // The queue runs before the condition is asked, so a test sees the effects of events
            // already queued. With runQueue false the events stay where they are and the queue can
            // fill up.
            if (runQueue) runQueuedEvents();
            if (done()) return true;
            if (clock.elapsed() > 30000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    }
    // True as soon as the text stands anywhere in the output, including text written before the
    // call. A test that waits for a second "pronto" must therefore clear the output first.
    bool outputHas(const std::string& text) {
        return pumpUntil([&] { return fe_->output.find(text) != std::string::npos; });
    }
    // The peer's end of a connection to the test's listener, accepted once
    // it has come; -1 when none came.
    int acceptPeer(int listener) {
        // A poll with no waiting time only looks. Blocking in accept here would stop the event
        // loop that the program's own end needs to make its connection.
        auto waiting = [listener] {
            pollfd p{listener, POLLIN, 0};
            return ::poll(&p, 1, 0) == 1;
        };
        if (!pumpUntil(waiting)) return -1;
        return guarded(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    }
    // Output of the events so far, and then nothing more.
    std::string takeOutput() {
        std::string out = fe_->output;
        fe_->output.clear();
        return out;
    }

    // The connect side connected, in the synchronous mode, to a listening
    // peer of the test, whose end is accepted into peer.
    void connectToPeer(Fd& listener, Fd& peer, const std::string& receiveList,
                       int family = AF_INET) {
        uint16_t port = 0;
        listener.reset(listenOn(family, port));
        ASSERT_GE(listener.fd, 0);
        run("(reteavvia 1)");
        // The leading quote marks a word in the typed language; the receive list, in contrast, is
        // passed with its brackets.
        std::string host = family == AF_INET6 ? "\"::1" : "\"localhost";
        ASSERT_EQ(run("mostra reteconnettisi " + host + " " + std::to_string(port) +
                      " [stampa \"pronto] " + receiveList),
                  "vero\n");
        peer.reset(acceptPeer(listener.fd));
        ASSERT_GE(peer.fd, 0);
        ASSERT_TRUE(pumpUntil([] { return net().connectSide.isReady; }));
        // Drops the "pronto" of the connection being made, so that one seen later in a test stands
        // for a new event.
        fe_->output.clear();
    }

    // Set in SetUp and not owned: it points to the interpreter shared by the tests.
    test::TestFrontEnd* fe_ = nullptr;
};

// --- The reading rule ---------------------------------------------------------

struct CutCase {
    // The packets are fed in order to one cutter; messages is what they give all together, and
    // pending the number of bytes still waiting for a zero at the end.
    const char* name;
    std::vector<std::string> packets;
    std::vector<std::string> messages;
    size_t pending;
};

// A message ends at a zero byte or on reaching 1023 bytes, whichever comes first. So 1023 bytes
// come out at once and a zero after them makes an empty message of its own, while with 1024 bytes
// the last one stays pending. The packets are std::string literals because a plain C string would
// end at its first zero.
TEST(MessageCutter, CutsWholeMessagesOnly) {
    using namespace std::string_literals;
    const std::string run1023(1023, 'x');
    const CutCase cases[] = {
        {"three in one packet", {"uno\0due\0tre\0"s}, {"uno", "due", "tre"}, 0},
        {"split across packets", {"ci"s, "ao mon"s, "do\0"s}, {"ciao mondo"}, 0},
        {"a partial one waits", {"uno\0du"s}, {"uno"}, 2},
        {"empty messages", {"\0\0"s}, {"", ""}, 0},
        {"1023 without a zero", {run1023}, {run1023}, 0},
        {"1023 then its zero", {run1023 + "\0"s}, {run1023, ""}, 0},
        {"1024 without a zero", {run1023 + "y"}, {run1023}, 1},
        {"one byte at a time", {"a"s, "b"s, "\0"s, "c"s}, {"ab"}, 1},
    };
    for (const CutCase& c : cases) {
        MessageCutter cutter;
        std::vector<std::string> got;
        for (const std::string& p : c.packets)
            cutter.feed(p, got);
        EXPECT_EQ(got, c.messages) << c.name;
        EXPECT_EQ(cutter.pending(), c.pending) << c.name;
    }
}

// 256 blocks of 4096 bytes are 1048576 bytes. Cut at 1023 they give 1025 messages (1048575 bytes)
// and leave one byte pending.
TEST(MessageCutter, AMegabyteWithoutZeroGivesBoundedMessages) {
    MessageCutter cutter;
    std::vector<std::string> got;
    std::string block(4096, 'z');
    for (int i = 0; i < 256; ++i) {
        cutter.feed(block, got);
        // Strictly less, because a message that reaches the limit is handed out within the same
        // feed.
        EXPECT_LT(cutter.pending(), NetMaxMessage);
    }
    ASSERT_EQ(got.size(), size_t(1024 * 1024 / 1023));
    for (const std::string& m : got)
        EXPECT_EQ(m.size(), NetMaxMessage);
    EXPECT_EQ(cutter.pending(), size_t(1024 * 1024 % 1023));
}

// --- Error texts --------------------------------------------------------------

TEST(NetErrorText, SystemErrorsMapByMeaning) {
    const struct {
        int systemError;
        const char* text;
    } cases[] = {
        {ECONNREFUSED, "Connessione rifiutata"},     {ETIMEDOUT, "Connessione fuori tempo"},
        {EHOSTUNREACH, "Host irraggiungibile"},      {ENETUNREACH, "ICMP rete irraggiungibile"},
        {EAGAIN, "L'operazione potrebbe bloccarsi"}, {ECONNRESET, "Connessione resettata dal nodo"},
        {EADDRINUSE, "Indirizzo già in uso"},        {EPIPE, "Can't send after socket shutdown"},
        {EINPROGRESS, "Operazione ora avviata"},     {EMFILE, "Troppi file aperti"},
    };
    // The texts come in the program's own character set, so they are converted before being
    // compared with the UTF-8 literals, some of which have accents.
    for (const auto& c : cases)
        EXPECT_EQ(toUtf8(netErrorText(netErrorCode(c.systemError))), c.text) << c.systemError;
}

TEST(NetErrorText, CodesAndUnknownCodes) {
    EXPECT_EQ(toUtf8(netErrorText(10039)), "È richiesto un indirizzo di destinazione");
    EXPECT_EQ(toUtf8(netErrorText(11001)), "Risposta Autorità: Host non trovato");
    EXPECT_EQ(netErrorText(10093), "Non inizializzato");
    // A code without a text of its own is shown by its number.
    EXPECT_EQ(netErrorText(12345), "Sconosciuto 12345");
    EXPECT_EQ(netErrorText(netLookupErrorCode(EAI_NONAME, 0)),
              localText("Risposta Autorità: Host non trovato"));
    EXPECT_EQ(netErrorText(netLookupErrorCode(EAI_AGAIN, 0)),
              "Non-Autoritario: Host non trovato, Vedi AvvioRete");
    // Code 0 stands for the current errno, which is set right before the call so that nothing in
    // between can change it.
    errno = ECONNREFUSED;
    EXPECT_EQ(netErrorText(0), "Connessione rifiutata");
}

// --- Starting, stopping, closing ----------------------------------------------

TEST_F(NetworkTest, StartingTwiceHalts) {
    EXPECT_EQ(run("reteavvia"), "");
    // A halt shows in two places: the output gets this line, while the reason goes to the message
    // boxes.
    EXPECT_EQ(run("reteavvia"), "Sto fermando...\n");
    EXPECT_EQ(toUtf8(fe_->boxes), "Errore di Rete: Già avviata\n");
    // After a close the network may be started again, even within the same line; the second start
    // also sets the lookup mode.
    EXPECT_EQ(run("retechiudi (reteavvia 1)"), "");
    EXPECT_EQ(net().nameLookupMode, 1);
}

TEST_F(NetworkTest, ModeMustBeAnInteger) {
    // The argument is checked before anything starts, so the network stays unloaded.
    EXPECT_EQ(run("(reteavvia \"pippo)"), "reteavvia non vuole pippo come argomento\n");
    EXPECT_FALSE(net().loaded);
}

TEST_F(NetworkTest, OpeningBeforeStartingHalts) {
    EXPECT_EQ(run("mostra reteconnettisi \"localhost 1 [] []"), "Sto fermando...\n");
    EXPECT_EQ(run("mostra reteaccettasi 1 [] []"), "Sto fermando...\n");
    // Two texts, because run() does not clear the boxes between the two lines.
    EXPECT_EQ(fe_->boxes, "Errore di Rete: Non avviato\nErrore di Rete: Non avviato\n");
}

TEST_F(NetworkTest, ClosingAClosedSideHalts) {
    run("reteavvia");
    EXPECT_EQ(run("reteconnettino"), "Sto fermando...\n");
    EXPECT_EQ(run("reteaccettano"), "Sto fermando...\n");
    EXPECT_EQ(toUtf8(fe_->boxes), "Errore di trasmissione in Rete: Già chiusa\n"
                                  "Errore ricezione da Rete: Già chiusa\n");
}

TEST_F(NetworkTest, AnOffSideSendsNothingAndReceivesNothing) {
    run("reteavvia");
    // Sending on a side that is off answers falso and neither halts nor shows a box. Asking for a
    // received value gives no value at all, which is why mostra complains below.
    EXPECT_EQ(run("mostra reteconnettiinviavalore [ciao]"), "falso\n");
    EXPECT_EQ(run("mostra reteaccettainviavalore [ciao]"), "falso\n");
    EXPECT_EQ(run("mostra reteconnettiricevivalore"),
              "reteconnettiricevivalore impossibile inviare a mostra\n");
    EXPECT_EQ(fe_->boxes, "");
}

TEST_F(NetworkTest, OpeningTwiceHalts) {
    run("(reteavvia 1)");
    uint16_t port = freePort();
    ASSERT_EQ(run("mostra reteaccettasi " + std::to_string(port) + " [] []"), "vero\n");
    // The second opening is refused because the side is already open, and the first one stays in
    // force.
    EXPECT_EQ(run("mostra reteaccettasi " + std::to_string(port) + " [] []"), "Sto fermando...\n");
    EXPECT_EQ(toUtf8(fe_->boxes), "Errore ricezione da Rete: Già aperta\n");
    EXPECT_TRUE(net().acceptSide.isOn);
}

TEST_F(NetworkTest, ABadPortChecksTheInputAndOpensNothing) {
    // The network is started first, so that the refusal can only come from the port.
    run("(reteavvia 1)");
    EXPECT_EQ(run("mostra reteaccettasi -5 [] []"), "reteaccettasi non vuole -5 come argomento\n");
    EXPECT_FALSE(net().acceptSide.isOn);
}

// --- Receiving ------------------------------------------------------------------

// What a peer sends, in one packet, and what the receive list makes of it.
TEST_F(NetworkTest, TheReceiveListSeesEachMessage) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        const char* receiveList;
        std::string sent;
        std::string printed;
    } cases[] = {
        {"three in one packet", "[stampa reteconnettiricevivalore]", "uno\0[due e] mezzo\0tre 3\0"s,
         "uno\n[due e] mezzo\ntre 3\n"},
        {"255 characters", "[stampa conta primo reteconnettiricevivalore]",
         std::string(255, 'a') + "\0"s, "255\n"},
        {"a receive list that fails", "[stampa reteconnettiricevivalore stampa :nessuna]",
         "a\0b\0"s, "a\nnessuna non ha valore\nb\nnessuna non ha valore\n"},
        // Received text is data: it is parsed, never run.
        {"instructions", "[mostra reteconnettiricevivalore]",
         "assegna \"x 1 [stampa \"preso] ciao\0"s, "[assegna \"x 1 [stampa \"preso] ciao]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fd listener, peer;
        connectToPeer(listener, peer, c.receiveList);
        sendAll(peer.fd, c.sent);
        // Waits for the expected length, then for an empty queue, and only then compares. Output
        // beyond what was expected is therefore caught as well.
        ASSERT_TRUE(pumpUntil([&] { return fe_->output.size() >= c.printed.size(); }));
        EXPECT_TRUE(pumpUntil([] { return queuedEventCount() == 0; }));
        EXPECT_EQ(takeOutput(), c.printed);
        // The last case sends text that would assign x if it were run; x must still have no value.
        EXPECT_EQ(run("mostra nome? \"x"), "falso\n");
        // The next case opens the connect side again, which would halt if it were still open.
        run("reteconnettino");
    }
    // Inside a receive list the value is the message that caused the run;
    // afterwards it is the last one.
    Fd listener, peer;
    connectToPeer(listener, peer, "[]");
    sendAll(peer.fd, "uno\0tre 3\0"s);
    // The receive list is empty, so the arrival can only be seen in the state of the side.
    ASSERT_TRUE(pumpUntil([] { return net().connectSide.lastMessage == "tre 3"; }));
    EXPECT_EQ(run("stampa reteconnettiricevivalore"), "tre 3\n");
}

TEST_F(NetworkTest, AMessageSplitAcrossPacketsArrivesWhole) {
    Fd listener, peer;
    connectToPeer(listener, peer, "[stampa reteconnettiricevivalore]");
    sendAll(peer.fd, "ciao mo");
    // Waiting until the seven bytes of "ciao mo" are pending makes sure the first part was read on
    // its own; otherwise both sends could arrive in a single read and the test would show nothing.
    ASSERT_TRUE(pumpUntil([] { return net().connectSide.cutter.pending() == 7; }));
    EXPECT_EQ(fe_->output, "");
    // The length is given because the constructor would otherwise stop at the zero and the message
    // would never end.
    sendAll(peer.fd, std::string("ndo\0", 4));
    ASSERT_TRUE(outputHas("\n"));
    EXPECT_EQ(takeOutput(), "ciao mondo\n");
}

TEST_F(NetworkTest, AMegabyteWithoutZeroIsCutAndReadingStaysBounded) {
    Fd listener, peer;
    connectToPeer(listener, peer,
                  "[se (conta primo reteconnettiricevivalore) = 1023 [assegna \"n :n + 1]]");
    // The counter must exist before the first message, since the receive list adds to it. It
    // counts only messages of exactly 1023 characters.
    run("assegna \"n 0");
    // The sender needs a thread of its own: once reading rests and the socket buffers are full,
    // its send blocks, while this thread has to go on serving the event loop.
    std::thread sender([fd = peer.fd] { sendAll(fd, std::string(1024 * 1024, 'm')); });
    // Without the queue being run, reading rests once the queue is full.
    ASSERT_TRUE(pumpUntil([] { return net().connectSide.readPaused; }, false));
    size_t queued = queuedEventCount();
    EXPECT_GE(queued, size_t(256));
    EXPECT_LE(queued, size_t(256 + 4096));
    // Now the queue is run, and reading goes on as it empties. 1025 messages of 1023 bytes and one
    // pending byte make up the whole megabyte, so nothing was lost during the pause.
    ASSERT_TRUE(pumpUntil(
        [] { return run("mostra :n") == "1025\n" && net().connectSide.cutter.pending() == 1; }));
    sender.join();
    EXPECT_LT(net().connectSide.cutter.pending(), NetMaxMessage);
}

TEST_F(NetworkTest, APeerClosingMidMessageLosesNoWholeMessage) {
    Fd listener, peer;
    connectToPeer(listener, peer, "[stampa reteconnettiricevivalore]");
    // Ten bytes: two whole messages and the beginning "tr" of a third, which is never completed
    // and must not reach the receive list.
    sendAll(peer.fd, std::string("uno\0due\0tr", 10));
    peer.reset();
    ASSERT_TRUE(outputHas("pronto\n"));
    // The order matters: the messages already received run first, then the ready list tells of the
    // close.
    EXPECT_EQ(takeOutput(), "uno\ndue\npronto\n");
    EXPECT_FALSE(net().connectSide.isReady);
    EXPECT_EQ(run("mostra reteconnettiinviavalore [ancora]"), "falso\n");
    // The closed connection is quiet: no more notifications, no more events.
    EXPECT_TRUE(pumpUntil([] { return true; }));
    EXPECT_EQ(queuedEventCount(), size_t(0));
    EXPECT_EQ(fe_->boxes, "");
    // A close by the peer ends readiness but leaves the side on, so closing it here is not the
    // error of closing a side twice.
    EXPECT_EQ(run("reteconnettino"), "");
}

TEST_F(NetworkTest, AResetIsShownAndTheSideIsNoLongerReady) {
    Fd listener, peer;
    connectToPeer(listener, peer, "[stampa reteconnettiricevivalore]");
    sendAll(peer.fd, std::string("ultimo\0", 7));
    ASSERT_TRUE(outputHas("ultimo\n"));
    // A linger time of zero makes close send a reset instead of an orderly end. The message was
    // waited for above, so its arrival does not depend on what a reset does to unread data.
    linger hard{1, 0};
    ::setsockopt(peer.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    peer.reset();
    ASSERT_TRUE(outputHas("pronto\n"));
    EXPECT_EQ(fe_->boxes, "recv(sendsock): Connessione resettata dal nodo\n");
    EXPECT_FALSE(net().connectSide.isReady);
}

TEST_F(NetworkTest, ClosingTheSideFromItsOwnReceiveList) {
    Fd listener, peer;
    connectToPeer(listener, peer, "[mostra reteconnettiricevivalore reteconnettino]");
    sendAll(peer.fd, std::string("uno\0due\0", 8));
    // Both conditions are needed: the side goes off while the first message runs, when the record
    // of the second may still be queued.
    ASSERT_TRUE(pumpUntil([] { return queuedEventCount() == 0 && !net().connectSide.isOn; }));
    // The second message's record still runs, on a side now off: its value
    // is nothing.
    EXPECT_EQ(takeOutput(), "[uno]\nreteconnettiricevivalore impossibile inviare a mostra\n");
    EXPECT_EQ(fe_->boxes, "");
    EXPECT_EQ(::recv(peer.fd, nullptr, 0, MSG_DONTWAIT), 0);
}

// --- Sending --------------------------------------------------------------------

TEST_F(NetworkTest, SendingWritesThePrintedFormAndAZero) {
    Fd listener, peer;
    connectToPeer(listener, peer, "[]");
    EXPECT_EQ(run("mostra reteconnettiinviavalore [ciao [mondo] 3]"), "vero\n");
    EXPECT_EQ(run("mostra reteconnettiinviavalore \"parola"), "vero\n");
    // 22 bytes: the 14 of "ciao [mondo] 3", the 6 of "parola" and a zero after each. The outer
    // brackets of a list are not sent, the inner ones are.
    EXPECT_EQ(receiveBytes(peer.fd, 22), std::string("ciao [mondo] 3\0parola\0", 22));
}

TEST_F(NetworkTest, APrintedFormLongerThan255IsCut) {
    Fd listener, peer;
    connectToPeer(listener, peer, "[]");
    // A hundred words of four letters with 99 spaces between them print as 499 characters, well
    // over the limit. What arrives is 255 characters and the closing zero, 256 bytes.
    run("assegna \"lunga []  ripeti 100 [assegna \"lunga frase :lunga \"abcd]");
    EXPECT_EQ(run("mostra reteconnettiinviavalore :lunga"), "vero\n");
    std::string got = receiveBytes(peer.fd, 256);
    ASSERT_EQ(got.size(), size_t(256));
    EXPECT_EQ(got.back(), '\0');
    EXPECT_EQ(got.substr(0, 10), "abcd abcd ");
}

TEST_F(NetworkTest, ASendThatWouldBlockWaitsForRoomAndLeavesNoHalfMessage) {
    // The peer never reads until the sender is blocked.
    Fd listener, peer;
    connectToPeer(listener, peer, "[]");
    run("assegna \"testo \"" + std::string(200, 'q') + " assegna \"k 0 assegna \"pronti 0");
    // The peer is not reading, so the socket buffers fill up: 200000 messages of 201 bytes would
    // be about 40 MB. k counts only the sends that answered vero.
    run("ripeti 200000 [se reteconnettiinviavalore :testo [assegna \"k :k + 1]]");
    EXPECT_TRUE(net().connectSide.isBlocked);
    int sent = std::stoi(run("mostra :k"));

    // Both bounds matter: some messages must have been accepted and some refused, or the blocking
    // was not put to the test.
    ASSERT_GT(sent, 0);
    ASSERT_LT(sent, 200000);
    EXPECT_EQ(run("mostra reteconnettiinviavalore :testo"), "falso\n");
    EXPECT_EQ(fe_->boxes, "");
    // The peer reads everything: every message accepted arrives whole.
    std::string want;
    // Each accepted message is 200 letters and a zero, so the peer must get exactly 201 bytes for
    // each one counted in k.
    for (int i = 0; i < sent; ++i)
        want += std::string(200, 'q') + std::string(1, '\0');
    std::string got;
    // The peer reads on its own thread because this one must serve the event loop, where the news
    // of room in the socket arrives.
    std::thread reader([&] { got = receiveBytes(peer.fd, want.size()); });
    // Room comes: the side is unblocked and its ready list runs.
    fe_->output.clear();
    ASSERT_TRUE(outputHas("pronto\n"));
    // got belongs to the reader until it has ended, so it is looked at only after the join.
    reader.join();
    EXPECT_FALSE(net().connectSide.isBlocked);
    EXPECT_EQ(got.size(), want.size());
    // Compared as a truth value so that a failure does not print both of the long strings.
    EXPECT_TRUE(got == want);
    EXPECT_EQ(run("mostra reteconnettiinviavalore [di nuovo]"), "vero\n");
    // Had a refused message left some of its bytes in the stream, they would come before this
    // text.
    EXPECT_EQ(receiveBytes(peer.fd, 9), std::string("di nuovo\0", 9));
}

TEST_F(NetworkTest, SendingToAVanishedPeerHalts) {
    Fd listener, peer;
    connectToPeer(listener, peer, "[]");
    linger hard{1, 0};
    ::setsockopt(peer.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    peer.reset();
    // The reset arrives before its notification has been served.
    std::string said = run("mostra reteconnettiinviavalore [ciao]");
    // No event loop has run since the reset, so the side still counts as ready and the send itself
    // meets the error. That halts, unlike the falso of a side known to be not ready.
    EXPECT_EQ(said, "Sto fermando...\n");
    EXPECT_EQ(fe_->boxes, "send(sendsock): Connessione resettata dal nodo\n");
}

// --- Connecting -----------------------------------------------------------------

TEST_F(NetworkTest, TheReadyListRunsWhenTheConnectionStartsAndWhenItIsMade) {
    uint16_t port = 0;
    Fd listener(listenOn(AF_INET, port));
    run("reteavvia");
    ASSERT_EQ(
        run("mostra reteconnettisi \"localhost " + std::to_string(port) + " [stampa \"pronto] []"),
        "vero\n");
    // Before the lookup has finished nothing can be sent.
    EXPECT_EQ(run("mostra reteconnettiinviavalore [presto]"), "falso\n");
    ASSERT_TRUE(pumpUntil([] { return net().connectSide.isReady; }));
    // Being ready is not enough: the ready list of the finished connection may still be queued.
    ASSERT_TRUE(pumpUntil([] { return queuedEventCount() == 0; }));
    EXPECT_EQ(takeOutput(), "pronto\npronto\n");
    EXPECT_EQ(run("mostra reteconnettiinviavalore [ora]"), "vero\n");
    // The peer accepts only now. The system completes connections to a listening socket by itself,
    // so the program could connect and send before this.
    Fd peer(acceptPeer(listener.fd));
    EXPECT_EQ(receiveBytes(peer.fd, 4), std::string("ora\0", 4));
}

TEST_F(NetworkTest, TheFirstAddressThatConnectsIsKept) {
    uint16_t good = 0;
    Fd listener(listenOn(AF_INET, good));
    uint16_t refused = freePort();
    sockaddr_storage addresses[3];
    // The first address is refused, the second has the listener, and the third must never be
    // tried.
    fillLoopback(addresses[0], AF_INET6, refused);
    fillLoopback(addresses[1], AF_INET, good);
    fillLoopback(addresses[2], AF_INET6, good);
    run("reteavvia");
    ASSERT_TRUE(openConnectSide({addresses[0], addresses[1], addresses[2]}, "stampa \"pronto",
                                "stampa reteconnettiricevivalore"));
    ASSERT_TRUE(pumpUntil([] { return net().connectSide.isReady; }));
    // nextAddress points past the address that connected: index 1 was taken, so it stands at 2 and
    // the third is left over.
    EXPECT_EQ(net().connectSide.nextAddress, size_t(2));
    Fd peer(acceptPeer(listener.fd));
    sendAll(peer.fd, std::string("preso\0", 6));
    ASSERT_TRUE(outputHas("preso\n"));
    // Still only two "pronto", one for the start and one for the connection: moving on from a
    // refused address neither runs the ready list again nor shows a box.
    EXPECT_EQ(takeOutput(), "pronto\npronto\npreso\n");
    EXPECT_EQ(fe_->boxes, "");
}

TEST_F(NetworkTest, NoAddressThatConnectsIsShownOnce) {
    sockaddr_storage addresses[2];
    fillLoopback(addresses[0], AF_INET6, freePort());
    fillLoopback(addresses[1], AF_INET, freePort());
    run("reteavvia");
    ASSERT_TRUE(openConnectSide({addresses[0], addresses[1]}, "stampa \"pronto", ""));
    ASSERT_TRUE(pumpUntil([&] { return !fe_->boxes.empty(); }));
    // Both addresses are refused, yet there is a single box: the failure is shown only when no
    // address is left.
    EXPECT_EQ(fe_->boxes, "WSAAsyncGetHostByNameCallBack(): Connessione rifiutata\n");
    EXPECT_EQ(net().connectSide.nextAddress, size_t(2));
    EXPECT_FALSE(net().connectSide.isReady);
}

TEST_F(NetworkTest, IPv6LoopbackWorks) {
    Fd listener, peer;
    connectToPeer(listener, peer, "[stampa reteconnettiricevivalore]", AF_INET6);
    sendAll(peer.fd, std::string("sei\0", 4));
    ASSERT_TRUE(outputHas("sei\n"));
    EXPECT_EQ(run("mostra reteconnettiinviavalore [e quattro]"), "vero\n");
    EXPECT_EQ(receiveBytes(peer.fd, 10), std::string("e quattro\0", 10));
}

TEST_F(NetworkTest, ARefusedPortIsShown) {
    // Mode 1 looks the name up at once, mode 0 in the background; the refusal must look the same
    // in both.
    for (const char* mode : {"1", "0"}) {
        SCOPED_TRACE(mode);
        run(std::string("retechiudi (reteavvia ") + mode + ")");
        fe_->boxes.clear();
        std::string said = run("mostra reteconnettisi \"127.0.0.1 " + std::to_string(freePort()) +
                               " [stampa \"pronto] []");
        // The refusal comes back later, from the connection's notification.
        EXPECT_EQ(said, "vero\n");
        ASSERT_TRUE(pumpUntil([&] { return !fe_->boxes.empty(); }));
        EXPECT_EQ(fe_->boxes, "WSAAsyncGetHostByNameCallBack(): Connessione rifiutata\n");
        EXPECT_FALSE(net().connectSide.isReady);
        EXPECT_EQ(run("mostra reteconnettiinviavalore [ciao]"), "falso\n");
        // The failed side is still on and has to be closed, which succeeds quietly.
        EXPECT_EQ(run("reteconnettino"), "");
    }
}

TEST_F(NetworkTest, AnUnknownHostSynchronously) {
    run("(reteavvia 1)");
    // The lookup runs within the line itself, so its failure halts the line and the side is never
    // opened. Names under .invalid are reserved and do not resolve.
    EXPECT_EQ(run("mostra reteconnettisi \"nessuno.invalid 80 [] []"), "Sto fermando...\n");
    EXPECT_EQ(toUtf8(fe_->boxes), "gethostbyname(host): Risposta Autorità: Host non trovato\n");
    EXPECT_FALSE(net().connectSide.isOn);
}

TEST_F(NetworkTest, AnUnknownHostInTheBackground) {
    run("reteavvia");
    EXPECT_EQ(run("mostra reteconnettisi \"nessuno.invalid 80 [stampa \"pronto] []"), "vero\n");
    ASSERT_TRUE(pumpUntil([&] { return !fe_->boxes.empty(); }));
    EXPECT_EQ(toUtf8(fe_->boxes),
              "WSAAsyncGetHostByNameCallBack(): Risposta Autorità: Host non trovato\n");
    // The ready list runs when a connection is started, and without an address none is. The side
    // itself stays on.
    EXPECT_EQ(fe_->output, "");
    EXPECT_TRUE(net().connectSide.isOn);
}

TEST_F(NetworkTest, ALookupForAClosedSideIsIgnored) {
    uint16_t port = 0;
    Fd listener(listenOn(AF_INET, port));
    run("reteavvia");
    run("mostra reteconnettisi \"localhost " + std::to_string(port) + " [stampa \"vecchio] []");
    // Closes the side, possibly while its lookup is still under way, and opens it again at once.
    // The answer to the first lookup then finds an open side that is not the one it was made for.
    run("reteconnettino");
    ASSERT_EQ(
        run("mostra reteconnettisi \"localhost " + std::to_string(port) + " [stampa \"nuovo] []"),
        "vero\n");
    ASSERT_TRUE(pumpUntil([] { return net().connectSide.isReady && queuedEventCount() == 0; }));
    // Waits until no lookup is left, so that a late answer to the first has had its chance to do
    // harm before the output is checked.
    EXPECT_TRUE(pumpUntil([] { return net().lookups.empty(); }));
    EXPECT_EQ(takeOutput(), "nuovo\nnuovo\n");
}

// --- Accepting ------------------------------------------------------------------

TEST_F(NetworkTest, TheAcceptSideServesOneConnectionAndRefusesTheNext) {
    // The side is opened the same way in both rounds; only the client's family changes, so one
    // opening has to serve IPv4 and IPv6.
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family);
        run("retechiudi (reteavvia)");
        fe_->output.clear();
        uint16_t port = freePort();
        ASSERT_EQ(run("mostra reteaccettasi " + std::to_string(port) +
                      " [stampa \"pronto] [stampa reteaccettaricevivalore]"),
                  "vero\n");
        ASSERT_TRUE(pumpUntil([] { return net().acceptSide.listening; }));
        ASSERT_TRUE(outputHas("pronto\n"));
        Fd client(connectTo(family, port));
        ASSERT_GE(client.fd, 0);
        ASSERT_TRUE(pumpUntil([] { return net().acceptSide.isReady; }));
        // Refused outright rather than left waiting: once a connection has been taken, nothing
        // listens on the port any more.
        EXPECT_EQ(connectTo(family, port), -1);
        EXPECT_EQ(errno, ECONNREFUSED);
        sendAll(client.fd, std::string("ciao mondo\0", 11));
        ASSERT_TRUE(outputHas("ciao mondo\n"));
        // One "pronto" when the side begins to listen and one when the client is connected, then
        // the message.
        EXPECT_EQ(takeOutput(), "pronto\npronto\nciao mondo\n");
        EXPECT_EQ(run("mostra reteaccettainviavalore [risposta]"), "vero\n");
        EXPECT_EQ(receiveBytes(client.fd, 9), std::string("risposta\0", 9));
        client.reset();
        // takeOutput emptied the output above, so this "pronto" can only come from the client
        // closing.
        ASSERT_TRUE(outputHas("pronto\n"));
        EXPECT_FALSE(net().acceptSide.isReady);
    }
}

TEST_F(NetworkTest, APortInUseIsShown) {
    uint16_t port = 0;
    Fd taken(listenOn(AF_INET, port));
    run("(reteavvia 1)");
    // A port already taken answers falso with a box and does not halt the line; the side stays off
    // and could be opened again.
    EXPECT_EQ(run("mostra reteaccettasi " + std::to_string(port) + " [] []"), "falso\n");
    EXPECT_EQ(toUtf8(fe_->boxes), "bind(receivesock): Indirizzo già in uso\n");
    EXPECT_FALSE(net().acceptSide.isOn);
}

TEST_F(NetworkTest, TheOtherSidesLastMessageOutlivesAClose) {
    uint16_t port = freePort();
    run("(reteavvia 1)");
    ASSERT_EQ(run("mostra reteaccettasi " + std::to_string(port) + " [] []"), "vero\n");
    // The program connects to itself: both sides live in this process and are served by the same
    // event loop.
    ASSERT_EQ(run("mostra reteconnettisi \"localhost " + std::to_string(port) + " [] []"),
              "vero\n");
    ASSERT_TRUE(pumpUntil([] { return net().acceptSide.isReady && net().connectSide.isReady; }));
    EXPECT_EQ(run("mostra reteconnettiinviavalore [andata]"), "vero\n");
    ASSERT_TRUE(pumpUntil([] { return net().acceptSide.lastMessage == "andata"; }));
    EXPECT_EQ(run("mostra reteaccettainviavalore [ritorno]"), "vero\n");
    ASSERT_TRUE(pumpUntil([] { return net().connectSide.lastMessage == "ritorno"; }));
    run("reteconnettino");
    // Closing the connect side clears its own last message but leaves the one held by the accept
    // side.
    EXPECT_EQ(run("mostra reteaccettaricevivalore"), "[andata]\n");
    EXPECT_EQ(net().connectSide.lastMessage, "");
    run("retechiudi");
    EXPECT_FALSE(net().loaded);
    EXPECT_FALSE(net().acceptSide.isOn);
    // retechiudi also puts the lookup mode back to 0, so a later plain start does not inherit the
    // 1 set above.
    EXPECT_EQ(net().nameLookupMode, 0);
}

} // namespace
} // namespace brivel
