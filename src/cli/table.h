#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kvn::cli {

// A column of a list: its heading in the table (German, translated when printed) and its stable
// English field name in the JSON lines.
struct TListColumn {
    const char* heading;
    const char* field;
};

// One value: as the table shows it, and as JSON.
struct TCell {
    std::string text;
    nlohmann::ordered_json value;
};
using TListRow = std::vector<TCell>;

// The rows whose texts contain filter (ASCII letter case aside; empty keeps all).
std::vector<TListRow> FilterRows(std::vector<TListRow> rows, const std::string& filter);

// An aligned table with headings, each column as wide as its widest text.
std::string TableText(const std::vector<TListColumn>& columns, const std::vector<TListRow>& rows);

// One JSON object per row and line.
std::string JsonLines(const std::vector<TListColumn>& columns, const std::vector<TListRow>& rows);

}  // namespace kvn::cli
