// The scroll bar's arithmetic: the range kept, the thumb's place and size, presses and drags.
#include "platform/user/scroll_bar.h"

#include <gtest/gtest.h>

namespace {

using namespace win16::scroll;

TEST(ScrollRange, StaysBetweenTheTopAndTheLastFullView) {
    struct Case {
        int content, view, from, to, offset;
        bool moved;
    };
    const Case cases[] = {
        {500, 200, 0, 120, 120, true},   {500, 200, 120, 300, 300, true},
        {500, 200, 120, 301, 300, true}, {500, 200, 300, 900, 300, false},
        {500, 200, 10, -5, 0, true},     {500, 200, 0, -5, 0, false},
        {150, 200, 0, 40, 0, false}, // it all shows: nothing to scroll
        {200, 200, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        Range r{c.content, c.view, c.from};
        EXPECT_EQ(r.ScrollTo(c.to), c.moved) << c.content << "/" << c.view << " to " << c.to;
        EXPECT_EQ(r.offset, c.offset) << c.content << "/" << c.view << " to " << c.to;
        EXPECT_EQ(r.Scrolls(), c.content > c.view);
    }
}

TEST(ScrollBar, TheThumbShowsThePartShownAndWhere) {
    struct Case {
        Range range;
        int width, height;
        Bar bar;
    };
    const Case cases[] = {
        // A trough of 200 between arrows of 20: a fifth shown is a thumb of 40.
        {{1000, 200, 0}, 20, 240, {240, 20, 20, 60}},
        {{1000, 200, 800}, 20, 240, {240, 20, 180, 220}},
        {{1000, 200, 400}, 20, 240, {240, 20, 100, 140}},
        // Never shorter than half the width, however long the text.
        {{100000, 200, 0}, 20, 240, {240, 20, 20, 30}},
        {{100000, 200, 99800}, 20, 240, {240, 20, 210, 220}},
        // Nothing to scroll: no thumb.
        {{150, 200, 0}, 20, 240, {240, 20, 20, 20}},
        // Too short for two arrow boxes and a trough: the arrows share the height.
        {{1000, 30, 0}, 20, 30, {30, 15, 15, 15}},
        {{1000, 200, 0}, 20, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Bar b = Layout(c.range, c.width, c.height);
        EXPECT_EQ(b.height, c.bar.height);
        EXPECT_EQ(b.arrow, c.bar.arrow) << c.range.content << " at " << c.range.offset;
        EXPECT_EQ(b.thumbTop, c.bar.thumbTop) << c.range.content << " at " << c.range.offset;
        EXPECT_EQ(b.thumbBottom, c.bar.thumbBottom) << c.range.content << " at " << c.range.offset;
    }
}

TEST(ScrollBar, APressIsAnArrowThePageAboveOrBelowOrTheThumb) {
    const Bar bar = Layout({1000, 200, 400}, 20, 240); // thumb 100 ... 140
    const std::pair<int, Part> presses[] = {
        {-1, Part::None},      {0, Part::LineUp},     {19, Part::LineUp},    {20, Part::PageUp},
        {99, Part::PageUp},    {100, Part::Thumb},    {139, Part::Thumb},    {140, Part::PageDown},
        {219, Part::PageDown}, {220, Part::LineDown}, {239, Part::LineDown}, {240, Part::None},
    };
    for (auto [y, part] : presses) {
        EXPECT_EQ(HitTest(bar, y), part) << y;
    }
    const Bar still = Layout({150, 200, 0}, 20, 240);
    EXPECT_EQ(HitTest(still, 100), Part::None) << "no page to turn";
    EXPECT_EQ(HitTest(still, 230), Part::LineDown);
}

TEST(ScrollBar, ADragMovesTheTextAsFarAsTheThumbMoves) {
    const Range range{1000, 200, 400};
    const Bar bar = Layout(range, 20, 240); // the thumb has 160 pixels of room for 800
    const std::pair<int, int> drags[] = {{0, 400},   {1, 405}, {-1, 395}, {80, 800},
                                         {500, 800}, {-80, 0}, {-500, 0}, {3, 415}};
    for (auto [dy, offset] : drags) {
        EXPECT_EQ(OffsetAfterDrag(range, bar, range.offset, dy), offset) << dy;
    }
    const Range still{150, 200, 0};
    EXPECT_EQ(OffsetAfterDrag(still, Layout(still, 20, 240), 0, 50), 0);
}

} // namespace
