// Fuzz target for the media command layer: any bytes, one command a line.
//
// The target writes a short wave file into a scratch directory of its own;
// an @ in a command stands for that file's path, so that commands can open,
// play, seek, query and close a real device. The checks: the layer never crashes or hangs, every
// error code has its text, an answer is short and holds no line end, and after "close all" nothing
// is open any more.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

#include <QCoreApplication>

#include "devices/mci.h"

using namespace brivel;

namespace {

// 20 ms of silence: 8000 samples a second, 8 bits, one channel.
void writeWave(const char* name) {
    const uint32_t samples = 160;
    std::string bytes = "RIFF";
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes += char((v >> (8 * i)) & 0xFF);
    };
    le(36 + samples, 4);
    bytes += "WAVEfmt ";
    le(16, 4);
    le(1, 2);
    le(1, 2);
    le(8000, 4);
    le(8000, 4);
    le(1, 2);
    le(8, 2);
    bytes += "data";
    le(samples, 4);
    bytes.append(samples, char(128));
    FILE* f = std::fopen(name, "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string wavePath;

MciLayer& layer() {
    static MciLayer* l = [] {
        static int argc = 1;
        static char name[] = "mci_fuzz";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        char dir[] = "/tmp/brivel-mci-fuzz.XXXXXX";
        if (!::mkdtemp(dir)) std::abort();
        static std::string scratch = dir;
        wavePath = scratch + "/f.wav";
        writeWave(wavePath.c_str());
        std::atexit([] {
            std::remove(wavePath.c_str());
            ::rmdir(scratch.c_str());
        });
        return new MciLayer;
    }();
    return *l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MciLayer& mci = layer();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string answer;
    while (!input.empty()) {
        size_t end = input.find('\n');
        std::string command;
        for (char c : input.substr(0, end))
            command += c == '@' ? wavePath : std::string(1, c);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        int error = mci.send(command, answer);
        if (error != MciOk && answer.size() != 0) std::abort();
        if (std::string(mciErrorText(error)).empty() != (error == MciOk)) std::abort();
        if (answer.size() > 300 || answer.find('\n') != std::string::npos) std::abort();
    }
    if (mci.send("close all", answer) != MciOk) std::abort();
    if (mci.send("status " + wavePath + " mode", answer) != MciNotOpen) std::abort();
    return 0;
}
