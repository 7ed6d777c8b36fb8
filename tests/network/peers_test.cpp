// Two brivel --terminal programs on this machine talking through their network sides, and one
// against a peer of the test that floods it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// A limit that only a fault reaches; nothing depends on how long things take.
constexpr auto Patience = std::chrono::seconds(30);

// A fresh directory for one program's home, settings and temporary files.
std::string scratchDirectory() {
    std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = base + "/brivel-peers.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) return {};
    return name.data();
}

void removeTree(const std::string& path) {
    if (path.empty()) return;
    pid_t pid = 0;
    const char* argv[] = {"rm", "-rf", path.c_str(), nullptr};
    if (posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
        ::waitpid(pid, nullptr, 0);
}

// One brivel --terminal with its standard streams on pipes. It is ended when
// the object goes: its input is closed, and a program that does not end then
// is killed.
class Program {
public:
    Program() {
        scratch_ = scratchDirectory();
        for (const char* sub : {"/home", "/config", "/tmp", "/run"})
            ::mkdir((scratch_ + sub).c_str(), 0700);
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
            ::pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addchdir_np(&actions, (scratch_ + "/tmp").c_str());
        std::vector<std::string> env = {"HOME=" + scratch_ + "/home",
                                        "XDG_CONFIG_HOME=" + scratch_ + "/config",
                                        "XDG_RUNTIME_DIR=" + scratch_ + "/run",
                                        "TMPDIR=" + scratch_ + "/tmp",
                                        "BRIVEL_INI=" + scratch_ + "/config/Brivel.ini",
                                        "LC_ALL=C.UTF-8",
                                        "PATH=/usr/bin:/bin"};
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const char* argv[] = {BRIVEL_PROGRAM, "--terminal", nullptr};
        if (posix_spawn(&pid_, BRIVEL_PROGRAM, &actions, nullptr, const_cast<char**>(argv),
                        envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        input_ = in[1];
        output_ = out[0];
        errors_ = err[0];
        ::fcntl(output_, F_SETFL, O_NONBLOCK);
        ::fcntl(errors_, F_SETFL, O_NONBLOCK);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() {
        finish();
        if (output_ >= 0) ::close(output_);
        if (errors_ >= 0) ::close(errors_);
        removeTree(scratch_);
    }

    bool started() const { return pid_ > 0; }

    // Types a line.
    void type(const std::string& line) {
        std::string text = line + "\n";
        ssize_t written = ::write(input_, text.data(), text.size());
        EXPECT_EQ(written, ssize_t(text.size()));
    }

    // Waits until standard output holds the text after what was already
    // waited for; true when it came.
    bool waitFor(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + Patience;
        for (;;) {
            size_t at = out_.find(text, seen_);
            if (at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd fds[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
            ::poll(fds, 2, 100);
            if (!drain() && !running()) return out_.find(text, seen_) != std::string::npos;
        }
    }

    // Ends the input and waits for the program to end; its exit status, or -1
    // when it had to be killed.
    int finish() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
        auto deadline = std::chrono::steady_clock::now() + Patience;
        while (running()) {
            drain();
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
                status_ = -1;
                break;
            }
            ::usleep(10000);
        }
        drain();
        return status_;
    }

    const std::string& output() const { return out_; }
    const std::string& errors() const { return err_; }

private:
    // False once the program has ended; its exit status is then kept.
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
        return false;
    }
    // Takes what the program has written; true when anything came.
    bool drain() {
        bool any = false;
        char chunk[4096];
        for (auto [fd, text] : {std::pair{output_, &out_}, std::pair{errors_, &err_}}) {
            for (;;) {
                ssize_t n = ::read(fd, chunk, sizeof chunk);
                if (n <= 0) break;
                text->append(chunk, size_t(n));
                any = true;
            }
        }
        return any;
    }

    std::string scratch_;
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1, errors_ = -1;
    int status_ = -1;
    std::string out_, err_;
    size_t seen_ = 0;
};

// A port that nothing listens on: bound, read and given back.
uint16_t freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Connects to a loopback port, trying until something listens there.
int connectWhenListening(uint16_t port) {
    auto deadline = std::chrono::steady_clock::now() + Patience;
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

TEST(NetworkPeers, TwoProgramsExchangeValues) {
    Program acceptor, connector;
    ASSERT_TRUE(acceptor.started() && connector.started());
    std::string port = std::to_string(freePort());
    acceptor.type("reteavvia");
    acceptor.type("mostra reteaccettasi " + port +
                  " [stampa \"pronto] [stampa reteaccettaricevivalore]");
    ASSERT_TRUE(acceptor.waitFor("vero\npronto\n"));
    connector.type("reteavvia");
    // The ready list runs once when the connection starts and once when it is
    // made; only then does the send go through.
    connector.type("mostra reteconnettisi \"localhost " + port +
                   " [se reteconnettiinviavalore [ciao mondo] [stampa \"inviato]]"
                   " [stampa reteconnettiricevivalore]");
    ASSERT_TRUE(connector.waitFor("vero\ninviato\n"));
    ASSERT_TRUE(acceptor.waitFor("pronto\nciao mondo\n"));
    // Three values sent at once are three receive events.
    connector.type("mostra (lista reteconnettiinviavalore 1 reteconnettiinviavalore [2 due]"
                   " reteconnettiinviavalore \"tre)");
    ASSERT_TRUE(connector.waitFor("[vero vero vero]\n"));
    ASSERT_TRUE(acceptor.waitFor("1\n2 due\ntre\n"));
    acceptor.type("mostra reteaccettainviavalore [anche a te]");
    ASSERT_TRUE(acceptor.waitFor("vero\n"));
    ASSERT_TRUE(connector.waitFor("anche a te\n"));
    // Closing one end runs the other end's ready list; its last message stays.
    connector.type("reteconnettino");
    ASSERT_TRUE(acceptor.waitFor("pronto\n"));
    acceptor.type("mostra reteaccettaricevivalore");
    ASSERT_TRUE(acceptor.waitFor("[tre]\n"));
    acceptor.type("mostra reteaccettainviavalore [nessuno]");
    ASSERT_TRUE(acceptor.waitFor("falso\n"));
    acceptor.type("retechiudi");
    EXPECT_EQ(acceptor.finish(), 0);
    EXPECT_EQ(connector.finish(), 0);
    EXPECT_EQ(acceptor.output(), "vero\npronto\npronto\nciao mondo\n1\n2 due\ntre\nvero\npronto\n"
                                 "[tre]\nfalso\n");
    EXPECT_EQ(connector.output(), "vero\ninviato\n[vero vero vero]\nanche a te\n");
    EXPECT_EQ(acceptor.errors(), "");
    EXPECT_EQ(connector.errors(), "");
}

TEST(NetworkPeers, AFloodWithoutZeroBytesIsCutIntoBoundedMessages) {
    Program acceptor;
    ASSERT_TRUE(acceptor.started());
    uint16_t port = freePort();
    acceptor.type("(reteavvia 1) assegna \"n 0");
    acceptor.type("mostra reteaccettasi " + std::to_string(port) +
                  " [stampa \"pronto] [assegna \"n :n + conta primo reteaccettaricevivalore]");
    ASSERT_TRUE(acceptor.waitFor("vero\npronto\n"));
    int peer = connectWhenListening(port);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(acceptor.waitFor("pronto\n"));
    // A megabyte without a zero byte, then a zero, then the peer closes.
    std::string flood(1024 * 1024, 'f');
    flood.push_back('\0');
    size_t sent = 0;
    while (sent < flood.size()) {
        ssize_t n = ::send(peer, flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    ASSERT_EQ(sent, flood.size());
    ::close(peer);
    // Every byte arrives, in messages of at most 1023 characters.
    ASSERT_TRUE(acceptor.waitFor("pronto\n"));
    acceptor.type("mostra :n");
    ASSERT_TRUE(acceptor.waitFor("1048576\n"));
    EXPECT_EQ(acceptor.finish(), 0);
    EXPECT_EQ(acceptor.errors(), "");
}

} // namespace
