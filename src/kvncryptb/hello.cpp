/*
 * Runs both sides of the key exchange that ends in a TSecureChannel. The client starts with a
 * hello carrying an ephemeral public key, the server answers with an ephemeral and a static one,
 * and the client finishes from that reply. Each side computes two X25519 agreements, checks them
 * and passes them to MakeChannel, so both arrive at the same secret. The client must keep its
 * TClientHello until the reply is in, because finishing needs the private key in it.
 */
#include "kvncryptb/hello.h"

#include <nlohmann/json.hpp>

#include "kvncryptb/hex.h"
#include "kvncryptb/random.h"
#include "kvncryptb/x25519.h"

namespace kvn {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr char kHello[] = "t-hello";
constexpr size_t kKeySize = 32;
constexpr char kNoServer[] = "Unter dieser Adresse antwortet kein KVN-Server fuer Techniker.";
constexpr char kBadKey[] = "Ungueltiger Schluessel vom Server.";

// A member of another JSON type counts as missing.
std::string StringMember(const json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool BoolMember(const json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The message when it is a "t-hello" object; null otherwise.
json ParseHello(const std::string& text) {
    // With exceptions switched off, malformed JSON gives a discarded value, which is not an object
    // and so takes the same way out as a wrong message.
    json message = json::parse(text, nullptr, false);
    if (!message.is_object() || StringMember(message, "mt") != kHello) return json();
    return message;
}

std::string Dump(const ordered_json& message) {
    // The replace handler substitutes invalid UTF-8, for instance in a version text, where the
    // default would throw.
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The two agreements of one side; wiped when they go.
struct TAgreements {
    // Dh1 belongs to the server's ephemeral key and Dh2 to its static key, on both sides.
    // ChannelSecret uses them differently, so swapping them on one side would give two different
    // secrets.
    std::string Dh1, Dh2;
    ~TAgreements() {
        Wipe(Dh1);
        Wipe(Dh2);
    }
    bool Usable() const { return Agreed(Dh1) && Agreed(Dh2); }
    // A public key of low order gives an all-zero agreement whatever the private key is, so such a
    // result must not feed the secret.
    static bool Agreed(const std::string& dh) { return IsHex(dh, kKeySize) && dh != kZeroAgreement; }
};

// The channel of either role once both agreements are known.
std::unique_ptr<TSecureChannel> MakeChannel(const TAgreements& dh, const std::string& clientPub,
                                            const std::string& serverPub, const std::string& staticPub,
                                            bool isApp) {
    // The public keys go in as client, then server, in both roles; only isApp differs between the
    // two ends.
    std::string secret = ChannelSecret(dh.Dh1, dh.Dh2, clientPub, serverPub, staticPub);
    auto channel = std::make_unique<TSecureChannel>(secret, clientPub, serverPub, isApp);
    Wipe(secret);
    return channel;
}

}  // namespace

// The declared destructor leaves the type copyable but without a move of its own, so each copy
// holds the private key and wipes it.
TClientHello::~TClientHello() {
    Wipe(PrivateHex);
}

TClientHello StartClientHello(const std::string& version) {
    std::string ephemeral = RandomHex(kKeySize);
    TClientHello hello = StartClientHello(version, ephemeral);
    Wipe(ephemeral);
    return hello;
}

TClientHello StartClientHello(const std::string& version, const std::string& privateHex) {
    TClientHello hello;
    hello.PrivateHex = privateHex;
    hello.PubHex = X25519PublicHex(privateHex);
    hello.Text = Dump(ordered_json{{"mt", kHello}, {"ver", version}, {"pub", hello.PubHex}});
    return hello;
}

bool FinishClientHello(const TClientHello& hello, const std::string& replyText, TClientHelloResult& result,
                       std::string& error) {
    // Cleared first, so a failed call cannot leave the channel of an earlier one behind.
    result = {};
    error.clear();
    const json reply = ParseHello(replyText);
    std::string serverPub, staticPub;
    if (reply.is_object()) {
        serverPub = StringMember(reply, "pub");
        staticPub = StringMember(reply, "spub");
        result.ServerVersion = StringMember(reply, "ver");
        result.Setup = BoolMember(reply, "setup");
    }
    // A text that is no hello, a missing key and a key of the wrong length or case all end here,
    // since the strings then stay empty or fail the check.
    if (!IsHex(serverPub, kKeySize) || !IsHex(staticPub, kKeySize)) {
        error = kNoServer;
        return false;
    }
    const TAgreements dh{X25519Hex(hello.PrivateHex, serverPub), X25519Hex(hello.PrivateHex, staticPub)};
    if (!dh.Usable()) {
        error = kBadKey;
        return false;
    }
    result.Channel = MakeChannel(dh, hello.PubHex, serverPub, staticPub, true);
    result.ServerStaticPub = staticPub;
    return true;
}

bool AnswerClientHello(const std::string& helloText, const TServerIdentity& server,
                       TServerHelloResult& result) {
    std::string ephemeral = RandomHex(kKeySize);
    const bool answered = AnswerClientHello(helloText, server, ephemeral, result);
    Wipe(ephemeral);
    return answered;
}

bool AnswerClientHello(const std::string& helloText, const TServerIdentity& server,
                       const std::string& ephemeralPrivHex, TServerHelloResult& result) {
    result = {};
    const json hello = ParseHello(helloText);
    if (!hello.is_object()) return false;
    const std::string clientPub = StringMember(hello, "pub");
    result.ClientVersion = StringMember(hello, "ver");
    const std::string serverPub = X25519PublicHex(ephemeralPrivHex);
    const std::string staticPub = X25519PublicHex(server.StaticPrivHex);
    if (!IsHex(clientPub, kKeySize) || serverPub.empty() || staticPub.empty()) return false;
    // The same pairs as on the client with the roles exchanged: ephemeral with ephemeral, then the
    // server's static key with the client's ephemeral one. X25519 gives both ends equal values.
    const TAgreements dh{X25519Hex(ephemeralPrivHex, clientPub), X25519Hex(server.StaticPrivHex, clientPub)};
    if (!dh.Usable()) return false;
    result.Channel = MakeChannel(dh, clientPub, serverPub, staticPub, false);
    // Built last, so Reply stays empty whenever the answer is false.
    result.Reply = Dump(ordered_json{{"mt", kHello},
                                     {"ver", server.Version},
                                     {"pub", serverPub},
                                     {"spub", staticPub},
                                     {"setup", server.Setup}});
    return true;
}

}  // namespace kvn
