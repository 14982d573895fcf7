#include "devserver/store/custevents.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "devserver/store/timetext.h"

namespace kvn::dev {

bool TCustomerEvents::Append(int64_t unixSeconds, const std::string& cid, const std::string& customer,
                             const std::string& kind, const std::string& user,
                             const std::string& text) const {
    const nlohmann::json event = {{"t", unixSeconds}, {"at", LocalTimeText(unixSeconds)},
                                  {"cid", cid},       {"customer", customer},
                                  {"kind", kind},     {"user", user},
                                  {"text", text}};
    const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // Unbuffered appending: the line is one write at the end of the file, whatever else appends.
    std::FILE* file = std::fopen(path_.c_str(), "a");
    if (file == nullptr) return false;
    std::setvbuf(file, nullptr, _IONBF, 0);
    const bool ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace kvn::dev
