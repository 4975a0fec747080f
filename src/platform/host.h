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

// What a host asks for the pixels of a rectangle it is about to show; the platform composes
// them on demand, so that no host needs a copy of a whole window.
class PixelSource {
  public:
    virtual void Fill(const HostRect& rect, std::uint32_t* out, int pitch) const = 0;
    // Writes the rectangle's pixels (in the window's pixels) into `out`, rows `pitch` apart.

    virtual bool FillGrey(const HostRect& rect, std::uint8_t* out, int pitch) const = 0;
    // The same as one byte a pixel, the level of each grey, when every pixel of the rectangle
    // has red, green and blue alike; false otherwise, with `out` holding anything.

  protected:
    ~PixelSource() = default;
};

struct HostWindowSpec {
    int x = 0, y = 0, w = 0, h = 0; // screen pixels
    std::string title;              // UTF-8
    bool screen = false; // the saver's: the whole screen, borderless, topmost, pointer hidden
    int owner = 0;       // the host window a desktop dialog belongs to, 0 for none
    // A desktop window the person may resize, down to this size; 0 for one of a fixed size.
    int minW = 0, minH = 0;
};

enum class HostFont {
    System, // the default font of a window's device context
    Dialog, // the dialogs' font, and the base of their units
};

enum class HostCursor {
    None,  // no pointer is drawn
    Arrow, // the ordinary pointer
};

struct HostEvent {
    enum class Kind {
        KeyDown,     // vk, with alt, shift, ctrl, repeat
        KeyUp,       // vk, with alt
        Text,        // text: what the key produced, UTF-8
        PointerMove, // x, y in the window's pixels
        ButtonDown,  // button 0 left, 1 right, 2 middle; x, y
        ButtonUp,
        Wheel, // wheel notches away from the user (negative: towards); x, y
        FocusLost,
        FocusGained,
        CloseRequest, // the desktop or the system asks the window to close
        Expose,       // x, y, w, h of the window must be shown again
        Resize,       // the person gave a desktop window the size w, h
        Quit,         // the host is going away; the program must end
        Refused,      // a key was pressed that the lock threw away, while no prompt asked
        Resized,      // the screen has another size: the program ends, to start again in it,
                      // once no dialog is open (a password half typed is not lost)
    };
    Kind kind = Kind::Quit;
    int window = 0; // the host window it happened in
    int vk = 0;
    bool alt = false, shift = false, ctrl = false, repeat = false;
    int x = 0, y = 0, w = 0, h = 0;
    int button = 0;
    int wheel = 0;
    std::string text;
};

struct HostTextSize {
    int w = 0, h = 0;
};

// What the lock said of a typed password.
struct HostVerdict {
    enum class Kind {
        Local, // no lock judges here: the program compares the password itself
        Right,
        Wrong, // waitMs until the next try is judged
        Later, // not judged, too soon after a wrong one; waitMs until one is
    };
    Kind kind = Kind::Local;
    std::uint32_t waitMs = 0;
};

// What the lock says during a try of the login password, in the order it says it.
struct HostLockNews {
    enum class Kind {
        Verdict,  // verdict: the try is over
        Question, // text, as PAM words it; echo: whether what is typed may show
        Info,     // text
        Error,    // text
    };
    Kind kind = Kind::Verdict;
    HostVerdict verdict;
    bool echo = false;
    std::string text; // UTF-8
};

// The wrong tries since the lock began, as the lock counts them.
struct HostTally {
    int failures = 0;
    std::int64_t lastAt = 0; // seconds since 1970; 0 before any
};

// The keyboard, as a prompt for a login password tells of it.
struct HostKeyboard {
    bool capsLock = false;
    std::string layout; // the active layout's name, UTF-8; empty when unknown
};

class Host {
  public:
    virtual ~Host() = default;

    virtual int ScreenWidth() const = 0;
    // Width and height of the whole screen in pixels, every monitor included.
    virtual int ScreenHeight() const = 0;

    virtual HostRect PrimaryMonitor() const = 0;
    // The monitor dialogs are centred on, in screen pixels.

    virtual std::uint32_t Clock() = 0;
    // Milliseconds on an unsigned 32-bit count that wraps.

    virtual int OpenWindow(const HostWindowSpec& request) = 0;
    // Opens a host window; returns its number (never 0), or 0 when it cannot.

    virtual void CloseWindow(int window) = 0;
    // Takes the window away; harmless for one that is not open.

    virtual void SetTitle(int window, const std::string& utf8) = 0;
    // Sets a desktop window's title bar.

    virtual void FocusWindow(int window) = 0;
    // Raises the window and gives it the keyboard.

    virtual void Present(int window, std::span<const HostRect> rects,
                         const PixelSource& source) = 0;
    // Shows these rectangles of the window (in window pixels), taking their pixels from source.

    virtual std::uint8_t* SharedGreys(int window, int width, int height) = 0;
    // Fresh zeroed memory of width x height bytes, rows width apart, that the host shows the
    // window's pixels from when they are greys, a byte each, the level of its grey; null when
    // it has none. It lasts until the window closes.

    virtual void Fill(int window, const HostRect& rect, std::uint32_t rgb) = 0;
    // Shows a rectangle of the window (in window pixels) in one colour, 0x00RRGGBB, in its
    // place among the Present calls around it.

    virtual bool PollEvent(HostEvent& event) = 0;
    // Takes the next input event without waiting; false when there is none.

    virtual void Wait(std::uint32_t timeoutMs) = 0;
    // Sleeps until input arrives or the timeout passes; 0xFFFFFFFF waits without limit.

    virtual bool Seen() = 0;
    // Whether anybody can see the saver's screen: false while the display blanks it, its
    // monitors are off or the window is wholly covered or not shown. Wait returns when that ends.

    virtual int TicksPerFrame() const = 0;
    // How many ticks of a timer of interval 0 one frame carries, 1 to 3; the timer ticks 60
    // times a second either way.

    virtual void MovePointer(int x, int y) = 0;
    // Moves the pointer to (x, y) on the screen.

    virtual void SetCursor(HostCursor cursor) = 0;
    // The pointer's shape over the saver's screen.

    virtual void Grab(bool on) = 0;
    // Holds the keyboard and pointer for the screen window, or lets them go.

    virtual HostVerdict JudgePassword(const std::string& typed) = 0;
    // Asks the lock whether the typed password (the prompt's bytes) opens it, and waits for
    // the answer.

    virtual bool BeginLockTry(const std::string&) { return false; }
    // Hands the lock a typed login password without waiting; its answers come as news. False
    // where no lock takes one.

    virtual bool AnswerLockQuestion(const std::string&, bool) { return false; }
    // The answer to the lock's question, or (true) that the person gave the try up.

    virtual bool TakeLockNews(HostLockNews&) { return false; }
    // The next thing the lock said of the try; false while there is nothing new.

    virtual HostTally LockTally() { return {}; }

    virtual std::uint32_t RefusedKeys() { return 0; }
    // How many key presses the lock has thrown away so far, while nothing was taken.

    virtual std::uint32_t LockWaitLeft() { return 0; }
    // How long the lock goes on taking no keys, as it last said; 0 once it takes them.

    virtual std::string LoginUser() = 0;
    // The user whose login password the lock asks for (UTF-8); empty where it asks for none,
    // or for the stored password.

    virtual HostKeyboard KeyboardState() = 0;
    // Whether Caps Lock is on, and which layout is active, as the latest input said.

    virtual std::string ClipboardText() = 0;
    virtual void SetClipboardText(const std::string& utf8) = 0;
    // The desktop's clipboard, as UTF-8.

    virtual void Beep() = 0;
    // A short warning sound, or nothing.

    virtual HostTextSize MeasureText(HostFont font, const std::string& utf8) = 0;
    // The size of a line of text in the font.

    virtual void DrawText(HostFont font, HostPixels target, int clipX, int clipY, int clipW,
                          int clipH, int x, int y, const std::string& utf8, std::uint32_t rgb) = 0;
    // Draws a line of text with its top-left corner at (x, y), clipped, without a background.
};

} // namespace win16
