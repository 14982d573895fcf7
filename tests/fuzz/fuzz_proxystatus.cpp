// Feeds arbitrary texts into the reading of a proxy status report, as the status dialog gets it
// from the server every few seconds. Nothing may crash whatever the types, sizes and nesting; the
// lines the dialog would draw are built as well, so their formatting runs over every value too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "clientform/server/proxystatustexts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const kvn::TLocalNow now{2026, 12, 14, 9 * 3600};
    const auto view = kvn::ReadProxyStatus(text, now);
    if (view && view->hours) (void)kvn::HourlyScale(*view->hours);
    if (view && view->recent)
        for (const std::string& line : *view->recent) (void)kvn::MessageLevelColor(line);
    return 0;
}
