// The rows the connections and customers views hand their grids, built from made-up states.
#include <gtest/gtest.h>

#include "clientform/connections/connectionlist.h"
#include "clientform/customers/customerlist.h"

namespace {

using namespace kvn;

// These must match the RGB values the list builders put into rows.colors exactly; ColorAt results
// are compared against them. Orange marks an older app version and a waiting pairing, green a
// coupled customer, grey a customer that is not connected.
const QColor kOrangeText{0xA8, 0x5A, 0x06};
const QColor kGreenText{0x1C, 0x7A, 0x43};
const QColor kGreyText{0x70, 0x70, 0x70};
// Days since 1970-01-01, so 19787 is 5 March 2024. Start times are built as day * 86400 plus
// seconds of the day, and the expected texts such as 09:00:00 and 05.03.2024 08:30 show exactly
// that clock time. Changing the day means changing the expected dates as well.
constexpr int64_t kToday = 19787;

// Builds a complete target of a secure permanent tunnel, so a test states only what it cares
// about. Expected rows depend on the fixed values: 2048 bytes read as "2.0 kB", 100 as "100 B",
// and a start at 9 * 3600 seconds as 09:00:00. Tests that need another mode, version or start time
// overwrite the field afterwards.
TTargetInfo Target(int32_t tid, const std::string& customer, const std::string& name, int32_t rport = 80,
                   uint16_t lport = 8450, uint16_t pport = 8443) {
    TTargetInfo t;
    t.tid = tid;
    t.customer = customer;
    t.peer = "anna";
    t.secure = true;
    t.mode = "perm";
    t.since = kToday * 86400 + 9 * 3600;
    t.has = true;
    t.tname = name;
    t.rhost = "pbx.demo";
    t.rport = rport;
    t.addr = t.rhost + ":" + std::to_string(rport);
    t.lport = lport;
    t.pport = pport;
    t.bin = 2048;
    t.bout = 100;
    t.pbx = "13r3 sr12";
    t.appver = "1.12.3";
    return t;
}

// Returns the default QColor() when the row or column lies outside the colour table, so a builder
// may leave colours out and the cell still compares as uncoloured. A row that does not exist looks
// the same, so check the row count or a text separately.
QColor ColorAt(const TGridRows& rows, size_t row, size_t column) {
    return row < rows.colors.size() && column < rows.colors[row].size() ? rows.colors[row][column] : QColor();
}

// Holds the inputs of BuildConnectionList as members: a test changes state or options and then
// calls Build(). The entries of list.targets are indexes into state.targets, one per shown row, so
// reordering state.targets after a build would make them point at other targets.
class ConnectionListTest : public ::testing::Test {
  protected:
    ConnectionListTest() {
        options.today = kToday;
        state.isAdmin = true;
        // Müller has three targets in one tunnel, Berger one.
        state.targets = {
            Target(7, "MÜLLER AG", "PBX", 80, 8451), Target(7, "MÜLLER AG", "Gateway", 443, 8452),
            Target(7, "MÜLLER AG", "Drucker", 8443, 8453), Target(9, "Berger", "PBX", 8080, 8454)};
    }
    // Each call builds a new list from the current inputs; lists returned earlier keep their rows.
    // The two caches live as long as the fixture, so a second build in the same test reuses them.
    TConnectionList Build() { return BuildConnectionList(state, options, appInfos, byteTexts); }

    TViewState state;
    TConnectionOptions options;
    TAppInfoCache appInfos;
    TByteTexts byteTexts;
};

// Four targets give two rows and a connected count of 2, since tunnels are counted and not
// targets. The collapsed row shows the first target and adds the other 3 - 1 = 2 as "(+2)".
TEST_F(ConnectionListTest, CollapsedCustomerShowsOneRowWithTheCountOfFurtherTargets) {
    const TConnectionList list = Build();
    EXPECT_EQ(list.connectedCount, 2);
    ASSERT_EQ(list.rows.texts.size(), 2u);
    EXPECT_EQ(list.rows.texts[0], (TKvnStrings{"MÜLLER AG", "Dauerverbindung", "anna", "PBX  (+2)",
                                               "pbx.demo:80", "http://localhost:8451", "127.0.0.1:8443", "0",
                                               "2.0 kB", "100 B", "09:00:00", "13r3 sr12", "1.12.3", ""}));
    EXPECT_EQ(list.rows.kinds, (TKvnInts{rkCollapsed, rkPlain}));
    EXPECT_EQ(list.rows.dots, (TKvnInts{0, 0}));
    EXPECT_EQ(list.rows.actions, (TKvnInts{1, 1}));
    // Row 1 belongs to state.targets[3], because the two hidden Müller targets get no entry in
    // list.targets. Row numbers and state indexes therefore differ as soon as a group is
    // collapsed.
    EXPECT_EQ(state.targets[list.targets[1]].customer, "Berger");
}

TEST_F(ConnectionListTest, ExpandedCustomerShowsItsFurtherTargetsBelow) {
    // The key is the customer name in lower case, umlaut included: "MÜLLER AG" is looked up as
    // "müller ag".
    options.expanded = {"müller ag"};
    const TConnectionList list = Build();
    ASSERT_EQ(list.rows.texts.size(), 4u);
    EXPECT_EQ(list.rows.texts[0][ccTarget], "PBX");
    // Child rows leave the customer, kind, user, start and version columns blank, as these belong
    // to the tunnel and stand in the row above. Address, link, proxy and traffic are filled for
    // each target.
    EXPECT_EQ(list.rows.texts[1],
              (TKvnStrings{"", "", "", "└  Gateway", "pbx.demo:443", "https://localhost:8452",
                           "127.0.0.1:8443", "0", "2.0 kB", "100 B", "", "", "", ""}));
    // The scheme of the local link follows the remote port, not the local one: in these tests 443
    // and 8443 give https, 80 and 8080 give http.
    EXPECT_EQ(list.rows.texts[2][ccLocalLink], "https://localhost:8453");
    EXPECT_EQ(list.rows.texts[3][ccLocalLink], "http://localhost:8454");
    state.targets[2].lport = 0;  // no local port (its pinned one is taken): no link to show
    EXPECT_EQ(Build().rows.texts[2][ccLocalLink], "");
    // This still checks the list built before lport was cleared. The -1 in the dots below means no
    // dot at all, unlike 0, which is a dot state of its own; child rows also offer no action.
    EXPECT_EQ(list.rows.kinds, (TKvnInts{rkExpanded, rkChild, rkChild, rkPlain}));
    EXPECT_EQ(list.rows.dots, (TKvnInts{0, -1, -1, 0}));
    EXPECT_EQ(list.rows.actions, (TKvnInts{1, 0, 0, 1}));
    EXPECT_EQ(state.targets[list.targets[2]].tname, "Drucker");
}

TEST_F(ConnectionListTest, SearchTextMatchesUpperCaseUmlautsAndConnectedCountStays) {
    // The filter "müller" has to find "MÜLLER AG", so case folding must cover more than ASCII.
    // Filtering drops Berger's row but leaves connectedCount at 2, and a filter without a match
    // gives an empty list.
    options.filter = "müller";
    options.expanded = {"müller ag"};
    const TConnectionList list = Build();
    EXPECT_EQ(list.connectedCount, 2);
    ASSERT_EQ(list.rows.texts.size(), 3u);
    EXPECT_EQ(list.rows.kinds[0], rkExpanded);
    options.filter = "bäcker";
    EXPECT_TRUE(Build().rows.texts.empty());
}

TEST_F(ConnectionListTest, SortingMovesWholeGroups) {
    options.expanded = {"müller ag"};
    // The second value is the descending flag. Ascending puts Berger in row 0 and the Müller block
    // in rows 1 to 3, so the first child, Gateway, is row 2 and still directly below its parent.
    options.sort = {ccCustomer, false};
    const TConnectionList list = Build();
    ASSERT_EQ(list.targets.size(), 4u);
    EXPECT_EQ(state.targets[list.targets[0]].customer, "Berger");
    EXPECT_EQ(list.rows.texts[2][ccTarget], "└  Gateway");
    options.sort = {ccCustomer, true};
    EXPECT_EQ(state.targets[Build().targets[0]].customer, "MÜLLER AG");
}

// The secure flag outranks the mode: "perm" without it reads UNGESICHERT, in red, instead of
// Dauerverbindung. An unknown mode gives an empty text and no colour.
TEST_F(ConnectionListTest, KindsOfTunnels) {
    const struct {
        std::string mode;
        bool secure;
        std::string expected;
    } cases[] = {
        {"dialin", true, "per Anruf"},
        {"perm", true, "Dauerverbindung"},
        {"devices", true, "Devices-Registrierung"},
        {"sonstwas", true, ""},
        {"perm", false, "UNGESICHERT"},
    };
    for (const auto& c : cases) {
        state.targets = {Target(1, "A", "PBX")};
        state.targets[0].mode = c.mode;
        state.targets[0].secure = c.secure;
        const TConnectionList list = Build();
        EXPECT_EQ(list.rows.texts[0][ccKind], c.expected);
        EXPECT_EQ(ColorAt(list.rows, 0, ccKind), c.secure ? QColor() : QColor(0xFF, 0, 0)) << c.expected;
    }
}

// With has == false the row shows a placeholder and blanks every column from address to traffic.
// Target() still fills the address, ports and byte counts here, so the blanks do not come from
// missing data. User, start and versions remain.
TEST_F(ConnectionListTest, TunnelWithoutItsTargetListYet) {
    TTargetInfo waiting = Target(3, "Lange", "");
    waiting.has = false;
    // One minute before midnight on the previous day. A start before today is shown with its date
    // and without seconds, "04.03. 23:59", where one from today reads "09:00:00".
    waiting.since = (kToday - 1) * 86400 + 23 * 3600 + 59 * 60;
    state.targets = {waiting};
    const TConnectionList list = Build();
    EXPECT_EQ(list.rows.texts[0],
              (TKvnStrings{"Lange", "Dauerverbindung", "anna", "(wartet auf Zielliste)", "", "", "", "", "",
                           "", "04.03. 23:59", "13r3 sr12", "1.12.3", ""}));
}

// The record is named "BERGER" and the tunnel "Berger", so the two are matched regardless of case.
// The branch comes from the record's appinfo, while orange comes from comparing 1.11.0 with
// options.newestAppVersion. Berger is row 1, as Müller's three targets are collapsed into row 0.
TEST_F(ConnectionListTest, AppColumnWithBranchAndOlderAppsInOrange) {
    TTechCustomer berger;
    berger.name = "BERGER";
    berger.appinfo = R"({"branch":"13r3"})";
    state.customers = {berger};
    state.targets[3].appver = "1.11.0";
    options.newestAppVersion = "1.12.3";
    const TConnectionList list = Build();
    EXPECT_EQ(list.rows.texts[0][ccApp], "1.12.3");  // no customer record: the plain version
    EXPECT_EQ(ColorAt(list.rows, 0, ccApp), QColor());
    EXPECT_EQ(list.rows.texts[1][ccApp], "1.11.0 · 13r3");
    EXPECT_EQ(ColorAt(list.rows, 1, ccApp), kOrangeText);
}

// Either being admin or having credRight is enough for the action bit; the other tests get it
// through isAdmin.
TEST_F(ConnectionListTest, CredentialsIconOnlyWithTheRight) {
    state.isAdmin = false;
    EXPECT_EQ(Build().rows.actions, (TKvnInts{0, 0}));
    state.credRight = 1;
    EXPECT_EQ(Build().rows.actions, (TKvnInts{1, 1}));
}

TEST_F(ConnectionListTest, NoProxyPortLeavesTheProxyColumnEmpty) {
    state.targets = {Target(1, "A", "PBX", 443, 8460, 0)};
    const TConnectionList list = Build();
    EXPECT_EQ(list.rows.texts[0][ccProxy], "");
    EXPECT_EQ(list.rows.texts[0][ccLocalLink], "https://localhost:8460");
}

// Builds a coupled customer whose product and branch sit in the appinfo JSON. applatest, otp and
// updnote are not set, so a test that needs an offered update, a PIN or a running update must set
// them itself.
TTechCustomer Customer(const std::string& name, const std::string& mode, bool connected,
                       const std::string& appver = "1.12.3") {
    TTechCustomer c;
    c.cid = "K-" + name;
    c.name = name;
    c.mode = mode;
    c.connected = connected;
    c.appver = appver;
    c.peer = "198.51.100.7";
    c.pbx = "13r3 sr12 [13.4711/131917/800]";
    c.appinfo = R"({"product":"IP811","branch":"13r3","upd":true})";
    return c;
}

// Builds a pairing request started at 08:30 on kToday. The code is either six digits, shown as a
// check code, or a serial number with the prefix "SN:".
TPairInfo Pair(int32_t tid, const std::string& customer, const std::string& code, bool replaces = false) {
    TPairInfo p;
    p.tid = tid;
    p.customer = customer;
    p.code = code;
    p.peer = "203.0.113.5";
    p.replaces = replaces;
    p.since = kToday * 86400 + 8 * 3600 + 30 * 60;
    return p;
}

// Supplies two pairings and four customers. Unsorted and unfiltered, pairings fill rows 0 and 1,
// so state.customers[i] is in row i + 2; the row numbers in the tests rely on this. Tests that
// clear state.pairs find their first customer in row 0.
class CustomerListTest : public ::testing::Test {
  protected:
    CustomerListTest() {
        state.isAdmin = true;
        state.pairs = {Pair(41, "Bäckerei Sommer", "482913"),
                       Pair(42, "Hotel Seeblick", "SN:0090AB12", true)};
        state.customers = {
            Customer("Autohaus Berger", "perm", true), Customer("Praxis Lange", "dialin", true, "1.11.0"),
            Customer("Stadtwerke", "perm", false), Customer("Hotel Seeblick", "devices", true, "")};
        state.customers[1].otp = "123456";
        state.customers[1].otpLeft = 42;
        // Without appinfo there is no product name to show, so the PBX type expected for this row
        // can only come from the bracketed part of pbx.
        state.customers[3].appinfo = "";
        state.customers[3].pbx = "13r3 [a/b/0]";
    }
    TCustomerList Build() { return BuildCustomerList(state, options, appInfos, notes); }
    // Resolves each ref against state, so state must still be the one the list was built from. The
    // "p:" prefix tells a pairing from a customer of the same name; Hotel Seeblick occurs as both.
    std::vector<std::string> Names(const TCustomerList& list) {
        std::vector<std::string> names;
        for (const TDialRef& ref : list.refs) {
            const TDialRow row = DialRowOf(state, ref);
            names.push_back((row.IsPair ? "p:" : "") + row.Customer.name);
        }
        return names;
    }

    TViewState state;
    TCustomerOptions options;
    TAppInfoCache appInfos;
    TAppUpdateNotes notes;
};

// Digits are grouped in threes, 482913 becoming "482 913", while "SN:0090AB12" loses its prefix
// and is labelled as a serial number. Only the display changes: DialRowOf still returns the raw
// code. The request time ends up, already formatted, in Customer.updated.
TEST_F(CustomerListTest, PairingRowsComeFirstWithTheirCheckCode) {
    const TCustomerList list = Build();
    EXPECT_EQ(list.waitingPairings, 2);
    ASSERT_EQ(list.rows.texts.size(), 6u);
    EXPECT_EQ(list.rows.texts[0], (TKvnStrings{"Bäckerei Sommer", "wartet auf Freigabe  ·  Prüfcode 482 913",
                                               "–", "", "", "", "", "", "", "05.03.2024 08:30", ""}));
    EXPECT_EQ(list.rows.texts[1][cuState],
              "wartet auf Freigabe  ·  Seriennummer 0090AB12  (ersetzt bestehende Kopplung)");
    EXPECT_EQ(list.rows.texts[1][cuApp], "ohne App (Devices)");
    EXPECT_EQ(list.rows.dots[0], 2);
    EXPECT_EQ(list.rows.actions[0], 0);
    EXPECT_EQ(ColorAt(list.rows, 0, cuState), kOrangeText);
    const TDialRow pairing = DialRowOf(state, list.refs[1]);
    EXPECT_TRUE(pairing.IsPair);
    EXPECT_EQ(pairing.Tid, 42);
    EXPECT_EQ(pairing.Code, "SN:0090AB12");
    EXPECT_TRUE(pairing.Replaces);
    EXPECT_EQ(pairing.Customer.updated, "05.03.2024 08:30");
}

TEST_F(CustomerListTest, CustomerRows) {
    const TCustomerList list = Build();
    // 1.12.3 occurs in this fixture only as a customer's appver, so the newest version is taken
    // from the customers themselves. The older count is 1, for Praxis Lange; Hotel Seeblick's
    // empty version does not count as older.
    EXPECT_EQ(list.newestAppVersion, "1.12.3");
    EXPECT_EQ(list.olderAppCount, 1);
    EXPECT_EQ(list.rows.texts[2],
              (TKvnStrings{"Autohaus Berger", "gekoppelt", "Dauerverbindung", "", "–", "verbunden", "IP811",
                           "13r3 sr12 [13.4711/131917/800]", "1.12.3 · 13r3", "", ""}));
    EXPECT_EQ(list.rows.texts[3][cuPin], "123456   (noch 42 s)");
    EXPECT_EQ(list.rows.texts[3][cuApp], "1.11.0 · 13r3  ·  älter");
    EXPECT_EQ(ColorAt(list.rows, 3, cuApp), kOrangeText);
    EXPECT_EQ(list.rows.texts[4][cuConnection], "nicht verbunden");
    EXPECT_EQ(ColorAt(list.rows, 4, cuConnection), kGreyText);
    // Rows 0 and 1 are the waiting pairings (2), Stadtwerke in row 4 is not connected (1), and the
    // connected customers have 0.
    EXPECT_EQ(list.rows.dots, (TKvnInts{2, 2, 0, 0, 1, 0}));
    // bold is a bit mask per row with one bit per column. Only the connection cell of a connected
    // customer is bold.
    EXPECT_EQ(list.rows.bold[2], 1 << cuConnection);
    EXPECT_EQ(list.rows.bold[4], 0);
    EXPECT_EQ(ColorAt(list.rows, 2, cuState), kGreenText);
    // A devices-registration PBX: no app, type from the hardware number.
    EXPECT_EQ(list.rows.texts[5][cuMode], "nur Weboberfläche");
    EXPECT_EQ(list.rows.texts[5][cuPbxType], "IPVA");
    EXPECT_EQ(list.rows.texts[5][cuApp], "ohne App (Devices)");
}

// A PIN shows only if the mode is dialin and otp is not empty; otherwise the cell has a dash.
// otpLeft is 42 in all three cases, so the remaining time alone must not produce a text.
TEST_F(CustomerListTest, OneTimePinOnlyForDialInCustomersWithAPin) {
    const struct {
        std::string mode, otp, expected;
    } cases[] = {{"dialin", "123456", "123456   (noch 42 s)"}, {"dialin", "", "–"}, {"perm", "123456", "–"}};
    for (const auto& c : cases) {
        state.pairs.clear();
        state.customers = {Customer("A", c.mode, true)};
        state.customers[0].otp = c.otp;
        state.customers[0].otpLeft = 42;
        EXPECT_EQ(Build().rows.texts[0][cuPin], c.expected) << c.mode << c.otp;
    }
}

// An unknown mode is shown as it came ("neu"), and only an empty one becomes a dash. The
// connections view differs here: it leaves the kind of an unknown mode empty.
TEST_F(CustomerListTest, OperatingModes) {
    const std::pair<std::string, std::string> cases[] = {
        {"dialin", "per Anruf"}, {"perm", "Dauerverbindung"},
        {"off", "aus"},          {"devices", "nur Weboberfläche"},
        {"neu", "neu"},          {"", "–"}};
    for (const auto& [mode, expected] : cases) {
        state.pairs.clear();
        state.customers = {Customer("A", mode, true)};
        EXPECT_EQ(Build().rows.texts[0][cuMode], expected) << mode;
    }
}

// Tile and search text combine for customers, but pairings obey only the tile. So "nichts" keeps
// both pairings under cfWaiting, while cfConnected with "hotel" drops the pairing and keeps the
// customer of that name.
TEST_F(CustomerListTest, TileFiltersAndSearch) {
    const struct {
        int tile;
        std::string filter;
        std::vector<std::string> names;
    } cases[] = {
        {cfWaiting, "", {"p:Bäckerei Sommer", "p:Hotel Seeblick"}},
        {cfConnected, "", {"Autohaus Berger", "Praxis Lange", "Hotel Seeblick"}},
        {cfOlderApp, "", {"Praxis Lange"}},
        {cfNone, "lange", {"p:Bäckerei Sommer", "p:Hotel Seeblick", "Praxis Lange"}},  // pairings stay
        {cfConnected, "hotel", {"Hotel Seeblick"}},
        {cfWaiting, "nichts", {"p:Bäckerei Sommer", "p:Hotel Seeblick"}},
    };
    for (const auto& c : cases) {
        options.tileFilter = c.tile;
        options.filter = c.filter;
        const TCustomerList list = Build();
        EXPECT_EQ(Names(list), c.names) << c.tile << " " << c.filter;
        EXPECT_EQ(list.waitingPairings, 2);  // the counts never follow the filters
        EXPECT_EQ(list.olderAppCount, 1);
    }
}

// Once a sort is set, pairings lose their place at the top and are ordered by name among the
// customers. For the equal name Hotel Seeblick the pairing stays ahead even in descending order,
// so simply reversing an ascending result would break this.
TEST_F(CustomerListTest, SortingTakesPairingsAlong) {
    options.sort = {cuCustomer, true};
    EXPECT_EQ(Names(Build()),
              (std::vector<std::string>{"Stadtwerke", "Praxis Lange", "p:Hotel Seeblick", "Hotel Seeblick",
                                        "p:Bäckerei Sommer", "Autohaus Berger"}));
}

// Each mask has one bit per action. Customer A has an older app with a newer version available; B
// is a devices customer without app or cid, so even an admin gets neither update nor log there.
TEST_F(CustomerListTest, ActionsFollowRoleAndRights) {
    state.pairs.clear();
    state.customers = {Customer("A", "perm", true, "1.11.0"), Customer("B", "devices", true, "")};
    state.customers[0].applatest = "1.12.3";
    state.customers[1].cid = "";
    const int all = 0b11111, devicesTech = 0b00010;
    const struct {
        bool admin;
        int cred, cfg;
        TKvnInts masks;
    } cases[] = {
        {true, 0, 0, {all, all & ~(1 << acAppUpdate) & ~(1 << acCustomerLog)}},
        {false, 0, 0, {1 << acCustomerLog, devicesTech}},
        {false, 1, 1, {0b01011, 0b00011}},
    };
    for (const auto& c : cases) {
        state.isAdmin = c.admin;
        state.credRight = c.cred;
        state.cfgRight = c.cfg;
        EXPECT_EQ(Build().rows.actions, c.masks) << c.admin << c.cred << c.cfg;
    }
}

// The update action is in either busy or actions, so a running update cannot be started again.
// Between the two builds only nowMs changes, so elapsed time alone ends the running state, and
// reaching kRunningMs exactly already counts as over.
TEST_F(CustomerListTest, RunningUpdateSpinsInsteadOfOfferingTheUpdate) {
    state.pairs.clear();
    state.customers = {Customer("A", "perm", true, "1.11.0")};
    state.customers[0].applatest = "1.12.3";
    state.customers[0].updnote = "Update gestartet: 1.11.0 → 1.12.3";
    TCustomerList list = Build();
    EXPECT_EQ(list.rows.busy[0], 1 << acAppUpdate);
    EXPECT_EQ(list.rows.actions[0] & (1 << acAppUpdate), 0);
    options.nowMs = TAppUpdateNotes::kRunningMs;  // ten minutes later, still the same note
    list = Build();
    EXPECT_EQ(list.rows.busy[0], 0);
    EXPECT_NE(list.rows.actions[0] & (1 << acAppUpdate), 0);
}

// The address is trimmed and "ueber" is written as "über"; one made only of blanks counts as
// unknown. Customers 0 and 2 are rows 2 and 4 behind the pairings, and a pairing's hint uses its
// own peer.
TEST_F(CustomerListTest, HintNamesTheLastAddress) {
    state.customers[0].peer = " 203.0.113.10 ueber Proxy ";
    state.customers[2].peer = "  ";
    const TCustomerList list = Build();
    EXPECT_EQ(list.rows.hints[2], "Letzte Adresse des Kunden: 203.0.113.10 über Proxy");
    EXPECT_EQ(list.rows.hints[4], "Letzte Adresse des Kunden: unbekannt");
    EXPECT_EQ(list.rows.hints[0], "Letzte Adresse des Kunden: 203.0.113.5");
}

// DetailValues returns its texts by fixed position, so a value that does not apply stays an empty
// string and is not left out. A pairing fills only position 1, the address, and position 4, the
// check code.
TEST_F(CustomerListTest, DetailValuesOfPairingAndCustomers) {
    const TCustomerList list = Build();
    const std::vector<std::string> pair = DetailValues(DialRowOf(state, list.refs[0]), appInfos);
    EXPECT_EQ(pair,
              (std::vector<std::string>{"", "203.0.113.5", "", "", "Prüfcode 482 913", "", "", "", ""}));
    TDialRow berger = DialRowOf(state, list.refs[2]);
    // These fields are set on the resolved row because Customer() leaves them alone; DetailValues
    // reads the row it is given, so no new build is needed.
    berger.Customer.url = "wss://kvn.example.net/kvn";
    berger.Customer.callerCheck = true;
    berger.Customer.move = "wss://neu.example.net/kvn";
    const std::vector<std::string> values = DetailValues(berger, appInfos);
    EXPECT_EQ(values[0], "wss://kvn.example.net/kvn");
    EXPECT_EQ(values[2], "Dauerverbindung");
    EXPECT_EQ(values[3], "ja");
    EXPECT_EQ(values[5], "wss://neu.example.net/kvn");
    EXPECT_EQ(values[6], "Websocket ✓ · PBXSignal ✗ · Services ✗ · apps ✗");
    EXPECT_EQ(values[7], "möglich (13r3) - auf dem Server liegt kein Paket für 13r3");
    // For a devices customer the mode text is longer than the grid's "nur Weboberfläche", and the
    // caller check and service list stay empty instead of showing a negative value.
    const std::vector<std::string> devices = DetailValues(DialRowOf(state, list.refs[5]), appInfos);
    EXPECT_EQ(devices[2], "PBX ohne App Platform (Devices-Registrierung, nur Weboberfläche)");
    EXPECT_EQ(devices[3], "");
    EXPECT_EQ(devices[6], "");
}

}  // namespace
