// The hack modes' options: which go together, and --reset-minutes in place of the settings.
#include "cli/options.h"
#include "cli/reset_override.h"
#include "platform/kernel/profile_override.h"
#include "platform/user/window.h"
#include "saver/saver_proc.h"
#include "support/images.h"
#include "support/saver_fixture.h"
#include "terrain/terrain.h"

#include <gtest/gtest.h>

namespace {

using Hack = cli::Options::Hack;

// A window number may be hex or decimal: 0x2a and 42 both give 42. Where --root and --window-id
// come together the mode is WindowId in either order, so the window number wins over the root.
TEST(HackOptions, AcceptedTogether) {
    struct Case {
        std::vector<std::string> args;
        Hack hack;
        unsigned long window;
        // Empty means that no option set the minutes. That has to stay distinct from 0, which is a
        // value given on the command line and turns the reset off.
        std::optional<unsigned> minutes;
    };
    // Among repeated minutes the last one wins, as 25 then 5 gives 5, but a zero sticks wherever
    // it stands: 0 then 25 and 25 then 0 both give 0. --no-reset counts as such a zero.
    const Case cases[] = {
        {{"--root", "--window-id", "0x2a"}, Hack::WindowId, 42, {}}, // XScreenSaver's preview
        {{"-window-id", "42", "-root"}, Hack::WindowId, 42, {}},
        {{"--root"}, Hack::Root, 0, {}},
        {{"--root", "--reset-minutes", "15"}, Hack::Root, 0, 15u},
        {{"--window", "--reset-minutes=0"}, Hack::Window, 0, 0u},
        {{"--window-id", "7", "--reset-minutes", "65535"}, Hack::WindowId, 7, 65535u},
        // As XScreenSaver's settings write an unchecked box before the number: 0 wins.
        {{"--root", "--reset-minutes", "0", "--reset-minutes", "25"}, Hack::Root, 0, 0u},
        {{"--root", "--reset-minutes", "25", "--reset-minutes", "0"}, Hack::Root, 0, 0u},
        {{"--root", "--reset-minutes", "25", "--reset-minutes", "5"}, Hack::Root, 0, 5u},
        // As the panel writes its four states: the box first, then the number unless at 10.
        {{"--root", "--no-reset"}, Hack::Root, 0, 0u},
        {{"--root", "--no-reset", "--reset-minutes", "25"}, Hack::Root, 0, 0u},
        {{"--root", "--reset-minutes", "10"}, Hack::Root, 0, 10u},
        {{"--root", "--reset-minutes", "10", "--reset-minutes", "25"}, Hack::Root, 0, 25u},
        {{"--window", "--reset-minutes", "25", "--no-reset"}, Hack::Window, 0, 0u},
    };
    for (const Case& c : cases) {
        cli::ParseResult r = cli::ParseOptions(c.args);
        ASSERT_TRUE(r.options) << c.args[0] << ": " << r.error;
        EXPECT_EQ(r.options->hack, c.hack) << c.args[0];
        EXPECT_EQ(r.options->windowId, c.window) << c.args[0];
        EXPECT_EQ(r.options->resetMinutes, c.minutes) << c.args[0];
    }
}

// The minutes and --no-reset need one of the hack modes beside them, so they fail alone and with
// /s or /c. 65536 is one past the largest number accepted, and a mode given twice is refused even
// when both are the same.
TEST(HackOptions, RefusedWithOneLine) {
    const std::vector<std::string> cases[] = {
        {"--reset-minutes", "10"},
        {"/s", "--reset-minutes", "10"},
        {"--root", "--reset-minutes", "65536"},
        {"--root", "--reset-minutes", "-1"},
        {"--root", "--reset-minutes", "ten"},
        {"--root", "--reset-minutes"},
        {"--root", "--window"},
        {"--window", "--window-id", "5"},
        {"--root", "--root"},
        {"--window-id", "5", "--window-id", "6"},
        {"--root", "--window-id", "0"},
        {"--no-reset"},
        {"/c", "--no-reset"},
        {"--root", "--no-reset=1"},
    };
    for (const auto& args : cases) {
        cli::ParseResult r = cli::ParseOptions(args);
        EXPECT_FALSE(r.options) << args[0] << " " << args.back();
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    }
}

class ResetOverride : public testing_support::SaverTest {
  protected:
    // Runs even when an ASSERT leaves the test early, so no override reaches the next test.
    void TearDown() override { win16::profile::ClearOverrides(); }
};

TEST_F(ResetOverride, TakesThePlaceOfTheStoredSettingsAndLeavesTheFile) {
    struct Case {
        // Null means that nothing is written, so the override must also work where no setting is
        // stored.
        const char* screen;
        const char* interval;
        unsigned minutes;
        win16::DWORD period;
    };
    // The period is the minutes times 60000 milliseconds: 15 gives 900000. The largest, 65535,
    // gives 3932100000, which fits an unsigned 32-bit number but not a signed one.
    const Case cases[] = {{"0", "10", 15, 900000},
                          {"1", "10", 0, 0},
                          {nullptr, nullptr, 3, 180000},
                          {"1", "30", 65535, 3932100000u},
                          {"1", "30", 1, 60000}};
    for (const Case& c : cases) {
        StartSaver({320, 200, 1000, false, true});
        if (c.screen) {
            WriteSetting("ResetScreen", c.screen);
            WriteSetting("ResetInterval", c.interval);
        }
        // Read after the settings are written and before the override, so that a change made by
        // the override or the saver shows.
        std::string before = testing_support::ReadFile(configDir + "/control.ini");
        // This must come before the window is created, as the period is checked straight after.
        cli::OverrideResetSettings(c.minutes);
        ASSERT_EQ(framework::CreateSaverWindow(instance, 0), 1);
        EXPECT_EQ(terrain::Terrain.TerrainResetPeriod, c.period) << c.minutes;
        // The window goes before the file is compared, so a write made while it closes is caught
        // too.
        win16::DestroyWindow(framework::Framework.SaverWindow);
        EXPECT_EQ(testing_support::ReadFile(configDir + "/control.ini"), before);
        win16::profile::ClearOverrides();
    }
}

} // namespace
