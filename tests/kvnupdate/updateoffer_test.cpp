/*
 * Follows an update offer from its file list to a verified signature. The offer is turned into a
 * canonical text, that text is signed with Ed25519, and the signature is checked against a list of
 * public keys. Separate tests cover the limits on an offer's shape, the signature file's format
 * and the configured key. They start from the same small offer, so its sizes and file order matter
 * to several of them.
 */
#include "kvnupdate/updateoffer.h"

#include <gtest/gtest.h>

#include "kvncryptb/ed25519.h"

namespace {

using kvn::TUpdateOffer;

// 64 characters is the length of a SHA-256 digest in hex.
const std::string kShaA(64, 'a'), kShaB(64, 'b'), kShaS(64, 'c');

// The files are deliberately not in sorted order. Later tests rely on lib.so at index 0, the
// signature at index 1 and a total size of 7 + 129 + 1000 = 1136 bytes.
TUpdateOffer Offer() {
    return {"2.5.0",
            "kvnclient",
            {{"lib.so", 7, kShaB}, {"kvnclient.sig", 129, kShaS}, {"kvnclient", 1000, kShaA}}};
}

// The signature file is left out of the text because a signature cannot cover its own content.
TEST(UpdateOffer, SignedTextListsEveryFileButTheSignatureSortedBytewise) {
    TUpdateOffer offer = Offer();
    offer.files.push_back({"Zeta.dat", 3, kShaA});  // "Z" sorts before lowercase letters
    EXPECT_EQ(kvn::SignedOfferText(offer),
              "kvn-client-update 1\n"
              "version 2.5.0\n"
              "main kvnclient\n" +
                  kShaA + " 3 Zeta.dat\n" + kShaA + " 1000 kvnclient\n" + kShaB + " 7 lib.so\n");
}

TEST(UpdateOffer, ShapeFaults) {
    const auto with = [](TUpdateOffer offer, const kvn::TUpdateFileArray& more) {
        offer.files.insert(offer.files.end(), more.begin(), more.end());
        return offer;
    };
    kvn::TUpdateFileArray many;
    // With the three files of Offer() these 62 make 65, one too many; the case that takes only the
    // first 61 lands on the accepted 64.
    for (int i = 0; i < 62; ++i) many.push_back({"f" + std::to_string(i), 1, kShaA});
    // Four such files are exactly 256 MiB, so taking Offer()'s 1136 bytes off the last one meets
    // the limit, and taking off 1135 exceeds it by one byte.
    const int64_t mib64 = 64 * 1024 * 1024;
    const struct {
        const char* what;
        TUpdateOffer offer;
        std::string fault;
    } cases[] = {
        {"fine", Offer(), ""},
        {"64 files", with(Offer(), kvn::TUpdateFileArray(many.begin(), many.begin() + 61)), ""},
        {"65 files", with(Offer(), many), "Das Angebot umfasst mehr Dateien, als ein Client hat: 65"},
        {"256 MiB",
         with(Offer(),
              {{"a", mib64, kShaA}, {"b", mib64, kShaA}, {"c", mib64, kShaA}, {"d", mib64 - 1136, kShaA}}),
         ""},
        {"a byte more",
         with(Offer(),
              {{"a", mib64, kShaA}, {"b", mib64, kShaA}, {"c", mib64, kShaA}, {"d", mib64 - 1135, kShaA}}),
         "Das Angebot ist größer, als ein Client sein kann: 256 MiB"},
        {"a name twice", with(Offer(), {{"lib.so", 7, kShaA}}),
         "Das Angebot nennt eine Datei zweimal: lib.so"},
        {"twice in another case", with(Offer(), {{"KVNclient", 7, kShaA}}),
         "Das Angebot nennt eine Datei zweimal: kvnclient"},
    };
    for (const auto& c : cases) EXPECT_EQ(kvn::OfferShapeFault(c.offer), c.fault) << c.what;
}

TEST(UpdateOffer, SignatureFile) {
    const std::string signature(128, 'e');
    EXPECT_EQ(kvn::SignatureOfFile(kvn::SignatureFileText(signature)), signature);
    // The refused contents are a missing newline, a CRLF ending, a second newline, an uppercase
    // digit, 126 digits instead of 128, and nothing at all.
    for (const std::string& content :
         {signature, signature + "\r\n", signature + "\n\n", "E" + signature.substr(1) + "\n",
          signature.substr(2) + "\n", std::string()})
        EXPECT_EQ(kvn::SignatureOfFile(content), "") << content;
}

TEST(UpdateOffer, TrustedKeysAreTheValidConfiguredOne) {
    const std::string key(64, 'a');
    EXPECT_EQ(kvn::TrustedPublisherKeys(key), std::vector<std::string>{key});
    // An uppercase key comes back in lowercase. Below, 62 digits are too short and "g" is no hex
    // digit, so both give an empty list.
    EXPECT_EQ(kvn::TrustedPublisherKeys(std::string(64, 'A')), std::vector<std::string>{key});
    for (const std::string& configured : {std::string(), std::string(62, 'a'), std::string(64, 'g')})
        EXPECT_TRUE(kvn::TrustedPublisherKeys(configured).empty()) << configured;
}

TEST(UpdateOffer, SignatureCoversVersionMainAndEveryListedFile) {
    const std::string priv = kvn::Ed25519NewPrivateHex(), other = kvn::Ed25519NewPrivateHex();
    // The signer's key stands second, so the valid cases pass only if the check goes on after the
    // first key fails.
    const std::vector<std::string> keys{kvn::Ed25519PublicHex(other), kvn::Ed25519PublicHex(priv)};
    const std::string signature = kvn::Ed25519SignHex(priv, kvn::SignedOfferText(Offer()));
    // Every call starts from a fresh Offer(), so a case differs from the signed offer by its one
    // change only.
    const auto changed = [](const std::function<void(TUpdateOffer&)>& change) {
        TUpdateOffer offer = Offer();
        change(offer);
        return offer;
    };
    const struct {
        const char* what;
        TUpdateOffer offer;
        bool valid;
    } cases[] = {
        {"as signed", Offer(), true},
        {"another signature file", changed([](TUpdateOffer& o) { o.files[1].sha = kShaA; }), true},
        {"version", changed([](TUpdateOffer& o) { o.version = "2.5.1"; }), false},
        {"main", changed([](TUpdateOffer& o) { o.main = "lib.so"; }), false},
        {"a file's digest", changed([](TUpdateOffer& o) { o.files[0].sha = kShaA; }), false},
        {"a file's size", changed([](TUpdateOffer& o) { o.files[0].size = 8; }), false},
        {"a file more", changed([](TUpdateOffer& o) {
             o.files.push_back({"x", 1, kShaA});
         }),
         false},
        {"a file less", changed([](TUpdateOffer& o) { o.files.erase(o.files.begin()); }), false},
    };
    for (const auto& c : cases) EXPECT_EQ(kvn::SignedByAny(c.offer, signature, keys), c.valid) << c.what;
    EXPECT_FALSE(kvn::SignedByAny(Offer(), signature, {keys[0]}));
    // With no keys at all nothing counts as signed.
    EXPECT_FALSE(kvn::SignedByAny(Offer(), signature, {}));
}

}  // namespace
