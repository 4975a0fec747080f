// The guard holds the session lock and shows what this side draws; this side only draws into
// the buffers it was lent, turns the guard's records into input, and says when it is alive,
// where it drew and what was typed.
#include "host/wayland_guarded/lock_host.h"

#include "host/text/font.h"
#include "host/x11/keyboard.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace host::wayland_guarded {

using win16::HostEvent;

namespace {

constexpr int FirstWordMs = 10000; // the guard's layout after its settings
constexpr int SideMax = 16384;
constexpr std::uint16_t LockMask = 0x02;
constexpr int VkCapsLock = 0x14;

} // namespace

std::unique_ptr<LockHost> LockHost::Open(int socket, const wire::Record& settings,
                                         std::string& error) {
    std::unique_ptr<LockHost> h(new LockHost(socket));
    h->link_.TakeSettings(settings);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FirstWordMs);
    while (!h->layoutTaken_ && !h->gone_) {
        h->ReadAll();
        if (h->layoutTaken_) {
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{socket, POLLIN, 0};
        poll(&p, 1, int(left.count()));
    }
    if (!h->layoutTaken_) {
        error = "the lock's guard sent no outputs to draw on";
        return nullptr;
    }
    h->pending_.clear();
    h->quitSent_ = h->resized_ = false;
    return h;
}

LockHost::LockHost(int socket) : link_(socket, true) {
    fonts_.SetDpi(ForcedDpi(96));
}

LockHost::~LockHost() {
    if (keymap_ >= 0) {
        close(keymap_);
    }
    for (auto* list : {&outputs_, &incoming_}) {
        for (Output& o : *list) {
            Unmap(o);
        }
    }
}

void LockHost::Unmap(Output& o) {
    if (o.pixels) {
        munmap(o.pixels, o.bytes);
        o.pixels = nullptr;
    }
}

std::uint32_t LockHost::Clock() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint32_t(std::uint64_t(t.tv_sec) * 1000u + std::uint64_t(t.tv_nsec) / 1000000u);
}

void LockHost::ReadAll() {
    link_.ReadAll([this](const wire::Record& r, int fd) { HandleRecord(r, fd); });
    NoteGuardGone();
}

void LockHost::NoteGuardGone() {
    if (link_.Gone()) {
        gone_ = true; // the guard is gone: nothing is left to draw for
        PushQuit();
    }
}

void LockHost::HandleRecord(const wire::Record& r, int fd) {
    HostEvent h;
    h.window = screenId_;
    switch (r.kind) {
    case wire::RecordKind::Output:
        TakeOutput(r, fd);
        return;
    case wire::RecordKind::Keymap:
        TakeKeymap(r, fd);
        return;
    case wire::RecordKind::Parent:
        TakeLayout(r);
        return;
    case wire::RecordKind::Key:
        Key(r.pressed != 0, r.code, r.state);
        return;
    case wire::RecordKind::Refused:
        h.kind = HostEvent::Kind::Refused;
        Push(h);
        return;
    default:
        if (guarded::PointerEventOf(r, h)) {
            lastState_ = r.state;
            Push(h);
        }
        return;
    }
}

// A buffer is used only if it holds as many pixels as the guard says it shows.
void LockHost::TakeOutput(const wire::Record& r, int fd) {
    struct stat st {};
    Output o;
    o.name = r.value;
    o.generation = r.window;
    o.x = std::max<int>(r.x, 0);
    o.y = std::max<int>(r.y, 0);
    o.width = r.width;
    o.height = r.height;
    o.bytes = std::size_t(o.width) * std::size_t(o.height) * 4;
    bool fits = fd >= 0 && o.width >= 1 && o.height >= 1 && o.width <= SideMax &&
                o.height <= SideMax && fstat(fd, &st) == 0 && std::size_t(st.st_size) >= o.bytes;
    for (const Output& known : outputs_) {
        if (fits && known.name == o.name && known.generation == o.generation) {
            fits = false; // the same buffer again: the mapping we have stays
            o.pixels = nullptr;
            o.bytes = known.bytes;
            incoming_.push_back(o);
        }
    }
    if (fits) {
        void* p = mmap(nullptr, o.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            o.pixels = static_cast<std::uint32_t*>(p);
            incoming_.push_back(o);
        }
    }
    if (fd >= 0) {
        close(fd);
    }
}

// The outputs sent just before are the whole layout now. A new size starts the run afresh; the
// same size shows the whole screen again in whatever buffers are new.
void LockHost::TakeLayout(const wire::Record& r) {
    for (Output& o : incoming_) {
        if (o.pixels) {
            continue;
        }
        for (Output& known : outputs_) {
            if (known.name == o.name && known.generation == o.generation) {
                std::swap(o.pixels, known.pixels);
            }
        }
    }
    for (Output& o : outputs_) {
        Unmap(o);
    }
    outputs_ = std::move(incoming_);
    incoming_.clear();
    std::erase_if(outputs_, [](const Output& o) { return !o.pixels; });
    int width = std::clamp<int>(r.width, 1, 32767), height = std::clamp<int>(r.height, 1, 32767);
    // Dialogs are centred on the output at the layout's top left, as a desktop's first one is.
    primary_ = {0, 0, width, height};
    auto first = std::min_element(outputs_.begin(), outputs_.end(), [](auto& a, auto& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    if (first != outputs_.end()) {
        primary_ = {first->x, first->y, first->width, first->height};
    }
    bool again = layoutTaken_;
    layoutTaken_ = true;
    // The program goes on in the size it has until it starts again in the new one; what it
    // draws is cut to the outputs there are.
    nextWidth_ = width;
    nextHeight_ = height;
    if (!again) {
        width_ = width;
        height_ = height;
    } else if ((width != width_ || height != height_) && !std::exchange(resized_, true)) {
        HostEvent e;
        e.kind = HostEvent::Kind::Resized;
        e.window = screenId_;
        Push(e);
    }
    if (again && screenId_) {
        HostEvent e;
        e.kind = HostEvent::Kind::Expose;
        e.window = screenId_;
        e.w = width_;
        e.h = height_;
        Push(e);
    }
}

// The keymap is read when a key needs it, or after the first frame: its compose table may take
// a second, and the screen matters more just then.
void LockHost::TakeKeymap(const wire::Record& r, int fd) {
    if (keymap_ >= 0) {
        close(keymap_);
    }
    keymap_ = fd;
    keymapSize_ = r.value;
}

x11::Keyboard* LockHost::KeyboardNow() {
    if (keymap_ >= 0) {
        std::string error;
        if (auto k = x11::Keyboard::FromKeymap(keymap_, keymapSize_, error)) {
            keyboard_ = std::move(k);
        }
        close(keymap_);
        keymap_ = -1;
    }
    return keyboard_.get();
}

bool LockHost::TakeResize() {
    if (!resized_ || gone_) {
        return false;
    }
    resized_ = false;
    quitSent_ = false;
    pending_.clear();
    width_ = nextWidth_;
    height_ = nextHeight_;
    return true;
}

void LockHost::PushQuit() {
    if (!quitSent_) {
        quitSent_ = true;
        HostEvent e;
        e.kind = HostEvent::Kind::Quit;
        e.window = screenId_;
        Push(e);
    }
}

void LockHost::EndLock() {
    link_.Send(wire::RecordKind::Unlock);
}

int LockHost::OpenWindow(const win16::HostWindowSpec& request) {
    if (!request.screen || screenId_) {
        return 0;
    }
    screenId_ = 1;
    return screenId_;
}

void LockHost::CloseWindow(int window) {
    if (window == screenId_) {
        screenId_ = 0;
    }
}

// Each part of the rectangle that lies on an output is drawn into that output's buffer, at its
// place there, and counted as drawn.
template <class DrawPart> void LockHost::Draw(const win16::HostRect& rect, DrawPart draw) {
    for (Output& o : outputs_) {
        int x0 = std::max(rect.x, o.x), y0 = std::max(rect.y, o.y);
        int x1 = std::min(rect.x + rect.w, o.x + o.width);
        int y1 = std::min(rect.y + rect.h, o.y + o.height);
        if (x1 <= x0 || y1 <= y0) {
            continue;
        }
        draw(win16::HostRect{x0, y0, x1 - x0, y1 - y0},
             o.pixels + std::size_t(y0 - o.y) * std::size_t(o.width) + std::size_t(x0 - o.x),
             o.width);
        int* d = o.damage;
        bool empty = d[2] <= d[0];
        d[0] = empty ? x0 - o.x : std::min(d[0], x0 - o.x);
        d[1] = empty ? y0 - o.y : std::min(d[1], y0 - o.y);
        d[2] = empty ? x1 - o.x : std::max(d[2], x1 - o.x);
        d[3] = empty ? y1 - o.y : std::max(d[3], y1 - o.y);
    }
}

void LockHost::TellDrawn() {
    for (Output& o : outputs_) {
        int* d = o.damage;
        if (d[2] <= d[0]) {
            continue;
        }
        wire::Record r;
        r.kind = wire::RecordKind::Damage;
        r.value = o.name;
        r.window = o.generation;
        r.x = std::int16_t(d[0]);
        r.y = std::int16_t(d[1]);
        r.width = std::uint16_t(d[2] - d[0]);
        r.height = std::uint16_t(d[3] - d[1]);
        wire::SendRecord(link_.Socket(), r);
        d[0] = d[1] = d[2] = d[3] = 0;
    }
}

void LockHost::Present(int window, std::span<const win16::HostRect> rects,
                       const win16::PixelSource& source) {
    if (window != screenId_ || !screenId_) {
        return;
    }
    for (const win16::HostRect& rect : rects) {
        Draw(rect, [&](const win16::HostRect& part, std::uint32_t* out, int pitch) {
            source.Fill(part, out, pitch);
        });
    }
    TellDrawn();
    presented_ = presented_ || !rects.empty();
}

void LockHost::Fill(int window, const win16::HostRect& rect, std::uint32_t rgb) {
    if (window != screenId_ || !screenId_) {
        return;
    }
    Draw(rect, [&](const win16::HostRect& part, std::uint32_t* out, int pitch) {
        for (int y = 0; y < part.h; ++y) {
            std::fill_n(out + std::size_t(y) * std::size_t(pitch), part.w, rgb);
        }
    });
    TellDrawn();
}

bool LockHost::PollEvent(HostEvent& event) {
    if (pending_.empty()) {
        ReadAll();
    }
    if (pending_.empty()) {
        return false;
    }
    event = std::move(pending_.front());
    pending_.pop_front();
    return true;
}

// The compositor sends the guard a held key once, and so does the guard: it is ours to type it
// again, but never while the guard throws keys away after a wrong try.
void LockHost::RepeatHeldKey() {
    std::uint32_t code = 0;
    if (link_.WaitLeft() > 0) {
        repeat_.Stop();
    } else if (repeat_.Due(Clock(), code)) {
        Key(true, code, lastState_);
    }
}

void LockHost::Wait(std::uint32_t timeoutMs) {
    link_.Beat();
    RepeatHeldKey();
    if (presented_) {
        KeyboardNow();
        fonts_.OpenAll();
    }
    if (!pending_.empty() || gone_) {
        return;
    }
    pollfd p{link_.Socket(), POLLIN, 0};
    timeoutMs = std::min(timeoutMs, repeat_.Until(Clock()));
    int timeout = int(std::min<std::uint32_t>(timeoutMs, guarded::GuardLink::BeatMs));
    if (poll(&p, 1, timeout) > 0) {
        ReadAll();
    }
    RepeatHeldKey();
}

win16::HostVerdict LockHost::JudgePassword(const std::string& typed) {
    win16::HostVerdict verdict =
        link_.Judge(typed, [this](const wire::Record& r, int fd) { HandleRecord(r, fd); });
    NoteGuardGone();
    return verdict;
}

win16::HostKeyboard LockHost::KeyboardState() {
    win16::HostKeyboard k;
    k.capsLock = capsLock_;
    if (x11::Keyboard* keyboard = KeyboardNow()) {
        k.layout = keyboard->LayoutName(lastState_);
    }
    return k;
}

void LockHost::Key(bool pressed, std::uint32_t code, std::uint16_t state) {
    x11::TranslatedKey k;
    x11::Keyboard* keyboard = KeyboardNow();
    if (keyboard && code <= 0xFF) {
        auto c = xcb_keycode_t(code);
        k = pressed ? keyboard->Press(c, state) : keyboard->Release(c, state);
    } else {
        k.vk = 0xFF; // any key still counts as a key press
    }
    // A key's state is the one before it: Caps Lock's own press is what turns it over.
    bool caps = capsLock_;
    lastState_ = state;
    capsLock_ = state & LockMask;
    if (k.vk == VkCapsLock) {
        capsLock_ = pressed ? !(state & LockMask) : caps;
    }
    bool repeat = false;
    if (code <= 0xFF) {
        repeat = pressed && keysDown_[code];
        keysDown_[code] = pressed;
    }
    if (pressed && !repeat && keyboard && code <= 0xFF && keyboard->Repeats(xcb_keycode_t(code))) {
        repeat_.Press(code, Clock());
    } else if (!pressed) {
        repeat_.Release(code);
    }
    HostEvent e, t;
    bool typed = xkb::KeyEvents(k, pressed, repeat, screenId_, e, t);
    Push(e);
    if (typed) {
        Push(std::move(t));
    }
}

win16::HostTextSize LockHost::MeasureText(win16::HostFont font, const std::string& utf8) {
    return fonts_.Measure(font, utf8);
}

void LockHost::DrawText(win16::HostFont font, win16::HostPixels target, int clipX, int clipY,
                        int clipW, int clipH, int x, int y, const std::string& utf8,
                        std::uint32_t rgb) {
    fonts_.Draw(font, target, clipX, clipY, clipW, clipH, x, y, utf8, rgb);
}

} // namespace host::wayland_guarded
