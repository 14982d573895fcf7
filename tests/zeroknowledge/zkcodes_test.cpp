/*
 * Checks two texts meant for people: a short check code of a public key, and a recovery text that
 * carries a private key. Fixed vectors pin both formats. ParseRecoveryKey then has to read the
 * recovery text back from loosely typed forms, yet refuse one with a digit missing, added or
 * changed.
 */
#include "zeroknowledge/zkcodes.h"

#include <gtest/gtest.h>

#include <string>

#include "kvncryptb/random.h"
#include "kvncryptb/wirevectors.h"
#include "kvncryptb/x25519.h"
#include "zeroknowledge/fields.h"

namespace {

class ZkCodes : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(v_.is_object()); }
    std::string S(const char* name) const { return v_.value(name, ""); }
    nlohmann::json v_ = kvntest::WireVectors().value("zk", nlohmann::json());
};

TEST_F(ZkCodes, CheckCodeOfTheDeviceKeyInEitherCase) {
    EXPECT_EQ(kvn::ZkCheckCode(S("device_pub")), S("device_check_code"));
    EXPECT_EQ(kvn::ZkCheckCode(kvn::UpperAscii(S("device_pub"))), S("device_check_code"));
}

TEST_F(ZkCodes, RecoveryTextOfTheWireKey) {
    EXPECT_EQ(kvn::X25519PublicHex(S("recovery_priv")), S("recovery_pub"));
    const std::string text = kvn::RecoveryKeyText(S("recovery_priv"));
    EXPECT_EQ(text, S("recovery_text"));
    EXPECT_EQ(text.size(), 82u);
    EXPECT_EQ(text.substr(text.rfind('-') + 1).size(), 4u);
}

TEST_F(ZkCodes, RecoveryTextIsReadBackInItsSpokenForms) {
    const std::string text = S("recovery_text");
    std::string spaced, broken, bare;
    for (char c : text) {
        spaced += c == '-' ? ' ' : c;
        broken += c == '-' ? '\n' : c;
        if (c != '-') bare += c;
    }
    // Case, separators and outer blanks don't matter, and the first six characters may be left
    // out, as text.substr(6) shows.
    for (const std::string& form :
         {text, kvn::LowerAscii(text), spaced, broken, bare, "  " + text + "\r\n", text.substr(6)}) {
        std::string key;
        EXPECT_TRUE(kvn::ParseRecoveryKey(form, key)) << form;
        EXPECT_EQ(key, S("recovery_priv"));
    }
    const std::string fresh = kvn::RandomHex(32);
    std::string key;
    EXPECT_TRUE(kvn::ParseRecoveryKey(kvn::RecoveryKeyText(fresh), key));
    EXPECT_EQ(key, fresh);
}

TEST_F(ZkCodes, MissingOrChangedDigitsAreRefused) {
    const std::string text = S("recovery_text");
    std::string changed = text;
    // Index 6 is the first character that the shortened form above still keeps, so this alters
    // what the parser needs and not the optional start.
    changed[6] = changed[6] == '2' ? '3' : '2';
    std::string changedSum = text;
    changedSum.back() = changedSum.back() == '1' ? '2' : '1';
    // The lengths tried include 81 and 83 characters against the correct 82; changed and
    // changedSum keep 82, so length alone can't refuse them.
    for (const std::string& bad :
         {text.substr(0, text.size() - 1), text + "0", changed, changedSum, std::string()}) {
        std::string key = "stale";
        EXPECT_FALSE(kvn::ParseRecoveryKey(bad, key)) << bad;
        EXPECT_EQ(key, "");
    }
}

}  // namespace
