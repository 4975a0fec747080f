// The compositor's keymap as the saver under the Wayland lock reads it: from the descriptor the
// guard passed on, whatever size came with it, ending with the zero a compositor sends.
#include "host/x11/keyboard.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// A keymap's text as a compositor hands it over: the text and its zero in a memfd.
int KeymapFile(const char* layout, std::uint32_t& size) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    size = text ? std::uint32_t(std::strlen(text) + 1) : 0;
    if (text && write(fd, text, size) != ssize_t(size)) {
        size = 0;
    }
    std::free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return fd;
}

TEST(CompositorKeymap, KeysTypeAsItsLayoutWhateverSizeCameWithIt) {
    std::uint32_t size = 0;
    int fd = KeymapFile("de", size);
    ASSERT_GT(size, 0u);
    constexpr std::uint16_t Shift = 1;
    constexpr xcb_keycode_t KeyY = 21 + 8; // where a German keyboard has its Z
    for (std::uint32_t claimed : {size, size + 65536}) {
        std::string error;
        auto keyboard = host::x11::Keyboard::FromKeymap(fd, claimed, error);
        ASSERT_TRUE(keyboard) << claimed << ": " << error;
        EXPECT_EQ(keyboard->Press(KeyY, 0).text, "z");
        EXPECT_EQ(keyboard->Press(KeyY, Shift).text, "Z");
        EXPECT_EQ(keyboard->LayoutName(0), "German");
    }
    close(fd);
}

TEST(CompositorKeymap, OneThatCannotBeReadIsRefused) {
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    const char garbage[] = "xkb_keymap { not a keymap";
    ASSERT_EQ(write(fd, garbage, sizeof garbage), ssize_t(sizeof garbage));
    for (std::uint32_t claimed : {std::uint32_t(sizeof garbage), 0u}) {
        std::string error;
        EXPECT_FALSE(host::x11::Keyboard::FromKeymap(fd, claimed, error));
        EXPECT_FALSE(error.empty());
    }
    close(fd);
}

} // namespace
