#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kvnupdate/filechecks.h"

namespace kvn {

// The publisher's signature travels as one more file of the client folder.
inline constexpr char kSignatureFileName[] = "kvnclient.sig";
inline constexpr int64_t kSignatureFileSize = 129;
inline constexpr size_t kMostOfferedFiles = 64;
inline constexpr int64_t kMostOfferedBytes = int64_t{256} * 1024 * 1024;

// A client update as a server offers it.
struct TUpdateOffer {
    std::string version;
    std::string main;  // the executable started afterwards
    TUpdateFileArray files;
};

// Why an offer is refused whatever its signature, translated; empty when its shape is fine: a
// name twice (letter case ignored, as the main file is matched that way; the second copy would
// take the first one's place), more than kMostOfferedFiles files or kMostOfferedBytes together.
std::string OfferShapeFault(const TUpdateOffer& offer);

// The bytes the publisher signs: "kvn-client-update 1", "version <v>", "main <name>", then
// "<sha> <size> <name>" for every file but the signature, sorted bytewise by name; each line ends
// in LF.
std::string SignedOfferText(const TUpdateOffer& offer);

// kvnclient.sig: the signature as 128 lowercase hex digits and a line feed.
std::string SignatureFileText(const std::string& signatureHex);
// The signature such a file holds; empty when it holds anything else.
std::string SignatureOfFile(const std::string& content);

// The publisher keys this build trusts: the one compiled in and the configured one, each when it
// is 64 hex digits (either case).
std::vector<std::string> TrustedPublisherKeys(const std::string& configured);

// True when signatureHex is one of keys' signature over the offer.
bool SignedByAny(const TUpdateOffer& offer, const std::string& signatureHex,
                 const std::vector<std::string>& keys);

}  // namespace kvn
