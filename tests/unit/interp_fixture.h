// The unit tests' interpreter: every test starts with a fresh one, made as a
// program makes it, behind a recording front end.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "../support/recording_frontend.h"
#include "core/interpreter.h"
#include "core/toplevel.h"

namespace brivel::test {

using TestFrontEnd = RecordingFrontEnd;

inline TestFrontEnd& frontEnd() {
    static auto* fe = new TestFrontEnd;
    return *fe;
}

// Makes the fresh interpreter before each test.
class FreshInterpreterPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { freshInterpreter(frontEnd()); }
};

inline const bool freshInterpreterInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshInterpreterPerTest);
    return true;
}();

// The test's interpreter, behind its front end.
inline TestFrontEnd& interpreter() {
    vm.frontEnd = &frontEnd();
    return frontEnd();
}

// Runs a typed line and returns what it wrote.
inline std::string run(std::string_view line) {
    TestFrontEnd& fe = interpreter();
    fe.output.clear();
    runCommandLine(line);
    return fe.output;
}

} // namespace brivel::test
