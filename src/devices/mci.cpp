// The media command layer: parsing command strings and driving the players.
#include "devices/mci.h"

#include <algorithm>
#include <cctype>

#include <sys/stat.h>
#include <unistd.h>

#include "core/eventloop.h"
#include "core/frontend.h"
#include "devices/sound.h"
#include "devices/soundsystem.h"
#include "devices/wave.h"

namespace brivel {

namespace {

// The cast to unsigned char matters: passing a negative char to tolower is undefined behaviour,
// and bytes above 127 are negative where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The part of the file name after its last dot; empty without one.
std::string suffixOf(std::string_view path) {
    // The search for the dot is limited to the last path component, so a dot in a directory name
    // does not count: "/a.b/song" gives an empty suffix, "/a.b/x.y.mp3" gives "mp3".
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

// True when the path names a regular file (through links) that can be read.
bool readableFile(const std::string& path) {
    // stat follows links, so a link to a regular file passes, while a directory or a device node
    // is refused before anything tries to open it.
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), R_OK) == 0;
}

// The path from the root: a relative one is taken from the current directory.
std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string dir(4096, '\0');
    // If the current directory cannot be read, or its path does not fit the buffer, the relative
    // path is returned unchanged.
    if (!::getcwd(dir.data(), dir.size())) return path;
    dir.resize(std::char_traits<char>::length(dir.c_str()));
    // In the root directory dir is already "/", so no second slash is added; from "/home" the file
    // "a.mp3" becomes "/home/a.mp3".
    return dir + (dir.size() > 1 ? "/" : "") + path;
}

// A non-negative decimal number of milliseconds; false when the word is not one.
bool timeValue(const std::string& word, int64_t& value) {
    // At most 12 digits are accepted, so the largest value is 999999999999 and the multiplication
    // below cannot overflow. On a false return value may hold a partial number ("12x" leaves 12),
    // so callers must not use it then.
    if (word.empty() || word.size() > 12) return false;
    value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// The words after position `from`, lower case, joined by single blanks.
std::string phrase(const std::vector<std::string>& words, size_t from) {
    // Lets a keyword of several words be compared as one string, however the user spaced it: the
    // words "Time" and "FORMAT" give "time format".
    std::string out;
    for (size_t i = from; i < words.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += lower(words[i]);
    }
    return out;
}

const char* truth(bool b) { return b ? "true" : "false"; }

} // namespace

const char* mciErrorText(int code) {
    switch (code) {
// The cases are generated from the error table in the header, so a new error added there gets its
// text here without further work. A code outside the table falls through to the generic text.
#define BRIVEL_MCI_TEXT(value, name, text)                                                         \
    case value: return text;
        BRIVEL_MCI_ERRORS(BRIVEL_MCI_TEXT)
#undef BRIVEL_MCI_TEXT
    }
    return "Errore sconosciuto del sistema multimediale.";
}

bool mciWords(std::string_view command, std::vector<std::string>& words) {
    words.clear();
    size_t i = 0;
    while (i < command.size()) {
        char c = command[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        std::string word;
        // A quote is special only at the start of a word. An empty pair "" gives an empty word,
        // and text right after a closing quote begins a new word: "a"b gives a and b.
        if (c == '"') {
            size_t close = command.find('"', i + 1);
            // The words split so far stay in the vector on this failure.
            if (close == std::string_view::npos) return false;
            word.assign(command.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            while (i < command.size() && command[i] != ' ' && command[i] != '\t' &&
                   command[i] != '\r' && command[i] != '\n')
                word += command[i++];
        }
        words.push_back(std::move(word));
    }
    return true;
}

// One open device: a wave file played by our own player, or another file
// played by the system's media player.
struct MciDevice {
    std::string file;
    std::string type;
    // Once open has succeeded exactly one of pcm and media is set, and every method below chooses
    // its player by testing pcm. A device with neither would dereference a null media.
    std::unique_ptr<PcmPlayer> pcm;
    std::unique_ptr<MediaPlayback> media;
    int64_t mediaFrom = 0, mediaTo = -1;
    bool repeat = false;
    bool notifyPending = false;
    int64_t stretchMs = 0; // the length of the last play
    std::function<void()> onEnd;

    // A device with a pcm has its sound loaded already and is always ready; only the system player
    // can still be preparing.
    bool ready() const { return pcm || media->ready(); }
    int64_t length() const {
        return pcm ? pcm->lengthMs() : std::max<int64_t>(0, media->duration());
    }
    int64_t position() {
        if (pcm) {
            pcm->update();
            return pcm->positionMs();
        }
        return media->position();
    }
    bool playing() {
        if (pcm) return pcm->stillPlaying();
        return media->state() == MediaPlayback::State::Playing;
    }
    std::string mode() {
        // The order of the tests decides the answer: "not ready" is reported only for a device
        // that is neither playing nor paused.
        if (playing()) return "playing";
        if (pcm ? pcm->paused() : media->state() == MediaPlayback::State::Paused) return "paused";
        return ready() ? "stopped" : "not ready";
    }
    void play(int64_t from, int64_t to, bool loop) {
        if (pcm) {
            pcm->play(from, to, loop);
            return;
        }
        // The system player is given only a start position, so the stretch is remembered here:
        // connectMedia's position callback ends it at mediaTo, and reachedEnd goes back to
        // mediaFrom when repeating.
        mediaFrom = from;
        mediaTo = to;
        repeat = loop;
        media->setPosition(from);
        media->play();
    }
    void stop() {
        // The system player is paused rather than stopped, so a later play without "from" can go
        // on from the position it reports.
        if (pcm) pcm->stop();
        else media->pause();
    }
    void pause() {
        if (pcm) pcm->pause();
        else if (media->state() == MediaPlayback::State::Playing) media->pause();
    }
    void resume() {
        if (pcm) pcm->resume();
        else if (media->state() == MediaPlayback::State::Paused) media->play();
    }
    void seek(int64_t ms) {
        if (pcm) {
            pcm->seek(ms);
            return;
        }
        media->pause();
        media->setPosition(ms);
    }
    // The system player: its end, a stretch's end and failures all end a play.
    void connectMedia() {
        // The callbacks capture this, so a device must keep its address once connected. It does,
        // because the layer holds each one through a unique_ptr and moves only the pointer.
        media->onPosition = [this](int64_t at) {
            // Position reports that arrive while the player is not playing, for example after a
            // seek, must not end a stretch.
            if (media->state() != MediaPlayback::State::Playing) return;
            // A stretch that reaches to the end of the file is left to the player's own end
            // callback. With a duration of 5000 and mediaTo 2000, a report of 1990 is ignored and
            // one of 2010 ends the play.
            if (mediaTo < 0 || mediaTo >= media->duration() || at < mediaTo) return;
            reachedEnd();
        };
        media->onEnd = [this] { reachedEnd(); };
        // A failure ends the play even when it repeats; going through reachedEnd would start the
        // failing file again.
        media->onError = [this] {
            media->stop();
            if (onEnd) onEnd();
        };
    }
    void reachedEnd() {
        // A repeating play starts over without calling onEnd, so no completion is reported between
        // rounds.
        if (repeat) {
            media->setPosition(mediaFrom);
            media->play();
            return;
        }
        media->pause();
        if (onEnd) onEnd();
    }
};

MciLayer::MciLayer() = default;
MciLayer::~MciLayer() = default;

void MciLayer::postNotify() {
    // Calling an empty std::function throws, so a layer without a callback drops the notification.
    if (notify) notify();
}

void MciLayer::closeAll() {
    for (auto& entry : devices_) {
        // Plays with a pending notification are not reported from here; send posts those before it
        // calls this for "close all".
        entry.second->onEnd = nullptr;
        entry.second->stop();
    }
    devices_.clear();
}

int MciLayer::send(std::string_view command, std::string& answer) {
    answer.clear();
    std::vector<std::string> words;
    if (!mciWords(command, words)) return MciMissingQuote;
    if (words.empty()) return MciNoCommand;
    static const char* const verbs[] = {"open",  "play",   "stop", "pause",      "resume", "seek",
                                        "close", "status", "set",  "capability", "info"};
    std::string verb = lower(words[0]);
    // The verb is checked before the device word, so an unknown command alone on the line gives
    // MciUnsupported, not MciNoDevice.
    if (std::find(std::begin(verbs), std::end(verbs), verb) == std::end(verbs))
        return MciUnsupported;
    if (words.size() < 2) return MciNoDevice;
    // Set while waitFor serves events: a command sent by one of those events is refused, since it
    // could close the device that the outer call still refers to.
    if (waiting_) return MciBusy;
    // wait and notify may stand anywhere after the device.
    bool wait = false, asked = false;
    // Starts after the device word, and does not advance after an erase because the next word has
    // moved into place i. What remains is only what the command itself must understand.
    for (size_t i = 2; i < words.size();) {
        std::string w = lower(words[i]);
        if (w == "wait" || w == "notify") {
            (w == "wait" ? wait : asked) = true;
            words.erase(words.begin() + long(i));
        } else {
            ++i;
        }
    }
    int error;
    // Handled before the test for "all", because here the second word is a file name and open
    // checks the resulting device name itself.
    if (verb == "open") {
        error = open(words, answer);
    } else if (lower(words[1]) == "all") {
        if (verb != "close") return MciAllNotAllowed;
        if (words.size() > 2) return MciBadKeyword;
        // Each play that still owes a notification gets its own, before closeAll destroys the
        // devices.
        for (auto& entry : devices_)
            if (entry.second->notifyPending) postNotify();
        closeAll();
        error = MciOk;
    } else {
        // Names are stored in lower case, so the lookup must lower the word too.
        auto found = devices_.find(lower(words[1]));
        if (found == devices_.end()) return MciNotOpen;
        MciDevice& device = *found->second;
        bool playAsked = asked && verb == "play";
        error = run(device, verb, words, answer, playAsked);
        // The entry is erased only after run has finished with the device. "wait" has an effect
        // only on play; other commands have finished by the time run returns.
        if (error == MciOk && verb == "close") devices_.erase(found);
        else if (error == MciOk && verb == "play" && wait) waitFor(device, device.stretchMs);
        if (verb == "play") asked = false; // the play's end notifies
    }
    // Commands other than play are complete here, so their notification is posted at once, and
    // only on success.
    if (error == MciOk && asked) postNotify();
    return error;
}

int MciLayer::open(std::vector<std::string>& words, std::string& answer) {
    (void)answer;
    std::string element = words[1], type, alias;
    for (size_t i = 2; i < words.size(); ++i) {
        std::string w = lower(words[i]);
        if (w == "shareable") continue;
        if (w != "type" && w != "alias") return MciBadKeyword;
        // The value is taken with ++i, so the loop goes on after it. If a keyword is repeated, the
        // last value counts.
        if (i + 1 >= words.size()) return MciMissingValue;
        (w == "type" ? type : alias) = words[++i];
    }
    type = lower(type);
    // No file has an empty name or a zero byte in its name.
    if (element.empty() || element.find('\0') != std::string::npos) return MciFileNotFound;
    // Without an explicit type the suffix decides: "Song.MP3" becomes mpegvideo, while "song.ogg"
    // is refused unless the command names a type.
    if (type.empty()) {
        std::string suffix = lower(suffixOf(element));
        if (suffix == "wav") type = "waveaudio";
        else if (suffix == "mp3" || suffix == "mp2" || suffix == "mpg" || suffix == "mpeg")
            type = "mpegvideo";
    }
    if (type != "waveaudio" && type != "mpegvideo") return MciBadType;
    // The lower-case name is only the key in the map; element keeps its case for opening the file.
    // Without an alias, later commands must use the file name as it was written here, apart from
    // case.
    std::string name = lower(alias.empty() ? element : alias);
    if (name == "all") return MciAllNotAllowed;
    if (devices_.count(name)) return MciDuplicateAlias;
    if (devices_.size() >= MaxDevices) return MciTooManyDevices;
    if (!readableFile(element)) return MciFileNotFound;

    auto device = std::make_unique<MciDevice>();
    device->file = element;
    device->type = type;
    auto pcm = std::make_shared<Pcm>();
    // Tried whatever the type, so a wave file opened as mpegvideo is also played by the layer's
    // own player. Only when this fails does the type decide between an error and the system
    // player.
    WaveResult loaded = loadWave(element, *pcm);
    if (loaded == WaveResult::Ok) {
        device->pcm = std::make_unique<PcmPlayer>();
        device->pcm->setSound(std::move(pcm));
    } else if (type == "waveaudio") {
        return loaded == WaveResult::NotFound ? MciFileNotFound
               : loaded == WaveResult::NoRoom ? MciOutOfSpace
                                              : MciBadFile;
    } else {
        // The system player reports through the event loop, so the loop is requested first and the
        // open fails if there is still none.
        needEventLoop();
        SoundSystem* sound = soundSystem();
        if (!eventLoop() || !sound) return MciNotReady;
        device->media = sound->openMedia(absolutePath(element));
        device->connectMedia();
    }
    MciDevice* raw = device.get();
    // The raw pointer stays valid after the unique_ptr moves into the map, since the object itself
    // does not move. The flag is cleared before the callback runs, so one play is reported at most
    // once.
    auto end = [this, raw] {
        if (!raw->notifyPending) return;
        raw->notifyPending = false;
        postNotify();
    };
    device->onEnd = end;
    // The wave player calls its own copy of the callback; the system player reaches it through
    // device->onEnd.
    if (device->pcm) device->pcm->onEnd = end;
    devices_.emplace(name, std::move(device));
    return MciOk;
}

int MciLayer::run(MciDevice& device, const std::string& verb, std::vector<std::string>& words,
                  std::string& answer, bool& asked) {
    // A play that asked to be told of its end is told now when it is cut short.
    auto abortPending = [&] {
        if (!device.notifyPending) return;
        device.notifyPending = false;
        postNotify();
    };
    if (verb == "play") {
        // -1 marks a bound that was not given; timeValue accepts digits only, so no written value
        // can be mistaken for it.
        int64_t from = -1, to = -1;
        bool loop = false;
        for (size_t i = 2; i < words.size(); ++i) {
            std::string w = lower(words[i]);
            if (w == "repeat") {
                loop = true;
                continue;
            }
            if (w != "from" && w != "to") return MciBadKeyword;
            if (i + 1 >= words.size()) return MciMissingValue;
            if (!timeValue(words[++i], w == "from" ? from : to)) return MciBadNumber;
        }
        if (!device.ready()) return MciNotReady;
        int64_t length = device.length();
        // With a length of 5000 and the position at 1200, "to 3000" alone plays 1200 to 3000, a
        // stretch of 1800.
        if (from < 0) from = device.position();
        if (to < 0) to = length;
        if (from > length || to > length || from > to) return MciOutOfRange;
        // Comes after all the checks, so a refused play leaves the one in progress and its
        // notification untouched.
        abortPending();
        device.play(from, to, loop);
        // A play that repeats never ends by itself, so nothing waits for it.
        device.stretchMs = loop ? -1 : to - from;
        device.notifyPending = asked;
        return MciOk;
    }
    if (verb == "stop" || verb == "pause" || verb == "resume" || verb == "close") {
        if (words.size() > 2) return MciBadKeyword;
        // Pause and resume keep a pending notification, because the play can still reach its end.
        if (verb == "pause") device.pause();
        else if (verb == "resume") device.resume();
        else {
            abortPending();
            if (verb == "close") device.onEnd = nullptr;
            device.stop();
        }
        return MciOk;
    }
    if (verb == "seek") {
        if (words.size() < 3) return MciMissingValue;
        if (lower(words[2]) != "to") return MciBadKeyword;
        if (words.size() < 4) return MciMissingValue;
        if (words.size() > 4) return MciBadKeyword;
        if (!device.ready()) return MciNotReady;
        std::string where = lower(words[3]);
        int64_t at;
        if (where == "start") at = 0;
        else if (where == "end") at = device.length();
        else if (!timeValue(where, at)) return MciBadNumber;
        // A position equal to the length is allowed, which is what "end" gives.
        if (at > device.length()) return MciOutOfRange;
        abortPending();
        device.seek(at);
        return MciOk;
    }
    std::string item = phrase(words, 2);
    if (item.empty()) return MciMissingValue;
    if (verb == "status") {
        if (item == "mode") answer = device.mode();
        else if (item == "position") answer = std::to_string(device.position());
        else if (item == "length") answer = std::to_string(device.length());
        else if (item == "ready") answer = truth(device.ready());
        else if (item == "time format") answer = "milliseconds";
        else return MciBadKeyword;
        return MciOk;
    }
    if (verb == "set") {
        // Accepted without storing anything, since milliseconds are the only time format.
        if (item == "time format milliseconds" || item == "time format ms") return MciOk;
        return MciBadKeyword;
    }
    if (verb == "capability") {
        static const struct {
            const char* item;
            const char* answer;
        } answers[] = {{"can play", "true"},   {"can record", "false"}, {"can save", "false"},
                       {"can eject", "false"}, {"can pause", "true"},   {"compound device", "true"},
                       {"has audio", "true"},  {"has video", "false"},  {"uses files", "true"}};
        // The only capability that depends on the device; the table's answers are the same for
        // every one.
        if (item == "device type") {
            answer = device.type == "waveaudio" ? "waveaudio" : "digitalvideo";
            return MciOk;
        }
        for (const auto& a : answers)
            if (item == a.item) {
                answer = a.answer;
                return MciOk;
            }
        return MciBadKeyword;
    }
    // info
    if (item == "product")
        answer = device.type == "waveaudio" ? "Brivel waveaudio" : "Brivel mpegvideo";
    else if (item == "file") answer = device.file;
    else return MciBadKeyword;
    return MciOk;
}

// A play given with wait returns when the play has ended (or a halt is asked
// for). Pending notifications are served meanwhile when events are on, as
// during aspetta; the events they run may not use the layer, since they could
// otherwise close the device being waited for.
void MciLayer::waitFor(MciDevice& device, int64_t stretchMs) {
    if (stretchMs < 0) return;
    waiting_ = true;
    // The system player changes state only while the event loop turns; where
    // events are off the wait ends a little after the stretch's length.
    int64_t deadline = monotonicMs() + stretchMs + 1000;
    // A wave play is waited for until its player says it has ended. For the system player the
    // deadline also applies: a stretch of 1800 is given up after 2800 milliseconds.
    serveWhile([&] { return device.playing() && (device.pcm || monotonicMs() < deadline); });
    waiting_ = false;
}

} // namespace brivel
