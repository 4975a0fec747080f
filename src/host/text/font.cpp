// Hinted FreeType glyphs, cached per character and mixed into 32-bit pixels by their coverage.
#include "host/text/font.h"

#include <algorithm>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace host {
namespace {

// Short of memory, fontconfig may give nothing at all: then there is no font, and text is
// measured by its length alone, which still gives a prompt to type into.
std::string FindSansFile() {
    std::string path;
    if (!FcInit()) {
        return path;
    }
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans:style=Book"));
    if (!pattern) {
        return path;
    }
    // Fontconfig expects both substitutions before a match: the first applies the user's
    // configuration, the second fills in what the pattern leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    // The match is the nearest font installed, so the file may belong to another family than the
    // one asked for.
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            // The string belongs to the match, so it is copied before the match is destroyed.
            path = reinterpret_cast<const char*>(file);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

FT_Face AsFace(void* f) {
    return static_cast<FT_Face>(f);
}

// Rounds 26.6 fixed point, 64 units to a pixel, up to whole pixels: 64 gives 1, 65 gives 2.
int Ceil26(FT_Long v) {
    return int((v + 63) >> 6);
}

// One character of UTF-8 from `s` at `i`; a malformed byte stands for U+FFFD.
char32_t NextCharacter(const std::string& s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i++);
    // The lead byte's high bits tell how many bytes follow; a stray continuation byte, or one from
    // 0xF8 up, gives -1.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0) {
        return 0xFFFD;
    }
    // The mask keeps the lead byte's payload, 5, 4 or 3 bits for 1, 2 or 3 extra bytes. C3 A9
    // gives 3, then 3 << 6 | 0x29 = 0xE9.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks a sequence is not consumed, so the next call starts on it: C3 41
        // gives U+FFFD, then 'A'.
        if (i >= s.size() || (byte(i) & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        c = (c << 6) | (byte(i++) & 0x3F);
    }
    return c;
}

} // namespace

std::unique_ptr<Font> Font::Open(win16::HostFont font, int dpi) {
    // The dialogs' 8-point face keeps the proportions of their templates at 96 dpi.
    int points = font == win16::HostFont::Dialog ? 8 : 10;
    std::string file = FindSansFile();
    FT_Library library = nullptr;
    if (file.empty() || FT_Init_FreeType(&library) != 0) {
        return nullptr;
    }
    FT_Face face = nullptr;
    // The size is in 64ths of a point, and the zero width means the same as the height. 8 points
    // at 96 dpi come to about 10.7 pixels.
    if (FT_New_Face(library, file.c_str(), 0, &face) != 0 ||
        FT_Set_Char_Size(face, 0, points * 64, FT_UInt(dpi), FT_UInt(dpi)) != 0) {
        // The face can be open already when only the sizing failed.
        if (face) {
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
        return nullptr;
    }
    // From here the Font owns both handles and its destructor releases them.
    return std::unique_ptr<Font>(new Font(library, face));
}

Font::Font(void* library, void* face) : library_(library), face_(face) {
    FT_Face f = AsFace(face);
    FT_Fixed scale = f->size->metrics.y_scale;
    ascent_ = Ceil26(FT_MulFix(f->ascender, scale));
    // The descender is negative below the baseline, so subtracting it adds its depth.
    height_ = Ceil26(FT_MulFix(f->ascender - f->descender, scale));
    kerning_ = FT_HAS_KERNING(f);
}

Font::~Font() {
    // The face goes first, because closing the library also destroys the faces still open in it.
    FT_Done_Face(AsFace(face_));
    FT_Done_FreeType(static_cast<FT_Library>(library_));
}

// A glyph that fails to load is cached too, blank and with no advance. References into the map
// survive later insertions, which lets Measure and Draw hold on to the previous glyph.
const Font::Glyph& Font::GlyphOf(char32_t c) {
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) {
        return it->second;
    }
    Glyph g;
    FT_Face f = AsFace(face_);
    g.index = FT_Get_Char_Index(f, FT_ULong(c));
    if (FT_Load_Glyph(f, g.index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) == 0 &&
        FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& b = f->glyph->bitmap;
        g.advance = int((f->glyph->advance.x + 32) >> 6);
        g.left = f->glyph->bitmap_left;
        g.top = f->glyph->bitmap_top;
        g.width = int(b.width);
        g.height = int(b.rows);
        g.coverage.resize(std::size_t(g.width) * std::size_t(g.height));
        for (int row = 0; row < g.height; ++row) {
            // Rows in the bitmap lie pitch bytes apart, which may exceed the width; the copy packs
            // them tightly.
            std::copy_n(b.buffer + std::ptrdiff_t(row) * b.pitch, g.width,
                        g.coverage.begin() + std::ptrdiff_t(row) * g.width);
        }
    }
    return glyphs_.emplace(c, std::move(g)).first->second;
}

int Font::Kerning(const Glyph* before, const Glyph& glyph) {
    FT_Vector delta{0, 0};
    // A nonzero result from FT_Get_Kerning is an error and counts as no kerning.
    if (!kerning_ || !before ||
        FT_Get_Kerning(AsFace(face_), before->index, glyph.index, FT_KERNING_DEFAULT, &delta)) {
        return 0;
    }
    return int(delta.x >> 6);
}

win16::HostTextSize Font::Measure(const std::string& utf8) {
    int pen = 0, right = 0;
    const Glyph* before = nullptr;
    for (std::size_t i = 0; i < utf8.size();) {
        const Glyph& g = GlyphOf(NextCharacter(utf8, i));
        pen += Kerning(before, g);
        // Ink can reach past the advance: at pen 0, advance 7, left 1 and width 8 give a right
        // edge of 9, while the pen moves to 7.
        right = std::max({right, pen + g.advance, pen + g.left + g.width});
        pen += g.advance;
        before = &g;
    }
    return {right, height_};
}

void Font::Draw(win16::HostPixels target, int clipX, int clipY, int clipW, int clipH, int x, int y,
                const std::string& utf8, std::uint32_t rgb) {
    // Clip and target are intersected once, so the loops below cannot leave the pixels; an empty
    // intersection runs none of them.
    const int x0 = std::max(clipX, 0), y0 = std::max(clipY, 0);
    const int x1 = std::min(clipX + clipW, target.width);
    const int y1 = std::min(clipY + clipH, target.height);
    const std::uint32_t cr = (rgb >> 16) & 0xFF, cg = (rgb >> 8) & 0xFF, cb = rgb & 0xFF;
    int pen = x;
    const Glyph* before = nullptr;
    for (std::size_t i = 0; i < utf8.size();) {
        const Glyph& g = GlyphOf(NextCharacter(utf8, i));
        pen += Kerning(before, g);
        // y is the top of the line; the baseline lies ascent_ below it, and top counts upwards
        // from there.
        int gx = pen + g.left, gy = y + ascent_ - g.top;
        for (int row = std::max(y0, gy); row < std::min(y1, gy + g.height); ++row) {
            const std::uint8_t* src = g.coverage.data() + std::size_t(row - gy) * g.width;
            std::uint32_t* dst = target.pixels + std::size_t(row) * target.pitch;
            for (int col = std::max(x0, gx); col < std::min(x1, gx + g.width); ++col) {
                std::uint32_t a = src[col - gx];
                if (a == 0) {
                    continue;
                }
                std::uint32_t d = dst[col];
                // Coverage weighs text against background: 255 over 0 at coverage 128 gives 128.
                // The stored pixel's top byte becomes 0.
                std::uint32_t r = (cr * a + ((d >> 16) & 0xFF) * (255 - a)) / 255;
                std::uint32_t gg = (cg * a + ((d >> 8) & 0xFF) * (255 - a)) / 255;
                std::uint32_t b = (cb * a + (d & 0xFF) * (255 - a)) / 255;
                dst[col] = (r << 16) | (gg << 8) | b;
            }
        }
        pen += g.advance;
        before = &g;
    }
}

Font* Fonts::Of(win16::HostFont font) {
    int i = font == win16::HostFont::Dialog ? 1 : 0;
    if (!tried_[i]) {
        // Marked before opening, so that a failed search is not repeated at each call.
        tried_[i] = true;
        fonts_[i] = Font::Open(font, dpi_);
    }
    return fonts_[i].get();
}

void Fonts::OpenAll() {
    Of(win16::HostFont::System);
    Of(win16::HostFont::Dialog);
}

// The tried marks stay set, so a font tried before is not reopened: Of then returns null, and
// Measure falls back to its fixed boxes.
void Fonts::Close() {
    fonts_[0].reset();
    fonts_[1].reset();
}

win16::HostTextSize Fonts::Measure(win16::HostFont font, const std::string& utf8) {
    Font* f = Of(font);
    // Bytes are counted, not characters: a two-byte letter measures 16 pixels wide.
    return f ? f->Measure(utf8) : win16::HostTextSize{int(utf8.size()) * 8, 16};
}

void Fonts::Draw(win16::HostFont font, win16::HostPixels target, int clipX, int clipY, int clipW,
                 int clipH, int x, int y, const std::string& utf8, std::uint32_t rgb) {
    if (Font* f = Of(font)) {
        f->Draw(target, clipX, clipY, clipW, clipH, x, y, utf8, rgb);
    }
}

int ForcedDpi(int otherwise) {
    const char* forced = std::getenv("DINTELS_DPI");
    // An empty value counts as unset; text that is no number reads as 0 and is raised to 48.
    return forced && *forced ? std::clamp(std::atoi(forced), 48, 480) : otherwise;
}

} // namespace host
