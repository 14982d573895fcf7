// Debian's Chromium, started the way "Im Browser öffnen" starts a browser, shows a customer's demo
// PBX page that reaches it through the customer's local proxy port and the tunnel.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <filesystem>

#include "clientform/connections/browserlaunch.h"
#include "clientform/loggedinform.h"
#include "kvnui/kvnbutton.h"

namespace {

constexpr char kChromium[] = "/usr/bin/chromium";

// Stands in for the [Browser] Path setting: passes the client's arguments on to Chromium with
// only what a headless run as root needs, and prints the loaded page beside itself. Bounded in time.
constexpr char kHeadlessChromium[] = R"(#!/bin/sh
out=$(dirname "$0")
printf '%s\n' "$@" > "$out/args"
timeout -k 5 60 /usr/bin/chromium --headless --no-sandbox --disable-gpu --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --dump-dom "$@" > "$out/dom.html" 2> "$out/chromium.log"
echo $? > "$out/done"
)";

class BrowserEndToEnd : public kvntest::DemoFormTest {};

TEST_F(BrowserEndToEnd, ChromiumShowsTheDemoPbxThroughTheCustomersProxyPort) {
    ASSERT_TRUE(QFileInfo(kChromium).isExecutable()) << "Chromium is missing: run scripts/install-deps.sh";
    kvntest::TempDir run;
    run.Write("chromium", kHeadlessChromium);
    std::filesystem::permissions(run.File("chromium"), std::filesystem::perms::owner_all);
    LogIn("[Browser]\nPath=" + run.File("chromium") + "\n");
    ASSERT_TRUE(TickUntil([&] {
        return Connections().VisibleCount() > 0 &&
               Connections().VisibleTarget(0).customer == "Autohaus Berger" &&
               Connections().VisibleTarget(0).pport != 0;
    }));
    const kvn::TTargetInfo berger = Connections().VisibleTarget(0);

    QTest::mouseClick(Connections().btnOpen, Qt::LeftButton);
    const bool done =
        TickUntil([&] { return QFile::exists(QString::fromStdString(run.File("done"))); }, 90000);
    ASSERT_TRUE(done) << run.Read("chromium.log");
    QStringList expected;
    for (const std::string& argument : kvn::BrowserArguments(kvn::BrowserProfileFolder("Autohaus Berger"),
                                                             berger.pport, "http://pbx.berger.demo"))
        expected.push_back(QString::fromStdString(argument));
    EXPECT_EQ(QString::fromStdString(run.Read("args")).split('\n', Qt::SkipEmptyParts), expected);
    EXPECT_NE(run.Read("dom.html").find("<title>Autohaus Berger – PBX</title>"), std::string::npos)
        << run.Read("dom.html") << run.Read("chromium.log");
    // The page came through the tunnel: the server counted a connection to the target.
    EXPECT_TRUE(TickUntil([&] {
        for (const kvn::TTargetInfo& t : form->Client().GetTargets())
            if (t.customer == "Autohaus Berger" && t.tname == "PBX") return t.total > 0;
        return false;
    }));
}

}  // namespace
