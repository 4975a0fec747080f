// A vertical scroll bar's arithmetic: which part of a tall view shows, and where its thumb lies.
#pragma once

namespace win16::scroll {

// The rows of a view `content` high shown through a window `view` high, from `offset` down.
struct Range {
    int content = 0;
    int view = 0;
    int offset = 0;

    int MaxOffset() const { return content > view ? content - view : 0; }
    bool Scrolls() const { return MaxOffset() > 0; }
    bool ScrollTo(int y);
    // Moves the offset to y, kept inside 0 ... MaxOffset(); true when it moved.
    bool ScrollBy(int dy) { return ScrollTo(offset + dy); }
};

// The bar's parts from its top, in pixels: an arrow box at each end and the thumb between.
struct Bar {
    int height = 0;
    int arrow = 0;                     // the height of each arrow box
    int thumbTop = 0, thumbBottom = 0; // equal when there is no thumb: nothing to scroll
};

Bar Layout(const Range& range, int width, int height);
// The bar of that size for the range: square arrow boxes when there is room for them, and a
// thumb as long as the part shown is of the whole (never shorter than half the width).

enum class Part { None, LineUp, LineDown, PageUp, PageDown, Thumb };

Part HitTest(const Bar& bar, int y);
// What a press at y (from the bar's top) means.

int OffsetAfterDrag(const Range& range, const Bar& bar, int startOffset, int dy);
// The offset once the thumb, taken at startOffset, has been dragged dy pixels down; inside the
// range, and startOffset itself for no move.

} // namespace win16::scroll
