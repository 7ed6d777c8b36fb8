// The sound module: PCM output and the media player through Qt Multimedia,
// MIDI ports through RtMidi. The program loads it at its first sound (see
// devices/soundsystem.h).
#include "modules/sound.h"

#include <unistd.h>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSink>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include <rtmidi/RtMidi.h>

#include "devices/soundsystem.h"

namespace brivel {

namespace {

// The audio service says on standard error that it could not connect when the
// machine has no sound server; that is the normal case here, not a warning.
QtMessageHandler previousHandler = nullptr;
// Drops only messages that start with the service's prefix and passes the others to the handler
// that was installed before.
void quietAudioProbe(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("PulseAudioService:"))) return;
    if (previousHandler) previousHandler(type, context, text);
}

// Looks for a default output with the filtering handler in place only for the query, then puts the
// former handler back. Without an application it answers false before touching Qt Multimedia.
bool audioOutputThere() {
    if (!QCoreApplication::instance()) return false;
    previousHandler = qInstallMessageHandler(quietAudioProbe);
    bool found = !QMediaDevices::defaultAudioOutput().isNull();
    qInstallMessageHandler(previousHandler);
    return found;
}

// PCM output in push mode: the caller asks room how many bytes fit, then hands them to write.
class QtPcmOutput final : public PcmOutput {
public:
    QtPcmOutput(const QAudioFormat& format, int bufferBytes)
        : sink_(QMediaDevices::defaultAudioOutput(), format) {
        // The size must be set before start, as the sink ignores a later change.
        sink_.setBufferSize(bufferBytes);
        // The device belongs to the sink and is null when it could not start; room then gives 0
        // and write gives -1.
        device_ = sink_.start();
    }
    ~QtPcmOutput() override { sink_.stop(); }
    int64_t room() override { return device_ ? sink_.bytesFree() : 0; }
    int64_t write(const char* data, int64_t size) override {
        return device_ ? device_->write(data, size) : -1;
    }

private:
    QAudioSink sink_;
    QIODevice* device_ = nullptr;
};

// Plays a file through QMediaPlayer and turns its signals into the callbacks onPosition, onEnd and
// onError. Each callback is tested when its signal arrives, so it may be set after construction or
// left empty.
class QtMediaPlayback final : public MediaPlayback {
public:
    explicit QtMediaPlayback(const std::string& path) {
        media_.setAudioOutput(&audio_);
        media_.setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
        // These connections have no context object, so nothing but the destructor's disconnect
        // ends them before the player goes.
        QObject::connect(&media_, &QMediaPlayer::positionChanged, [this](qint64 at) {
            if (onPosition) onPosition(at);
        });
        QObject::connect(&media_, &QMediaPlayer::mediaStatusChanged,
                         [this](QMediaPlayer::MediaStatus status) {
                             if (status == QMediaPlayer::EndOfMedia && onEnd) onEnd();
                         });
        QObject::connect(&media_, &QMediaPlayer::errorOccurred,
                         [this](QMediaPlayer::Error, const QString&) {
                             if (onError) onError();
                         });
    }
    // The player may still signal while it goes; nothing is listening then.
    ~QtMediaPlayback() override { QObject::disconnect(&media_, nullptr, nullptr, nullptr); }
    // Loading goes on after the constructor returns, so the caller polls this. A file played to
    // its end still counts as ready, since it can be played again.
    bool ready() override {
        auto status = media_.mediaStatus();
        return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia ||
               status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::EndOfMedia;
    }
    int64_t duration() override { return media_.duration(); }
    int64_t position() override { return media_.position(); }
    State state() override {
        switch (media_.playbackState()) {
        case QMediaPlayer::PlayingState: return State::Playing;
        case QMediaPlayer::PausedState: return State::Paused;
        default: return State::Stopped;
        }
    }
    void setPosition(int64_t ms) override { media_.setPosition(ms); }
    void play() override { media_.play(); }
    void pause() override { media_.pause(); }
    void stop() override { media_.stop(); }

private:
    // The output outlives the player that plays into it.
    QAudioOutput audio_;
    QMediaPlayer media_;
};

constexpr const char* ClientName = "Brivel";
// The ALSA sequencer's device node; connect needs both read and write access to it.
constexpr const char* SequencerDevice = "/dev/snd/seq";

// MIDI output through one RtMidi client, made at first use and kept after close. Once the client
// exists its errors come through a callback that stores the text in failure_, and each operation
// then collects and clears it.
class RtMidiBackend final : public MidiBackend {
public:
    std::vector<std::string> outputs() override {
        std::vector<std::string> names;
        if (!connect()) return names;
        unsigned count = out_->getPortCount();
        for (unsigned i = 0; i < count && failure_.empty(); ++i)
            names.push_back(out_->getPortName(i));
        // An error met while listing is dropped here, or the next open or send would report it as
        // its own.
        failure_.clear();
        return names;
    }

    bool open(int index, std::string& name, std::string& error) override {
        if (!connect()) {
            // An empty failure_ means that connect found no usable sequencer device, so no library
            // text exists to pass on.
            error = failure_.empty() ? "Nessun sequencer MIDI su questo sistema" : failure_;
            failure_.clear();
            return false;
        }
        unsigned count = out_->getPortCount();
        // A negative index means any port: with two ports -1 becomes 0, with none it stays
        // negative and a virtual port is opened.
        if (index < 0 && count > 0) index = 0;
        if (index < 0) {
            out_->openVirtualPort(ClientName);
            name = ClientName;
        } else {
            name = out_->getPortName(unsigned(index));
            // Skipped when reading the name already failed, so that the first error is the one
            // reported.
            if (failure_.empty()) out_->openPort(unsigned(index), ClientName);
        }
        return settle(error);
    }

    bool send(const MidiMessage& message, std::string& error) override {
        if (!out_) return false;
        out_->sendMessage(message.data(), message.size());
        return settle(error);
    }

    void close() override {
        if (out_) out_->closePort();
        failure_.clear();
    }

private:
    // The sequencer client, made once; false where there is no sequencer.
    bool connect() {
        if (out_) return true;
        // Without the sequencer device the library would only complain on
        // standard error before failing.
        if (::access(SequencerDevice, R_OK | W_OK) != 0) return false;
        // The error callback is not set yet, so a failing constructor throws; out_ stays null and
        // a later call tries again.
        try {
            out_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, ClientName);
        } catch (const RtMidiError& e) {
            failure_ = e.getMessage();
            return false;
        }
        // With a callback set RtMidi reports errors through it instead of throwing. It holds this
        // object's address, so the backend must not move.
        out_->setErrorCallback(
            [](RtMidiError::Type type, const std::string& text, void* self) {
                if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
                static_cast<RtMidiBackend*>(self)->failure_ = text;
            },
            this);
        return true;
    }
    // Ends an operation: true when no error was stored, else moves the text to the caller and
    // leaves failure_ empty for the next one.
    bool settle(std::string& error) {
        if (failure_.empty()) return true;
        error = failure_;
        failure_.clear();
        return false;
    }

    std::unique_ptr<RtMidiOut> out_;
    std::string failure_;
};

class QtSoundSystem final : public SoundSystem {
public:
    bool haveAudioOutput() override { return audioOutputThere(); }

    // Maps the sample width to a Qt format: 8 bits are unsigned, 16 signed, and 32 float or
    // integer by floatSamples. The caller must expect null for 24 bits.
    std::unique_ptr<PcmOutput> openPcm(const Pcm& sound, int bufferBytes) override {
        QAudioFormat format;
        format.setSampleRate(sound.sampleRate);
        format.setChannelCount(sound.channels);
        switch (sound.bitsPerSample) {
        case 8: format.setSampleFormat(QAudioFormat::UInt8); break;
        case 16: format.setSampleFormat(QAudioFormat::Int16); break;
        // 24-bit samples have no Qt format; they are left silent rather than noise.
        case 24: return nullptr;
        default:
            format.setSampleFormat(sound.floatSamples ? QAudioFormat::Float : QAudioFormat::Int32);
        }
        return std::make_unique<QtPcmOutput>(format, bufferBytes);
    }

    std::unique_ptr<MediaPlayback> openMedia(const std::string& path) override {
        // The player reports missing decoders as errors of its own, which
        // reach the program as a device that never gets ready.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.multimedia.player.warning=false"));
        // Called for its effect, not its answer: the first contact with the audio service happens
        // under the filtering handler, before the player is made. A missing output does not stop
        // the playback from being created.
        audioOutputThere();
        return std::make_unique<QtMediaPlayback>(path);
    }

    std::unique_ptr<MidiBackend> openMidi() override { return std::make_unique<RtMidiBackend>(); }
};

} // namespace

// The object lives until the process ends and is not the caller's to delete. The pointer is
// converted to SoundSystem before it becomes void, so the receiver must cast it back to exactly
// that type.
void* soundModuleEntry() {
    static QtSoundSystem system;
    return static_cast<SoundSystem*>(&system);
}

} // namespace brivel
