// The server protects its keys for the user account, with a key in the user's configuration
// folder. Tests keep that folder private to the test program instead of using the real one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/tempdir.h"

namespace {

class TPrivateConfig : public ::testing::Environment {
  public:
    void SetUp() override {
        dir_ = std::make_unique<kvntest::TempDir>();
        setenv("XDG_CONFIG_HOME", dir_->path().c_str(), 1);
    }
    void TearDown() override { dir_.reset(); }

  private:
    std::unique_ptr<kvntest::TempDir> dir_;
};

[[maybe_unused]] ::testing::Environment* const kPrivateConfig =
    ::testing::AddGlobalTestEnvironment(new TPrivateConfig);

}  // namespace
