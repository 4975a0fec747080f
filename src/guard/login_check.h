// The login password checked through PAM, each time in a short-lived child of the guard, so
// that no PAM module ever runs in the process that holds the screen.
#pragma once

#include "wire/records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace guard {

constexpr const char* PamService = "dintels";
constexpr std::uint32_t LoginCheckLimitMs = 20000; // PAM's own work, between questions
constexpr std::uint32_t QuestionLimitMs = 60000;   // a person's answer to one question
constexpr std::size_t UserNameMax = 256;
constexpr int SaysMax = 32; // messages and questions of one check passed on; the rest are not

// What a module says, in PAM's own numbers.
enum class Says { HiddenQuestion = 1, EchoQuestion = 2, Error = 3, Info = 4 };

using Reply = char[wire::TextMax + 1];

// The child's side of the conversation: the typed password answers the first hidden question;
// every other question goes to the guard and waits for the person's answer.
class Talk {
  public:
    virtual bool Exchange(Says style, const char* text, Reply& reply) = 0;
    // False when there is no answer (the person gave up, or the guard is gone); `reply` holds
    // the answer to a question, and nothing for a message.

  protected:
    ~Talk() = default;
};

using Authenticate = bool (*)(const char* user, Talk& talk);

bool PamAuthenticates(const char* user, Talk& talk);
// In a child of its own only: whether PAM's service "dintels" authenticates the user, every
// message and question of its modules put to `talk`.

bool LoginCanBegin(char (&user)[UserNameMax], char* reason, std::size_t reasonSize);
// In a child, looks up the name of the user who runs us and begins (and ends) a PAM transaction
// for it: true with the name, false with why not in plain words.

class LoginCheck {
  public:
    explicit LoginCheck(Authenticate authenticate = PamAuthenticates)
        : authenticate_(authenticate) {}
    ~LoginCheck();
    LoginCheck(const LoginCheck&) = delete;
    LoginCheck& operator=(const LoginCheck&) = delete;

    bool Start(const char* user, const char* typed, std::size_t length, std::uint32_t now);
    // Forks the child that asks PAM, in a process group of its own, with nothing of ours open
    // in it but its end of the conversation; false when no child could be made.

    bool Running() const { return pid_ > 0; }

    bool Awaiting() const { return awaiting_; }
    // The child waits for the person's answer to a question.

    int Descriptor() const { return closed_ ? -1 : socket_; }
    // The conversation to wait on while a check runs; -1 while none does, or once its socket
    // has ended: the child's end comes as SIGCHLD.

    enum class Step { Nothing, Said, Right, Wrong };
    Step Next(std::uint32_t now, wire::Record& said);
    // Said: a Question or a Message of the child's for the person, in `said`. Right or Wrong
    // once the child has ended (whatever it left in its group is killed) or overran its time
    // (it is killed): right only on its word of success and a clean end. Nothing otherwise.

    void Answer(const char* text, std::size_t length, bool giveUp, std::uint32_t now);
    // The person's answer to the question the child waits on; nothing while it waits on none.

  private:
    void Stop();
    bool Ended(int& status);

    Authenticate authenticate_;
    pid_t pid_ = -1;
    int socket_ = -1;
    std::uint32_t since_ = 0, limit_ = 0; // the child has until since_ + limit_
    bool awaiting_ = false;
    bool closed_ = false; // nothing more is read from the socket
    bool saidRight_ = false;
    int says_ = 0;
};

} // namespace guard
