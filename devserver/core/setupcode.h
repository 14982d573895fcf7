#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace kvn::dev {

// The code that creates the first administrator, guarded against guessing: set-up attempts of all
// connections take turns that lie further apart with every wrong code, and after kWrongPerCode
// wrong codes a new code replaces the old one. All operations are safe from any thread.
class TSetupCode {
  public:
    static constexpr int kWrongPerCode = 20;
    // The gap between turns grows by the step with each wrong code, up to this.
    static constexpr std::chrono::milliseconds kMaxGap{5000};
    // An attempt whose turn lies further ahead is turned away rather than queued.
    static constexpr std::chrono::milliseconds kMaxWait{10000};

    enum class TVerdict {
        Right,    // the caller holds the code until Release
        Wrong,    // counted
        Renewed,  // wrong, and it was the last try of that code: Current() is a new one
        Busy,     // another connection holds the right code just now
        None,     // there is no code
    };

    explicit TSetupCode(std::chrono::milliseconds step) : step_(step) {}

    // A fresh code, "dddd-dddd", replacing any other.
    void Make();
    // The code; empty when there is none.
    std::string Current() const;

    // Waits for this attempt's turn, holding no lock meanwhile. False when the turn lies more
    // than kMaxWait ahead or Stop was called.
    bool WaitTurn();
    // Ends every wait and refuses later ones.
    void Stop();

    // Compares in constant time.
    TVerdict Claim(const std::string& code);
    // After Right: used ends the code, otherwise it can be claimed again.
    void Release(bool used);

  private:
    using TClock = std::chrono::steady_clock;

    const std::chrono::milliseconds step_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::string code_;
    bool claimed_ = false;
    bool stopping_ = false;
    int wrongThisCode_ = 0;
    int64_t wrongInAll_ = 0;
    TClock::time_point nextTurn_{};
};

}  // namespace kvn::dev
