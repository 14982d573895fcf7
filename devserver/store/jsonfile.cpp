/*
 * Reads a JSON file whole and parses it without exceptions, and writes a document as indented text
 * through the platform's atomic file writer.
 */
#include "devserver/store/jsonfile.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/atomicfile.h"

namespace kvn::dev {

TJsonRead ReadJsonFile(const std::string& path, nlohmann::json& value) {
    std::error_code ec;
    // exists() is also false when the lookup itself fails; ec keeps that from passing as Missing.
    if (!std::filesystem::exists(path, ec)) return ec ? TJsonRead::Broken : TJsonRead::Missing;
    std::ifstream in(path, std::ios::binary);
    if (!in) return TJsonRead::Broken;
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded()) return TJsonRead::Broken;
    value = std::move(parsed);
    return TJsonRead::Ok;
}

bool WriteJsonFile(const std::string& path, const nlohmann::json& value) {
    // Invalid UTF-8 becomes U+FFFD; the default error handler would throw here.
    return WriteFileAtomic(path, value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace kvn::dev
