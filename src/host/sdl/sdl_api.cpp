// dlopen keeps the headless renderer small: SDL's video and audio libraries are never loaded.
#include "host/sdl/sdl_api.h"

#include <dlfcn.h>
#include <string>

namespace host {
namespace {

// Sdl() opens both libraries on its first call, fills a table of function pointers by name and
// gives the same answer afterwards, null included. One library or symbol that cannot be found
// refuses the whole table, so callers test a single pointer. The reason goes into loadError, which
// SdlLoadError() reads.
std::string loadError;

template <class F> bool Bind(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
    if (!out) {
        loadError = std::string("missing ") + name;
    }
    return out != nullptr;
}

const SdlApi* Load() {
    static SdlApi api;
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    void* ttf = sdl ? dlopen("libSDL2_ttf-2.0.so.0", RTLD_NOW) : nullptr;
    if (!sdl || !ttf) {
        loadError = dlerror();
        return nullptr;
    }
    bool ok = true;
// Bind stands left of && so that it runs even after an earlier name failed; loadError then holds
// the last missing name.
#define DINTELS_BIND_SDL(name) ok = Bind(sdl, #name, api.name) && ok;
#define DINTELS_BIND_TTF(name) ok = Bind(ttf, #name, api.name) && ok;
    DINTELS_SDL_FUNCTIONS(DINTELS_BIND_SDL)
    DINTELS_TTF_FUNCTIONS(DINTELS_BIND_TTF)
#undef DINTELS_BIND_SDL
#undef DINTELS_BIND_TTF
    return ok ? &api : nullptr;
}

} // namespace

const SdlApi* Sdl() {
    static const SdlApi* api = Load();
    return api;
}

const char* SdlLoadError() {
    return loadError.c_str();
}

} // namespace host
