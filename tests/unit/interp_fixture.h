// A front end for unit tests: console output collected in a string, input
// lines from a queue, message boxes answered with their default button.
#pragma once

#include <deque>
#include <string>

#include <gtest/gtest.h>

#include "core/interpreter.h"
#include "core/frontend.h"
#include "core/node.h"
#include "core/toplevel.h"
#include "root/root.h"
#include "graphics/raster.h"
#include "graphics/surface.h"
#include "graphics/state.h"

namespace brivel::test {

class TestFrontEnd : public FrontEnd {
public:
    void writeConsole(std::string_view text) override { output.append(text); }
    void echoLine(std::string_view) override {}
    bool askLine(std::string_view, std::string& line) override {
        if (lines.empty()) return false;
        line = lines.front();
        lines.pop_front();
        return true;
    }
    void pumpMessages() override {}
    Answer messageBox(std::string_view caption, std::string_view text, Buttons) override {
        boxes += std::string(caption) + ": " + std::string(text) + "\n";
        return Answer::Ok;
    }
    std::string output, boxes;
    std::deque<std::string> lines;
};

// Starts the interpreter once for the whole test program.
inline TestFrontEnd& interpreter() {
    static TestFrontEnd* fe = [] {
        setenv("BRIVEL_INI", "/nonexistent/Brivel.ini", 1);
        auto* f = new TestFrontEnd;
        startBrivel(f, {});
        initGraphics();
        return f;
    }();
    return *fe;
}

// Runs a typed line and returns what it wrote.
inline std::string run(std::string_view line) {
    TestFrontEnd& fe = interpreter();
    vm.frontEnd = &fe;
    fe.output.clear();
    runCommandLine(line);
    return fe.output;
}

} // namespace brivel::test
