// Where each output's part of the one terrain lies: the outputs' logical layout, moved so that
// its top-left corner is the terrain's origin, as X's root spans its monitors.
#pragma once

#include "platform/host.h"

#include <span>
#include <vector>

namespace host::wayland {

// What the compositor said of an output's place and size.
struct OutputFacts {
    int x = 0, y = 0;                  // wl_output's position, in the layout
    int modeWidth = 0, modeHeight = 0; // the current mode, in the output's own pixels
    int scale = 1;                     // wl_output's integer scale
    bool turned = false;               // a transform of 90 or 270 degrees
    bool logicalGiven = false;         // xdg-output said the next four
    int logicalX = 0, logicalY = 0, logicalWidth = 0, logicalHeight = 0;
};

win16::HostRect LogicalRect(const OutputFacts& facts);
// The output's place in the layout in logical pixels: xdg-output's where it spoke, else the
// mode divided by the scale, its sides swapped when the output is turned.

struct Layout {
    int width = 0, height = 0;          // the terrain: the smallest box around every output
    int originX = 0, originY = 0;       // the layout's point at the terrain's (0, 0)
    std::vector<win16::HostRect> parts; // each output's rectangle of the terrain, in order
    int primary = -1;                   // the part dialogs are centred on; -1 without outputs
};

Layout LayOut(std::span<const win16::HostRect> outputs);
// The terrain that spans these outputs (empty ones left out of the box). The primary one is
// the output at the layout's (0, 0), else the first with a size.

} // namespace host::wayland
