// The saver under the guard's session lock on Wayland: it has no Wayland connection of its own.
// It draws into the memory of the guard's lock surfaces, one buffer an output, and says where it
// drew; its keys, the compositor's keymap and the verdicts come from the guard's records.
#pragma once

#include "host/guarded/guard_link.h"
#include "host/text/font.h"
#include "host/wayland/key_repeat.h"
#include "platform/host.h"
#include "wire/records.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace host {

namespace x11 {
class Keyboard;
}

namespace wayland_guarded {

class LockHost final : public win16::Host {
  public:
    static std::unique_ptr<LockHost> Open(int socket, const wire::Record& settings,
                                          std::string& error);
    // Takes the guard's outputs and layout, which follow its settings on `socket`.

    ~LockHost() override;

    bool TakeResize();
    // True once after the layout changed size and ended the run; the new size holds.
    bool Lost() const { return false; }
    bool AskedToQuit() const { return quitSent_; }
    void EndLock();
    // Tells the guard that the program closed its screen after a successful wake.

    int ScreenWidth() const override { return width_; }
    int ScreenHeight() const override { return height_; }
    win16::HostRect PrimaryMonitor() const override { return primary_; }
    std::uint32_t Clock() override;
    int OpenWindow(const win16::HostWindowSpec& request) override;
    void CloseWindow(int window) override;
    void SetTitle(int, const std::string&) override {}
    void FocusWindow(int) override {}
    void Present(int window, std::span<const win16::HostRect> rects,
                 const win16::PixelSource& source) override;
    std::uint8_t* SharedGreys(int, int, int) override { return nullptr; }
    void Fill(int window, const win16::HostRect& rect, std::uint32_t rgb) override;
    bool PollEvent(win16::HostEvent& event) override;
    void Wait(std::uint32_t timeoutMs) override;
    bool Seen() override { return true; }
    int TicksPerFrame() const override { return 3; }
    void MovePointer(int, int) override {}
    void SetCursor(win16::HostCursor) override {} // the guard hides the pointer
    void Grab(bool) override {}
    win16::HostVerdict JudgePassword(const std::string& typed) override;
    bool BeginLockTry(const std::string& typed) override { return link_.BeginTry(typed); }
    bool AnswerLockQuestion(const std::string& answer, bool giveUp) override {
        return link_.Answer(answer, giveUp);
    }
    bool TakeLockNews(win16::HostLockNews& news) override { return link_.TakeNews(news); }
    win16::HostTally LockTally() override { return link_.Tally(); }
    std::uint32_t RefusedKeys() override { return link_.Refused(); }
    std::uint32_t LockWaitLeft() override { return link_.WaitLeft(); }
    std::string LoginUser() override { return link_.LoginUser(); }
    win16::HostKeyboard KeyboardState() override;
    std::string ClipboardText() override { return {}; }
    void SetClipboardText(const std::string&) override {}
    void Beep() override {}
    win16::HostTextSize MeasureText(win16::HostFont font, const std::string& utf8) override;
    void DrawText(win16::HostFont font, win16::HostPixels target, int clipX, int clipY, int clipW,
                  int clipH, int x, int y, const std::string& utf8, std::uint32_t rgb) override;

  private:
    // One output's buffer, lent by the guard, and its place on the screen.
    struct Output {
        std::uint32_t name = 0, generation = 0;
        int x = 0, y = 0, width = 0, height = 0;
        std::uint32_t* pixels = nullptr;
        std::size_t bytes = 0;
        int damage[4] = {0, 0, 0, 0}; // x0, y0, x1, y1 drawn since the guard was told
    };

    explicit LockHost(int socket);
    void ReadAll();
    void HandleRecord(const wire::Record& r, int fd);
    void TakeOutput(const wire::Record& r, int fd);
    void TakeLayout(const wire::Record& r);
    void TakeKeymap(const wire::Record& r, int fd);
    template <class Draw> void Draw(const win16::HostRect& rect, Draw draw);
    void TellDrawn();
    void Key(bool pressed, std::uint32_t code, std::uint16_t state);
    void RepeatHeldKey();
    void Push(win16::HostEvent e) { pending_.push_back(std::move(e)); }
    void PushQuit();
    void NoteGuardGone();
    static void Unmap(Output& o);

    guarded::GuardLink link_;
    int width_ = 1, height_ = 1;
    int nextWidth_ = 1, nextHeight_ = 1; // the layout's size, which the program takes as it starts
    win16::HostRect primary_;
    std::vector<Output> outputs_;  // what the screen shows on
    std::vector<Output> incoming_; // sent since the last layout
    bool layoutTaken_ = false;
    x11::Keyboard* KeyboardNow();
    std::unique_ptr<x11::Keyboard> keyboard_;
    int keymap_ = -1; // the compositor's keymap, not yet read
    std::uint32_t keymapSize_ = 0;
    bool presented_ = false;
    std::bitset<256> keysDown_;
    wayland::KeyRepeat repeat_; // at the usual rate: the guard keeps the compositor's
    std::uint16_t lastState_ = 0;
    bool capsLock_ = false;
    std::deque<win16::HostEvent> pending_;
    int screenId_ = 0;
    bool quitSent_ = false, resized_ = false, gone_ = false;
    Fonts fonts_;
};

} // namespace wayland_guarded
} // namespace host
