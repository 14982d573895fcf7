/*
 * Checks how the grid's data model sorts rows and answers questions about single cells. SortOrder
 * and NextSortState work on plain values, while TKvnGridData is filled through setters and then
 * queried by row and column. Its setters report whether anything changed, and its queries take
 * indexes outside the data and answer with a default. Rows, kinds, masks and hints are set
 * separately and may differ in length, so the tests often pair long lists with short ones.
 */
#include "kvnui/kvngriddata.h"

#include <gtest/gtest.h>

#include "kvnlang/kvnlang.h"

namespace {

using kvn::TKvnGridData;
using kvn::TKvnInts;
using kvn::TKvnMatrix;
using kvn::TKvnSortState;

// The key goes into column 1 and column 0 is the same in each row, so a sort that looked at column
// 0 would leave the input order and fail the cases.
TKvnMatrix Column(const std::vector<std::string>& keys) {
    TKvnMatrix rows;
    for (const std::string& key : keys) rows.push_back({"x", key});
    return rows;
}

struct SortCase {
    const char* name;
    std::vector<std::string> keys;
    bool descending;
    // Input row indexes in display order: {1, 2, 0} means that input row 1 is shown first and
    // input row 0 last.
    TKvnInts order;
};

TEST(GridSortOrder, OrdersByLowerCasedBytesAndKeepsEqualKeysInInputOrder) {
    // Bytes decide, not the alphabet: both spellings of the umlaut become C3 B6, and C3 is greater
    // than 'z' (7A), so they follow "zebra" and keep their order 0, 2. Likewise "10" comes before
    // "9" because '1' is less than '9'.
    const SortCase cases[] = {
        {"case ignored, ties stable", {"b", "A", "a"}, false, {1, 2, 0}},
        {"descending keeps ties in input order", {"b", "A", "a"}, true, {0, 1, 2}},
        {"prefix sorts first", {"abc", "ab", "abd"}, false, {1, 0, 2}},
        {"umlauts lower-case and sort by their bytes",
         {"\xC3\x96l", "zebra", "\xC3\xB6l", "Oma"},
         false,
         {3, 1, 0, 2}},
        {"digits are text", {"10", "9", "1"}, false, {2, 0, 1}},
        {"missing cell sorts as empty", {"b", "", "a"}, false, {1, 2, 0}},
    };
    for (const SortCase& c : cases) {
        TKvnMatrix rows = Column(c.keys);
        for (auto& row : rows)
            if (row[1].empty()) row.resize(1);  // shorter row: the sort cell is missing
        EXPECT_EQ(kvn::SortOrder(rows, {1, c.descending}), c.order) << c.name;
    }
}

TEST(GridSortOrder, WithoutSortColumnOrFewRowsKeepsTheInputOrder) {
    // A default sort state names no column, so the unsorted keys stay as they are.
    EXPECT_EQ(kvn::SortOrder(Column({"b", "a", "c"}), {}), (TKvnInts{0, 1, 2}));
    EXPECT_EQ(kvn::SortOrder(Column({"b"}), {1, true}), (TKvnInts{0}));
    EXPECT_EQ(kvn::SortOrder({}, {1, false}), TKvnInts{});
    EXPECT_EQ(kvn::SortOrder(Column({"b", "a"}), {7, false}), (TKvnInts{0, 1}));  // beyond every row
}

TEST(GridSortOrder, HeaderClicksCycleAscendingDescendingUnsorted) {
    TKvnSortState sort;
    sort = kvn::NextSortState(sort, 2);
    EXPECT_EQ(sort, (TKvnSortState{2, false}));
    sort = kvn::NextSortState(sort, 2);
    EXPECT_EQ(sort, (TKvnSortState{2, true}));
    sort = kvn::NextSortState(sort, 2);
    EXPECT_EQ(sort, (TKvnSortState{-1, false}));
    // From unsorted, two clicks on column 2 lead to descending; the click on column 0 must then
    // not inherit that direction.
    sort = kvn::NextSortState(kvn::NextSortState(sort, 2), 2);
    EXPECT_EQ(kvn::NextSortState(sort, 0), (TKvnSortState{0, false}));  // another column starts ascending
}

// A row of kind 3 continues the stripe of the row above it, and the line between the two is left
// out. Row 0 (kind 1) with rows 1 and 2 (kind 3) is stripe 1; rows 3 to 6 each start a new one, 2
// to 5. LineBelow depends on the next row's kind, so row 2 has a line and row 1 has none.
TEST(GridData, TreeRowsShareTheirParentsStripeAndLine) {
    TKvnGridData data;
    data.SetRows(TKvnMatrix(7), {}, {});
    data.SetRowKinds({1, 3, 3, 0, 2, 5});  // the seventh row has no kind: plain
    const int stripes[] = {1, 1, 1, 2, 3, 4, 5};
    const bool lines[] = {false, false, true, true, true, true, true};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(data.StripeNumber(i), stripes[i]) << i;
        EXPECT_EQ(data.LineBelow(i), lines[i]) << i;
    }
    EXPECT_EQ(data.RowKind(6), kvn::rkPlain);
    EXPECT_EQ(data.RowKind(-1), kvn::rkPlain);

    // Without kinds each row counts as its own stripe again, so row 1 moves from stripe 1 to 2.
    data.SetRowKinds({});
    EXPECT_FALSE(data.TreeMode());
    EXPECT_EQ(data.StripeNumber(1), 2);
    EXPECT_TRUE(data.LineBelow(0));
}

// Kinds may be set before the rows and outlast SetRows, so stripes have to match the current row
// count. With four rows, rows 0 and 1 form stripe 1 and rows 2 and 3 form stripe 2.
TEST(GridData, StripesFollowRowCountChanges) {
    TKvnGridData data;
    data.SetRowKinds({1, 3, 1, 3});
    data.SetRows(TKvnMatrix(2), {}, {});
    EXPECT_EQ(data.StripeNumber(1), 1);
    data.SetRows(TKvnMatrix(4), {}, {});
    EXPECT_EQ(data.StripeNumber(3), 2);
}

TEST(GridData, MissingDataReadsAsEmptyOffOrDefault) {
    TKvnGridData data;
    // The second row is one cell short, and colours and dots cover the first row only, which
    // leaves gaps of each sort to query.
    data.SetRows({{"a", "b"}, {"c"}}, {{QColor(Qt::red), QColor()}}, {0});
    EXPECT_EQ(data.Cell(1, 1), "");
    EXPECT_EQ(data.Cell(5, 0), "");
    EXPECT_EQ(data.Cell(0, -1), "");
    EXPECT_EQ(data.CellColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(data.CellColor(0, 1), QColor(0x1F, 0x23, 0x28));  // invalid colour: default text
    EXPECT_EQ(data.CellColor(1, 0), QColor(0x1F, 0x23, 0x28));
    // Dot value 0 is a real dot and -1 means none, so a single 0 is enough for AnyDot.
    EXPECT_EQ(data.Dot(0), 0);
    EXPECT_EQ(data.Dot(1), -1);
    EXPECT_TRUE(data.AnyDot());
    EXPECT_FALSE(data.ActionEnabled(0, 0));
    EXPECT_FALSE(data.Bold(0, 0));
}

TEST(GridData, MasksAddressOnlyBitsZeroToTwentyNine) {
    TKvnGridData data;
    // Bit 30 is set here as well, so the false answers for index 30 come from the range limit and
    // not from the mask.
    const int32_t all = ~0;
    data.SetActionMasks({all, 0b101});
    data.SetBoldMasks({all});
    data.SetBusyMasks({0, 0});
    EXPECT_TRUE(data.ActionEnabled(0, 29));
    EXPECT_FALSE(data.ActionEnabled(0, 30));
    EXPECT_FALSE(data.ActionEnabled(0, -1));
    EXPECT_TRUE(data.ActionEnabled(1, 2));
    EXPECT_FALSE(data.ActionEnabled(1, 1));
    EXPECT_FALSE(data.ActionEnabled(2, 0));
    EXPECT_TRUE(data.Bold(0, 29));
    EXPECT_FALSE(data.Bold(0, 30));
    EXPECT_FALSE(data.AnyBusy());
    // The value 4 is bit 2, so action 2 of row 1 is busy.
    data.SetBusyMasks({0, 4});
    EXPECT_TRUE(data.AnyBusy());
    EXPECT_TRUE(data.ActionBusy(1, 2));
}

TEST(GridData, IdenticalDataIsNotAChange) {
    TKvnGridData data;
    const TKvnMatrix rows{{"a", "b"}, {"c", "d"}};
    EXPECT_TRUE(data.SetRows(rows, {}, {0, 1}));
    EXPECT_FALSE(data.SetRows(rows, {}, {0, 1}));
    // This call and the next two each alter one part, first a cell text, then a colour, then a
    // dot, to show that each is compared.
    EXPECT_TRUE(data.SetRows({{"a", "b"}, {"c", "e"}}, {}, {0, 1}));
    EXPECT_TRUE(data.SetRows({{"a", "b"}, {"c", "e"}}, {{}, {QColor(Qt::red)}}, {0, 1}));
    EXPECT_TRUE(data.SetRows({{"a", "b"}, {"c", "e"}}, {{}, {QColor(Qt::red)}}, {0, 2}));
    EXPECT_EQ(data.Cell(1, 1), "e");

    EXPECT_TRUE(data.SetRowKinds({1, 3}));
    EXPECT_FALSE(data.SetRowKinds({1, 3}));
    EXPECT_TRUE(data.SetActionMasks({1}));
    EXPECT_FALSE(data.SetActionMasks({1}));
    EXPECT_TRUE(data.SetRowHints(2, {"h"}));
    EXPECT_FALSE(data.SetRowHints(2, {"h"}));
    // The same hint text on another column is still a change.
    EXPECT_TRUE(data.SetRowHints(3, {"h"}));
    EXPECT_TRUE(data.SetActions({4, {0xE70B, 0xE74D}, {"a"}, {}, 1}));
    EXPECT_FALSE(data.SetActions({4, {0xE70B, 0xE74D}, {"a", "?"}, {"", ""}, 1}));  // same after padding
}

TEST(GridData, ActionsGetPlaceholderTextsAndEmptyHints) {
    TKvnGridData data;
    // Three glyphs set the length: the single text is filled up with "?" and the single hint with
    // empty strings.
    data.SetActions({3, {0xE70B, 0xE713, 0xE74D}, {"\xE2\x9C\x8E"}, {"Zugangsdaten"}, 2});
    EXPECT_EQ(data.Actions().texts, (kvn::TKvnStrings{"\xE2\x9C\x8E", "?", "?"}));
    EXPECT_EQ(data.Actions().hints, (kvn::TKvnStrings{"Zugangsdaten", "", ""}));
    EXPECT_TRUE(data.IsActionColumn(3));
    EXPECT_FALSE(data.IsActionColumn(2));
}

// Two rows with two actions in column 3: row 0 allows both, row 1 only action 0. The row hints
// belong to column 1 and cover row 0 only.
class GridHintTest : public ::testing::Test {
  protected:
    void SetUp() override {
        data.SetRows(TKvnMatrix(2), {}, {});
        data.SetActions({3, {0xE70B, 0xE74D}, {}, {"Zugangsdaten", "Löschen"}, 1});
        data.SetActionMasks({0b11, 0b01});
        data.SetRowHints(1, {"Letzte Adresse: 10.0.0.1"});
    }
    // The language is shared by the whole process, so a test that switches to English must not
    // leave it so for the next one.
    void TearDown() override { kvn::SetLanguage("de"); }
    TKvnGridData data;
};

TEST_F(GridHintTest, ActionHintsNoteWhenTheRowDoesNotAllowTheAction) {
    EXPECT_EQ(data.HintAt(0, 3, 1), QString::fromUtf8("Löschen"));
    EXPECT_EQ(data.HintAt(1, 3, 1), QString::fromUtf8("Löschen (hier nicht möglich)"));
    EXPECT_EQ(data.HintAt(0, 1, -1), "Letzte Adresse: 10.0.0.1");
    EXPECT_EQ(data.HintAt(1, 1, -1), "");  // no hint for that row
    EXPECT_EQ(data.HintAt(0, 2, -1), "");  // not the hint column

    // The data was set before the switch, so the note is translated when the hint is asked for,
    // not when it is stored.
    kvn::SetLanguage("en");
    kvn::AddPairs({{"(hier nicht möglich)", "(not possible here)"}});
    EXPECT_EQ(data.HintAt(1, 3, 0), "Zugangsdaten");
    EXPECT_EQ(data.HintAt(1, 3, 1), QString::fromUtf8("Löschen (not possible here)"));
}

}  // namespace
