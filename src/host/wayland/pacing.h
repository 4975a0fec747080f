// When an output's surface is drawn: only when the compositor has asked for a frame since the
// last one, and only when something changed; and whether the compositor still asks at all.
#pragma once

#include <cstdint>

namespace host::wayland {

class Pacing {
  public:
    static constexpr std::uint32_t SilentMs = 500;
    // A compositor that has not asked for the next frame this long after one was shown does
    // not show the surface (its output is off, or the surface is hidden).

    void Configured() { configured_ = true; }
    // The compositor gave the surface its size: it may be drawn.

    void Changed() { changed_ = true; }
    // Something the surface shows changed.

    bool Due() const { return configured_ && changed_ && !waiting_; }
    // Whether to draw the surface now.

    void Drawn(std::uint32_t now);
    // The surface was committed, with a request for the next frame.

    void FrameAsked() { waiting_ = false; }
    // The compositor asked for the next frame.

    bool Shown(std::uint32_t now) const;
    // Whether the compositor shows the surface: configured, and asking for frames or at most
    // SilentMs behind.

  private:
    bool configured_ = false;
    bool changed_ = false;
    bool waiting_ = false; // a frame was requested and the compositor has not answered yet
    std::uint32_t drawnAt_ = 0;
};

} // namespace host::wayland
