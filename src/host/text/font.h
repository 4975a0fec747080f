// The default font of the hosts: a sans face found through fontconfig, drawn by FreeType.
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

// The program's two fonts as a host draws them, each opened on first use: finding them costs
// time and memory a run may not need.
class Fonts {
  public:
    void SetDpi(int dpi) { dpi_ = dpi; }
    // The screen's resolution, for the fonts not yet opened.

    Font* Of(win16::HostFont font);
    // The font, or null when none could be opened.

    void OpenAll();
    void Close();
    win16::HostTextSize Measure(win16::HostFont font, const std::string& utf8);
    // Without a font, 8 x 16 pixels a byte.
    void Draw(win16::HostFont font, win16::HostPixels target, int clipX, int clipY, int clipW,
              int clipH, int x, int y, const std::string& utf8, std::uint32_t rgb);

  private:
    int dpi_ = 96;
    std::unique_ptr<Font> fonts_[2];
    bool tried_[2] = {false, false};
};

int ForcedDpi(int otherwise);
// The resolution DINTELS_DPI forces on dialogs (48 to 480), or `otherwise`.

} // namespace host
