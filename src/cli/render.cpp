// Runs the saver through SaverMain on the headless host, then writes the screen it left.
#include "cli/render.h"

#include "cli/image_writer.h"
#include "cli/output_file.h"
#include "framework/saver_main.h"
#include "host/headless/headless_host.h"
#include "platform/gdi/screen.h"
#include "platform/kernel/global_memory.h"
#include "platform/platform.h"
#include "resources/module.h"
#include "terrain/terrain.h"

#include <chrono>
#include <cstdio>

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

// A progress line on standard error once a run has taken more than a second.
class Progress {
  public:
    // The first line is due a second after construction, so a short run prints nothing.
    explicit Progress(std::uint64_t total)
        : total_(total), next_(Clock::now() + std::chrono::seconds(1)) {}
    void Update(std::uint64_t done) {
        // The clock is read only when done is a multiple of 64 (0, 64, 128), which keeps the cost
        // per tick low.
        if ((done & 63) != 0 || Clock::now() < next_) {
            return;
        }
        next_ = Clock::now() + std::chrono::milliseconds(500);
        shown_ = true;
        std::fprintf(stderr, "\rdintels: tick %llu of %llu", (unsigned long long)done,
                     (unsigned long long)total_);
        std::fflush(stderr);
    }
    // Ends the rewritten line with a newline, so later messages start on their own line.
    void Finish() {
        if (shown_) {
            std::fprintf(stderr, "\rdintels: tick %llu of %llu\n", (unsigned long long)total_,
                         (unsigned long long)total_);
        }
    }

  private:
    std::uint64_t total_;
    Clock::time_point next_;
    bool shown_ = false;
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "dintels: %s\n", message.c_str());
    return 2;
}

// Both files are written whole before either takes its name: both appear, or neither.
bool WriteScreen(const Options& o, OutputFile& png, OutputFile& pgm, std::string& error) {
    win16::screen::Forget();
    // Rows are composed one at a time into the writer's buffer, so no second copy of the whole
    // screen is built here.
    bool ok = WritePng(
                  png.Stream(), o.width, o.height,
                  [&](int y, std::uint32_t* row) {
                      win16::screen::Compose(0, y, o.width, 1, row, o.width);
                  },
                  error) &&
              png.Finish(error);
    // Nothing has been renamed yet, so the OutputFile destructors remove both temporary files.
    if (!ok) {
        return false;
    }
    if (o.heightsPath.empty()) {
        return png.Commit(error);
    }
    auto* cells = static_cast<std::uint16_t*>(win16::GlobalLock(terrain::Terrain.HeightField));
    if (!cells) {
        error = "the terrain has no height field to write (out of memory)";
        return false;
    }
    // The field's rows are one cell longer than the screen's, hence the stride of width + 1: at
    // width 1280, row 1 starts at cell 1281.
    ok = WritePgm16(pgm.Stream(), o.width, o.height, cells, o.width + 1, error);
    // Unlocked before the result is looked at, so a failed write releases the memory too.
    win16::GlobalUnlock(terrain::Terrain.HeightField);
    return ok && pgm.Finish(error) && png.Commit(error) && pgm.Commit(error);
}

} // namespace

int RunRender(const Options& o) {
    OutputFile png, pgm;
    std::string error;
    // Both files are opened before the saver starts, so an unwritable path fails at once and not
    // after a long run.
    if (!png.Open(o.renderPath, error) ||
        (!o.heightsPath.empty() && !pgm.Open(o.heightsPath, error))) {
        return Fail(error);
    }
    host::HeadlessHost host({o.width, o.height, o.seed, false, false});
    win16::StartPlatform(host, o.memoryLimit ? o.memoryLimit : win16::DefaultMemoryLimit);
    win16::HINSTANCE instance = win16::LoadProgramModule(&resources::DintelsModule());

    // The saver is idle once before each tick: after T + 1 waits, T ticks have run.
    Progress progress(o.ticks);
    bool written = false, ok = false;
    host.onWait = [&](host::HeadlessHost& h) {
        std::uint64_t done = h.waits - 1;
        progress.Update(done);
        // written is set before the attempt, so a failed write is not repeated at a later wait.
        if (done == o.ticks && !written) {
            written = true;
            ok = WriteScreen(o, png, pgm, error);
            // Pushed whether or not the write worked, as this is what makes SaverMain return.
            win16::HostEvent quit;
            quit.kind = win16::HostEvent::Kind::Quit;
            h.Push(quit);
        }
    };
    framework::SaverMain(instance, 0, "/s", 1);
    progress.Finish();
    // Tested before ok, because in this case WriteScreen never ran and error holds no reason.
    if (!written) {
        return Fail("the saver ended before its ticks had run");
    }
    if (!ok) {
        return Fail(error);
    }
    std::printf("dintels: wrote %s (%dx%d, %llu ticks)%s%s\n", o.renderPath.c_str(), o.width,
                o.height, (unsigned long long)o.ticks, o.heightsPath.empty() ? "" : " and ",
                o.heightsPath.c_str());
    return 0;
}

} // namespace cli
