// Translates arbitrary texts, as the client does with every text the server sends. Input without
// a NUL byte is translated with the built-in table; input "german\0english\0text" translates
// text with that single pair, so that the templates' matching meets odd patterns as well.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kvnlang/kvnlang.h"
#include "kvnlang/translator.h"

namespace {

kvn::TTranslator& BuiltIn() {
    static kvn::TTranslator translator;
    static const bool loaded = (translator.AddPairs(kvn::BuiltInPairs()), true);
    (void)loaded;
    return translator;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t germanEnd = input.find('\0');
    const size_t englishEnd =
        germanEnd == std::string_view::npos ? germanEnd : input.find('\0', germanEnd + 1);
    if (englishEnd == std::string_view::npos) {
        BuiltIn().Translate(std::string(input));
        return 0;
    }
    kvn::TTranslator own;
    own.AddPairs({{std::string(input.substr(0, germanEnd)),
                   std::string(input.substr(germanEnd + 1, englishEnd - germanEnd - 1))}});
    own.Translate(std::string(input.substr(englishEnd + 1)));
    return 0;
}
