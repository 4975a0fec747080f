// The outputs' box, and each output's part of it.
#include "host/wayland/layout.h"

#include <algorithm>
#include <climits>

namespace host::wayland {

win16::HostRect LogicalRect(const OutputFacts& f) {
    if (f.logicalGiven && f.logicalWidth > 0 && f.logicalHeight > 0) {
        return {f.logicalX, f.logicalY, f.logicalWidth, f.logicalHeight};
    }
    // At least 1, as it divides the mode below.
    const int scale = std::max(f.scale, 1);
    int w = f.modeWidth / scale, h = f.modeHeight / scale;
    // A mode of 3840 x 2160 at scale 2 is 1920 x 1080, and 1080 x 1920 once turned.
    if (f.turned) {
        std::swap(w, h);
    }
    return {f.x, f.y, std::max(w, 0), std::max(h, 0)};
}

Layout LayOut(std::span<const win16::HostRect> outputs) {
    Layout l;
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const win16::HostRect& r : outputs) {
        if (r.w > 0 && r.h > 0) {
            left = std::min(left, r.x);
            top = std::min(top, r.y);
            right = std::max(right, r.x + r.w);
            bottom = std::max(bottom, r.y + r.h);
        }
    }
    // No output has a size. The parts still number as many as the outputs, since callers index
    // them by output.
    if (left == INT_MAX) {
        l.parts.assign(outputs.size(), {});
        return l;
    }
    l.originX = left;
    l.originY = top;
    l.width = right - left;
    l.height = bottom - top;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const win16::HostRect& r = outputs[i];
        const bool sized = r.w > 0 && r.h > 0;
        // Outputs at x = -1920 and x = 0 give left = -1920, so their parts start at 0 and 1920.
        l.parts.push_back(sized ? win16::HostRect{r.x - left, r.y - top, r.w, r.h}
                                : win16::HostRect{});
        // The first output with a size is taken, then gives way once to one at (0, 0); of several
        // there, the first stays.
        if (sized && (l.primary < 0 || (r.x == 0 && r.y == 0 &&
                                        !(outputs[std::size_t(l.primary)].x == 0 &&
                                          outputs[std::size_t(l.primary)].y == 0)))) {
            l.primary = int(i);
        }
    }
    return l;
}

} // namespace host::wayland
