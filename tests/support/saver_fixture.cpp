// Settings written the way the program writes them.
#include "support/saver_fixture.h"

#include "platform/kernel/profile.h"

namespace testing_support {

void SaverTest::WriteSetting(const char* key, const char* value) {
    win16::WritePrivateProfileString("Screen Saver.Dintels", key, value, "control.ini");
}

} // namespace testing_support
