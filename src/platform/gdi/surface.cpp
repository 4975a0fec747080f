// Surfaces: a byte a pixel with a palette of their own until a colour needs a word.
#include "platform/gdi/surface.h"

#include <algorithm>
#include <cstring>

namespace win16 {
namespace {

// Generations are shared by all surfaces, so that a cache keyed by one never mistakes a new
// surface at an old address for the old one.
unsigned NextGeneration() {
    // Counting starts at 1, as 0 is what a surface holds before its first Resize.
    static unsigned last = 0;
    return ++last;
}

} // namespace

bool Surface::Resize(int w, int h) {
    waiting_ = {}; // their pixels go with the old block
    width_ = std::max(w, 0);
    height_ = std::max(h, 0);
    indexed_ = true;
    uniform_ = true;
    uniformRgb_ = 0;
    palette_ = {};
    greys_ = {};
    // Entry 0 is black and already counts as taken, so the zeroed bytes of a new block show black
    // before anything is drawn.
    entries_ = 1;
    mapped_ = false;
    shared_ = nullptr;
    generation_ = NextGeneration();
    pixels_ = LargeBlock(std::size_t(width_) * std::size_t(height_));
    base_ = static_cast<std::uint8_t*>(pixels_.get());
    if (!pixels_) {
        // With no block the surface becomes 0 by 0, so the clipping in Fill leaves nothing to
        // write through the null base_.
        width_ = height_ = 0;
        return false;
    }
    return true;
}

int Surface::IndexOf(std::uint32_t rgb) {
    if (!indexed_) {
        return -1;
    }
    // While shared, an index has to equal its grey level, because the host shows the bytes
    // themselves. 0x404040 gives 64; 0x404041 is compared with 0x414141 and gives -1, which sends
    // Fill on to MakeDirect.
    if (shared_) {
        const std::uint32_t level = rgb & 0xFF;
        return rgb == level * 0x010101u ? int(level) : -1;
    }
    auto end = palette_.begin() + entries_;
    auto found = std::find(palette_.begin(), end, rgb);
    if (found != end) {
        return int(found - palette_.begin());
    }
    // ShareGreys takes all 256 entries, so even after Unshare a colour that is no grey ends here
    // with -1.
    if (entries_ == int(palette_.size())) {
        return -1;
    }
    palette_[std::size_t(entries_)] = rgb;
    const std::uint32_t level = rgb & 0xFF;
    greys_[std::size_t(entries_)] = rgb == level * 0x010101u ? std::uint16_t(level) : NotGrey;
    return entries_++;
}

bool Surface::MapColors(const std::array<std::uint32_t, 256>& colors,
                        std::array<std::uint8_t, 256>& indices) {
    if (!indexed_) {
        return false;
    }
    if (!mapped_ || colors != mappedColors_) {
        for (std::size_t i = 0; i < colors.size(); ++i) {
            int index = IndexOf(colors[i]);
            if (index < 0) {
                return false;
            }
            mappedIndices_[i] = std::uint8_t(index);
        }
        mappedColors_ = colors;
        mapped_ = true;
    }
    indices = mappedIndices_;
    return true;
}

bool Surface::ShareGreys(std::uint8_t* bytes) {
    if (!bytes || !indexed_ || shared_) {
        return false;
    }
    // The host's memory comes zeroed: a surface all black is there already.
    std::uint32_t rgb = 0;
    // Uniform sets rgb before it is compared with black. Otherwise each row's old indices are
    // turned into levels while palette_ and base_ are still the old ones, so a colour found
    // halfway leaves the surface itself as it was.
    for (int y = 0; !(Uniform(rgb) && rgb == 0) && y < height_; ++y) {
        if (!ReadGrey(0, y, width_, bytes + std::size_t(y) * std::size_t(width_))) {
            return false;
        }
    }
    for (int i = 0; i < 256; ++i) {
        palette_[std::size_t(i)] = std::uint32_t(i) * 0x010101u;
        greys_[std::size_t(i)] = std::uint16_t(i);
    }
    entries_ = 256;
    // The kept map names entries of the palette just replaced, so MapColors must look its colours
    // up again.
    mapped_ = false;
    shared_ = base_ = bytes;
    pixels_ = LargeBlock();
    generation_ = NextGeneration(); // the indices mean other colours now
    return true;
}

bool Surface::Unshare() {
    if (!shared_) {
        return true;
    }
    // Waiting writes hold addresses in the shared memory, so they must land there before it is
    // copied.
    StoreWaiting();
    const std::size_t size = std::size_t(width_) * std::size_t(height_);
    LargeBlock own(size);
    if (!own) {
        Resize(0, 0); // nothing may point into the memory the host takes back
        return false;
    }
    std::memcpy(own.get(), shared_, size);
    pixels_ = std::move(own);
    base_ = static_cast<std::uint8_t*>(pixels_.get());
    // The generation stays, because every index still means the same grey.
    shared_ = nullptr;
    return true;
}

bool Surface::MakeDirect() {
    if (!indexed_) {
        return true;
    }
    StoreWaiting();
    LargeBlock words(std::size_t(width_) * std::size_t(height_) * sizeof(std::uint32_t));
    if (!words) {
        return false;
    }
    auto* out = static_cast<std::uint32_t*>(words.get());
    for (int y = 0; y < height_; ++y) {
        // Read still goes through the palette and the old bytes here, so indexed_ and base_ may
        // change only after the last row.
        Read(0, y, width_, out + std::size_t(y) * std::size_t(width_));
    }
    pixels_ = std::move(words);
    base_ = static_cast<std::uint8_t*>(pixels_.get());
    shared_ = nullptr;
    indexed_ = false;
    generation_ = NextGeneration();
    return true;
}

bool Surface::Fill(int x0, int y0, int x1, int y1, std::uint32_t rgb) {
    StoreWaiting();
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width_);
    y1 = std::min(y1, height_);
    if (x1 <= x0 || y1 <= y0) {
        return true;
    }
    // Worked out before drawing, because the writable IndexRow and Row clear uniform_ on every
    // call; the result is put back after the loops. Filling part of an all-red surface with red
    // keeps it uniform.
    const bool whole = x0 == 0 && y0 == 0 && x1 == width_ && y1 == height_;
    const bool uniform = whole || (uniform_ && uniformRgb_ == rgb);
    int index = IndexOf(rgb);
    if (index >= 0) {
        for (int y = y0; y < y1; ++y) {
            std::memset(IndexRow(y) + x0, index, std::size_t(x1 - x0));
        }
    } else {
        // Does nothing when the surface already holds words; otherwise it converts every pixel
        // first, so those outside the rectangle keep their colours.
        if (!MakeDirect()) {
            return false;
        }
        for (int y = y0; y < y1; ++y) {
            std::fill(Row(y) + x0, Row(y) + x1, rgb);
        }
    }
    uniform_ = uniform;
    uniformRgb_ = uniform ? rgb : 0;
    return true;
}

void Surface::Read(int x, int y, int n, std::uint32_t* out) const {
    // The const IndexRow and Row used below do not store waiting pixels as the writable ones do,
    // so it happens here.
    StoreWaiting();
    if (!indexed_) {
        std::memcpy(out, Row(y) + x, std::size_t(n) * sizeof(std::uint32_t));
        return;
    }
    const std::uint8_t* in = IndexRow(y) + x;
    for (int i = 0; i < n; ++i) {
        out[i] = palette_[in[i]];
    }
}

bool Surface::ReadGrey(int x, int y, int n, std::uint8_t* out) const {
    StoreWaiting();
    if (!indexed_) {
        const std::uint32_t* in = Row(y) + x;
        for (int i = 0; i < n; ++i) {
            const std::uint32_t level = in[i] & 0xFF;
            if (in[i] != level * 0x010101u) {
                return false;
            }
            out[i] = std::uint8_t(level);
        }
        return true;
    }
    // No branch a pixel: a colour's mark survives the OR and is looked at once, at the end.
    const std::uint8_t* in = IndexRow(y) + x;
    if (in == out && shared_) {
        return true; // already there, and every entry is a grey
    }
    std::uint16_t marks = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint16_t level = greys_[in[i]];
        marks |= level;
        out[i] = std::uint8_t(level);
    }
    // NotGrey is the bit just above a byte: marks 0x20 and 0x100 OR to 0x120 and fail, while greys
    // alone stay below 0x100.
    return (marks & NotGrey) == 0;
}

} // namespace win16
