// A front end that records, for the unit tests and the fuzz targets: console
// output collected in a string, message boxes kept as "caption: text" lines
// and answered with their default button, input lines taken from a queue
// (an empty queue cancels), and nothing shown.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/frontend.h"
#include "core/interpreter.h"
#include "graphics/surface.h"
#include "root/root.h"

namespace brivel::test {

class RecordingFrontEnd : public FrontEnd {
public:
    void writeConsole(std::string_view text) override {
        if (recording) output.append(text);
    }
    void echoLine(std::string_view) override {}
    bool askLine(std::string_view, std::string& line) override {
        if (lines.empty()) return false;
        line = lines.front();
        lines.pop_front();
        return true;
    }
    void pumpMessages() override {}
    Answer messageBox(std::string_view caption, std::string_view text, Buttons) override {
        if (recording) boxes += std::string(caption) + ": " + std::string(text) + "\n";
        return Answer::Ok;
    }
    // Off in the fuzz targets, which only look for crashes.
    bool recording = true;
    std::string output, boxes;
    std::deque<std::string> lines;
};

// Makes a fresh interpreter for one test or one fuzz input, started as a
// program starts, with its drawing (small unless the arguments say
// otherwise). The settings file is one that does not exist.
inline void freshInterpreter(RecordingFrontEnd& fe, std::vector<std::string> args = {}) {
    ::setenv("BRIVEL_INI", "/nonexistent/Brivel.ini", 1);
    fe.output.clear();
    fe.boxes.clear();
    fe.lines.clear();
    startBrivel(&fe, args);
    initGraphics();
}

} // namespace brivel::test
