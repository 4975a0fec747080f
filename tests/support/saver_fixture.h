// The program loaded on a fresh headless platform, as SaverMain leaves it before a mode runs.
#pragma once

#include "framework/saver_main.h"
#include "platform/kernel/module.h"
#include "resources/module.h"
#include "saver/settings.h"
#include "support/fixtures.h"
#include "support/program.h"

namespace testing_support {

class SaverTest : public PlatformTest {
  protected:
    void SetUp() override { StartSaver(screen); }

    void StartSaver(host::HeadlessHost::Options options,
                    std::size_t limit = win16::DefaultMemoryLimit) {
        Start(options, limit);
        ResetProgram();
        configDir = FreshConfigHome();
        instance = win16::LoadProgramModule(&resources::DintelsModule());
        framework::Framework.SaverInstance = instance;
        win16::LoadString(instance, 1007, saver::Settings.SaverProfileSection, 40);
    }

    void WriteSetting(const char* key, const char* value);
    // Stores a value in the saver's own section of control.ini.

    win16::HWND MakeDefaultProcWindow();
    // A full-screen topmost window whose procedure is SaverDefaultProc alone (no terrain); it
    // becomes SaverWindow.

    host::HeadlessHost::Options screen{640, 480, 1000, false, true}; // what SetUp starts
    win16::HINSTANCE instance = 0;
    std::string configDir;
};

} // namespace testing_support
