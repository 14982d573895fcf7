/*
 * Checks how a data key is wrapped for a device's public key and unwrapped with the matching
 * private key. A fixed vector pins the wire format, and fresh wraps have to lead back to the same
 * data key. The remaining tests alter the text, the keys or the shared agreement, and expect false
 * from ZkUnwrap and ZkWrapKeys or an empty string from ZkWrap.
 */
#include "zeroknowledge/zkwrap.h"

#include <gtest/gtest.h>

#include <string>

#include "kvncryptb/random.h"
#include "kvncryptb/wirevectors.h"
#include "kvncryptb/x25519.h"

namespace {

class ZkWrap : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(v_.is_object()); }
    std::string S(const char* name) const { return v_.value(name, ""); }
    nlohmann::json v_ = kvntest::WireVectors().value("zk", nlohmann::json());
};

TEST_F(ZkWrap, UnwrapsTheWireKeyOnlyWithTheDevicesKey) {
    EXPECT_EQ(kvn::X25519PublicHex(S("device_priv")), S("device_pub"));
    std::string dataKey;
    ASSERT_TRUE(kvn::ZkUnwrap(S("wrapped_for_device"), S("device_priv"), dataKey));
    EXPECT_EQ(dataKey, S("data_key"));
    // dataKey still holds the good key from the call above, so the empty value afterwards shows
    // that a failed unwrap wipes the old result.
    EXPECT_FALSE(kvn::ZkUnwrap(S("wrapped_for_device"), S("other_device_priv"), dataKey));
    EXPECT_EQ(dataKey, "");
}

TEST_F(ZkWrap, FreshWrapsDifferAndUnwrapToTheSameKey) {
    const std::string a = kvn::ZkWrap(S("data_key"), S("device_pub"));
    const std::string b = kvn::ZkWrap(S("data_key"), S("device_pub"));
    // Wrapping is randomised: equal inputs give different texts, so wrapped texts can't be
    // compared to find out whether they hold the same key.
    EXPECT_NE(a, b);
    for (const std::string& wrapped : {a, b}) {
        EXPECT_TRUE(kvn::IsZkWrapped(wrapped));
        std::string dataKey;
        EXPECT_TRUE(kvn::ZkUnwrap(wrapped, S("device_priv"), dataKey));
        EXPECT_EQ(dataKey, S("data_key"));
    }
}

TEST_F(ZkWrap, AnyChangedFieldFailsTheTag) {
    const std::string wrapped = S("wrapped_for_device");
    for (size_t pos : {3, 70, 110, 180}) {  // inside fields 2, 3, 4 and 5
        std::string changed = wrapped;
        // The replacement is again a lowercase hex digit, so the text keeps its shape and the
        // refusal has to come from the tag.
        changed[pos] = changed[pos] == '0' ? '1' : '0';
        std::string dataKey;
        EXPECT_FALSE(kvn::ZkUnwrap(changed, S("device_priv"), dataKey)) << pos;
        EXPECT_EQ(dataKey, "");
    }
}

TEST_F(ZkWrap, MalformedInputIsRefused) {
    const std::string wrapped = S("wrapped_for_device");
    std::string upperTag = wrapped;
    for (size_t i = upperTag.size() - 64; i < upperTag.size(); ++i)
        upperTag[i] = static_cast<char>(std::toupper(upperTag[i]));
    // The shape is five fields parted by colons, with a lowercase tag of 64 digits at the end.
    // Among these, ":00" adds a sixth field, cutting at the last colon leaves four, and dropping
    // two characters leaves a 62-digit tag.
    for (const std::string& bad :
         {wrapped + ":00", "W1" + wrapped.substr(2), "z1" + wrapped.substr(2), upperTag,
          wrapped.substr(0, wrapped.size() - 2), wrapped.substr(0, wrapped.rfind(':')), std::string("w1::::"),
          std::string()}) {
        EXPECT_FALSE(kvn::IsZkWrapped(bad)) << bad;
        std::string dataKey;
        EXPECT_FALSE(kvn::ZkUnwrap(bad, S("device_priv"), dataKey)) << bad;
    }
    std::string dataKey;
    EXPECT_FALSE(kvn::ZkUnwrap(wrapped, S("device_priv").substr(2), dataKey));
    EXPECT_EQ(kvn::ZkWrap(S("data_key").substr(2), S("device_pub")), "");
    // Capital digits in the public key are refused here, although ZkCheckCode takes either case.
    EXPECT_EQ(kvn::ZkWrap(S("data_key"), "AB" + S("device_pub").substr(2)), "");
}

TEST_F(ZkWrap, AllZeroAgreementsAreRefused) {
    EXPECT_EQ(kvn::ZkWrap(S("data_key"), std::string(64, '0')), "");
    std::string enc, mac;
    EXPECT_FALSE(kvn::ZkWrapKeys(std::string(64, '0'), S("device_pub"), S("device_pub"), enc, mac));
    EXPECT_FALSE(kvn::ZkWrapKeys(std::string(64, 'A'), S("device_pub"), S("device_pub"), enc, mac));
    // A random value takes the place of a real agreement, and one public key serves for both
    // arguments, since this only looks at the derivation giving two different keys.
    ASSERT_TRUE(kvn::ZkWrapKeys(kvn::RandomHex(32), S("device_pub"), S("device_pub"), enc, mac));
    EXPECT_NE(enc, mac);
}

}  // namespace
