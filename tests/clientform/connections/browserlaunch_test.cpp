/*
 * These tests pin down how a customer's target is opened in a browser: the choice of program, the
 * command line and profile folder it gets, and the messages shown when that fails. The search
 * tests build small fake install trees and compare the path found. The opening tests share one
 * target and send the user's data folder to a temporary one, so profiles land where they can be
 * inspected. A script that records its arguments takes the browser's place, and a URL handler
 * catches links meant for the default browser.
 */
#include "clientform/connections/browserlaunch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>

#include "clientform/connections/fakebrowser.h"
#include "kvnlang/kvnlang.h"
#include "support/modal.h"
#include "support/tempdir.h"

namespace {

using kvntest::TempDir;

// Replacement works on bytes, so the three umlauts, two bytes each in UTF-8, give six underscores.
// Dots and slashes go too, which keeps "../etc" from naming a folder outside the profiles. An
// empty name still needs a folder and gets "kunde".
TEST(BrowserLaunch, ProfileNameKeepsOnlySafeCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"Autohaus Berger", "Autohaus_Berger"},
        {"Müller-Bau_2", "M__ller-Bau_2"},  // one "_" per byte of the umlaut
        {"ÄÖÜ", "______"},
        {"../etc", "___etc"},
        {"", "kunde"},
    };
    for (const auto& [customer, profile] : cases) EXPECT_EQ(kvn::ProfileName(customer), profile) << customer;
}

// Fake install places below a folder that stands in for "/".
class BrowserSearchTest : public ::testing::Test {
  protected:
    // The path in file must start with "/": it is appended to the root as it stands, while Write
    // takes it without the slash.
    void Place(const std::string& file, bool executable = true) {
        const std::filesystem::path path = root.path() + file;
        std::filesystem::create_directories(path.parent_path());
        root.Write(file.substr(1), "#!/bin/sh\n");
        std::filesystem::permissions(
            path, executable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
    }
    std::string Find(const std::string& browserPath = "") {
        // The leading and the doubled colon put empty entries into the list, which the search has
        // to get past to reach bin1 and bin2.
        const std::string pathList = ":" + root.path() + "/bin1::" + root.path() + "/bin2";
        return kvn::FindBrowserIn(browserPath, kvn::BrowserCandidates(root.path(), pathList));
    }
    TempDir root;
};

TEST_F(BrowserSearchTest, EdgeThenChromeThenChromiumEachInItsPlacesThenOnPath) {
    // The browser's name outranks its place: Chrome in bin2 beats Chromium in /usr/bin. The last
    // case shows the same within Edge, where microsoft-edge in bin2 beats microsoft-edge-stable
    // although bin1 comes first on the path.
    const struct {
        std::vector<std::string> files;
        std::string expected;
    } cases[] = {
        {{}, ""},
        {{"/usr/bin/chromium"}, "/usr/bin/chromium"},
        {{"/usr/bin/chromium", "/bin2/google-chrome"}, "/bin2/google-chrome"},
        {{"/opt/google/chrome/chrome", "/opt/microsoft/msedge/msedge"}, "/opt/microsoft/msedge/msedge"},
        {{"/bin2/chromium-browser", "/snap/bin/chromium"}, "/snap/bin/chromium"},
        {{"/bin1/microsoft-edge-stable", "/bin2/microsoft-edge"}, "/bin2/microsoft-edge"},
    };
    for (const auto& c : cases) {
        // A file left from the case before could win the search. This removes the root itself as
        // well, so it is made again.
        std::filesystem::remove_all(root.path());
        std::filesystem::create_directories(root.path());
        for (const std::string& file : c.files) Place(file);
        EXPECT_EQ(Find(), c.expected.empty() ? "" : root.path() + c.expected) << c.expected;
    }
}

TEST_F(BrowserSearchTest, FilesThatCannotRunAreSkipped) {
    Place("/bin1/google-chrome", false);
    Place("/bin2/google-chrome");
    EXPECT_EQ(Find(), root.path() + "/bin2/google-chrome");
}

TEST_F(BrowserSearchTest, SettingWinsWhenItNamesAFile) {
    Place("/usr/bin/chromium");
    // Even without the execute bit the configured file is taken, unlike one found by searching.
    Place("/home/anna/browser", false);
    EXPECT_EQ(Find(root.path() + "/home/anna/browser"), root.path() + "/home/anna/browser");
    EXPECT_EQ(Find(root.path() + "/home/anna/fehlt"), root.path() + "/usr/bin/chromium");
    EXPECT_EQ(Find(root.path() + "/home/anna"), root.path() + "/usr/bin/chromium");  // a folder is no browser
}

class OpenTargetTest : public ::testing::Test {
  protected:
    // The messages are compared in German, so the language is fixed here. The three ports differ
    // so that a mix-up of remote, local and proxy port shows in the results.
    void SetUp() override {
        kvn::SetLanguage("de");
        oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.path()));
        target.customer = "Müller GmbH";
        target.rhost = "pbx.mueller.demo";
        target.rport = 8443;
        target.lport = 8450;
        target.pport = 8444;
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", oldDataHome); }

    TempDir data;
    QByteArray oldDataHome;
    kvn::TTargetInfo target;
};

TEST_F(OpenTargetTest, BrowserStartsWithTheCustomersProfileAndProxy) {
    kvntest::FakeBrowser browser;
    // Stops here on failure, since waiting for the arguments of a browser that never started would
    // take the full 10 s.
    ASSERT_TRUE(kvn::OpenInBrowser(target, browser.Path()));
    const QString profile =
        QString::fromStdString(data.path()) + QStringLiteral("/kvn-client/browser/M__ller_GmbH");
    EXPECT_EQ(browser.WaitForArguments(),
              (QStringList{"--user-data-dir=" + profile, "--proxy-server=http://127.0.0.1:8444",
                           "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                           "--new-window", "https://pbx.mueller.demo:8443"}));
    EXPECT_TRUE(QDir(profile).exists());
    // The customers' names and the browser's data are this user's only.
    for (const char* folder : {"/kvn-client", "/kvn-client/browser", "/kvn-client/browser/M__ller_GmbH"})
        EXPECT_EQ(std::filesystem::status(data.path() + folder).permissions(),
                  std::filesystem::perms::owner_all)
            << folder;
}

TEST_F(OpenTargetTest, WithoutABrowserTheUserLearnsWhereToSetOne) {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The script must be in place before the call, because the box blocks until a button is
    // clicked. Its contents are copied out while it is still open.
    kvntest::ModalScript script{[&](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->buttons().front()->click();
    }};
    EXPECT_FALSE(kvn::OpenInBrowser(target, ""));
    EXPECT_EQ(caption, "Browser nicht gefunden");
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(text,
              QString::fromUtf8("Weder Edge noch Chrome wurde gefunden.\r\n\r\nBitte in kvnclient.ini unter "
                                "[Browser] den Pfad eintragen (Path=...), oder im Browser von Hand den Proxy "
                                "127.0.0.1:8444 einstellen."));
    // A failed search must not leave a profile folder behind.
    EXPECT_FALSE(QDir(QString::fromStdString(data.path() + "/kvn-client")).exists());
}

TEST_F(OpenTargetTest, ABrowserThatDoesNotStartIsReported) {
    TempDir dir;
    // The file exists, so the search accepts it and the failure comes only when it is started,
    // which gives a different message.
    dir.Write("browser", "kein Programm");
    QString text;
    kvntest::ModalScript script{[&](QWidget* w) {
        text = static_cast<QMessageBox*>(w)->text();
        static_cast<QMessageBox*>(w)->buttons().front()->click();
    }};
    EXPECT_FALSE(kvn::OpenInBrowser(target, dir.File("browser")));
    EXPECT_EQ(text.toStdString(), "Der Browser ließ sich nicht starten: " + dir.File("browser"));
}

// The remote port only decides the scheme: 443 and 8443 give https, 80 and 8080 http. The link
// itself leads to the local port 8450.
TEST_F(OpenTargetTest, LocalLinkGoesToTheDefaultHandler) {
    kvntest::UrlCatcher catcher;
    const std::pair<int32_t, std::string> cases[] = {{80, "http://localhost:8450"},
                                                     {8080, "http://localhost:8450"},
                                                     {443, "https://localhost:8450"},
                                                     {8443, "https://localhost:8450"}};
    for (const auto& [port, url] : cases) {
        target.rport = port;
        // Without this the list would still hold the URLs of earlier cases and the comparison with
        // a single one would fail.
        catcher.urls.clear();
        EXPECT_TRUE(kvn::OpenLocalLink(target));
        EXPECT_EQ(catcher.urls, QStringList{QString::fromStdString(url)}) << port;
    }
}

}  // namespace
