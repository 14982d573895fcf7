#include "devserver/store/randomdigits.h"

#include "kvncryptb/hex.h"
#include "kvncryptb/random.h"

namespace kvn::dev {

std::string RandomDigits(size_t count) {
    std::string digits;
    while (digits.size() < count) {
        for (unsigned char b : HexDecode(RandomHex(count))) {
            // 250 is the largest multiple of 10 below 256: higher bytes would favour 0-5.
            if (b < 250 && digits.size() < count) digits.push_back(static_cast<char>('0' + b % 10));
        }
    }
    return digits;
}

}  // namespace kvn::dev
