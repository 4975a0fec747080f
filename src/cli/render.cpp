// Runs ticks on the headless host, then writes the screen as the saver left it.
#include "cli/render.h"

#include "cli/image_writer.h"
#include "cli/output_file.h"
#include "host/headless/headless_host.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/screen.h"
#include "platform/kernel/global_memory.h"
#include "platform/platform.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "terrain/terrain.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

class Progress {
public:
    explicit Progress(std::uint64_t total) : total_(total), start_(Clock::now()), next_(start_) {
        next_ += std::chrono::seconds(1);
    }
    void Update(std::uint64_t done) {
        if ((done & 63) != 0) {
            return;
        }
        auto now = Clock::now();
        if (now < next_) {
            return;
        }
        next_ = now + std::chrono::milliseconds(500);
        shown_ = true;
        std::fprintf(stderr, "\rdintels: tick %llu of %llu", (unsigned long long)done,
                     (unsigned long long)total_);
        std::fflush(stderr);
    }
    ~Progress() {
        if (shown_) {
            std::fprintf(stderr, "\rdintels: tick %llu of %llu\n", (unsigned long long)total_,
                         (unsigned long long)total_);
        }
    }

private:
    std::uint64_t total_;
    Clock::time_point start_, next_;
    bool shown_ = false;
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "dintels: %s\n", message.c_str());
    return 2;
}

} // namespace

int RunRender(const Options& o) {
    OutputFile png, pgm;
    std::string error;
    if (!png.Open(o.renderPath, error) || (!o.heightsPath.empty() && !pgm.Open(o.heightsPath, error))) {
        return Fail(error);
    }
    host::HeadlessHost host({o.width, o.height, o.seed, false, false});
    win16::StartPlatform(host, o.memoryLimit ? o.memoryLimit : win16::DefaultMemoryLimit);

    win16::WNDCLASS wc{};
    wc.lpfnWndProc = win16::DefWindowProc;
    wc.lpszClassName = "DintelsRender";
    win16::RegisterClass(&wc);
    win16::HWND window =
        win16::CreateWindowEx(0, "DintelsRender", "", win16::WS_POPUP | win16::WS_VISIBLE, 0, 0,
                              win16::INT(o.width), win16::INT(o.height), 0, 0, 0, nullptr);
    if (!window || !terrain::TerrainCreate()) {
        return Fail("not enough memory for a terrain of " + std::to_string(o.width) + "x" +
                    std::to_string(o.height));
    }
    {
        Progress progress(o.ticks);
        for (std::uint64_t t = 1; t <= o.ticks; ++t) {
            win16::HDC dc = win16::GetDC(window);
            terrain::TerrainTick(window, dc, 100);
            win16::ReleaseDC(window, dc);
            host.SetClock(o.seed + std::uint32_t(t * 1000 / 60));
            progress.Update(t);
        }
    }
    win16::screen::Forget();
    bool ok = WritePng(png.Stream(), o.width, o.height,
                       [&](int y, std::uint32_t* row) {
                           win16::screen::Compose(0, y, o.width, 1, row, o.width);
                       },
                       error) &&
              png.Commit(error);
    if (ok && !o.heightsPath.empty()) {
        auto* cells = static_cast<std::uint16_t*>(win16::GlobalLock(terrain::Terrain.HeightField));
        ok = cells && WritePgm16(pgm.Stream(), o.width, o.height, cells, o.width + 1, error);
        win16::GlobalUnlock(terrain::Terrain.HeightField);
        ok = ok && pgm.Commit(error);
    }
    terrain::TerrainDestroy();
    win16::DestroyWindow(window);
    if (!ok) {
        return Fail(error);
    }
    std::printf("dintels: wrote %s (%dx%d, %llu ticks)%s%s\n", o.renderPath.c_str(), o.width,
                o.height, (unsigned long long)o.ticks, o.heightsPath.empty() ? "" : " and ",
                o.heightsPath.c_str());
    return 0;
}

} // namespace cli
