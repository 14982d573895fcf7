/*
 * Saves port maps into an ini file in a temporary directory and loads them back to check what
 * survives. Each entry belongs to one server URL and carries the day it was last seen. Saving and
 * loading both take today's day number, so the tests move time by passing another day. Together
 * they cover odd names, expiry, the size limit and the bytes around the section.
 */
#include "techclient/portmemory.h"

#include <gtest/gtest.h>

#include "platform/inifile.h"
#include "support/tempdir.h"
#include "techclient/techclient.h"

namespace {

constexpr char kServer[] = "ws://127.0.0.1:8780/kvn-tech";
// Days since 1970-01-01; 20000 is 2024-10-04, the date expected in the file below.
constexpr int64_t kToday = 20000;

kvn::TTargetInfo Target(const std::string& customer, const std::string& name, const std::string& addr) {
    kvn::TTargetInfo t;
    t.customer = customer;
    t.tname = name;
    t.addr = addr;
    return t;
}

TEST(PortMemory, NamesWithAnyBytesComeBackPerServer) {
    kvntest::TempDir dir;
    const std::string ini = dir.File("kvnclient.ini");
    kvn::TPortMemory memory;
    // These names contain characters with a meaning in ini files, such as =, [ and ;, as well as a
    // tab, bytes beyond ASCII and a lone space, so a key written as it stands could come back
    // changed.
    for (const char* customer : {"Autohaus Berger", "A=B [x]; 100%", "Müller\tGmbH", " "})
        memory.remembered[kvn::TTechClient::TargetKey(Target(customer, "PBX", "pbx.demo:80"))] = 9000;
    memory.remembered[kvn::TTechClient::ProxyKey("Autohaus Berger")] = 9001;
    memory.pinned[kvn::TTechClient::PinKey("Autohaus Berger", "Gateway")] = 9002;
    ASSERT_TRUE(kvn::SavePortMemory(ini, kServer, memory, {}, kToday));

    const kvn::TPortMemory loaded = kvn::LoadPortMemory(ini, kServer, kToday);
    EXPECT_EQ(loaded.remembered, memory.remembered);
    EXPECT_EQ(loaded.pinned, memory.pinned);
    EXPECT_TRUE(kvn::LoadPortMemory(ini, "ws://127.0.0.1:8781/kvn-tech", kToday).remembered.empty());
    // Another server's save leaves these lines alone.
    ASSERT_TRUE(kvn::SavePortMemory(ini, "ws://other/kvn-tech", memory, {}, kToday));
    EXPECT_EQ(kvn::LoadPortMemory(ini, kServer, kToday).remembered, memory.remembered);
}

TEST(PortMemory, EntriesNotSeenForNinetyDaysAreDropped) {
    kvntest::TempDir dir;
    const std::string ini = dir.File("kvnclient.ini");
    kvn::TPortMemory memory;
    memory.remembered = {{"seen", 9000}, {"unseen", 9001}};
    ASSERT_TRUE(kvn::SavePortMemory(ini, kServer, memory, {}, kToday));
    // 90 days later "seen" is used again: it gets that day's date, "unseen" keeps the old one.
    ASSERT_TRUE(kvn::SavePortMemory(ini, kServer, memory, {{"seen", true}}, kToday + 90));
    const std::map<std::string, uint16_t> one = {{"seen", 9000}};
    // On day 20090 the unseen entry is exactly 90 days old and still loads; on day 20091 it is 91
    // days old and gone, while the seen one is one day old.
    EXPECT_EQ(kvn::LoadPortMemory(ini, kServer, kToday + 90).remembered, memory.remembered);
    EXPECT_EQ(kvn::LoadPortMemory(ini, kServer, kToday + 91).remembered, one);
    // The map still holds both entries, yet saving drops the expired one from the file.
    ASSERT_TRUE(kvn::SavePortMemory(ini, kServer, memory, {}, kToday + 91));
    EXPECT_EQ(kvn::TIniFile(ini).ReadKeys("Ports").size(), 1u);
}

TEST(PortMemory, TheSectionIsBoundedAndKeepsTheNewest) {
    kvntest::TempDir dir;
    const std::string ini = dir.File("kvnclient.ini");
    kvn::TPortMemory old;
    for (size_t i = 0; i < kvn::kPortMemoryFileLines; ++i) old.remembered["old" + std::to_string(i)] = 9000;
    // Another server fills the section to its limit with lines that are ten days older.
    ASSERT_TRUE(kvn::SavePortMemory(ini, "ws://other/kvn-tech", old, {}, kToday - 10));
    kvn::TPortMemory fresh;
    fresh.remembered = {{"a", 9100}, {"b", 9101}};
    ASSERT_TRUE(kvn::SavePortMemory(ini, kServer, fresh, {{"a", true}, {"b", true}}, kToday));
    EXPECT_EQ(kvn::TIniFile(ini).ReadKeys("Ports").size(), kvn::kPortMemoryFileLines);
    EXPECT_EQ(kvn::LoadPortMemory(ini, kServer, kToday).remembered, fresh.remembered);
    // The two new lines pushed out two of the old ones, even though those belong to another
    // server.
    EXPECT_EQ(kvn::LoadPortMemory(ini, "ws://other/kvn-tech", kToday).remembered.size(),
              kvn::kPortMemoryFileLines - 2);
}

TEST(PortMemory, EverythingOutsideTheSectionStaysByteForByte) {
    kvntest::TempDir dir;
    const std::string ini = dir.File("kvnclient.ini");
    const std::string text =
        "; handed over with the program\r\n[Server]\r\nUrl = "
        "ws://127.0.0.1:8780/kvn-tech\r\nUser=anna\r\n\r\n"
        "[Unbekannt]\r\nX=1\r\n";
    dir.Write("kvnclient.ini", text);
    kvn::TPortMemory memory;
    memory.remembered = {{"a", 9100}};
    ASSERT_TRUE(kvn::SavePortMemory(ini, kServer, memory, {{"a", true}}, kToday));
    const std::string saved = dir.Read("kvnclient.ini");
    ASSERT_TRUE(saved.starts_with(text)) << saved;
    // The new section follows a blank line, uses CRLF line ends like the rest and stores the day
    // as a date.
    EXPECT_EQ(saved.substr(text.size()), "\r\n[Ports]\r\nws://127.0.0.1:8780/kvn-tech a=9100 2024-10-04\r\n");
    // Nothing new: the file is not written again.
    ASSERT_TRUE(kvn::SavePortMemory(ini, kServer, memory, {{"a", true}}, kToday));
    EXPECT_EQ(dir.Read("kvnclient.ini"), saved);
}

}  // namespace
