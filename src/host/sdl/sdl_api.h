// SDL2 and SDL2_ttf, loaded when first needed: a run without a display never maps them.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

namespace host {

// Two lists of function names each serve two uses: SdlApi turns every name into a pointer field,
// and the loader looks the same name up in its library. The fields stay null until the loader
// fills them, and callers reach them through the table that Sdl() returns. To use a further SDL
// function, add its name here; the field and the lookup follow from it. A listed name that the
// installed library lacks makes the whole load fail, so each entry also sets what the program
// requires.
#define DINTELS_SDL_FUNCTIONS(X)                                                                   \
    X(SDL_ConvertPixels)                                                                           \
    X(SDL_ConvertSurfaceFormat)                                                                    \
    X(SDL_CreateWindow)                                                                            \
    X(SDL_DestroyWindow)                                                                           \
    X(SDL_FillRect)                                                                                \
    X(SDL_FreeSurface)                                                                             \
    X(SDL_free)                                                                                    \
    X(SDL_GetClipboardText)                                                                        \
    X(SDL_GetWindowID)                                                                             \
    X(SDL_GetDisplayDPI)                                                                           \
    X(SDL_CreateWindowFrom)                                                                        \
    X(SDL_GetWindowSize)                                                                           \
    X(SDL_SetClipboardText)                                                                        \
    X(SDL_SetWindowTitle)                                                                          \
    X(SDL_GetDisplayBounds)                                                                        \
    X(SDL_GetError)                                                                                \
    X(SDL_GetNumVideoDisplays)                                                                     \
    X(SDL_GetWindowSurface)                                                                        \
    X(SDL_InitSubSystem)                                                                           \
    X(SDL_PollEvent)                                                                               \
    X(SDL_QuitSubSystem)                                                                           \
    X(SDL_RaiseWindow)                                                                             \
    X(SDL_SetHint)                                                                                 \
    X(SDL_SetWindowInputFocus)                                                                     \
    X(SDL_SetWindowKeyboardGrab)                                                                   \
    X(SDL_SetWindowMouseGrab)                                                                      \
    X(SDL_ShowCursor)                                                                              \
    X(SDL_UpdateWindowSurface)                                                                     \
    X(SDL_UpdateWindowSurfaceRects)                                                                \
    X(SDL_WaitEvent)                                                                               \
    X(SDL_WaitEventTimeout)                                                                        \
    X(SDL_WarpMouseInWindow)

// Kept apart from the SDL list because these names are looked up in the handle of the other
// library.
#define DINTELS_TTF_FUNCTIONS(X)                                                                   \
    X(TTF_CloseFont)                                                                               \
    X(TTF_FontHeight)                                                                              \
    X(TTF_Init)                                                                                    \
    X(TTF_OpenFontDPI)                                                                             \
    X(TTF_RenderUTF8_Blended)                                                                      \
    X(TTF_SetFontHinting)                                                                          \
    X(TTF_SizeUTF8)                                                                                \
    X(TTF_WasInit)

// Every field has the name of its function, so a call reads Sdl()->SDL_PollEvent(&ev). Code
// holding a table from Sdl() need not test single fields, since a partly filled table is not
// handed out.
struct SdlApi {
// The type comes from the SDL header, so calls through the pointer are checked like direct ones.
// The leading :: picks the global function rather than the field of the same name. decltype does
// not evaluate its operand, so no link to the library arises: SDL_PollEvent becomes
// decltype(&::SDL_PollEvent) SDL_PollEvent = nullptr.
#define DINTELS_POINTER(name) decltype(&::name) name = nullptr;
    DINTELS_SDL_FUNCTIONS(DINTELS_POINTER)
    DINTELS_TTF_FUNCTIONS(DINTELS_POINTER)
#undef DINTELS_POINTER
};

// The first call does the loading and its result is kept, so a failure is not tried again. Test
// for null before the first use, and ask SdlLoadError() only after this has returned null.
const SdlApi* Sdl();
// The loaded libraries' functions, or null when SDL2 or SDL2_ttf cannot be loaded.

const char* SdlLoadError();
// Why Sdl() returned null.

} // namespace host
