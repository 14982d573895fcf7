#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kvncryptb/wideswitch.h"

namespace kvntest {

// Switches the vector routines for one scope and back.
class TWideRoutines {
  public:
    explicit TWideRoutines(bool enabled) : before_(kvn::WideRoutinesEnabled()) {
        kvn::SetWideRoutinesEnabled(enabled);
    }
    ~TWideRoutines() { kvn::SetWideRoutinesEnabled(before_); }
    TWideRoutines(const TWideRoutines&) = delete;
    TWideRoutines& operator=(const TWideRoutines&) = delete;

  private:
    bool before_;
};

// For suites that run once with the vector routines (where the processor has them) and once with
// the library and byte-wise paths.
class WidePaths : public ::testing::TestWithParam<bool> {
  protected:
    TWideRoutines routines{GetParam()};
};

inline std::string WidePathName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Wide" : "Narrow";
}

}  // namespace kvntest
