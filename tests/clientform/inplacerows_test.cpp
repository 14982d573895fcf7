// A new state that changes only some rows changes them in place: the connections and customers
// grids then show exactly what a whole rebuild of the same state shows, keep the selection and
// fall back to the rebuild where rows appear, disappear or move.
#include <gtest/gtest.h>

#include <QTest>
#include <functional>

#include "clientform/connections/connectionsview.h"
#include "clientform/customers/customersview.h"
#include "clientform/window/clientareas.h"
#include "clientform/window/frmclient.h"
#include "kvnui/kvngrid.h"
#include "support/tempdir.h"

namespace {

using namespace kvn;

// Each case shows the two grids one state, applies a small change to a copy and shows them that,
// then compares the outcome with rows built from scratch. World makes the first state, kCases
// holds the changes with the sort, filter and selection they run under, and the fixture owns the
// window. View settings and sort come before the first tick, the selection after it, since it
// needs rows to pick from.
constexpr int kCustomers = 8;

std::string Name(int c) {
    return "Kunde " + std::to_string(c);
}

// Customers 0 to 5 connected, every third one dial-in with a PIN, every second with two targets.
TViewState World() {
    TViewState state;
    state.isAdmin = true;
    for (int c = 0; c < kCustomers; ++c) {
        TTechCustomer customer;
        customer.cid = "K-" + std::to_string(c);
        customer.name = Name(c);
        customer.mode = c % 3 == 0 ? "dialin" : "perm";
        customer.appver = "1.12.3";
        customer.appinfo = R"({"product":"IP811","branch":"13r3","upd":true})";
        customer.connected = c < 6;
        if (customer.mode == "dialin") {
            customer.otp = std::to_string(400000 + c);
            customer.otpLeft = 200 + c;
        }
        state.customers.push_back(customer);
    }
    for (int c = 0; c < 6; ++c)
        for (int t = 0; t < (c % 2 ? 1 : 2); ++t) {
            TTargetInfo target;
            target.tid = 10 + c;
            target.customer = Name(c);
            target.secure = true;
            target.mode = state.customers[static_cast<size_t>(c)].mode;
            target.has = true;
            target.tname = t == 0 ? "PBX" : "Gateway";
            target.addr = "pbx.kunde" + std::to_string(c) + ":80";
            // Two ports are set aside per customer, so no two targets share one: customer 2 gets
            // 9004 and 9005, customer 5 only 9010.
            target.lport = static_cast<uint16_t>(9000 + 2 * c + t);
            // Falls as the customer number rises, from 8000 for customer 0 to 3000 for customer 5,
            // so an ascending sort by this value reverses the order of the customers.
            target.bin = 1000 * (kCustomers - c);
            target.appver = "1.12.3";
            state.targets.push_back(target);
        }
    return state;
}

// Only this customer's targets are counted, as seen stays put when the name differs: TargetOf(s,
// 2, 1) is the Gateway of customer 2. The reference points into state.targets and must not be kept
// across adding or erasing targets.
TTargetInfo& TargetOf(TViewState& state, int customer, int index = 0) {
    int seen = 0;
    for (TTargetInfo& t : state.targets)
        if (t.customer == Name(customer) && seen++ == index) return t;
    throw std::logic_error("no such target");
}

// The last target serves as the template, so the list must not be empty; fields not set here, such
// as tname and bin, keep its values. Customer 6 gets tid 16 and port 9106, above the ports World
// hands out.
void Connect(TViewState& state, int customer) {
    state.customers[static_cast<size_t>(customer)].connected = true;
    TTargetInfo target = state.targets.back();
    target.tid = 10 + customer;
    target.customer = Name(customer);
    target.lport = static_cast<uint16_t>(9100 + customer);
    state.targets.push_back(target);
}

void Disconnect(TViewState& state, int customer) {
    state.customers[static_cast<size_t>(customer)].connected = false;
    std::erase_if(state.targets, [&](const TTargetInfo& t) { return t.customer == Name(customer); });
}

// The entries of kCases are filled by position, so inserting a field in the middle shifts their
// values. An explicit {} for expanded means no customer at all, not the default of customers 0 and
// 2.
struct TCase {
    const char* name;
    std::function<void(TViewState&)> change;
    int connectionsSort = -1;  // column clicked once (ascending), -1 unsorted
    int customersSort = -1;
    QString filter = {};  // search text in lower case
    int tileFilter = cfNone;
    QStringList expanded{Name(0).c_str(), Name(2).c_str()};
    int selected = 0;  // row selected in both grids before the change
};

const TCase kCases[] = {
    {"PinCountdown",
     [](TViewState& s) {
         for (TTechCustomer& c : s.customers)
             if (!c.otp.empty()) c.otpLeft -= 2;
     }},
    {"ByteCounters", [](TViewState& s) { TargetOf(s, 2, 1).bin += 5000000; }},
    {"SelectedRowChanges",
     [](TViewState& s) {
         s.customers[0].otpLeft = 5;
         TargetOf(s, 0).bout = 77;
     }},
    {"CollapsedChildChanges", [](TViewState& s) { TargetOf(s, 4, 1).bin = 1; }},
    {"CustomerConnects", [](TViewState& s) { Connect(s, 6); }},
    {"CustomerDisconnects", [](TViewState& s) { Disconnect(s, 1); }, -1, -1, {}, cfNone, {}, 3},
    {"CustomerLosesConnectionUnderTileFilter",
     [](TViewState& s) { s.customers[3].connected = false; },
     -1,
     -1,
     {},
     cfConnected},
    {"RowMovesUnderSort",
     [](TViewState& s) { TargetOf(s, 5).bin = 999999; },
     ccReceived,
     cuPin,
     {},
     cfNone,
     {},
     2},
    {"PinMovesUnderSort",
     [](TViewState& s) {
         // Customer 0 goes from the lowest PIN, 400000, to the highest, past 400003 and 400006, so
         // its row has to move.
         s.customers[0].otp = "999999";
         s.customers[0].otpLeft = 300;
     },
     -1, cuPin},
    {"UnsortedColumnChangesUnderSort", [](TViewState& s) { s.customers[3].otpLeft = 1; }, ccCustomer,
     cuCustomer},
    {"FilterHidesTheChangedRows",
     [](TViewState& s) {
         // Both customers change, but only the name "Kunde 3" matches the filter text, so one of
         // the changes falls on a row that is not shown.
         s.customers[0].otpLeft = 7;
         s.customers[3].otpLeft = 7;
         TargetOf(s, 3).bin = 5;
     },
     -1, -1, "kunde 3"},
    {"PairingArrives",
     [](TViewState& s) {
         TPairInfo pair;
         pair.tid = 77;
         pair.customer = "Neukunde";
         pair.code = "482913";
         s.pairs.push_back(pair);
     }},
    {"RightsChange", [](TViewState& s) { s.isAdmin = false; }},
    {"AppVersionChanges", [](TViewState& s) { s.customers[2].appver = "1.13.0"; }},
    {"NewAppDetails", [](TViewState& s) { s.customers[1].appinfo = R"({"product":"IP1130"})"; }},
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// TCase; without it a failing case would be printed as raw bytes.
void PrintTo(const TCase& c, std::ostream* out) {
    *out << c.name;
}

class InPlaceRowsTest : public ::testing::TestWithParam<TCase> {
  protected:
    InPlaceRowsTest() : form(dir.path(), TfrmClient::TStart::NoLogin) {}

    TConnectionsView& Connections() { return form.Areas().Connections(); }
    TCustomersView& Customers() { return form.Areas().Customers(); }
    void Tick(const TViewState& state) {
        // The views get a constant snapshot of their own, so nothing a test does to its state
        // later can reach them.
        const auto copy = std::make_shared<const TViewState>(state);
        Connections().Rebuild(copy);
        Customers().Rebuild(copy);
    }
    static void ClickHeader(TKvnGrid& grid, int column) {
        if (column >= 0)
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(0, column).center());
    }
    // What a whole rebuild of the view's state shows, on top of the grid's other settings.
    static TKvnGridData Rebuilt(const TKvnGrid& grid, TGridRows rows, int hintColumn) {
        // Starting from the grid's own data makes everything ShowRows leaves alone equal by
        // construction; the comparison therefore judges only what ShowRows writes.
        TKvnGridData data = grid.Data();
        ShowRows(data, std::move(rows), hintColumn);
        return data;
    }
    std::string SelectedTarget() {
        TTargetInfo target;
        return Connections().GetSelectedTarget(target) ? target.customer + "/" + target.tname : "";
    }
    std::string SelectedCustomer() {
        const int row = Customers().grid->SelectedIndex();
        return row >= 0 ? Customers().VisibleDialRow(row).Customer.name : "";
    }

    // Declared before form, whose constructor uses its path, and so also destroyed after it.
    kvntest::TempDir dir;
    TfrmClient form;
};

TEST_P(InPlaceRowsTest, ShowsWhatARebuildShowsAndKeepsTheSelection) {
    const TCase& c = GetParam();
    TViewContext& context = form.Areas().ViewContext();
    context.filterText = c.filter;
    context.tileFilter = c.tileFilter;
    context.expandedCustomers = c.expanded;
    form.resize(1400, 700);
    form.show();
    ClickHeader(*Connections().grid, c.connectionsSort);
    ClickHeader(*Customers().grid, c.customersSort);
    // Proves that the header clicks landed; otherwise a sorted case could pass without any sort.
    ASSERT_EQ(Connections().grid->SortColumn(), c.connectionsSort);
    ASSERT_EQ(Customers().grid->SortColumn(), c.customersSort);
    const TViewState before = World();
    Tick(before);
    Connections().grid->SelectIndex(c.selected);
    Customers().grid->SelectIndex(c.selected);
    // Names are kept rather than row numbers, because a row may move: "Kunde 0/PBX" stays the same
    // text wherever its row goes. An empty text means that nothing is selected.
    const std::string target = SelectedTarget(), customer = SelectedCustomer();

    TViewState after = before;
    c.change(after);
    Tick(after);

    EXPECT_TRUE(Connections().grid->Data() == Rebuilt(*Connections().grid, Connections().ShownRows(), -1));
    EXPECT_TRUE(Customers().grid->Data() ==
                Rebuilt(*Customers().grid, Customers().ShownRows(), cuConnection));
    // The selected row stays selected wherever it went, while it is there.
    EXPECT_EQ(SelectedTarget(), target);
    EXPECT_EQ(SelectedCustomer(), customer);
}

INSTANTIATE_TEST_SUITE_P(Changes, InPlaceRowsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                             // Has to be unique and made of letters, digits and underscores, as it
                             // becomes the last part of the test's full name, for example
                             // PinCountdown.
                             return std::string(info.param.name);
                         });

}  // namespace
