// Everything the terrain holds, in one record, so that a test can start from a fresh one.
#pragma once

#include "platform/types.h"

namespace terrain {

constexpr win16::WORD FlatHeight = 32767;
constexpr int FrameImageSide = 200;
constexpr int FrameImageStride = (FrameImageSide + 3) & ~3;
constexpr int TemplateSlots = 40;
constexpr int ShadeSlopeLimit = 52;

struct TerrainState {
    win16::INT FieldWidth = 0;
    win16::INT FieldHeight = 0;
    win16::HGLOBAL HeightField = 0;
    win16::HGLOBAL FrameImage = 0;
    win16::BITMAPINFO FrameImageInfo{};
    win16::HGLOBAL CraterTemplateCache[TemplateSlots]{};
    win16::BYTE ShadeTable[2 * ShadeSlopeLimit + 1]{};
    bool ShadeTableReady = false;
    win16::HPALETTE GreyPalette = 0;
    bool GreyClearPending = true;
    win16::DWORD TerrainResetPeriod = 0;
    win16::DWORD LastResetTime = 0;
    double RimHeight = 0.0;

    // Where the pinned blocks lie while a tick runs; null outside a tick.
    win16::WORD* heights = nullptr;
    win16::BYTE* frame = nullptr;
};

extern TerrainState Terrain;

inline win16::WORD& Cell(int column, int row) {
    return Terrain.heights[row * (Terrain.FieldWidth + 1) + column];
}

} // namespace terrain
