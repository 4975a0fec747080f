// The small interface a host implements to show the platform's screen and feed it input.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace win16 {

struct HostRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// 32-bit pixels 0x00RRGGBB, rows `pitch` pixels apart.
struct HostPixels {
    std::uint32_t* pixels = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
};

struct HostEvent {
    enum class Kind {
        KeyDown,     // vk, with alt, shift, ctrl, repeat
        KeyUp,       // vk, with alt
        Text,        // text: what the key produced, UTF-8
        PointerMove, // x, y in screen pixels
        ButtonDown,  // button 0 left, 1 right, 2 middle; x, y
        ButtonUp,
        FocusLost,
        FocusGained,
        CloseRequest, // the desktop or the system asks the window to close
        Quit,         // the host is going away; the program must end
    };
    Kind kind = Kind::Quit;
    int vk = 0;
    bool alt = false, shift = false, ctrl = false, repeat = false;
    int x = 0, y = 0;
    int button = 0;
    std::string text;
};

struct HostTextSize {
    int w = 0, h = 0;
};

class Host {
  public:
    virtual ~Host() = default;

    virtual int ScreenWidth() const = 0;
    // Width and height of the whole screen in pixels, every monitor included.
    virtual int ScreenHeight() const = 0;

    virtual std::uint32_t Clock() = 0;
    // Milliseconds on an unsigned 32-bit count that wraps.

    virtual bool OpenScreen() = 0;
    // Shows the screen in one window over every monitor, pointer hidden; false when it cannot.

    virtual void CloseScreen() = 0;
    // Takes the screen window away again; harmless when none is open.

    virtual HostPixels ScreenPixels() = 0;
    // The pixels the platform composes the screen into; empty when the host keeps none.

    virtual void Present(std::span<const HostRect> rects) = 0;
    // Shows these rectangles of the screen pixels.

    virtual bool PollEvent(HostEvent& event) = 0;
    // Takes the next input event without waiting; false when there is none.

    virtual void Wait(std::uint32_t timeoutMs) = 0;
    // Sleeps until input arrives or the timeout passes; 0xFFFFFFFF waits without limit.

    virtual void MovePointer(int x, int y) = 0;
    // Moves the pointer to (x, y) on the screen.

    virtual void Grab(bool on) = 0;
    // Holds the keyboard and pointer for the screen window, or lets them go.

    virtual HostTextSize MeasureText(const std::string& utf8) = 0;
    // The size of a line of text in the default font.

    virtual void DrawText(HostPixels target, int clipX, int clipY, int clipW, int clipH, int x,
                          int y, const std::string& utf8, std::uint32_t rgb) = 0;
    // Draws a line of text with its top-left corner at (x, y), clipped, without a background.
};

} // namespace win16
