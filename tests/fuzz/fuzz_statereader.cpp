// Feeds arbitrary message texts to the state reader that reads straight from the text and, for
// each it takes, to the general path over nlohmann::json: both read the records by the same field
// tables over their own document, so they must give the same lists and the same other members,
// or both refuse the message (a list element that is not an object). A difference aborts.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "techclient/statereader.h"

namespace {

bool SameLists(const kvn::TStateLists& a, const kvn::TStateLists& b) {
    return a.targets == b.targets && a.customers == b.customers && a.pairs == b.pairs && a.users == b.users;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static simdjson::dom::parser parser;
    std::string text(reinterpret_cast<const char*>(data), size);
    text.reserve(size + kvn::kStateTextPadding);  // in place, as the reader thread parses it
    kvn::TStateLists fast;
    nlohmann::json rest;
    bool fastRefused = false;
    try {
        if (!kvn::ReadStateMessage(parser, text, fast, rest)) return 0;  // the general path alone
    } catch (const std::runtime_error&) {
        fastRefused = true;
    }
    nlohmann::json state = nlohmann::json::parse(text);  // what simdjson took, nlohmann::json takes
    bool generalRefused = false;
    kvn::TStateLists general;
    try {
        general = kvn::ParseStateLists(state);
    } catch (const std::runtime_error&) {
        generalRefused = true;
    }
    if (fastRefused != generalRefused) std::abort();
    if (fastRefused) return 0;
    for (const char* list : {"rows", "customers", "pairs", "users"}) state.erase(list);
    if (!SameLists(fast, general) || rest != state) std::abort();
    return 0;
}
