/*
 * Feeds a SHA-256 piece by piece through one OpenSSL context that the object owns. The constructor
 * starts the first message, Add extends it, and FinishHex reads the digest and restarts the
 * context. A failing library call surfaces as std::runtime_error.
 */
#include "kvncryptb/sha256stream.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "kvncryptb/hex.h"

namespace kvn {

void TSha256Stream::TFree::operator()(evp_md_ctx_st* ctx) const {
    EVP_MD_CTX_free(ctx);
}

TSha256Stream::TSha256Stream() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
}

TSha256Stream::~TSha256Stream() = default;

void TSha256Stream::Add(std::string_view bytes) {
    if (!bytes.empty() && EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 failed");
}

std::string TSha256Stream::FinishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The second call readies the context for the next message; without it a later Add would fail.
    if (EVP_DigestFinal_ex(ctx_.get(), digest, &size) != 1 ||
        EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return HexEncode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

}  // namespace kvn
