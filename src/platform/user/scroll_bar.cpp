// The thumb's place is the offset's share of the range, in the trough's room the thumb leaves.
#include "platform/user/scroll_bar.h"

#include <algorithm>

namespace win16::scroll {

// Keeps a scroll offset inside its range and converts between offsets and thumb pixels. Layout
// turns a Range into a Bar, HitTest reads a press against that Bar, and OffsetAfterDrag reverses
// Layout's mapping for a dragged thumb.
bool Range::ScrollTo(int y) {
    int next = std::clamp(y, 0, MaxOffset());
    bool moved = next != offset;
    offset = next;
    return moved;
}

// With content 400, view 100, offset 150 and a bar 16 by 132, the trough is 100, the thumb 25
// long, and its top 16 + 75 * 150 / 300 = 53.
Bar Layout(const Range& range, int width, int height) {
    Bar bar;
    bar.height = std::max(height, 0);
    bar.arrow = std::min(width, bar.height / 2);
    const int troughTop = bar.arrow, trough = bar.height - 2 * bar.arrow;
    bar.thumbTop = bar.thumbBottom = troughTop;
    if (!range.Scrolls() || trough <= 0) {
        return bar;
    }
    const int length = std::clamp(int(long(trough) * range.view / range.content),
                                  std::min(width / 2, trough), trough);
    bar.thumbTop = troughTop + int(long(trough - length) * range.offset / range.MaxOffset());
    bar.thumbBottom = bar.thumbTop + length;
    return bar;
}

Part HitTest(const Bar& bar, int y) {
    if (y < 0 || y >= bar.height) {
        return Part::None;
    }
    if (y < bar.arrow) {
        return Part::LineUp;
    }
    if (y >= bar.height - bar.arrow) {
        return Part::LineDown;
    }
    if (bar.thumbTop == bar.thumbBottom) {
        return Part::None;
    }
    return y < bar.thumbTop ? Part::PageUp : y >= bar.thumbBottom ? Part::PageDown : Part::Thumb;
}

int OffsetAfterDrag(const Range& range, const Bar& bar, int startOffset, int dy) {
    const int room = bar.height - 2 * bar.arrow - (bar.thumbBottom - bar.thumbTop);
    if (room <= 0) {
        return range.offset;
    }
    const long moved = long(dy) * range.MaxOffset();
    // Adding half the room, with the sign of the move, rounds to the nearest offset in both
    // directions.
    const long rounded = (moved + (moved >= 0 ? room / 2 : -(room / 2))) / room;
    return int(std::clamp<long>(startOffset + rounded, 0, range.MaxOffset()));
}

} // namespace win16::scroll
