// The headless host: time passes only when the platform waits, and only as long as it asks.
#include "host/headless/headless_host.h"

#include "host/text/font.h"

#include <algorithm>

namespace host {

HeadlessHost::HeadlessHost(Options options) : options_(options), clock_(options.clockStart) {}

HeadlessHost::~HeadlessHost() = default;

// Real fonts are opened on first use: finding them costs time and memory a run may not need.
Font* HeadlessHost::RealFont(win16::HostFont font) {
    return options_.fixedFont ? nullptr : fonts_.Of(font);
}

void HeadlessHost::Push(win16::HostEvent event) {
    events_.push_back(std::move(event));
}

// Ids count up from 1 and are not reused, so the id of a closed window finds nothing. A screen
// window gets the options' size whatever it asked for, and this must happen before its pixels are
// sized.
int HeadlessHost::OpenWindow(const win16::HostWindowSpec& request) {
    WindowRecord record{request, {}, 0, {}, {}};
    if (request.screen) {
        record.request.x = record.request.y = 0;
        record.request.w = options_.width;
        record.request.h = options_.height;
        screenOpen = true;
    }
    // Without keepPixels the vector stays empty, which Present and Fill take as the sign to draw
    // and record nothing.
    if (options_.keepPixels) {
        record.pixels.assign(std::size_t(record.request.w) * std::size_t(record.request.h), 0);
    }
    int id = nextWindow_++;
    windows[id] = std::move(record);
    focused = id;
    return id;
}

void HeadlessHost::CloseWindow(int window) {
    auto it = windows.find(window);
    if (it == windows.end()) {
        return;
    }
    if (it->second.request.screen) {
        screenOpen = false;
        grabbed = false;
    }
    // Frees the memory SharedGreys lent for this window too, so its pointer must not be used after
    // this.
    windows.erase(it);
}

void HeadlessHost::SetTitle(int window, const std::string& utf8) {
    if (auto it = windows.find(window); it != windows.end()) {
        it->second.request.title = utf8;
    }
}

void HeadlessHost::Resize(int window, int w, int h) {
    auto it = windows.find(window);
    if (it == windows.end() || it->second.request.screen) {
        return;
    }
    WindowRecord& record = it->second;
    record.request.w = w;
    record.request.h = h;
    if (options_.keepPixels) {
        record.pixels.assign(std::size_t(w) * std::size_t(h), 0);
    }
    win16::HostEvent e;
    e.kind = win16::HostEvent::Kind::Resize;
    e.window = window;
    e.w = w;
    e.h = h;
    Push(e);
}

void HeadlessHost::FocusWindow(int window) {
    focused = window;
}

win16::HostRect HeadlessHost::PrimaryMonitor() const {
    if (primary.w > 0 && primary.h > 0) {
        return primary;
    }
    return {0, 0, options_.width, options_.height};
}

void HeadlessHost::ShowGreys(WindowRecord& w, const win16::HostRect& r) {
    const int pitch = w.request.w;
    for (int y = r.y; y < r.y + r.h; ++y) {
        for (int x = r.x; x < r.x + r.w; ++x) {
            const std::size_t at = std::size_t(y) * pitch + x;
            // Repeats the grey in all three colour bytes: 0x80 becomes 0x808080.
            w.pixels[at] = std::uint32_t(w.greys[at]) * 0x010101u;
        }
    }
}

void HeadlessHost::Present(int window, std::span<const win16::HostRect> rects,
                           const win16::PixelSource& source) {
    auto it = windows.find(window);
    if (it == windows.end()) {
        return;
    }
    // Counted even when no pixels are kept, so a run without them can still tell how often a
    // window was presented.
    ++it->second.presents;
    if (it->second.pixels.empty()) {
        return;
    }
    // As a display does: greys from the lent memory, which may hold them already, the rest
    // composed.
    WindowRecord& w = it->second;
    const int pitch = w.request.w;
    for (const win16::HostRect& r : rects) {
        // Rectangles are not clipped and must lie inside the window. In one 640 wide, x 10 and y 2
        // give 2 * 640 + 10 = 1290.
        const std::size_t at = std::size_t(r.y) * pitch + r.x;
        // FillGrey is asked only once memory has been lent; when it declines, Fill writes the
        // colours straight into the pixels.
        const bool grey = !w.greys.empty() && source.FillGrey(r, w.greys.data() + at, pitch);
        if (grey) {
            ShowGreys(w, r);
        } else {
            source.Fill(r, w.pixels.data() + at, pitch);
        }
        w.shown.push_back({r, false, 0, grey});
    }
}

// Lends only at the exact screen size, so that greys and pixels share one pitch and one index. The
// window's record keeps ownership, and another call zeroes the memory again.
std::uint8_t* HeadlessHost::SharedGreys(int window, int width, int height) {
    auto it = windows.find(window);
    if (!options_.sharedGreys || it == windows.end() || !it->second.request.screen ||
        width != options_.width || height != options_.height) {
        return nullptr;
    }
    it->second.greys.assign(std::size_t(width) * std::size_t(height), 0);
    return it->second.greys.data();
}

void HeadlessHost::Fill(int window, const win16::HostRect& r, std::uint32_t rgb) {
    auto it = windows.find(window);
    if (it == windows.end() || it->second.pixels.empty()) {
        return;
    }
    const int pitch = it->second.request.w;
    for (int y = r.y; y < r.y + r.h; ++y) {
        std::uint32_t* row = it->second.pixels.data() + std::size_t(y) * pitch;
        std::fill(row + r.x, row + r.x + r.w, rgb);
    }
    it->second.shown.push_back({r, true, rgb, false});
}

bool HeadlessHost::PollEvent(win16::HostEvent& event) {
    if (events_.empty()) {
        return false;
    }
    event = std::move(events_.front());
    events_.pop_front();
    // Set when the Quit is taken, not when it is queued, and it stays set.
    quitDelivered = quitDelivered || event.kind == win16::HostEvent::Kind::Quit;
    return true;
}

win16::HostVerdict HeadlessHost::JudgePassword(const std::string& typed) {
    if (!judge) {
        return {};
    }
    // Noted before the judge runs, so the judge finds its own try already in the list.
    tries.push_back(typed);
    return judge(typed);
}

bool HeadlessHost::BeginLockTry(const std::string& typed) {
    if (!judge && !talk) {
        return false;
    }
    tries.push_back(typed);
    if (talk) {
        for (auto& n : talk(typed, false)) {
            news.push_back(n);
        }
    } else {
        win16::HostLockNews n;
        n.verdict = judge(typed);
        news.push_back(n);
    }
    return true;
}

bool HeadlessHost::AnswerLockQuestion(const std::string& answer, bool giveUp) {
    if (!talk) {
        return false;
    }
    answers.push_back(giveUp ? "(gave up)" : answer);
    for (auto& n : talk(answer, giveUp)) {
        news.push_back(n);
    }
    return true;
}

bool HeadlessHost::TakeLockNews(win16::HostLockNews& next) {
    if (news.empty()) {
        return false;
    }
    next = std::move(news.front());
    news.pop_front();
    return true;
}

void HeadlessHost::Wait(std::uint32_t timeoutMs) {
    ++waits;
    // Read before onWait, which may set seen: that wait still passes as an unseen second instead
    // of ending the run.
    const bool unseen = !seen;
    if (onWait) {
        onWait(*this);
    }
    // Input queued by onWait ends the wait at once, with the clock unmoved.
    if (!events_.empty()) {
        return;
    }
    if (timeoutMs == 0xFFFFFFFF && unseen) {
        clock_ += 1000; // time passes while nobody looks, until a test shows the screen again
        return;
    }
    if (timeoutMs == 0xFFFFFFFF) {
        // Nothing will ever happen: end the run rather than hang.
        win16::HostEvent quit;
        quit.kind = win16::HostEvent::Kind::Quit;
        events_.push_back(quit);
        return;
    }
    clock_ += timeoutMs;
}

void HeadlessHost::MovePointer(int x, int y) {
    pointerMoves.emplace_back(x, y);
}

void HeadlessHost::Grab(bool on) {
    grabbed = on;
}

win16::HostTextSize HeadlessHost::MeasureText(win16::HostFont font, const std::string& utf8) {
    if (Font* f = RealFont(font)) {
        return f->Measure(utf8);
    }
    int chars = int(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        // Skips UTF-8 continuation bytes (10xxxxxx), so the two bytes C3 A9 count as one
        // character, 8 wide.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
    return {8 * chars, 16};
}

void HeadlessHost::DrawText(win16::HostFont font, win16::HostPixels target, int clipX, int clipY,
                            int clipW, int clipH, int x, int y, const std::string& utf8,
                            std::uint32_t rgb) {
    if (Font* f = RealFont(font)) {
        f->Draw(target, clipX, clipY, clipW, clipH, x, y, utf8, rgb);
        return;
    }
    // Each visible character is a 6 x 12 box in its 8 x 16 cell.
    int cell = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) {
            continue;
        }
        if (c != ' ') {
            // The right and bottom edges are exclusive: with x 10, cell 2 spans 27 up to 33, six
            // columns. The bounds 0 and the target's size keep a clip larger than the target from
            // writing outside it.
            int x0 = std::max({x + cell * 8 + 1, clipX, 0}), y0 = std::max({y + 2, clipY, 0});
            int x1 = std::min({x + cell * 8 + 7, clipX + clipW, target.width});
            int y1 = std::min({y + 14, clipY + clipH, target.height});
            for (int py = y0; py < y1; ++py) {
                // A cell wholly outside the clip can have x1 below x0; the max makes that an empty
                // range, where std::fill would otherwise run past its end.
                std::fill(target.pixels + std::size_t(py) * target.pitch + x0,
                          target.pixels + std::size_t(py) * target.pitch + std::max(x0, x1), rgb);
            }
        }
        // Spaces advance without a box and continuation bytes do not advance, which keeps the
        // drawn width equal to MeasureText's.
        ++cell;
    }
}

} // namespace host
