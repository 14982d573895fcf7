#include <nlohmann/json.hpp>

#include "kvnlang/kvnlang.h"

extern const unsigned char kvnlang_table[];
extern const std::size_t kvnlang_table_size;

namespace kvn {

// The table is a JSON array of [German, English] pairs, compiled into the program.
std::vector<std::pair<std::string, std::string>> BuiltInPairs() {
    const auto* begin = reinterpret_cast<const char*>(kvnlang_table);
    nlohmann::json rows = nlohmann::json::parse(begin, begin + kvnlang_table_size);
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(rows.size());
    for (const auto& row : rows)
        pairs.emplace_back(row.at(0).get<std::string>(), row.at(1).get<std::string>());
    return pairs;
}

}  // namespace kvn
