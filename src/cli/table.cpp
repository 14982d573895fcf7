#include "cli/table.h"

#include <algorithm>

#include "kvnlang/kvnlang.h"

namespace kvn::cli {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Characters on the screen: UTF-8 continuation bytes take no column of their own.
size_t Width(const std::string& text) {
    return static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Texts from the server go on one line each: a line break or tab in a name would break the table.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return text;
}

}  // namespace

std::vector<TListRow> FilterRows(std::vector<TListRow> rows, const std::string& filter) {
    if (filter.empty()) return rows;
    const std::string wanted = Lower(filter);
    std::erase_if(rows, [&](const TListRow& row) {
        return std::none_of(row.begin(), row.end(), [&](const TCell& cell) {
            return Lower(cell.text).find(wanted) != std::string::npos;
        });
    });
    return rows;
}

std::string TableText(const std::vector<TListColumn>& columns, const std::vector<TListRow>& rows) {
    std::vector<std::vector<std::string>> lines;
    lines.emplace_back();
    for (const TListColumn& column : columns) lines.back().push_back(T(column.heading));
    for (const TListRow& row : rows) {
        lines.emplace_back();
        for (const TCell& cell : row) lines.back().push_back(OneLine(cell.text));
    }
    std::vector<size_t> widths(columns.size(), 0);
    for (const auto& line : lines)
        for (size_t c = 0; c < line.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], Width(line[c]));
    std::string text;
    for (const auto& line : lines) {
        std::string out;
        for (size_t c = 0; c < line.size(); ++c) {
            out += line[c];
            if (c + 1 < line.size()) out.append(widths[c] - Width(line[c]) + 2, ' ');
        }
        text += out.substr(0, out.find_last_not_of(' ') + 1) + "\n";
    }
    return text;
}

std::string JsonLines(const std::vector<TListColumn>& columns, const std::vector<TListRow>& rows) {
    std::string text;
    for (const TListRow& row : rows) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (size_t c = 0; c < row.size() && c < columns.size(); ++c) object[columns[c].field] = row[c].value;
        // Names from the server may hold bytes that are not UTF-8: replaced, never thrown over.
        text += object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
    return text;
}

}  // namespace kvn::cli
