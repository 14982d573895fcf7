// Feeds arbitrary message texts to the state reader that reads straight from the text, in both of
// its ways: with room after the text (read on demand, where the processor can) and without (simdjson's
// DOM), which must give the same answer: the same lists and other members, both refusing the
// message, or both leaving it to the general path. The on-demand parser remembers what it returned
// from one input to the next, as the client's does from state to state, and leaves out the records
// it returned before: the lists held, brought up as the client brings its own, must be those the DOM
// reads whole, also for the same text once more. For each text they take, the general path over
// nlohmann::json reads the records by the same field tables over its own document, so it must give
// the same lists and the same other members, or refuse the message as well (a list element that is
// not an object). A difference aborts.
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

// Brings held up to read, as the client brings its lists.
void Update(kvn::TStateLists& held, kvn::TStateLists& read) {
    kvn::UpdateList(held.targets, read.targets, read.changes, &kvn::TStateChanges::targets);
    kvn::UpdateList(held.customers, read.customers, read.changes, &kvn::TStateChanges::customers);
    kvn::UpdateList(held.pairs, read.pairs, read.changes, &kvn::TStateChanges::pairs);
    kvn::UpdateList(held.users, read.users, read.changes, &kvn::TStateChanges::users);
}

enum class TAnswer { Taken, Left, Refused };

TAnswer Read(kvn::TStateParser& parser, const std::string& text, kvn::TStateLists& lists,
             nlohmann::json& rest) {
    try {
        return kvn::ReadStateMessage(parser, text, lists, rest) ? TAnswer::Taken : TAnswer::Left;
    } catch (const std::runtime_error&) {
        return TAnswer::Refused;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kvn::TStateParser parser, domParser;
    static kvn::TStateLists held;  // what parser returned, brought up
    std::string text(reinterpret_cast<const char*>(data), size);
    text.reserve(size + kvn::kStateTextPadding);  // in place, as the reader thread parses it
    const std::string unpadded(text.data(), text.size());
    kvn::TStateLists fast, dom;
    nlohmann::json rest, domRest;
    const TAnswer answer = Read(parser, text, fast, rest);
    if (Read(domParser, unpadded, dom, domRest) != answer) std::abort();
    if (answer != TAnswer::Taken) parser.Forget();  // the client takes another path, or ends
    if (answer == TAnswer::Left) return 0;          // the general path alone
    if (answer == TAnswer::Taken) {
        Update(held, fast);
        if (!SameLists(held, dom) || rest != domRest) std::abort();
        kvn::TStateLists again;
        nlohmann::json againRest;
        if (Read(parser, text, again, againRest) != TAnswer::Taken) std::abort();
        Update(held, again);
        if (!SameLists(held, dom) || againRest != domRest) std::abort();
    }
    nlohmann::json state = nlohmann::json::parse(text);  // what simdjson took, nlohmann::json takes
    bool generalRefused = false;
    kvn::TStateLists general;
    try {
        general = kvn::ParseStateLists(state);
    } catch (const std::runtime_error&) {
        generalRefused = true;
    }
    if ((answer == TAnswer::Refused) != generalRefused) std::abort();
    if (generalRefused) return 0;
    for (const char* list : {"rows", "customers", "pairs", "users"}) state.erase(list);
    if (!SameLists(dom, general) || rest != state) std::abort();
    return 0;
}
