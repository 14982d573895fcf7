#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clientform/server/servertexts.h"

namespace kvn {

// What the proxy status dialog shows of one status message, worked out without widgets. Texts
// come translated; what the server wrote stays as it is unless it is an error text.

// Requests and errors per hour, oldest hour first: /kvn requests, /kvn errors, /techniker
// requests, /techniker errors and two further counts that are kept but not drawn.
using THourTable = std::array<std::array<int64_t, 6>, 24>;

struct TProxyStatusView {
    // Caddy, Zertifikat, Selbsttest, Verbindungen jetzt, Letzte 24 Stunden; unset rows keep
    // what they show.
    std::array<std::optional<TAreaLine>, 5> rows;
    std::optional<bool> testEnabled;
    std::optional<THourTable> hours;
    // "level<TAB>time  text" per message, in the server's order.
    std::optional<std::vector<std::string>> recent;
};

// The local wall-clock time the certificate's days are counted from.
struct TLocalNow {
    int year = 1970, month = 1, day = 1;
    int secondsOfDay = 0;
};
TLocalNow LocalNow();

// Nothing when the text is not a JSON object.
std::optional<TProxyStatusView> ReadProxyStatus(const std::string& json, const TLocalNow& now);

// The colour of a message line by its level (the text before the first tab).
TLineColor MessageLevelColor(const std::string& line);

// The hourly graph's scale: the largest request count of any hour, at least 1.
int64_t HourlyScale(const THourTable& hours);

}  // namespace kvn
