// Feeds arbitrary texts to both ends of the hello exchange: the client finishing its hello with
// the server's reply, and kvn-devserver answering a client's hello. The keys are fixed, so runs
// repeat; the seeds are real replies and hellos.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kvncryptb/hello.h"

namespace {

const std::string kClientPriv = "4040404040404040404040404040404040404040404040404040404040404040";
const std::string kServerEphemeralPriv = "5050505050505050505050505050505050505050505050505050505050505050";
const std::string kServerStaticPriv = "6060606060606060606060606060606060606060606060606060606060606060";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const kvn::TClientHello client = kvn::StartClientHello("2.4.4", kClientPriv);
    const std::string text(reinterpret_cast<const char*>(data), size);

    kvn::TClientHelloResult finished;
    std::string error;
    const bool opened = kvn::FinishClientHello(client, text, finished, error);
    if (opened != (finished.Channel != nullptr) || opened != error.empty()) std::abort();

    kvn::TServerHelloResult answered;
    const bool answeredOk =
        kvn::AnswerClientHello(text, {kServerStaticPriv, "2.4.4", false}, kServerEphemeralPriv, answered);
    if (answeredOk != (answered.Channel != nullptr) || answeredOk == answered.Reply.empty()) std::abort();
    return 0;
}
