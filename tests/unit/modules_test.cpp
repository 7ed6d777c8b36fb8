// Modules: the ones linked in answer for their names; a missing one is null
// with a reason, asked once.
#include <gtest/gtest.h>

#include <string>

#include "core/modules.h"
#include "devices/soundsystem.h"
#include "graphics/textengine.h"

using namespace brivel;

namespace {

int entries = 0;
void* countedEntry() {
    ++entries;
    static int object;
    return &object;
}

} // namespace

TEST(Modules, RegisteredEntryIsCalledOnce) {
    registerModule("prova", countedEntry);
    void* first = moduleEntry("prova");
    void* second = moduleEntry("prova");
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(entries, 1);
}

TEST(Modules, MissingModuleSaysSo) {
    std::string error;
    EXPECT_EQ(moduleEntry("nessuno", &error), nullptr);
    EXPECT_NE(error.find("manca il modulo brivel-nessuno"), std::string::npos) << error;
    // Asked again, the answer is the same without another search.
    error.clear();
    EXPECT_EQ(moduleEntry("nessuno", &error), nullptr);
    EXPECT_NE(error.find("brivel-nessuno"), std::string::npos);
}

TEST(Modules, TextAndSoundAreThere) {
    TextEngine* text = textEngine();
    ASSERT_NE(text, nullptr);
    int w = 0, h = 0;
    LabelFont font;
    text->measureLabel("ciao", font, w, h);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    EXPECT_NE(soundSystem(), nullptr);
}
