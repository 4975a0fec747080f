// What the saver under the guard sends and takes, whichever display the guard holds.
#include "host/guarded/guard_link.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <poll.h>
#include <string.h>
#include <unistd.h>
#include <utility>

namespace host::guarded {

namespace {

constexpr int VerdictMs = 60000; // the guard answers every try well within this

std::uint32_t Clock() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint32_t(std::uint64_t(t.tv_sec) * 1000u + std::uint64_t(t.tv_nsec) / 1000000u);
}

win16::HostVerdict VerdictOf(const wire::Record& r) {
    win16::HostVerdict verdict;
    auto v = wire::Verdict(r.value);
    verdict.kind = v == wire::Verdict::Right   ? win16::HostVerdict::Kind::Right
                   : v == wire::Verdict::Later ? win16::HostVerdict::Kind::Later
                                               : win16::HostVerdict::Kind::Wrong;
    verdict.waitMs = r.waitMs;
    return verdict;
}

int HostButton(std::uint32_t code) {
    return code == 1 ? 0 : code == 3 ? 1 : code == 2 ? 2 : -1;
}

} // namespace

void GuardLink::TakeSettings(const wire::Record& settings) {
    if (settings.value & wire::Login) {
        loginUser_.assign(settings.text, settings.length);
    }
}

void GuardLink::Send(wire::RecordKind kind, std::uint32_t window) {
    wire::Record r;
    r.kind = kind;
    r.window = window;
    wire::SendRecord(socket_, r);
}

void GuardLink::Beat() {
    std::uint32_t now = Clock();
    if (beaten_ && now - lastBeat_ < BeatMs) {
        return;
    }
    beaten_ = true;
    lastBeat_ = now;
    Send(wire::RecordKind::Heartbeat);
}

// Without lent descriptors the record is read with recv, and the kernel drops any descriptor.
wire::Received GuardLink::Receive(wire::Record& r, int& fd) {
    fd = -1;
    wire::Received got =
        lent_ ? wire::ReceiveRecordWith(socket_, r, fd) : wire::ReceiveRecord(socket_, r);
    bool carries = r.kind == wire::RecordKind::Output || r.kind == wire::RecordKind::Keymap;
    if (fd >= 0 && !carries) {
        close(fd);
        fd = -1;
    }
    if (got == wire::Received::Closed) {
        gone_ = true;
    }
    return got;
}

void GuardLink::ReadAll(const Take& take) {
    Beat();
    wire::Record r;
    int fd;
    while (Receive(r, fd) == wire::Received::Record) {
        if (!Hear(r)) {
            take(r, fd);
        }
    }
}

// The guard judges; until it answers, the screen stands still and whatever is typed is lost.
win16::HostVerdict GuardLink::Judge(const std::string& typed, const Take& take) {
    win16::HostVerdict verdict;
    verdict.kind = win16::HostVerdict::Kind::Wrong;
    bool sent = SendText(wire::RecordKind::Try, typed);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(VerdictMs);
    while (sent && !gone_ && std::chrono::steady_clock::now() < deadline) {
        Beat();
        wire::Record r;
        int fd;
        while (Receive(r, fd) == wire::Received::Record) {
            if (r.kind == wire::RecordKind::Verdict) {
                return VerdictOf(r);
            }
            bool thrownAway = r.kind == wire::RecordKind::Key || r.kind == wire::RecordKind::Button;
            if (!thrownAway && !Hear(r)) {
                take(r, fd);
            }
        }
        if (gone_) {
            break;
        }
        pollfd p{socket_, POLLIN, 0};
        poll(&p, 1, int(BeatMs));
    }
    return verdict;
}

// The login prompt's try: the guard's answers come in as the saver runs on, as news.
bool GuardLink::BeginTry(const std::string& typed) {
    news_.clear();
    return SendText(wire::RecordKind::Try, typed);
}

bool GuardLink::Answer(const std::string& answer, bool giveUp) {
    return SendText(wire::RecordKind::Reply, giveUp ? std::string() : answer, giveUp ? 1 : 0);
}

bool GuardLink::TakeNews(win16::HostLockNews& news) {
    if (news_.empty()) {
        return false;
    }
    news = std::move(news_.front());
    news_.pop_front();
    return true;
}

bool GuardLink::SendText(wire::RecordKind kind, const std::string& text, std::uint32_t value) {
    wire::Record r;
    r.kind = kind;
    r.value = value;
    r.length = std::uint32_t(std::min(text.size(), wire::TextMax));
    std::copy_n(text.data(), r.length, r.text);
    bool sent = wire::SendRecord(socket_, r);
    wire::Wipe(r);
    return sent;
}

bool GuardLink::Hear(const wire::Record& r) {
    switch (r.kind) {
    case wire::RecordKind::Verdict:
    case wire::RecordKind::Question:
    case wire::RecordKind::Message:
        Heard(r);
        return true;
    case wire::RecordKind::Tally:
        tally_.failures = int(std::min<std::uint32_t>(r.code, 1u << 30));
        tally_.lastAt = r.value;
        return true;
    case wire::RecordKind::Refused:
        ++refused_;
        NoteWait(r.waitMs);
        return loginUser_.empty();
    default:
        return false;
    }
}

void GuardLink::NoteWait(std::uint32_t waitMs) {
    waitFrom_ = Clock();
    waitMs_ = waitMs;
}

std::uint32_t GuardLink::WaitLeft() const {
    std::uint32_t passed = Clock() - waitFrom_;
    return passed < waitMs_ ? waitMs_ - passed : 0;
}

// What the guard says of a try is kept for the prompt, a bounded number of things at a time.
void GuardLink::Heard(const wire::Record& r) {
    constexpr std::size_t NewsMax = 64;
    if (news_.size() >= NewsMax && r.kind != wire::RecordKind::Verdict) {
        return;
    }
    win16::HostLockNews n;
    switch (r.kind) {
    case wire::RecordKind::Verdict:
        n.verdict = VerdictOf(r);
        NoteWait(r.waitMs);
        break;
    case wire::RecordKind::Question:
        n.kind = win16::HostLockNews::Kind::Question;
        n.echo = r.value == wire::Echo;
        break;
    default:
        n.kind = r.value == wire::Error ? win16::HostLockNews::Kind::Error
                                        : win16::HostLockNews::Kind::Info;
        break;
    }
    n.text.assign(r.text, strnlen(r.text, r.length));
    news_.push_back(std::move(n));
}

bool PointerEventOf(const wire::Record& r, win16::HostEvent& e) {
    switch (r.kind) {
    case wire::RecordKind::Motion:
        e.kind = win16::HostEvent::Kind::PointerMove;
        break;
    case wire::RecordKind::Button:
        e.button = HostButton(r.code);
        if (e.button < 0) {
            return false;
        }
        e.kind = r.pressed ? win16::HostEvent::Kind::ButtonDown : win16::HostEvent::Kind::ButtonUp;
        break;
    default:
        return false;
    }
    e.x = r.x;
    e.y = r.y;
    return true;
}

} // namespace host::guarded
