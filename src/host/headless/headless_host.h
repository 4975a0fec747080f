// A host without a display: the screen in memory, input from a script, a virtual clock.
#pragma once

#include "platform/host.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace host {

class Font;

class HeadlessHost final : public win16::Host {
  public:
    struct Options {
        int width = 640;
        int height = 480;
        std::uint32_t clockStart = 0;
        bool keepPixels = false; // keep a presented copy of the screen, as a display would
        bool fixedFont = true;   // 8 x 16 boxes instead of a real font, for exact tests
    };

    explicit HeadlessHost(Options options);
    ~HeadlessHost() override;

    void Push(win16::HostEvent event);
    // Queues an input event for the platform to take.

    std::function<void(HeadlessHost&)> onWait;
    // Runs each time the platform goes idle, before the clock moves on.

    std::uint32_t waits = 0;
    std::vector<win16::HostRect> lastPresented;
    int presents = 0;
    bool grabbed = false;
    bool screenOpen = false;
    std::vector<std::pair<int, int>> pointerMoves;

    const std::vector<std::uint32_t>& Pixels() const { return pixels_; }

    int ScreenWidth() const override { return options_.width; }
    int ScreenHeight() const override { return options_.height; }
    std::uint32_t Clock() override { return clock_; }
    void SetClock(std::uint32_t ms) { clock_ = ms; }
    bool OpenScreen() override;
    void CloseScreen() override;
    win16::HostPixels ScreenPixels() override;
    void Present(std::span<const win16::HostRect> rects) override;
    bool PollEvent(win16::HostEvent& event) override;
    void Wait(std::uint32_t timeoutMs) override;
    void MovePointer(int x, int y) override;
    void Grab(bool on) override;
    win16::HostTextSize MeasureText(const std::string& utf8) override;
    void DrawText(win16::HostPixels target, int clipX, int clipY, int clipW, int clipH, int x,
                  int y, const std::string& utf8, std::uint32_t rgb) override;

  private:
    Options options_;
    std::uint32_t clock_;
    std::deque<win16::HostEvent> events_;
    std::vector<std::uint32_t> pixels_;
    std::unique_ptr<Font> font_;
    bool fontTried_ = false;

    Font* RealFont();
};

} // namespace host
