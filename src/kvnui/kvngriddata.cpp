#include "kvnui/kvngriddata.h"

#include <algorithm>
#include <numeric>

#include "kvnui/kvnstyle.h"
#include "kvnui/qtext.h"

namespace kvn {

namespace {

// Mask 5 has bits 0 and 2 set, so columns 0 and 2 read as on. The range check on bit also keeps
// the shift below the width of int32_t.
bool MaskBit(const TKvnInts& masks, int row, int bit) {
    if (row < 0 || row >= static_cast<int>(masks.size()) || bit < 0 || bit >= TKvnGridData::kMaskBits)
        return false;
    return (masks[static_cast<size_t>(row)] >> bit) & 1;
}

// Null for a negative index or one past the end, so each caller picks its own default. The pointer
// is good only until the vector changes.
template <typename T>
const T* At(const std::vector<T>& items, int index) {
    return index >= 0 && index < static_cast<int>(items.size()) ? &items[static_cast<size_t>(index)]
                                                                : nullptr;
}

// Stores value in target unless both are equal; true when it changed.
template <typename T>
bool Replace(T& target, T&& value) {
    if (target == value) return false;
    target = std::move(value);
    return true;
}

// Stores value at index, growing a shorter array with fill (which it reads as anyway); true when
// it changed.
template <typename T>
bool ReplaceAt(std::vector<T>& items, size_t index, T&& value, const T& fill) {
    if (index >= items.size()) {
        if (value == fill) return false;
        items.resize(index + 1, fill);
    }
    return Replace(items[index], std::move(value));
}

}  // namespace

// Three clicks on column 2 give {2, false}, {2, true} and {-1, false}; another column starts
// ascending whatever the old direction was.
TKvnSortState NextSortState(TKvnSortState current, int clickedColumn) {
    if (clickedColumn != current.column) return {clickedColumn, false};
    if (!current.descending) return {clickedColumn, true};
    return {};
}

std::string SortKey(const std::string& text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    // Only text with a byte above 0x7F pays for the round trip through QString. Such bytes compare
    // greater than 'z', so a word starting with an umlaut sorts after the ASCII ones.
    if (!ascii) return StdStr(QStr(text).toLower());
    std::string key = text;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// Entry k is the input row to show at place k: cells "b", "A", "a" give {1, 2, 0} ascending and
// {0, 1, 2} descending.
TKvnInts SortOrder(const TKvnMatrix& rows, TKvnSortState sort) {
    TKvnInts order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    if (sort.column < 0 || rows.size() < 2) return order;

    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const TKvnStrings& row : rows) {
        const std::string* cell = At(row, sort.column);
        keys.push_back(cell ? SortKey(*cell) : std::string());
    }
    // std::string compares its bytes as unsigned char, which is the byte order wanted here.
    auto key = [&keys](int32_t i) -> const std::string& { return keys[static_cast<size_t>(i)]; };
    // Descending swaps the operands; reversing the ascending result would also turn round rows
    // with equal keys.
    if (sort.descending)
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return key(b) < key(a); });
    else
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return key(a) < key(b); });
    return order;
}

bool TKvnGridData::SetRows(TKvnMatrix rows, TKvnColors colors, TKvnInts dots) {
    if (rows == rows_ && colors == colors_ && dots == dots_) return false;
    // Must be read before the move overwrites rows_. Stripes depend on kinds and row count alone,
    // so new texts need no recount.
    const bool countChanged = rows.size() != rows_.size();
    rows_ = std::move(rows);
    colors_ = std::move(colors);
    dots_ = std::move(dots);
    if (countChanged) CountStripes();
    return true;
}

bool TKvnGridData::SetRowKinds(TKvnInts kinds) {
    if (!Replace(kinds_, std::move(kinds))) return false;
    CountStripes();
    return true;
}

bool TKvnGridData::SetActions(TKvnActions actions) {
    const size_t count = actions.glyphs.size();
    // Padding comes before the comparison, so handing over the same short lists again still counts
    // as unchanged. DrawActions indexes texts by glyph without a check and relies on this length.
    actions.texts.resize(std::max(actions.texts.size(), count), "?");
    actions.hints.resize(std::max(actions.hints.size(), count));
    return Replace(actions_, std::move(actions));
}

bool TKvnGridData::SetActionMasks(TKvnInts masks) {
    return Replace(actionMasks_, std::move(masks));
}

bool TKvnGridData::SetBusyMasks(TKvnInts masks) {
    return Replace(busyMasks_, std::move(masks));
}

bool TKvnGridData::SetBoldMasks(TKvnInts masks) {
    return Replace(boldMasks_, std::move(masks));
}

bool TKvnGridData::SetRowHints(int column, TKvnStrings hints) {
    if (column == hintColumn_ && hints == hints_) return false;
    hintColumn_ = column;
    hints_ = std::move(hints);
    return true;
}

bool TKvnGridData::SetRow(int row, TKvnRow data) {
    if (row < 0 || row >= RowCount()) return false;
    const size_t at = static_cast<size_t>(row);
    bool changed = Replace(rows_[at], std::move(data.texts));
    changed |= ReplaceAt(colors_, at, std::move(data.colors), {});
    changed |= ReplaceAt(dots_, at, std::move(data.dot), -1);
    changed |= ReplaceAt(actionMasks_, at, std::move(data.actions), 0);
    changed |= ReplaceAt(busyMasks_, at, std::move(data.busy), 0);
    changed |= ReplaceAt(boldMasks_, at, std::move(data.bold), 0);
    changed |= ReplaceAt(hints_, at, std::move(data.hint), {});
    return changed;
}

int TKvnGridData::RowKind(int row) const {
    const int32_t* kind = At(kinds_, row);
    return kind ? *kind : rkPlain;
}

const std::string& TKvnGridData::Cell(int row, int column) const {
    // Static because the method returns a reference, which must outlive the call even for a
    // missing cell.
    static const std::string empty;
    const TKvnStrings* cells = At(rows_, row);
    const std::string* cell = cells ? At(*cells, column) : nullptr;
    return cell ? *cell : empty;
}

QColor TKvnGridData::CellColor(int row, int column) const {
    const std::vector<QColor>* colors = At(colors_, row);
    const QColor* color = colors ? At(*colors, column) : nullptr;
    return color && color->isValid() ? *color : colors::kText;
}

bool TKvnGridData::Bold(int row, int column) const {
    return MaskBit(boldMasks_, row, column);
}

int TKvnGridData::Dot(int row) const {
    const int32_t* dot = At(dots_, row);
    return dot ? *dot : -1;
}

bool TKvnGridData::AnyDot() const {
    return std::any_of(dots_.begin(), dots_.end(), [](int32_t dot) { return dot != -1; });
}

bool TKvnGridData::ActionEnabled(int row, int action) const {
    return MaskBit(actionMasks_, row, action);
}

bool TKvnGridData::ActionBusy(int row, int action) const {
    return MaskBit(busyMasks_, row, action);
}

int32_t TKvnGridData::BusyMask(int row) const {
    const int32_t* mask = At(busyMasks_, row);
    return mask ? *mask : 0;
}

bool TKvnGridData::AnyBusy() const {
    return std::any_of(busyMasks_.begin(), busyMasks_.end(), [](int32_t mask) { return mask != 0; });
}

void TKvnGridData::CountStripes() {
    stripes_.clear();
    if (!TreeMode()) return;
    // The empty row shown without data is striped like a first row.
    const int count = std::max(RowCount(), 1);
    stripes_.resize(static_cast<size_t>(count));
    int32_t stripe = 0;
    for (int i = 0; i < count; ++i) {
        // A child keeps the number of the row above: kinds 1, 3, 3, 2 give stripes 1, 1, 1, 2.
        if (RowKind(i) != rkChild) ++stripe;
        stripes_[static_cast<size_t>(i)] = stripe;
    }
}

int TKvnGridData::StripeNumber(int row) const {
    if (!TreeMode()) return row + 1;
    const int32_t* stripe = At(stripes_, row);
    return stripe ? *stripe : row + 1;
}

bool TKvnGridData::LineBelow(int row) const {
    // With one kind per row, the row after the last reads as rkPlain, so the last group gets its
    // line too.
    return !TreeMode() || RowKind(row + 1) != rkChild;
}

QString TKvnGridData::HintAt(int row, int column, int action) const {
    if (action >= 0) {
        const std::string* hint = At(actions_.hints, action);
        QString text = hint ? QStr(*hint) : QString();
        if (!ActionEnabled(row, action)) text += TQ(" (hier nicht möglich)");
        return text;
    }
    // The row check keeps hints left from a longer list from showing below the last row.
    if (column != hintColumn_ || row < 0 || row >= RowCount()) return {};
    const std::string* hint = At(hints_, row);
    return hint ? QStr(*hint) : QString();
}

}  // namespace kvn
