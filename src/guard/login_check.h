// The login password checked through PAM, each time in a short-lived child of the guard, so
// that no PAM module ever runs in the process that holds the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace guard {

constexpr const char* PamService = "dintels";
constexpr std::uint32_t LoginCheckLimitMs = 20000; // a check still running then has failed
constexpr std::size_t UserNameMax = 256;

using Authenticate = bool (*)(const char* user, const char* password);

bool PamAuthenticates(const char* user, const char* password);
// In a child of its own only: whether PAM's service "dintels" takes the password for the user.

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
    // Forks the child that asks PAM, with nothing of ours open in it but the pipe of its answer;
    // false when no child could be made.

    bool Running() const { return pid_ > 0; }

    int Descriptor() const { return answer_; }
    // The pipe to wait on while a check runs; -1 while none does.

    std::optional<bool> Result(std::uint32_t now);
    // Once the child answered, ended or overran its time (and was killed): whether the
    // password is right. Nothing while it runs or when none was started.

  private:
    void Stop();

    Authenticate authenticate_;
    pid_t pid_ = -1;
    int answer_ = -1;
    std::uint32_t startedAt_ = 0;
};

} // namespace guard
