// The default font of both hosts: a sans face found through fontconfig, drawn by SDL_ttf.
#pragma once

#include "platform/host.h"

#include <memory>
#include <string>

namespace host {

class Font {
  public:
    static std::unique_ptr<Font> Open(win16::HostFont font, int dpi = 96);
    // The sans face at the font's size for a screen of this resolution, or null when none can
    // be found or opened.

    ~Font();
    win16::HostTextSize Measure(const std::string& utf8) const;
    void Draw(win16::HostPixels target, int clipX, int clipY, int clipW, int clipH, int x, int y,
              const std::string& utf8, std::uint32_t rgb) const;

  private:
    explicit Font(void* font) : font_(font) {}
    void* font_;
};

} // namespace host
