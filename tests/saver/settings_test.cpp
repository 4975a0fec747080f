// Settings: defaults without a file, and the order and form of what is written.
#include "framework/saver_main.h"
#include "platform/kernel/module.h"
#include "resources/module.h"
#include "saver/settings.h"
#include "support/fixtures.h"
#include "support/images.h"
#include "support/program.h"

namespace {

// Checks the texts taken from the string table, the default settings and a round trip through
// control.ini. SetUp resets the program and points it at an empty settings folder, then loads the
// section name and the other texts. That order matters: the texts name the file, section and keys,
// so they must be there before settings are loaded or saved.
class Settings : public testing_support::PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        testing_support::ResetProgram();
        dir = testing_support::FreshConfigHome();
        framework::Framework.SaverInstance = win16::LoadProgramModule(&resources::DintelsModule());
        win16::LoadString(framework::Framework.SaverInstance, 1007,
                          saver::Settings.SaverProfileSection, 40);
        saver::LoadSaverTexts();
    }
    std::string dir;
};

TEST_F(Settings, TextsComeFromTheStringTable) {
    const saver::SaverTextsRecord& t = saver::Settings.SaverTexts;
    EXPECT_STREQ(saver::Settings.SaverProfileSection, "Screen Saver.Dintels");
    EXPECT_STREQ(t.PWProtectedKey, "PWProtected");
    EXPECT_STREQ(t.ProfileFile, "control.ini");
    EXPECT_STREQ(t.PasswordSection, "ScreenSaver");
    EXPECT_STREQ(t.PasswordKey, "Password");
    EXPECT_STREQ(t.ChangePasswordCaption, "Change Password");
    EXPECT_STREQ(t.HelpFile, "control.hlp");
    // Searching back from position 0 can match only at the start, so just the opening words are
    // compared.
    EXPECT_EQ(std::string(t.OldPasswordWrong).rfind("The value for Old Password", 0), 0u);
}

TEST_F(Settings, DefaultsWithoutAFileAndTheirWriteOrder) {
    saver::LoadSaverSettings();
    const saver::SaverSettingsRecord& s = saver::Settings.SaverSettings;
    EXPECT_EQ(s.PWProtected, 0);
    EXPECT_EQ(s.ResetInterval, 10);
    EXPECT_EQ(s.ResetScreen, 0);
    // All three keys are written, even though none differs from its default.
    saver::SaveSaverSettings();
    EXPECT_EQ(testing_support::ReadFile(dir + "/control.ini"),
              "[Screen Saver.Dintels]\nPWProtected=0\nResetInterval=10\nResetScreen=0\n");
}

TEST_F(Settings, StoredValuesReadBackAsNumbers) {
    // 65535 must come back unsigned; as a signed 16-bit number it would be -1.
    saver::Settings.SaverSettings = {1, 65535, 1};
    saver::SaveSaverSettings();
    // Cleared, so that the values checked below can only come from the file.
    saver::Settings.SaverSettings = {};
    saver::LoadSaverSettings();
    const saver::SaverSettingsRecord& s = saver::Settings.SaverSettings;
    EXPECT_EQ(s.PWProtected, 1);
    EXPECT_EQ(s.ResetInterval, 65535);
    EXPECT_EQ(s.ResetScreen, 1);
}

} // namespace
