// Local ports that survive restarts: the port memory across two kvn runs, a pinned port, and the
// settings file kept apart from its own section.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "cli/fixture.h"
#include "platform/socket.h"
#include "support/portssection.h"

namespace {

using kvntest::CliFixture;
using kvntest::KvnRun;
using kvntest::WithoutPortsSection;

constexpr char kPassword[] = "KVN_PASSWORD=Passwort-1";

// "customer<TAB>target" → port of forward's lines.
std::map<std::string, uint16_t> Ports(const std::string& out) {
    std::map<std::string, uint16_t> ports;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.rfind(':');
        if (colon != std::string::npos)
            ports[line.substr(0, line.rfind('\t'))] =
                static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
    }
    return ports;
}

class CliPorts : public CliFixture {};

TEST_F(CliPorts, TheSameTargetGetsTheSamePortInTheNextRun) {
    LogIn("tom");
    const KvnRun first = Kvn("forward --once", "", kPassword);
    ASSERT_EQ(first.code, 0) << first.err;
    const std::map<std::string, uint16_t> ports = Ports(first.out);
    ASSERT_EQ(ports.size(), 4u) << first.out;
    // Another range now: without the memory every target would get a port of it.
    SetFirstPort(OwnPorts(1));
    const KvnRun second = Kvn("forward --once", "", kPassword);
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(Ports(second.out), ports);
}

TEST_F(CliPorts, APinnedPortIsKeptReportedWhenTakenAndLetGoWithPortZero) {
    LogIn("tom");
    const int pin = OwnPorts(1) + 7;
    const std::string pinArgs = "forward 'autohaus berger' pbx --once --port " + std::to_string(pin);
    const KvnRun pinned = Kvn(pinArgs, "", kPassword);
    ASSERT_EQ(pinned.code, 0) << pinned.err;
    EXPECT_EQ(pinned.out, "Autohaus Berger\tPBX\thttp://127.0.0.1:" + std::to_string(pin) + "\n");
    // Remembered: the next run without --port has it again.
    EXPECT_EQ(Ports(Kvn("forward --once", "", kPassword).out)["Autohaus Berger\tPBX"], pin);

    const kvn::TSocket holder = kvn::OpenListener("127.0.0.1", static_cast<uint16_t>(pin));
    ASSERT_NE(holder, kvn::kNoSocket);
    const KvnRun taken = Kvn("forward --once", "", kPassword);
    EXPECT_EQ(taken.code, 1);
    EXPECT_NE(taken.err.find(std::to_string(pin)), std::string::npos) << taken.err;
    EXPECT_FALSE(Ports(taken.out).contains("Autohaus Berger\tPBX")) << taken.out;
    EXPECT_TRUE(Ports(taken.out).contains("Autohaus Berger\tGateway")) << taken.out;

    // Without the pin the target takes another port while the pinned one is still held.
    const KvnRun free = Kvn("forward 'autohaus berger' pbx --once --port 0", "", kPassword);
    kvn::CloseSocket(holder);
    EXPECT_EQ(free.code, 0) << free.err;
    const uint16_t now = Ports(free.out)["Autohaus Berger\tPBX"];
    EXPECT_NE(now, 0);
    EXPECT_NE(now, pin);
    EXPECT_EQ(dir.Read("kvnclient.ini").find(" pin\n"), std::string::npos) << dir.Read("kvnclient.ini");
}

TEST_F(CliPorts, TheSettingsFileChangesOnlyInItsOwnSection) {
    LogIn("tom");
    dir.Write("kvnclient.ini",
              "; von Hand\n" + dir.Read("kvnclient.ini") + "[Andere]\nSchluessel = Wert mit  Leerzeichen\n");
    const std::string before = dir.Read("kvnclient.ini");
    for (int run = 0; run < 2; ++run) ASSERT_EQ(Kvn("forward --once", "", kPassword).code, 0);
    const std::string after = dir.Read("kvnclient.ini");
    EXPECT_NE(after.find("[Ports]"), std::string::npos);
    EXPECT_EQ(WithoutPortsSection(after), before);
}

}  // namespace
