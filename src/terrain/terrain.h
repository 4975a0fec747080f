// The terrain's lifecycle and its tick: impacts placed, struck and drawn in batches.
#pragma once

#include "platform/types.h"
#include "terrain/terrain_state.h"

namespace terrain {

struct Impact {
    win16::INT column;
    win16::INT row;
    double radius;
};

int TerrainCreate();
// Allocates and fills a flat terrain the size of the screen; 1 when ready, 0 when memory is short.

int TerrainTick(win16::HWND window, win16::HDC dc, win16::INT count);
// An optional reset, then `count` impacts drawn into dc; 0 when the height field cannot be pinned.

void TerrainDestroy();
// Releases everything the terrain holds; safe to repeat.

void TerrainFlushTemplates();
// Gives back the cached crater templates; they are rebuilt on demand.

Impact PlaceImpact();
// Draws the next impact's column, row and radius from the generator.

void ResetTerrain(win16::HWND window, win16::HDC dc);
// Flattens the field, clears the window to grey and restarts the reset clock.

} // namespace terrain
