// The pixels behind a top-level window: a byte each while its colours fit a palette of its own.
#pragma once

#include "platform/kernel/large_memory.h"
#include "platform/types.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace win16 {

// Starts with one byte a pixel, an index into a palette of up to 256 colours that grows as
// colours are drawn: the saver window, whose every drawing is in its grey palette, stays so.
// The first colour that finds no room, or text (which the host blends in 32 bits), turns it
// into 0x00RRGGBB words for good; what it shows is the same either way.
class Surface {
  public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Indexed() const { return indexed_; }

    unsigned Generation() const { return generation_; }
    // Changes, and is never used by another surface, whenever the meaning of a pixel may have:
    // on Resize and when the surface turns to words. Palette entries, once there, never change.

    bool Resize(int w, int h);
    // Black pixels of the new size, one byte each; false when the memory cannot be had.

    int IndexOf(std::uint32_t rgb);
    // The palette entry showing rgb, added when new; -1 when the palette is full or the
    // surface holds words.

    bool MapColors(const std::array<std::uint32_t, 256>& colors,
                   std::array<std::uint8_t, 256>& indices);
    // The palette entries showing each of the colours, added where new; false when they do not
    // all fit (or the surface holds words). The last map made is kept, since a program tends to
    // draw with the same colours again and again.

    bool ShareGreys(std::uint8_t* bytes);
    // Moves the pixels into zeroed memory of Width() x Height() bytes that the host shows
    // straight from, a byte a pixel, the level of its grey; from then on every grey is the entry of
    // its own level. False, and nothing changed, unless every pixel is a grey in an indexed
    // surface. Resize and MakeDirect leave that memory.

    bool Unshare();
    // Copies the pixels out of the host's memory into the surface's own, before the host takes
    // that memory back; the greys keep their entries. False, and the surface left empty, when
    // the memory cannot be had.

    const std::uint8_t* SharedGreys() const { return shared_; }
    // The memory the greys are shared in, null while they are not.

    void StorePending() const { StoreWaiting(); }
    // Stores what PutIndexSoon has yet to, for whoever reads the shared memory directly.

    bool SharesGreys(const std::uint8_t* p) const {
        return shared_ && p >= shared_ && p < shared_ + std::size_t(width_) * std::size_t(height_);
    }
    // Whether p lies in the memory the pixels are shared in.

    bool MakeDirect();
    // Turns the pixels into 0x00RRGGBB words showing the same; false, and nothing changed,
    // when the memory cannot be had.

    bool Fill(int x0, int y0, int x1, int y1, std::uint32_t rgb);
    // Clipped to the surface; false only when a new colour needed words that could not be had.

    bool Uniform(std::uint32_t& rgb) const {
        rgb = uniformRgb_;
        return uniform_;
    }
    // True, with the colour, while every pixel is known to be the same: after Resize (black)
    // or a fill of the whole surface, until anything else is drawn.

    void Read(int x, int y, int n, std::uint32_t* out) const;
    // n pixels of row y from column x, as 0x00RRGGBB; they must lie on the surface.

    bool ReadGrey(int x, int y, int n, std::uint8_t* out) const;
    // The same pixels as grey levels; false, with `out` holding anything, when one is no grey.

    std::uint32_t Pixel(int x, int y) const {
        std::uint32_t p;
        Read(x, y, 1, &p);
        return p;
    }

    void PutIndexSoon(int x, int y, std::uint8_t index) {
        uniform_ = false;
        std::uint8_t* at = base_ + std::size_t(y) * std::size_t(width_) + std::size_t(x);
        __builtin_prefetch(at, 1, 3);
        Waiter& slot = waiting_[waitingNext_];
        if (slot.at) {
            *slot.at = slot.index;
        }
        slot = {at, index};
        waitingNext_ = (waitingNext_ + 1) % Waiting;
    }
    // Sets one pixel of an indexed surface a few such writes from now: its line is asked for at
    // once and the byte stored once the line is likely there, so that a write to a cold line
    // does not hold the processor up. Everything else that reads or writes the pixels stores
    // what is waiting first, so nobody sees the difference.

    std::uint8_t* IndexRow(int y) {
        StoreWaiting();
        uniform_ = false;
        return base_ + std::size_t(y) * std::size_t(width_);
    }
    // Row y of an indexed surface, for writing.

    std::uint32_t* Row(int y) {
        StoreWaiting();
        uniform_ = false;
        return reinterpret_cast<std::uint32_t*>(base_) + std::size_t(y) * std::size_t(width_);
    }
    // Row y of a surface of words, for writing.

  private:
    // Stores the waiting pixels, oldest first, so that a later write to the same one wins.
    void StoreWaiting() const {
        for (int n = 0, i = waitingNext_; n < Waiting; ++n, i = (i + 1) % Waiting) {
            Waiter& slot = waiting_[std::size_t(i)];
            if (slot.at) {
                *slot.at = slot.index;
                slot.at = nullptr;
            }
        }
    }

    const std::uint8_t* IndexRow(int y) const {
        return base_ + std::size_t(y) * std::size_t(width_);
    }
    const std::uint32_t* Row(int y) const {
        return reinterpret_cast<const std::uint32_t*>(base_) + std::size_t(y) * std::size_t(width_);
    }

    int width_ = 0;
    int height_ = 0;
    bool indexed_ = true;
    bool uniform_ = true;
    std::uint32_t uniformRgb_ = 0;
    unsigned generation_ = 0;
    LargeBlock pixels_; // rows `width_` pixels apart; zeroed pages come from the system untouched
    std::uint8_t* shared_ = nullptr; // the host's memory the pixels are in instead, if any
    std::uint8_t* base_ = nullptr;   // where the pixels are: shared_, or pixels_'s
    std::array<std::uint32_t, 256> palette_{}; // entry 0 is black, as a fresh surface is
    std::array<std::uint16_t, 256> greys_{};   // each entry's grey level, NotGrey for a colour
    static constexpr std::uint16_t NotGrey = 0x100;
    int entries_ = 1;
    static constexpr int Waiting = 8;
    struct Waiter {
        std::uint8_t* at;
        std::uint8_t index;
    };
    // The pixels PutIndexSoon has yet to store, in a ring whose oldest slot is waitingNext_;
    // empty slots have no address. Mutable: storing them changes nothing anyone can see.
    mutable std::array<Waiter, Waiting> waiting_{};
    int waitingNext_ = 0;
    std::array<std::uint32_t, 256> mappedColors_{};
    std::array<std::uint8_t, 256> mappedIndices_{};
    bool mapped_ = false;
};

constexpr std::uint32_t PixelFromColor(COLORREF c) {
    return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

} // namespace win16
