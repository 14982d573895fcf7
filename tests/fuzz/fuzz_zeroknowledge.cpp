// Feeds arbitrary texts to the readers of the zero-knowledge texts that come from the server or
// from the user: wrapped data keys ("w1:"), cipher texts ("z1:") and typed recovery keys. The
// first byte picks the reader, the rest is the text. The keys are fixed, so the seeds that were
// made with them open and the fuzzer gets past the tag check where it can.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zeroknowledge/zkcipher.h"
#include "zeroknowledge/zkcodes.h"
#include "zeroknowledge/zkwrap.h"

namespace {

// The keys the seed texts were made with.
constexpr std::string_view kDevicePriv = "a8abababababababababababababababababababababababababababababab6b";
constexpr std::string_view kDataKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string out;
    switch (data[0] % 3) {
        case 0: {
            const bool wellFormed = kvn::IsZkWrapped(text);
            if (kvn::ZkUnwrap(text, kDevicePriv, out) && (!wellFormed || out.size() != 64)) std::abort();
            break;
        }
        case 1: {
            const bool wellFormed = kvn::IsZkCipher(text);
            if (!kvn::ZkDecrypt(kDataKey, text, out) && !out.empty()) std::abort();
            if (!out.empty() && !wellFormed) std::abort();
            break;
        }
        default: {
            std::string again;
            if (kvn::ParseRecoveryKey(text, out) &&
                (!kvn::ParseRecoveryKey(kvn::RecoveryKeyText(out), again) || again != out))
                std::abort();
            break;
        }
    }
    return 0;
}
