#include "kvncryptb/securechannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kvncryptb/aes.h"
#include "kvncryptb/base64.h"
#include "kvncryptb/hex.h"
#include "kvncryptb/random.h"
#include "kvncryptb/wirevectors.h"
#include "kvncryptb/x25519.h"

namespace {

using nlohmann::json;

// The frame with its kind letter replaced.
std::string OtherKind(std::string frame, char kind) {
    frame[0] = kind;
    return frame;
}

// Fixture over the "channel" part of the wire vectors. Its helpers build a channel for either role
// and put a recorded frame through the seal or open call that fits its kind.
class WireChannel : public ::testing::Test {
  protected:
    // Without a "channel" entry v_ is a JSON null, not an object. The fatal failure here then
    // keeps the test body from running on empty values.
    void SetUp() override { ASSERT_TRUE(v_.is_object()); }
    std::string S(const char* name) const { return v_.value(name, ""); }
    // Both roles take the public keys in the same order, client first; only isApp tells the two
    // ends apart.
    kvn::TSecureChannel Make(bool isApp) const {
        return {S("secret"), S("client_pub"), S("server_pub"), isApp};
    }

    // A failed ASSERT leaves just this helper, so the caller's loop goes on with the next frame
    // and may report follow-up failures, since the frame number did not advance.
    static void ExpectOpens(kvn::TSecureChannel& channel, const json& frame) {
        const std::string text = frame.at("frame");
        if (frame.at("kind") == "E") {
            std::string opened;
            ASSERT_TRUE(channel.OpenMessage(text, opened)) << frame.at("n");
            EXPECT_EQ(opened, frame.at("text").get<std::string>());
        } else {
            int32_t sid = 0;
            std::string_view data;
            ASSERT_TRUE(channel.OpenData(text, sid, data)) << frame.at("n");
            EXPECT_EQ(sid, frame.at("sid").get<int32_t>());
            EXPECT_EQ(kvn::HexEncode(data), frame.at("data_hex").get<std::string>());
        }
    }
    // Tunnel data is recorded as hex because a JSON string cannot hold arbitrary bytes; it must be
    // decoded before sealing.
    static std::string Seal(kvn::TSecureChannel& channel, const json& frame) {
        if (frame.at("kind") == "E") return channel.SealMessage(frame.at("text").get<std::string>());
        return channel.SealData(frame.at("sid").get<int32_t>(),
                                kvn::HexDecode(frame.at("data_hex").get<std::string>()));
    }

    json v_ = kvntest::WireVectors().value("channel", json());
};

TEST_F(WireChannel, AgreementsSecretKeysAndFingerprint) {
    EXPECT_EQ(kvn::X25519PublicHex(S("client_priv")), S("client_pub"));
    EXPECT_EQ(kvn::X25519PublicHex(S("server_eph_priv")), S("server_pub"));
    EXPECT_EQ(kvn::X25519PublicHex(S("server_static_priv")), S("server_static_pub"));
    // Both agreements are computed from the client's side. dh1 uses server_pub, which belongs to
    // the private key server_eph_priv, and dh2 uses server_static_pub. ChannelSecret takes both
    // results together with the three public keys.
    EXPECT_EQ(kvn::X25519Hex(S("client_priv"), S("server_pub")), S("dh1"));
    EXPECT_EQ(kvn::X25519Hex(S("client_priv"), S("server_static_pub")), S("dh2"));
    EXPECT_EQ(
        kvn::ChannelSecret(S("dh1"), S("dh2"), S("client_pub"), S("server_pub"), S("server_static_pub")),
        S("secret"));

    // The App pair encrypts and tags what the client seals, the Srv pair what the server seals.
    const kvn::TChannelKeys keys = kvn::DeriveChannelKeys(S("secret"), S("client_pub"), S("server_pub"));
    const json& expected = v_.at("keys");
    EXPECT_EQ(kvn::HexEncode(keys.EncApp), expected.at("KVN-enc-app"));
    EXPECT_EQ(kvn::HexEncode(keys.MacApp), expected.at("KVN-mac-app"));
    EXPECT_EQ(kvn::HexEncode(keys.EncSrv), expected.at("KVN-enc-srv"));
    EXPECT_EQ(kvn::HexEncode(keys.MacSrv), expected.at("KVN-mac-srv"));

    EXPECT_EQ(kvn::ServerFingerprint(S("server_static_pub")), S("fingerprint"));
}

TEST_F(WireChannel, ClientRoleSealsTheClientFramesAndOpensTheServerFrames) {
    // The sealed text must match the recording byte for byte. That is possible because a frame
    // depends on keys, number, kind and content alone, with no random part.
    kvn::TSecureChannel client = Make(true);
    for (const json& frame : v_.at("client_frames")) {
        // Read before sealing, when the counter still holds the number the next frame will get.
        EXPECT_EQ(client.SendCounter(), frame.at("n").get<int64_t>());
        EXPECT_EQ(Seal(client, frame), frame.at("frame").get<std::string>()) << frame.at("n");
    }
    // The client has sealed its own frames by now, so opening from number 0 also shows that
    // sending does not move the receive count.
    for (const json& frame : v_.at("server_frames")) ExpectOpens(client, frame);
    EXPECT_EQ(client.ReceiveCounter(), static_cast<int64_t>(v_.at("server_frames").size()));
}

// A message opened in its frame's own storage reads as one opened elsewhere.
TEST_F(WireChannel, MessagesOpenInPlaceAsElsewhere) {
    kvn::TSecureChannel client = Make(true);
    for (const json& frame : v_.at("server_frames")) {
        if (frame.at("kind") != "E") {
            ExpectOpens(client, frame);
            continue;
        }
        std::string buffer = frame.at("frame");
        ASSERT_TRUE(client.OpenMessageInPlace(buffer)) << frame.at("n");
        EXPECT_EQ(buffer, frame.at("text").get<std::string>());
    }
    EXPECT_EQ(client.ReceiveCounter(), static_cast<int64_t>(v_.at("server_frames").size()));
}

TEST_F(WireChannel, ServerRoleSealsTheServerFramesAndOpensTheClientFrames) {
    kvn::TSecureChannel server = Make(false);
    for (const json& frame : v_.at("server_frames"))
        EXPECT_EQ(Seal(server, frame), frame.at("frame").get<std::string>()) << frame.at("n");
    for (const json& frame : v_.at("client_frames")) ExpectOpens(server, frame);
}

TEST_F(WireChannel, ReplayedReorderedAlteredOrTruncatedFramesDoNotOpen) {
    kvn::TSecureChannel client = Make(true);
    const std::string f0 = v_.at("server_frames").at(0).at("frame");
    const std::string f1 = v_.at("server_frames").at(1).at("frame");
    std::string text;
    int32_t sid = 0;
    std::string_view data;

    EXPECT_FALSE(client.OpenData(f1, sid, data));  // reordered: f1 before f0
    std::string changedPayload = f0;
    changedPayload[40] = changedPayload[40] == 'A' ? 'B' : 'A';
    std::string changedTag = f0;
    changedTag[5] = changedTag[5] == '0' ? '1' : '0';
    std::string upperTag = f0;
    for (size_t i = 1; i <= 32; ++i) upperTag[i] = static_cast<char>(std::toupper(upperTag[i]));
    for (const std::string& bad :
         {changedPayload, changedTag, upperTag, f0.substr(0, f0.size() - 1), f0.substr(0, 32),
          f0.substr(0, 33), std::string(), OtherKind(f0, 'e'), OtherKind(f0, 'X')}) {
        EXPECT_FALSE(client.OpenMessage(bad, text)) << bad;
        EXPECT_EQ(text, "");
        std::string inPlace = bad;
        EXPECT_FALSE(client.OpenMessageInPlace(inPlace)) << bad;
        EXPECT_EQ(inPlace, bad);  // left as it was
    }
    EXPECT_FALSE(client.OpenData(f0, sid, data));  // an "E" frame is no tunnel data
    EXPECT_EQ(client.ReceiveCounter(), 0);

    ASSERT_TRUE(client.OpenMessage(f0, text));
    EXPECT_FALSE(client.OpenMessage(f0, text));  // replayed
    std::string replayed = f0;
    EXPECT_FALSE(client.OpenMessageInPlace(replayed));
    EXPECT_FALSE(client.OpenMessage(f1, text));  // a "D" frame is no message
    EXPECT_EQ(client.ReceiveCounter(), 1);
    EXPECT_TRUE(client.OpenData(f1, sid, data));
    EXPECT_EQ(sid, 7);
}

// Frames with a valid tag that the sealing functions never produce.
TEST_F(WireChannel, DataFramesShorterThanTheSidDoNotOpen) {
    const kvn::TChannelKeys keys = kvn::DeriveChannelKeys(S("secret"), S("client_pub"), S("server_pub"));
    // Builds a server frame by hand for a channel that has opened nothing yet. The plain bytes are
    // encrypted from an all-zero counter block, and the tag is taken over "0|D|" and the Base64
    // text, not over the plain bytes. Only the first 16 of the 32 MAC bytes go into the frame, as
    // 32 hex digits.
    const auto forge = [&](const std::string& plain) {
        kvn::TAesKey key(keys.EncSrv);
        std::string payload;
        kvn::Base64Append(kvn::AesCtr(key, kvn::TAesBlock{}, plain), payload);
        const kvn::TDigest tag = kvn::HmacSha256(keys.MacSrv, "0|D|" + payload);
        return std::string("D").append(kvn::HexEncode(tag.data(), 16)).append(payload);
    };
    // Zero, one and three bytes, each fewer than the four that hold the sid.
    for (const std::string plain : {"", "\x01", "\x01\x02\x03"}) {
        kvn::TSecureChannel client = Make(true);
        // The outputs start with other values, so the checks below prove that a failed open resets
        // both.
        int32_t sid = 5;
        std::string_view data = "old";
        EXPECT_FALSE(client.OpenData(forge(plain), sid, data)) << plain.size();
        EXPECT_EQ(sid, 0);
        EXPECT_EQ(data, "");
        EXPECT_EQ(client.ReceiveCounter(), 0);
    }
    kvn::TSecureChannel client = Make(true);
    int32_t sid = 0;
    std::string_view data;
    // Four bytes are a whole sid with no data behind it, which is valid. The length must be given,
    // as the string would otherwise end at the first zero byte. The sid is read big-endian, and 80
    // 00 00 01 becomes -2147483647.
    ASSERT_TRUE(client.OpenData(forge(std::string("\x80\x00\x00\x01", 4)), sid, data));
    EXPECT_EQ(sid, static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(data, "");
}

// A client and a server channel on the same fresh keys.
struct TChannelPair {
    // Members are initialised in the order they are declared, so these strings must stay above the
    // channels built from them. The public keys are plain random hex without private keys; that is
    // enough here, because the channel starts from a ready secret.
    const std::string secret = kvn::RandomHex(32), clientPub = kvn::RandomHex(32),
                      serverPub = kvn::RandomHex(32);
    kvn::TSecureChannel client{secret, clientPub, serverPub, true};
    kvn::TSecureChannel server{secret, clientPub, serverPub, false};
    // Another client side, at its first frame.
    kvn::TSecureChannel NewClient() const { return kvn::TSecureChannel(secret, clientPub, serverPub, true); }
};

TEST(SecureChannel, BothRolesInteroperateInBothDirections) {
    TChannelPair pair;
    kvn::TSecureChannel& client = pair.client;
    kvn::TSecureChannel& server = pair.server;
    std::string bytes;
    for (int i = 0; i < 12000; ++i) bytes += static_cast<char>(i * 31 + 7);
    // Lengths around the three-byte Base64 group and the 16-byte AES block, and one long chunk.
    for (size_t size : {0, 1, 2, 3, 15, 16, 17, 12000}) {
        const std::string chunk = bytes.substr(0, size);
        std::string text;
        std::string_view data;
        int32_t sid = 0;
        ASSERT_TRUE(server.OpenMessage(client.SealMessage(chunk), text));
        EXPECT_EQ(text, chunk);
        ASSERT_TRUE(client.OpenData(server.SealData(-5, chunk), sid, data));
        EXPECT_EQ(sid, -5);
        EXPECT_EQ(data, chunk);
    }
    // A channel never opens what it sealed itself: each direction has its own keys.
    std::string text;
    EXPECT_FALSE(client.OpenMessage(pair.NewClient().SealMessage("x"), text));
}

// Frames of one run, as a sender puts them into one buffer: each behind a head of its own, at the
// size announced to that head.
std::vector<std::string> SealRun(kvn::TSecureChannel& channel, int32_t sid, std::string_view data,
                                 size_t chunk) {
    // The text already in the buffer must survive, because frames are appended.
    std::string batch = "start";
    std::vector<size_t> announced, starts;
    // The callback runs before its frame is written, so the buffer size after adding "|" is where
    // that frame begins. EXPECT is used since ASSERT needs a function that returns void.
    EXPECT_TRUE(channel.SealDataFrames(sid, data, chunk, batch, [&](std::string& out, size_t size) {
        out += "|";
        announced.push_back(size);
        starts.push_back(out.size());
    }));
    std::vector<std::string> frames;
    for (size_t i = 0; i < starts.size(); ++i) {
        // The character before the next start is the next frame's "|" head and is left out; the
        // last frame runs to the end of the buffer.
        const size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : batch.size();
        frames.push_back(batch.substr(starts[i], end - starts[i]));
        EXPECT_EQ(frames.back().size(), announced[i]) << i;
    }
    return frames;
}

// Runs of data frames sealed and opened together agree with single frames, across the frame numbers
// where the tag input grows by a digit, in runs shorter and longer than what is tagged at once.
TEST(SecureChannel, RunsOfDataFrames) {
    TChannelPair pair;
    kvn::TSecureChannel& client = pair.client;
    kvn::TSecureChannel& server = pair.server;
    std::string bytes;
    for (int i = 0; i < 40 * 12000; ++i) bytes += static_cast<char>(i * 31 + i / 977);
    std::vector<std::string> frames;
    std::string expected;
    // 8 * 12000 + 1 leaves a single byte for a ninth frame, and 17 * 12000 - 3 leaves the last
    // chunk three bytes short.
    for (size_t size : {0, 5, 8 * 12000 + 1, 12000, 40 * 12000, 17 * 12000 - 3, 40 * 12000}) {
        for (std::string& frame : SealRun(server, 7, std::string_view(bytes).substr(0, size), 12000))
            frames.push_back(std::move(frame));
        // Single frames take their numbers from the same counter as the runs around them. Their
        // own sid lets the reader check that each piece of data arrives with the right one.
        frames.push_back(server.SealData(-9, "single"));
        expected.append(bytes, 0, size).append("single");
    }
    // The sizes above 0 give 1 + 9 + 1 + 40 + 17 + 40 = 108 frames and the single ones 7 more, so
    // the numbers pass both 10 and 100.
    ASSERT_GT(frames.size(), 100u);
    for (size_t step : {1, 7, 16, 17, 200}) {
        // Each pass reads from frame 0 again and so needs a channel whose receive count is still
        // 0.
        kvn::TSecureChannel reader = pair.NewClient();
        std::string got;
        for (size_t at = 0; at < frames.size(); at += step) {
            // The last run is shorter where step does not divide the number of frames; step 200
            // takes them all in one call.
            std::vector<std::string_view> run(frames.begin() + at,
                                              frames.begin() + std::min(at + step, frames.size()));
            ASSERT_EQ(reader.OpenDataFrames(run,
                                            [&](int32_t sid, std::string_view data) {
                                                EXPECT_EQ(sid, data == "single" ? -9 : 7);
                                                got.append(data);
                                            }),
                      run.size())
                << "step " << step << ", at " << at;
        }
        EXPECT_EQ(got, expected) << step;
    }
    // A chunk size of 0 cannot cut anything.
    std::string none;
    EXPECT_FALSE(server.SealDataFrames(7, "x", 0, none, [](std::string&, size_t) {}));
    // One by one as well.
    std::string got;
    // The pair's own client has opened nothing so far, so it can read the same frames from number
    // 0.
    for (const std::string& frame : frames) {
        int32_t sid = 0;
        std::string_view data;
        ASSERT_TRUE(client.OpenData(frame, sid, data));
        got.append(data);
    }
    EXPECT_EQ(got, expected);
}

// A run stops at the first frame that does not open; the counter stays there, so the right frame
// still opens afterwards.
TEST(SecureChannel, ARunStopsAtTheFirstBadFrame) {
    TChannelPair pair;
    kvn::TSecureChannel& server = pair.server;
    const std::vector<std::string> frames = SealRun(server, 1, std::string(20 * 100, 'x'), 100);
    const struct {
        const char* what;
        std::function<std::string(std::string)> spoil;
    } cases[] = {
        {"altered tag", [](std::string f) { return f[5] ^= 1, f; }},
        {"altered payload", [](std::string f) { return f[f.size() - 9] ^= 1, f; }},
        {"message kind", [](std::string f) { return f[0] = 'E', f; }},
        {"too short", [](std::string f) { return f.substr(0, 32); }},
    };
    for (const auto& c : cases) {
        kvn::TSecureChannel reader = pair.NewClient();
        std::vector<std::string> run = frames;
        run[13] = c.spoil(run[13]);
        size_t taken = 0;
        const auto take = [&](int32_t, std::string_view) { ++taken; };
        // Frames 0 to 12 open, so the result is both the count of good frames and the index of the
        // bad one.
        EXPECT_EQ(reader.OpenDataFrames(std::vector<std::string_view>(run.begin(), run.end()), take), 13u)
            << c.what;
        EXPECT_EQ(reader.ReceiveCounter(), 13) << c.what;
        // The same reader goes on with the intact frames 13 to 19. Together 13 + 7 = 20 calls of
        // take show that no frame was delivered twice and none from behind the bad one.
        EXPECT_EQ(
            reader.OpenDataFrames(std::vector<std::string_view>(frames.begin() + 13, frames.end()), take), 7u)
            << c.what;
        EXPECT_EQ(taken, 20u) << c.what;
    }
}

// The send and the receive side of one channel belong to different threads.
TEST(SecureChannel, SealingAndOpeningRunTogether) {
    TChannelPair pair;
    kvn::TSecureChannel& client = pair.client;
    kvn::TSecureChannel& server = pair.server;
    constexpr int kFrames = 200;
    std::vector<std::string> incoming;
    // Sealed before the thread starts, so that client is the only channel in use while both
    // threads run: one seals on it, the other opens.
    for (int i = 0; i < kFrames; ++i)
        incoming.push_back(server.SealData(i, std::string(1000, static_cast<char>(i))));

    std::vector<std::string> outgoing;
    std::thread sender([&] {
        for (int i = 0; i < kFrames; ++i) outgoing.push_back(client.SealMessage(std::to_string(i)));
    });
    int opened = 0;
    for (const std::string& frame : incoming) {
        int32_t sid = -1;
        std::string_view data;
        // The sid must equal the count so far, so one lost or repeated frame stops the counting
        // for good. Failures are counted rather than asserted, because returning before the join
        // would destroy a running std::thread and end the program.
        if (client.OpenData(frame, sid, data) && sid == opened &&
            data == std::string(1000, static_cast<char>(sid)))
            ++opened;
    }
    // outgoing belongs to the sender thread until this join and may be read only after it.
    sender.join();
    EXPECT_EQ(opened, kFrames);
    for (int i = 0; i < kFrames; ++i) {
        std::string text;
        ASSERT_TRUE(server.OpenMessage(outgoing[i], text));
        EXPECT_EQ(text, std::to_string(i));
    }
}

TEST(SecureChannel, FingerprintIsStableUppercaseAndGrouped) {
    const std::string key = kvn::RandomHex(32);
    const std::string fingerprint = kvn::ServerFingerprint(key);
    EXPECT_EQ(fingerprint, kvn::ServerFingerprint(key));
    // Four groups of four hex digits and three dashes, at indices 4, 9 and 14, make 19 characters.
    ASSERT_EQ(fingerprint.size(), 19u);
    for (size_t i = 0; i < fingerprint.size(); ++i)
        EXPECT_TRUE(i % 5 == 4 ? fingerprint[i] == '-'
                               : std::isxdigit(fingerprint[i]) && !std::islower(fingerprint[i]));
}

}  // namespace
