#pragma once

#include <memory>
#include <string>

#include "kvncryptb/securechannel.h"

namespace kvn {

// The hello exchange: two clear "t-hello" messages that agree the channel secret through one
// agreement with the server's fresh key and one with its long-term (static) key. The functions
// take and return the message texts, so any transport can carry them. Failure texts are German
// and untranslated; the caller translates them before showing.

// The client's side until the server's reply has been read. The private key is wiped with it.
struct TClientHello {
    std::string PrivateHex;  // ephemeral private key
    std::string PubHex;      // ephemeral public key
    std::string Text;        // the "t-hello" message to send
    ~TClientHello();
};

// A fresh ephemeral key pair and the "t-hello" text announcing it with the client's protocol
// version. Throws like RandomHex when the operating system has no random numbers.
TClientHello StartClientHello(const std::string& version);
// The same with a given private key (64 hex characters).
TClientHello StartClientHello(const std::string& version, const std::string& privateHex);

struct TClientHelloResult {
    std::unique_ptr<TSecureChannel> Channel;  // client role
    std::string ServerStaticPub;              // to compare with the key remembered for the server
    std::string ServerVersion;
    bool Setup = false;  // the server waits for its first administrator
};

// Reads the server's reply and makes the channel; false with the failure text in error.
// Version and setup flag are filled whenever the reply was a "t-hello".
bool FinishClientHello(const TClientHello& hello, const std::string& replyText, TClientHelloResult& result,
                       std::string& error);

// What a server states in its reply; the static key must be 64 hex characters.
struct TServerIdentity {
    std::string StaticPrivHex;
    std::string Version;
    bool Setup = false;
};

struct TServerHelloResult {
    std::unique_ptr<TSecureChannel> Channel;  // server role
    std::string ClientVersion;
    std::string Reply;  // the "t-hello" text to send back
};

// Reads a client's "t-hello" and answers it with a fresh ephemeral key. False when the text is
// not a "t-hello" carrying a key of 64 lowercase hex characters, when an agreement is all zero or
// the server's static key is unusable. Throws like RandomHex.
bool AnswerClientHello(const std::string& helloText, const TServerIdentity& server,
                       TServerHelloResult& result);
// The same with a given ephemeral private key (64 hex characters).
bool AnswerClientHello(const std::string& helloText, const TServerIdentity& server,
                       const std::string& ephemeralPrivHex, TServerHelloResult& result);

}  // namespace kvn
