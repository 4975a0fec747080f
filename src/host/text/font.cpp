// Blended SDL_ttf text at 96 dpi, mixed into 32-bit pixels by its coverage.
#include "host/text/font.h"

#include "host/sdl/sdl_api.h"

#include <algorithm>
#include <fontconfig/fontconfig.h>

namespace host {
namespace {

std::string FindSansFile() {
    std::string path;
    if (!FcInit()) {
        return path;
    }
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans:style=Book"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            path = reinterpret_cast<const char*>(file);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

TTF_Font* AsFont(void* f) {
    return static_cast<TTF_Font*>(f);
}

} // namespace

std::unique_ptr<Font> Font::Open(win16::HostFont font, int dpi) {
    // The dialogs' 8-point face keeps the proportions of their templates at 96 dpi.
    int points = font == win16::HostFont::Dialog ? 8 : 10;
    if (!Sdl() || (!Sdl()->TTF_WasInit() && Sdl()->TTF_Init() != 0)) {
        return nullptr;
    }
    std::string file = FindSansFile();
    if (file.empty()) {
        return nullptr;
    }
    TTF_Font* f = Sdl()->TTF_OpenFontDPI(file.c_str(), points, unsigned(dpi), unsigned(dpi));
    if (!f) {
        return nullptr;
    }
    Sdl()->TTF_SetFontHinting(f, TTF_HINTING_NORMAL);
    return std::unique_ptr<Font>(new Font(f));
}

Font::~Font() {
    Sdl()->TTF_CloseFont(AsFont(font_));
}

win16::HostTextSize Font::Measure(const std::string& utf8) const {
    int w = 0, h = Sdl()->TTF_FontHeight(AsFont(font_));
    if (!utf8.empty()) {
        Sdl()->TTF_SizeUTF8(AsFont(font_), utf8.c_str(), &w, &h);
    }
    return {w, h};
}

void Font::Draw(win16::HostPixels target, int clipX, int clipY, int clipW, int clipH, int x, int y,
                const std::string& utf8, std::uint32_t rgb) const {
    if (utf8.empty()) {
        return;
    }
    SDL_Color white{255, 255, 255, 255};
    SDL_Surface* glyphs = Sdl()->TTF_RenderUTF8_Blended(AsFont(font_), utf8.c_str(), white);
    if (!glyphs) {
        return;
    }
    SDL_Surface* argb = Sdl()->SDL_ConvertSurfaceFormat(glyphs, SDL_PIXELFORMAT_ARGB8888, 0);
    Sdl()->SDL_FreeSurface(glyphs);
    if (!argb) {
        return;
    }
    int x0 = std::max({x, clipX, 0}), y0 = std::max({y, clipY, 0});
    int x1 = std::min({x + argb->w, clipX + clipW, target.width});
    int y1 = std::min({y + argb->h, clipY + clipH, target.height});
    const std::uint32_t cr = (rgb >> 16) & 0xFF, cg = (rgb >> 8) & 0xFF, cb = rgb & 0xFF;
    for (int py = y0; py < y1; ++py) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(
            static_cast<const std::uint8_t*>(argb->pixels) + std::size_t(py - y) * argb->pitch);
        std::uint32_t* dst = target.pixels + std::size_t(py) * target.pitch;
        for (int px = x0; px < x1; ++px) {
            std::uint32_t a = src[px - x] >> 24;
            if (a == 0) {
                continue;
            }
            std::uint32_t d = dst[px];
            std::uint32_t r = (cr * a + ((d >> 16) & 0xFF) * (255 - a)) / 255;
            std::uint32_t g = (cg * a + ((d >> 8) & 0xFF) * (255 - a)) / 255;
            std::uint32_t b = (cb * a + (d & 0xFF) * (255 - a)) / 255;
            dst[px] = (r << 16) | (g << 8) | b;
        }
    }
    Sdl()->SDL_FreeSurface(argb);
}

} // namespace host
