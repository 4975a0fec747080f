// The default font of both hosts: a sans face found through fontconfig, drawn by FreeType.
#pragma once

#include "platform/host.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {

class Font {
  public:
    static std::unique_ptr<Font> Open(win16::HostFont font, int dpi = 96);
    // The sans face at the font's size for a screen of this resolution, or null when none can
    // be found or opened.

    ~Font();
    win16::HostTextSize Measure(const std::string& utf8);
    void Draw(win16::HostPixels target, int clipX, int clipY, int clipW, int clipH, int x, int y,
              const std::string& utf8, std::uint32_t rgb);

  private:
    struct Glyph {
        unsigned index = 0; // in the face, for kerning
        int advance = 0;    // whole pixels, hinted
        int left = 0, top = 0, width = 0, height = 0;
        std::vector<std::uint8_t> coverage; // width x height, 0 to 255
    };

    Font(void* library, void* face);
    const Glyph& GlyphOf(char32_t c);
    int Kerning(const Glyph* before, const Glyph& glyph);

    void* library_;
    void* face_;
    int ascent_ = 0, height_ = 0;
    bool kerning_ = false;
    std::unordered_map<char32_t, Glyph> glyphs_;
};

} // namespace host
