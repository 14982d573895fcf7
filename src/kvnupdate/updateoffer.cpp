/*
 * Checks the shape of an update offer and the publisher's signature over it. SignedOfferText turns
 * an offer into one fixed text, and SignedByAny verifies a signature over that text with the given
 * keys. The shape check stands apart from the signature: SignedByAny does not call it, so a caller
 * needs both.
 */
#include "kvnupdate/updateoffer.h"

#include <algorithm>
#include <cctype>

#include "kvncryptb/ed25519.h"
#include "kvncryptb/hex.h"
#include "kvnlang/kvnlang.h"

namespace kvn {

namespace {

std::string LowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string OfferShapeFault(const TUpdateOffer& offer) {
    if (offer.files.size() > kMostOfferedFiles)
        return T("Das Angebot umfasst mehr Dateien, als ein Client hat:") + " " +
               std::to_string(offer.files.size());
    std::vector<std::string> names;
    int64_t total = 0;
    for (const TUpdateFile& file : offer.files) {
        // Lowered names make "Client.bin" and "client.BIN" equal, so that sorting puts them side
        // by side for adjacent_find.
        names.push_back(LowerAscii(file.name));
        total += file.size;
    }
    if (total > kMostOfferedBytes)
        return T("Das Angebot ist größer, als ein Client sein kann:") + " " +
               std::to_string(total / (1024 * 1024)) + " MiB";
    std::sort(names.begin(), names.end());
    const auto twice = std::adjacent_find(names.begin(), names.end());
    if (twice != names.end()) return T("Das Angebot nennt eine Datei zweimal:") + " " + *twice;
    return {};
}

std::string SignedOfferText(const TUpdateOffer& offer) {
    TUpdateFileArray files;
    // The signature cannot cover the file that holds it, as that file is written after signing.
    std::copy_if(offer.files.begin(), offer.files.end(), std::back_inserter(files),
                 [](const TUpdateFile& f) { return f.name != kSignatureFileName; });
    // Sorting makes the text independent of the order in which a server lists the files. Any
    // change to this order or to the text below invalidates existing signatures.
    std::sort(files.begin(), files.end(),
              [](const TUpdateFile& a, const TUpdateFile& b) { return a.name < b.name; });
    std::string text = "kvn-client-update 1\nversion " + offer.version + "\nmain " + offer.main + "\n";
    for (const TUpdateFile& f : files) text += f.sha + " " + std::to_string(f.size) + " " + f.name + "\n";
    return text;
}

std::string SignatureFileText(const std::string& signatureHex) {
    return signatureHex + "\n";
}

std::string SignatureOfFile(const std::string& content) {
    // For empty content the subtraction wraps to the largest size_t, which substr cuts to what is
    // there; the size test below then fails before back() is reached.
    const std::string signature = content.substr(0, content.size() - 1);
    return content.size() == kSignatureFileSize && content.back() == '\n' && IsHex(signature, 64)
               ? signature
               : std::string();
}

std::vector<std::string> TrustedPublisherKeys(const std::string& configured) {
    std::vector<std::string> keys;
    // The configured key is lowered before the comparison, so the same key in capitals is not
    // added twice.
    for (const std::string& key : {std::string(KVN_PUBLISHER_KEY), LowerAscii(configured)})
        if (IsHex(key, 32) && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    return keys;
}

bool SignedByAny(const TUpdateOffer& offer, const std::string& signatureHex,
                 const std::vector<std::string>& keys) {
    const std::string text = SignedOfferText(offer);
    // Without keys any_of gives false, so no offer counts as signed.
    return std::any_of(keys.begin(), keys.end(),
                       [&](const std::string& key) { return Ed25519Verify(key, text, signatureHex); });
}

}  // namespace kvn
