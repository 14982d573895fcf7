// kvn-sign: makes the publisher's key pair and signs a client folder the way the client checks an
// update offered from it. Exit codes: 0 done, 1 failed, 2 wrong use.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kvncryptb/ed25519.h"
#include "kvncryptb/hex.h"
#include "kvnupdate/clientfolder.h"
#include "kvnupdate/updateoffer.h"
#include "platform/atomicfile.h"
#include "platform/paths.h"

namespace {

using namespace kvn;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kWrongUse = 2;

constexpr char kUsage[] =
    "Usage:\n"
    "  kvn-sign keygen KEYFILE           makes a key pair: the private key goes into the new file\n"
    "                                    KEYFILE (mode 0600, never overwritten), the public key is\n"
    "                                    printed for PublisherKey in [Update] of kvnclient.ini\n"
    "  kvn-sign sign DIR --key KEYFILE   signs the update a server offers from client folder DIR\n"
    "                                    and writes DIR/kvnclient.sig\n"
    "  kvn-sign verify DIR --pub HEX     checks DIR/kvnclient.sig against public key HEX\n"
    "Exit codes: 0 done, 1 failed, 2 wrong use.\n";

// Returns the exit code so that callers can write "return Fail(...)". Messages go to stderr, which
// leaves stdout to the results.
int Fail(const std::string& text) {
    std::fprintf(stderr, "kvn-sign: %s\n", text.c_str());
    return kFailed;
}

int WrongUse() {
    std::fputs(kUsage, stderr);
    return kWrongUse;
}

// The update a server offers from dir; false with the reason.
bool FolderOffer(const std::string& dir, TUpdateOffer& offer, std::string& why) {
    if (!OfferOfFiles(ListOfferedFiles(dir, {}), offer)) {
        why = "no file in " + dir + " carries a client version marker";
        return false;
    }
    // Judged as offered once signed: with the signature file among the rest.
    TUpdateOffer signedOffer = offer;
    // The copy gets a signature entry only if the listing has none, so it is never listed twice. A
    // folder of five files without one is judged as six, while offer itself keeps five for the
    // caller to sign.
    if (std::none_of(offer.files.begin(), offer.files.end(),
                     [](const TUpdateFile& f) { return f.name == kSignatureFileName; }))
        signedOffer.files.push_back({kSignatureFileName, kSignatureFileSize, {}});
    // An empty text from OfferShapeFault means no fault, so why doubles as the result.
    why = OfferShapeFault(signedOffer);
    return why.empty();
}

// The public key is derived before the private text is wiped, and it is printed only after the key
// file has been written and closed. A printed key therefore has its private half on disk.
int KeyGen(const std::string& keyFile) {
    std::string priv = Ed25519NewPrivateHex();
    if (priv.empty()) return Fail("no random numbers from the system");
    const std::string pub = Ed25519PublicHex(priv);
    const int fd = CreateNewFile(keyFile, 0600);
    if (fd < 0) return Fail(keyFile + " cannot be created (an existing key is never overwritten)");
    const std::string content = priv + "\n";
    Wipe(priv);
    // A short write counts as a failure: 64 digits and the newline have to go out as 65 bytes.
    const bool written = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    // close comes first in the condition so that the descriptor is released even after a failed
    // write; its own result counts because a write error may surface only there.
    if (close(fd) != 0 || !written) {
        // A partial file left behind would make the next keygen with this name fail, since
        // CreateNewFile doesn't replace an existing file.
        unlink(keyFile.c_str());
        return Fail(keyFile + " cannot be written");
    }
    std::printf("%s\n", pub.c_str());
    return kDone;
}

int Sign(const std::string& dir, const std::string& keyFile) {
    std::string content, why;
    if (!ReadWholeFile(keyFile, content)) return Fail(keyFile + " cannot be read");
    // Without a newline, find gives npos and the whole content is taken. A file with "\r\n"
    // endings keeps the "\r" and so fails the hex check below.
    std::string priv = content.substr(0, content.find('\n'));
    Wipe(content);
    // IsHex counts bytes, so 32 stands for 64 digits.
    if (!IsHex(priv, 32)) return Fail(keyFile + " holds no private key");
    TUpdateOffer offer;
    if (!FolderOffer(dir, offer, why)) return Fail(why);
    const std::string signature = Ed25519SignHex(priv, SignedOfferText(offer));
    Wipe(priv);
    const std::string sigFile = JoinPath(dir, kSignatureFileName);
    // An empty signature ends the condition before the write, so an earlier signature file stays
    // as it was.
    if (signature.empty() || !WriteFileAtomic(sigFile, SignatureFileText(signature)))
        return Fail(sigFile + " cannot be written");
    std::printf("signed %s (main %s, %zu files)\n", offer.version.c_str(), offer.main.c_str(),
                offer.files.size());
    return kDone;
}

// Builds the offer again from the folder as it is now and checks the stored signature against
// that; the version and main name printed come from this offer, not from the signature file.
int Verify(const std::string& dir, const std::string& pub) {
    if (!IsHex(pub, 32)) return Fail("the public key is not 64 lowercase hex digits");
    std::string content, why;
    const std::string sigFile = JoinPath(dir, kSignatureFileName);
    if (!ReadWholeFile(sigFile, content)) return Fail(sigFile + " cannot be read");
    const std::string signature = SignatureOfFile(content);
    if (signature.empty()) return Fail(sigFile + " holds no signature");
    TUpdateOffer offer;
    if (!FolderOffer(dir, offer, why)) return Fail(why);
    // SignedByAny takes a list of keys; passing just this one means no other key can make the
    // check succeed.
    if (!SignedByAny(offer, signature, {pub})) return Fail("the signature does not match " + dir);
    std::printf("valid: %s (main %s)\n", offer.version.c_str(), offer.main.c_str());
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return kDone;
    }
    // The count is tested before any element is read, so a short command line can't index past the
    // end. Options have fixed places: "sign --key KEYFILE DIR" has KEYFILE at args[2] and ends in
    // WrongUse.
    if (args.size() == 2 && args[0] == "keygen") return KeyGen(args[1]);
    if (args.size() == 4 && args[0] == "sign" && args[2] == "--key") return Sign(args[1], args[3]);
    if (args.size() == 4 && args[0] == "verify" && args[2] == "--pub") return Verify(args[1], args[3]);
    return WrongUse();
}
