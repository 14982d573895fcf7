/*
 * Keeps the current set-up code and decides when and how it may be tried. An attempt first passes
 * WaitTurn, which spaces attempts out, then Claim, which compares and counts; a right claim is
 * held until Release. One lock guards the code, both counters and the next free turn.
 */
#include "devserver/core/setupcode.h"

#include <algorithm>

#include "devserver/store/randomdigits.h"
#include "kvncryptb/hex.h"

namespace kvn::dev {

namespace {

std::string NewCode() {
    return RandomDigits(4) + "-" + RandomDigits(4);
}

}  // namespace

void TSetupCode::Make() {
    std::string fresh = NewCode();
    std::lock_guard<std::mutex> guard(lock_);
    code_ = std::move(fresh);
    wrongThisCode_ = 0;
}

std::string TSetupCode::Current() const {
    std::lock_guard<std::mutex> guard(lock_);
    return code_;
}

// With a step of 500 ms and three wrong codes so far, turns lie 1.5 s apart: of eight attempts at
// once the first goes immediately, the seventh after 9 s, and the eighth, due at 10.5 s, is
// refused without reserving a turn.
bool TSetupCode::WaitTurn() {
    std::unique_lock<std::mutex> guard(lock_);
    const TClock::time_point now = TClock::now();
    const TClock::time_point turn = std::max(now, nextTurn_);
    if (stopping_ || turn - now > kMaxWait) return false;
    const auto gap = std::min<std::chrono::milliseconds>(step_ * wrongInAll_, kMaxGap);
    nextTurn_ = turn + gap;
    // The wait lets go of the lock.
    wake_.wait_until(guard, turn, [this] { return stopping_; });
    return !stopping_;
}

void TSetupCode::Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    wake_.notify_all();
}

TSetupCode::TVerdict TSetupCode::Claim(const std::string& code) {
    std::lock_guard<std::mutex> guard(lock_);
    if (code_.empty()) return TVerdict::None;
    if (ConstTimeEqual(code, code_)) {
        if (claimed_) return TVerdict::Busy;
        claimed_ = true;
        return TVerdict::Right;
    }
    // This count outlives the code, so the gap stays wide after a renewal.
    ++wrongInAll_;
    if (++wrongThisCode_ < kWrongPerCode) return TVerdict::Wrong;
    code_ = NewCode();
    wrongThisCode_ = 0;
    return TVerdict::Renewed;
}

void TSetupCode::Release(bool used) {
    std::lock_guard<std::mutex> guard(lock_);
    claimed_ = false;
    if (used) code_.clear();
}

}  // namespace kvn::dev
