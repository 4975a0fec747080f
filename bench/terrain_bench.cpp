// Impacts per second of the terrain tick, drawing into the headless screen, and a whole render.
#include "cli/options.h"
#include "cli/render.h"
#include "host/headless/headless_host.h"
#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "platform/user/window.h"
#include "terrain/terrain.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

using namespace win16;

void TerrainTickAt(benchmark::State& state, int width, int height) {
    host::HeadlessHost host({width, height, 1, false, true});
    StartPlatform(host);
    terrain::Terrain = {};
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Bench";
    RegisterClass(&wc);
    HWND window = CreateWindowEx(0, "Bench", "", WS_POPUP | WS_VISIBLE, 0, 0, INT(width),
                                 INT(height), 0, 0, 0, nullptr);
    if (!terrain::TerrainCreate()) {
        state.SkipWithError("no terrain");
        return;
    }
    HDC dc = GetDC(window);
    for (auto _ : state) {
        terrain::TerrainTick(window, dc, 100);
    }
    state.SetItemsProcessed(state.iterations() * 100);
    ReleaseDC(window, dc);
    terrain::TerrainDestroy();
    DestroyWindow(window);
}

void BM_TerrainTick_1920x1080(benchmark::State& s) {
    TerrainTickAt(s, 1920, 1080);
}
void BM_TerrainTick_3840x2160(benchmark::State& s) {
    TerrainTickAt(s, 3840, 2160);
}

void BM_Render_1920x1080_10000Ticks(benchmark::State& state) {
    cli::Options o;
    o.renderPath = "/tmp/dintels_bench.png";
    o.width = 1920;
    o.height = 1080;
    o.seed = 1;
    o.ticks = 10000;
    for (auto _ : state) {
        if (cli::RunRender(o) != 0) {
            state.SkipWithError("render failed");
        }
    }
    std::remove(o.renderPath.c_str());
}

BENCHMARK(BM_TerrainTick_1920x1080)->MinTime(2.0);
void BM_TerrainTick_320x240(benchmark::State& s) {
    TerrainTickAt(s, 320, 240);
}
BENCHMARK(BM_TerrainTick_320x240)->MinTime(2.0);
BENCHMARK(BM_TerrainTick_3840x2160)->MinTime(2.0);
BENCHMARK(BM_Render_1920x1080_10000Ticks)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
