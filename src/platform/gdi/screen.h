// The screen: top-level windows composed into one image, and the rectangles that changed.
#pragma once

#include "platform/host.h"
#include "platform/types.h"

#include <cstdint>
#include <vector>

namespace win16::screen {

void Reset();
// Forgets every changed rectangle.

void Forget();
// Forgets the changed rectangles without showing them.

void MarkChanged(int x, int y, int w, int h);
// Notes a changed rectangle of the screen, in screen pixels; costs an append.

void MarkFilled(HWND top, int x, int y, int w, int h, std::uint32_t rgb);
// Notes a rectangle of the screen that the top-level window's surface now holds in one colour
// (0x00RRGGBB); a large one the host may show as that colour alone.

void Present();
// Has the host show what changed: composed on the saver's screen, window by window elsewhere.

void Compose(int x, int y, int w, int h, std::uint32_t* out, int pitch);
// Composes a rectangle of the screen into `out`, rows `pitch` pixels apart.

std::uint32_t PixelAt(int x, int y);
// One composed pixel of the screen, 0x00RRGGBB.

const std::vector<HostRect>& Changed();
// The rectangles changed since the last Present, as noted (or, past a thousand in one frame,
// the one rectangle around them).

} // namespace win16::screen
