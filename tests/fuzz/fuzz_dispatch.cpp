// Feeds arbitrary opened message texts into the protocol client's dispatch, as the reader would
// after a frame passed the channel check, then reads the customer log mailbox as the viewer does. Invalid
// JSON and state lists with elements that are no objects are allowed to throw: the reader ends the connection
// on any exception. Nothing may crash, and each input runs on a thread with the reader's own stack size, so
// deep nesting counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/thread.h"
#include "techclient/custlogparse.h"
#include "techclient/techclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kvn::TTechClient client(47000);
    const std::string text(reinterpret_cast<const char*>(data), size);
    kvn::TKvnThread reader;
    if (!reader.Start([&] {
            try {
                client.Dispatch(text);
            } catch (const std::exception&) {
            }
        }))
        std::abort();
    reader.Join();
    std::string raw;
    int32_t seq = 0;
    client.GetCustlog(raw, seq);
    kvn::TCustlogAnswer answer;
    kvn::ParseCustlogAnswer(raw, answer);
    return 0;
}
