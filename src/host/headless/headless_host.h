// A host without a display: windows in memory, input from a script, a virtual clock.
#pragma once

#include "host/text/font.h"
#include "platform/host.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace host {

class HeadlessHost final : public win16::Host {
  public:
    struct Options {
        int width = 640;
        int height = 480;
        std::uint32_t clockStart = 0;
        bool keepPixels = false;  // keep a presented copy of each window, as a display would
        bool fixedFont = true;    // 8 x 16 boxes instead of a real font, for exact tests
        bool sharedGreys = false; // lend the screen memory for its greys, as a display can
        int ticksPerFrame = 1;    // a frame a tick, so that a wait counts a tick
    };

    // What reached a window, in order, while its pixels are kept.
    struct Shown {
        win16::HostRect rect;
        bool fill = false; // shown in one colour, rgb
        std::uint32_t rgb = 0;
        bool grey = false; // shown from the lent memory, as greys
    };

    struct WindowRecord {
        win16::HostWindowSpec request;
        std::vector<std::uint32_t> pixels;
        int presents = 0;
        std::vector<Shown> shown;        // since a test last cleared it
        std::vector<std::uint8_t> greys; // the memory lent for the window's greys
    };

    explicit HeadlessHost(Options options);
    ~HeadlessHost() override;

    void Push(win16::HostEvent event);
    // Queues an input event for the platform to take.

    void Resize(int window, int w, int h);
    // Gives a desktop window a new size, as a person dragging its frame would, and says so
    // with a Resize event; its kept pixels start black.

    std::function<void(HeadlessHost&)> onWait;
    // Runs each time the platform goes idle, before the clock moves on.

    win16::HostRect primary; // the primary monitor; empty for the whole screen
    bool seen = true;        // false: nobody sees the screen, and a wait without limit is a second
    std::uint32_t waits = 0;
    std::uint32_t clockStepPerRead = 0; // time that passes as the program works, between waits
    bool grabbed = false;
    bool screenOpen = false;
    bool quitDelivered = false; // the program was told to end by a Quit event
    // A lock's judge of typed passwords; without one the program compares them itself.
    std::function<win16::HostVerdict(const std::string&)> judge;
    std::vector<std::string> tries; // what the judge was asked, in order
    // A lock that talks, as the guard passes PAM's words on: what it says after each try and
    // each answer (giveUp: the person gave the try up). Without it, `judge` decides each try.
    std::function<std::vector<win16::HostLockNews>(const std::string& said, bool giveUp)> talk;
    std::vector<std::string> answers; // the answers to its questions, in order
    std::deque<win16::HostLockNews> news;
    win16::HostTally tally;
    std::uint32_t refused = 0;
    std::uint32_t lockWaitLeft = 0; // as the lock last said
    std::string loginUser;          // whose login password the lock asks for
    win16::HostKeyboard keyboard;
    win16::HostCursor cursor = win16::HostCursor::Arrow;
    int focused = 0;
    int beeps = 0;
    std::string clipboard;
    std::vector<std::pair<int, int>> pointerMoves;
    std::map<int, WindowRecord> windows;

    int ScreenWidth() const override { return options_.width; }
    int ScreenHeight() const override { return options_.height; }
    win16::HostRect PrimaryMonitor() const override;
    std::uint32_t Clock() override { return clock_ += clockStepPerRead; }
    void SetClock(std::uint32_t ms) { clock_ = ms; }
    int OpenWindow(const win16::HostWindowSpec& request) override;
    void CloseWindow(int window) override;
    void SetTitle(int window, const std::string& utf8) override;
    void FocusWindow(int window) override;
    void Present(int window, std::span<const win16::HostRect> rects,
                 const win16::PixelSource& source) override;
    std::uint8_t* SharedGreys(int window, int width, int height) override;
    void Fill(int window, const win16::HostRect& rect, std::uint32_t rgb) override;
    bool PollEvent(win16::HostEvent& event) override;
    void Wait(std::uint32_t timeoutMs) override;
    bool Seen() override { return seen; }
    int TicksPerFrame() const override { return options_.ticksPerFrame; }
    void MovePointer(int x, int y) override;
    void SetCursor(win16::HostCursor shape) override { cursor = shape; }
    void Grab(bool on) override;
    win16::HostVerdict JudgePassword(const std::string& typed) override;
    bool BeginLockTry(const std::string& typed) override;
    bool AnswerLockQuestion(const std::string& answer, bool giveUp) override;
    bool TakeLockNews(win16::HostLockNews& next) override;
    win16::HostTally LockTally() override { return tally; }
    std::uint32_t RefusedKeys() override { return refused; }
    std::uint32_t LockWaitLeft() override { return lockWaitLeft; }
    std::string LoginUser() override { return loginUser; }
    win16::HostKeyboard KeyboardState() override { return keyboard; }
    std::string ClipboardText() override { return clipboard; }
    void SetClipboardText(const std::string& utf8) override { clipboard = utf8; }
    void Beep() override { ++beeps; }
    win16::HostTextSize MeasureText(win16::HostFont font, const std::string& utf8) override;
    void DrawText(win16::HostFont font, win16::HostPixels target, int clipX, int clipY, int clipW,
                  int clipH, int x, int y, const std::string& utf8, std::uint32_t rgb) override;

  private:
    Font* RealFont(win16::HostFont font);
    static void ShowGreys(WindowRecord& w, const win16::HostRect& rect);

    Options options_;
    std::uint32_t clock_;
    int nextWindow_ = 1;
    std::deque<win16::HostEvent> events_;
    Fonts fonts_;
};

} // namespace host
