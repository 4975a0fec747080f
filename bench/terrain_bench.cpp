// Impacts per second of the terrain tick against a plain loop doing the same, and a whole render.
#include "cli/options.h"
#include "cli/render.h"
#include "host/headless/headless_host.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/screen.h"
#include "platform/kernel/global_memory.h"
#include "platform/platform.h"
#include "platform/user/window.h"
#include "terrain/terrain.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace win16;
using BenchClock = std::chrono::steady_clock;

// Digs the same seeded impacts with the terrain code and with PlainImpacts, a self-contained loop,
// and times both. For each pair, RunYardstick fills a Yardstick, RunProgram leaves its result in
// the global terrain and screen, and SameResult compares the two before TerrainDestroy, so a ratio
// counts only when heights and pixels agree exactly. A change to the terrain's formulas, rounding
// or order of random draws therefore has to be made in PlainImpacts too. TerrainTickAt times bare
// ticks without that check, and the last benchmark times cli::RunRender.
constexpr int ImpactsPerTick = 100;
constexpr int TicksPerRun = 20000;

// The yardstick: every impact of a run in one plain loop over a height field of (width + 1) x
// height cells, flat on entry, and an 8-bit screen of grey levels, black on entry. No platform,
// no handles, no change tracking: what a straightforward program would write.
void PlainImpacts(int width, int height, std::uint32_t seed, long impacts, std::uint16_t* cells,
                  std::uint8_t* screen) {
    // Additive feedback over 31 words: a draw adds the word at `rear` to the one at `front`, three
    // places ahead, and drops the lowest bit, giving 0 to 2147483647. Each index wraps by itself,
    // which keeps the distance: front 30 and rear 27 become 0 and 28.
    std::uint32_t table[31];
    table[0] = seed;
    for (int i = 1; i < 31; ++i) {
        table[i] = 1103515245u * table[i - 1] + 12345u;
    }
    int front = 3, rear = 0;
    auto next = [&]() {
        table[front] += table[rear];
        std::int32_t v = std::int32_t((table[front] >> 1) & 0x7FFFFFFF);
        if (++front == 31) {
            front = 0;
            ++rear;
        } else if (++rear == 31) {
            rear = 0;
        }
        return v;
    };
    // Ten rounds of the table are thrown away. Another count would shift all later draws, and the
    // result would no longer match the program's.
    for (int i = 0; i < 310; ++i) {
        next();
    }
    // Slopes of -52 to 52 sit at indexes 0 to 104. A slope of 0 gives 128, 52 gives 255 and -52
    // gives 1; the power 0.4 makes small slopes stand out, so that a slope of 1 already gives 159.
    std::uint8_t shade[105];
    for (int d = -52; d <= 52; ++d) {
        double s = std::sin(1.5707963267948966 * std::abs(d) / 52.0);
        double lift = 127.0 * std::pow(s, 0.4);
        shade[d + 52] = std::uint8_t(int(d <= 0 ? 128.0 - lift : 128.0 + lift));
    }
    const double rim = std::sqrt(0.5);
    // d2 is the squared distance over R squared. The bowl rises from about -0.29 at the centre to
    // 0.71 at two thirds of the radius; the outer slope then falls to 0 at about 0.82, and max()
    // keeps it there out to the square's corners.
    auto profile = [rim](double d2) {
        double q = 2.25 * d2;
        return q <= 1.0 ? rim - std::sqrt(1.0 - q) : std::max(rim - std::sqrt(q - 1.0), 0.0);
    };
    // The share of the old height that survives: 0 at the centre, 0.11 at d2 = 0.5, and 1 from d2
    // = 0.9 outwards, where min() also keeps the divisor above 0.
    auto weight = [](double d2) {
        constexpr double Remainder = 1.0 - 0.9;
        constexpr double Scale = 1.0 / 0.9;
        return (Remainder / (1.0 - std::min(d2, 0.9)) - Remainder) * Scale;
    };
    // Adds h to a mix of old height and mean, then cuts off the fraction. Simplifying the sum
    // could round differently, and SameResult allows no difference.
    auto blend = [](std::uint16_t old, double h, double w, std::uint16_t mean) {
        long n = long(w * (h + old) + (1.0 - w) * (h + mean));
        return std::uint16_t(std::clamp<long>(n, 1000, 64000));
    };
    // Craters and means stop at column width - 1, so the extra column stays flat and serves the
    // rightmost pixel as its right neighbour.
    const int stride = width + 1;
    std::vector<float> templates[40];
    bool cleared = false;
    for (long n = 0; n < impacts; ++n) {
        double u1 = next() / 2147483647.0;
        double u2 = next() / 2147483647.0;
        double u3 = next() / 2147483647.0;
        int x = int(u1 * (width - 1.0));
        int y = int(u2 * (height - 1.0));
        // r runs from about 0.56 at u3 = 0 to 56.4 at u3 = 1 and reaches 3 only above u3 = 0.965
        // or so: some 3.5 % of the impacts dig a crater.
        double r = std::min(std::sqrt(1.0 / (3.141592653589793 * (1.0 - 0.9999 * u3))), 99.0);
        // Half the side of the square to average: 2 for r = 5, 5 for r = 20. At the edges the
        // square is clipped, and the mean divides by the cells that remain.
        int k = r < 3.0 ? 1 : int(std::max(2.0, 0.25 * r));
        int top = std::max(y - k, 0), bottom = std::min(y + k, height - 1);
        int left = std::max(x - k, 0), right = std::min(x + k, width - 1);
        std::uint32_t sum = 0;
        for (int row = top; row <= bottom; ++row) {
            for (int column = left; column <= right; ++column) {
                sum += cells[row * stride + column];
            }
        }
        std::uint16_t mean =
            std::uint16_t(sum / std::uint32_t((bottom - top + 1) * (right - left + 1)));
        int R = 0;
        if (r < 3.0) {
            // A small impact only levels its own cell. R stays 0, so just that pixel is repainted
            // below.
            cells[y * stride + x] = mean;
        } else {
            R = int(std::max(r, 2.0));
            double depth = std::pow(double(R), 1.5);
            top = std::max(y - R, 0), bottom = std::min(y + R, height - 1);
            left = std::max(x - R, 0), right = std::min(x + R, width - 1);
            if (R < 40) {
                // Profile and weight depend only on R and the offsets, so a radius below 40 is
                // worked out once per run, for one quarter of the square: R = 20 takes 21 * 21
                // pairs. These are floats, while larger radii use doubles, which can change a
                // truncated height; the limit of 40 is thus part of the result, not only of the
                // speed.
                std::vector<float>& t = templates[R];
                if (t.empty()) {
                    t.resize(2 * std::size_t(R + 1) * std::size_t(R + 1));
                    for (int i = 0; i <= R; ++i) {
                        for (int j = 0; j <= R; ++j) {
                            double a = double(i) / R, b = double(j) / R;
                            t[2 * (i * (R + 1) + j)] = float(profile(a * a + b * b) * depth);
                            t[2 * (i * (R + 1) + j) + 1] = float(weight(a * a + b * b));
                        }
                    }
                }
                for (int row = top; row <= bottom; ++row) {
                    for (int column = left; column <= right; ++column) {
                        const float* e =
                            &t[2 * (std::abs(row - y) * (R + 1) + std::abs(column - x))];
                        std::uint16_t& cell = cells[row * stride + column];
                        cell = blend(cell, e[0], e[1], mean);
                    }
                }
            } else {
                for (int row = top; row <= bottom; ++row) {
                    for (int column = left; column <= right; ++column) {
                        double a = double(std::abs(row - y)) / R;
                        double b = double(std::abs(column - x)) / R;
                        double d2 = a * a + b * b;
                        std::uint16_t& cell = cells[row * stride + column];
                        cell = blend(cell, profile(d2) * depth, weight(d2), mean);
                    }
                }
            }
        }
        // Ground that is never repainted keeps this 127, while level ground inside a repainted
        // rectangle gets shade[52], which is 128.
        if (!cleared) {
            cleared = true;
            std::memset(screen, 127, std::size_t(width) * std::size_t(height));
        }
        top = std::max(y - R, 0), bottom = std::min(y + R, height - 1);
        left = std::max(x - R, 0), right = std::min(x + R, width - 1);
        for (int row = top; row <= bottom; ++row) {
            const std::uint16_t* c = cells + row * stride;
            std::uint8_t* line = screen + std::size_t(row) * width;
            for (int column = left; column <= right; ++column) {
                // The grey shows the climb to the cell on the right: heights 30000 and 30010 give
                // d = 10.
                int d = std::clamp(int(c[column + 1]) - int(c[column]), -52, 52);
                line[column] = shade[d + 52];
            }
        }
    }
}

struct Yardstick {
    std::vector<std::uint16_t> cells;
    std::vector<std::uint8_t> screen;
};

double RunYardstick(Yardstick& y, int width, int height, std::uint32_t seed) {
    // Filled before the clock starts, so that neither allocation nor reset is timed.
    y.cells.assign(std::size_t(width + 1) * std::size_t(height), terrain::FlatHeight);
    y.screen.assign(std::size_t(width) * std::size_t(height), 0);
    auto start = BenchClock::now();
    PlainImpacts(width, height, seed, long(TicksPerRun) * ImpactsPerTick, y.cells.data(),
                 y.screen.data());
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// The program's tick as the saver runs it: the saver's screen window, each frame presented (a
// tick per frame here, as on the headless host; an X display's frames carry two). Leaves the
// platform and terrain standing so that the result can be read.
double RunProgram(host::HeadlessHost& host, int width, int height) {
    StartPlatform(host);
    terrain::Terrain = {};
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Bench";
    RegisterClass(&wc);
    HWND window = CreateWindowEx(WS_EX_TOPMOST, "Bench", "", WS_POPUP | WS_VISIBLE, 0, 0,
                                 INT(width), INT(height), 0, 0, 0, nullptr);
    if (!window || !terrain::TerrainCreate()) {
        // The caller tests for a negative time before SameResult reads the height field.
        return -1.0;
    }
    HDC dc = GetDC(window);
    auto start = BenchClock::now();
    for (int t = 0; t < TicksPerRun; ++t) {
        terrain::TerrainTick(window, dc, ImpactsPerTick);
        // Presenting counts towards the program's time, though the yardstick has no such step.
        screen::Present();
    }
    double seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
    ReleaseDC(window, dc);
    return seconds;
}

// Compares the heights, spare column included, then the composed screen up to the first row that
// differs. The yardstick keeps one byte a pixel, so its 0x80 is widened to 0x808080.
bool SameResult(const Yardstick& y, int width, int height) {
    const auto* cells = static_cast<const std::uint16_t*>(GlobalLock(terrain::Terrain.HeightField));
    if (!cells) {
        return false;
    }
    bool same = std::equal(y.cells.begin(), y.cells.end(), cells);
    GlobalUnlock(terrain::Terrain.HeightField);
    std::vector<std::uint32_t> row(std::size_t(width), 0);
    for (int r = 0; same && r < height; ++r) {
        screen::Compose(0, r, width, 1, row.data(), width);
        for (int c = 0; c < width; ++c) {
            same =
                same && row[c] == std::uint32_t(y.screen[std::size_t(r) * width + c]) * 0x010101u;
        }
    }
    return same;
}

// Runs the program and the yardstick by turns, the same impacts from the same seed, and
// reports our time over the yardstick's: the median of the pairs, and the best of each.
void AgainstYardstick(benchmark::State& state, int width, int height) {
    constexpr std::uint32_t Seed = 1;
    host::HeadlessHost host({width, height, Seed, false, true});
    Yardstick y;
    std::vector<double> ratios;
    double bestOurs = 1e9, bestPlain = 1e9;
    for (auto _ : state) {
        // `ratios` grows by one a pair, so the order flips each time and neither side always runs
        // second.
        bool programFirst = ratios.size() % 2 == 0;
        double plain = programFirst ? 0.0 : RunYardstick(y, width, height, Seed);
        double ours = RunProgram(host, width, height);
        if (programFirst) {
            plain = RunYardstick(y, width, height, Seed);
        }
        if (ours < 0.0 || !SameResult(y, width, height)) {
            state.SkipWithError("the program and the yardstick end differently");
            break;
        }
        terrain::TerrainDestroy();
        // The library is given the program's time alone; the yardstick's shows only in the
        // counters.
        state.SetIterationTime(ours);
        ratios.push_back(ours / plain);
        bestOurs = std::min(bestOurs, ours);
        bestPlain = std::min(bestPlain, plain);
    }
    // Empty when the first pair failed: there is no median to index then.
    if (ratios.empty()) {
        return;
    }
    std::sort(ratios.begin(), ratios.end());
    const double impacts = double(TicksPerRun) * ImpactsPerTick;
    state.counters["ours_impacts/s"] = impacts / bestOurs;
    state.counters["plain_impacts/s"] = impacts / bestPlain;
    // Of ten sorted ratios this takes the sixth, the upper of the middle two. Below 1 the program
    // is the faster.
    state.counters["ours/plain"] = ratios[ratios.size() / 2];
    state.counters["best_ours/best_plain"] = bestOurs / bestPlain;
}

void BM_AgainstYardstick_1920x1080(benchmark::State& s) {
    AgainstYardstick(s, 1920, 1080);
}
void BM_AgainstYardstick_3840x2160(benchmark::State& s) {
    AgainstYardstick(s, 3840, 2160);
}

// Nothing is presented here, and the terrain is not reset between iterations, so later ticks work
// on ground already cratered.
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
    // Has to match the 100 passed to the tick, so that the rate is in impacts and not in ticks.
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
    // All iterations write to the same path, so one removal after the loop is enough.
    std::remove(o.renderPath.c_str());
}

// Ten pairs: the machine's speed drifts between runs, the median of the pairs' ratios less so.
BENCHMARK(BM_AgainstYardstick_1920x1080)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_AgainstYardstick_3840x2160)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
// The library picks the number of ticks that fills at least two seconds.
BENCHMARK(BM_TerrainTick_1920x1080)->MinTime(2.0);
void BM_TerrainTick_320x240(benchmark::State& s) {
    TerrainTickAt(s, 320, 240);
}
BENCHMARK(BM_TerrainTick_320x240)->MinTime(2.0);
BENCHMARK(BM_TerrainTick_3840x2160)->MinTime(2.0);
BENCHMARK(BM_Render_1920x1080_10000Ticks)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
