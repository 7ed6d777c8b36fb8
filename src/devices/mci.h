// Media command strings: a small command language for playing sound files.
//
// A command is a line of blank-separated words; a word in double quotes may
// hold blanks (a file name, say). The first word is the command, the second
// the device: the name of a file, or the alias it was opened under, or "all"
// (only for close). Words after that are the command's keywords and values;
// "wait" makes the command return only when it has finished, "notify" has the
// layer report its completion through the notify callback. Keywords are
// matched without regard to case. Nothing here runs another program or reads
// anything but the named file: the text is parsed by this layer alone.
//
// Supported (the table of the help page follows this list):
//   open FILE [type waveaudio|mpegvideo] [alias NAME] [shareable]
//   play DEV [from N] [to N] [repeat]     stop DEV    pause DEV    resume DEV
//   seek DEV to N|start|end               close DEV|all
//   status DEV mode|position|length|ready|time format
//   set DEV time format milliseconds|ms
//   capability DEV can play|can record|can save|can eject|can pause|
//                  compound device|device type|has audio|has video|uses files
//   info DEV product|file
// Wave files are read and timed by the layer itself, so lengths and positions
// are exact even where the machine has no audio output; other files go to the
// system's media player. Times are milliseconds.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// The layer's errors: code, Italian text. ORDER is free; codes are stable.
#define BRIVEL_MCI_ERRORS(X)                                                                       \
    X(0, MciOk, "")                                                                                \
    X(1, MciNoCommand, "Non è stato specificato alcun comando.")                                   \
    X(2, MciUnsupported, "Il comando specificato non è supportato dal sistema multimediale.")      \
    X(3, MciNoDevice, "Manca il nome del dispositivo.")                                            \
    X(4, MciNotOpen, "Il dispositivo specificato non è aperto o non è riconosciuto.")              \
    X(5, MciBadType, "Tipo di dispositivo non supportato.")                                        \
    X(6, MciFileNotFound,                                                                          \
      "Impossibile trovare il file specificato. Verificare il percorso e il "                      \
      "nome del file.")                                                                            \
    X(7, MciBadFile, "Il file non è nel formato richiesto dal dispositivo.")                       \
    X(8, MciDuplicateAlias, "L'alias specificato è già in uso.")                                   \
    X(9, MciBadKeyword, "Il comando contiene una parola chiave non riconosciuta.")                 \
    X(10, MciMissingValue, "Manca un valore richiesto dal comando.")                               \
    X(11, MciBadNumber, "Il comando contiene un valore numerico non valido.")                      \
    X(12, MciOutOfRange, "Il valore specificato è fuori dall'intervallo consentito.")              \
    X(13, MciAllNotAllowed, "Il nome di dispositivo \"all\" non è ammesso per questo comando.")    \
    X(14, MciNotReady, "Il dispositivo non è pronto.")                                             \
    X(15, MciTooManyDevices, "Sono aperti troppi dispositivi multimediali.")                       \
    X(16, MciBusy, "Il dispositivo è occupato da un comando che attende la fine.")                 \
    X(17, MciMissingQuote, "Manca la virgoletta di chiusura.")                                     \
    X(18, MciOutOfSpace, "fuori spazio")

enum MciError : int {
#define BRIVEL_MCI_ENUM(code, name, text) name = code,
    BRIVEL_MCI_ERRORS(BRIVEL_MCI_ENUM)
#undef BRIVEL_MCI_ENUM
};

// The Italian text of an error (UTF-8).
const char* mciErrorText(int code);

struct MciDevice;

class MciLayer {
public:
    MciLayer();
    ~MciLayer();
    MciLayer(const MciLayer&) = delete;
    MciLayer& operator=(const MciLayer&) = delete;

    // Runs one command; 0 or an error code. The answer is empty for commands
    // that have none. The command text is UTF-8.
    int send(std::string_view command, std::string& answer);
    // Closes every device.
    void closeAll();
    // Called when a command given with notify has completed (or a play given
    // with notify ended, was stopped or was superseded).
    std::function<void()> notify;
    // The most devices open at once.
    static constexpr size_t MaxDevices = 64;

private:
    int open(std::vector<std::string>& words, std::string& answer);
    int run(MciDevice& device, const std::string& verb, std::vector<std::string>& words,
            std::string& answer, bool& asked);
    void waitFor(MciDevice& device, int64_t stretchMs);
    void postNotify();

    std::map<std::string, std::unique_ptr<MciDevice>> devices_; // by lower-case name
    bool waiting_ = false;
};

// Splits a command into words (quotes removed); false on an unclosed quote.
bool mciWords(std::string_view command, std::vector<std::string>& words);

} // namespace brivel
