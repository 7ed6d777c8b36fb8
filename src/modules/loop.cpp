// The event loop's services on Qt Core: timers, socket notifiers, queued
// calls and the application's quit signal.
#include "modules/loop.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "core/eventloop.h"

namespace brivel {

namespace {

// Implements the EventLoop interface over the one Qt application object. loopModuleEntry gives out
// a single QtLoop, which makes timers and socket watches that the caller owns and that run a
// stored function when Qt signals them. The application has to exist before post or atQuit, since
// both drop their function without one. A watch can be deleted directly, or handed to dropLater
// when its own callback may still be running.
class QtTimer final : public LoopTimer {
public:
    QtTimer(std::function<void()> timeout, bool singleShot, bool precise) {
        timer_.setSingleShot(singleShot);
        // Without this Qt uses a coarse timer, which may fire about 5% early or late.
        if (precise) timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(timeout));
    }
    void start(int ms) override { timer_.start(ms); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class QtWatch final : public LoopWatch {
public:
    // The notifier is on the heap, not a member, so that release can let it outlive this object.
    QtWatch(int fd, bool write, std::function<void()> ready)
        : notifier_(
              new QSocketNotifier(fd, write ? QSocketNotifier::Write : QSocketNotifier::Read)) {
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, std::move(ready));
    }
    // After release the pointer is null and the loop owns the notifier, so there is nothing to
    // delete here.
    ~QtWatch() override {
        if (!notifier_) return;
        notifier_->setEnabled(false);
        delete notifier_;
    }
    void setEnabled(bool enabled) override { notifier_->setEnabled(enabled); }
    bool isEnabled() const override { return notifier_->isEnabled(); }
    // Leaves the notifier to the loop, which deletes it once no call of its
    // own is running.
    void release() {
        // Disabled at once, because the deletion waits for the loop and the descriptor could
        // signal again before it.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }

private:
    QSocketNotifier* notifier_;
};

class QtLoop final : public EventLoop {
public:
    bool hasApplication() const override { return QCoreApplication::instance() != nullptr; }
    // Qt keeps the reference to argc and the argv pointer, so both must stay valid as long as the
    // application.
    void startApplication(int& argc, char** argv) override {
        // The application lives until the process ends.
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    void setApplicationName(const char* name) override {
        QCoreApplication::setApplicationName(QString::fromUtf8(name));
    }
    std::unique_ptr<LoopTimer> newTimer(std::function<void()> timeout, bool singleShot,
                                        bool precise) override {
        return std::make_unique<QtTimer>(std::move(timeout), singleShot, precise);
    }
    std::unique_ptr<LoopWatch> newWatch(int fd, bool write, std::function<void()> ready) override {
        return std::make_unique<QtWatch>(fd, write, std::move(ready));
    }
    // The cast holds because newWatch makes only QtWatch objects. The emptied watch is destroyed
    // on return, while its notifier waits for the loop.
    void dropLater(std::unique_ptr<LoopWatch> watch) override {
        if (!watch) return;
        static_cast<QtWatch*>(watch.get())->release();
    }
    // The call never runs inside post itself: 50 runs it after about 50 ms, 0 or less queues it
    // for a coming turn of the loop.
    void post(std::function<void()> call, int ms) override {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        if (ms > 0) QTimer::singleShot(ms, app, std::move(call));
        else QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
    }
    void atQuit(std::function<void()> hook) override {
        QCoreApplication* app = QCoreApplication::instance();
        if (app) QObject::connect(app, &QCoreApplication::aboutToQuit, app, std::move(hook));
    }
    void processEvents() override {
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
    }
    int exec() override { return QCoreApplication::exec(); }
    void exit(int status) override {
        if (QCoreApplication::instance()) QCoreApplication::exit(status);
    }
};

} // namespace

void* loopModuleEntry() {
    static QtLoop loop;
    return static_cast<EventLoop*>(&loop);
}

} // namespace brivel
