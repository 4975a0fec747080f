// The saver's side of its conversation with the lock's guard, the same on X and on Wayland: the
// heartbeat, the tries and their verdicts, the login check's questions and messages, the keys
// refused and the tally; each host keeps only its window or surfaces and its input.
#pragma once

#include "platform/host.h"
#include "wire/records.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace host::guarded {

class GuardLink {
  public:
    using Take = std::function<void(const wire::Record& r, int fd)>;
    // Takes a record that is the host's own (input, its window or layout, a lent buffer) with
    // the descriptor it carried, or -1.

    static constexpr std::uint32_t BeatMs = 1000; // the guard takes five seconds of silence
                                                  // for a hang

    GuardLink(int socket, bool lent) : socket_(socket), lent_(lent) {}
    // Talks to the guard over `socket`. `lent`: the guard lends buffers and its keymap over it
    // (Wayland), one descriptor with each Output and Keymap record; no other record keeps one.

    int Socket() const { return socket_; }
    bool Gone() const { return gone_; }
    // True once the guard has closed its end or sent something malformed.

    void TakeSettings(const wire::Record& settings);
    void Send(wire::RecordKind kind, std::uint32_t window = 0);
    void Beat();
    void ReadAll(const Take& take);
    // Beats, then takes every waiting record: what the guard says of tries here, the rest
    // through `take`. A Refused record, where the lock asks the login password, goes through
    // `take` too: the host wakes the saver with it, and the login prompt says why nothing
    // was typed.

    win16::HostVerdict Judge(const std::string& typed, const Take& take);
    bool BeginTry(const std::string& typed);
    bool Answer(const std::string& answer, bool giveUp);
    bool TakeNews(win16::HostLockNews& news);
    win16::HostTally Tally() const { return tally_; }
    std::uint32_t Refused() const { return refused_; }
    std::uint32_t WaitLeft() const;
    // How long the guard goes on throwing keys away, as its last verdict or refusal said.
    const std::string& LoginUser() const { return loginUser_; }

  private:
    wire::Received Receive(wire::Record& r, int& fd);
    bool Hear(const wire::Record& r);
    void Heard(const wire::Record& r);
    void NoteWait(std::uint32_t waitMs);
    bool SendText(wire::RecordKind kind, const std::string& text, std::uint32_t value = 0);

    int socket_;
    bool lent_;
    bool gone_ = false;
    std::string loginUser_; // from the guard's settings, where the lock asks for it
    std::uint32_t lastBeat_ = 0;
    bool beaten_ = false;
    std::deque<win16::HostLockNews> news_; // of the try under way, not yet taken
    win16::HostTally tally_;
    std::uint32_t refused_ = 0;
    std::uint32_t waitFrom_ = 0, waitMs_ = 0;
};

bool PointerEventOf(const wire::Record& r, win16::HostEvent& e);
// Fills in the kind, button and place of a Motion or Button record's event; false for any other
// record, and for a button the program has no use for.

} // namespace host::guarded
