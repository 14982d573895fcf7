// Downloads against kvn-devserver: a whole file chunk by chunk, and each fault the server can be
// told to make, each ending with its error text and no file at the target path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kvncryptb/digest.h"
#include "localhttp.h"
#include "support/devserver.h"
#include "support/tempdir.h"
#include "techclient/techclient.h"

namespace {

using nlohmann::json;

// Three chunks and a bit at the server's usual chunk size.
constexpr size_t kFileSize = 3 * 1024 * 1024 + 1234;

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return bytes;
}

class TransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        content = Pattern(kFileSize);
        std::filesystem::create_directories(server.DataDir() + "/client");
        std::ofstream(server.DataDir() + "/client/paket.bin", std::ios::binary) << content;
        file = {"paket.bin", static_cast<int64_t>(kFileSize), kvn::Sha256Hex(content)};
        server.Account("anna", "Passwort-1");
    }
    // A fresh login for each case: some faults end the connection.
    std::unique_ptr<kvn::TTechClient> LoggedInClient() {
        kvn::TTechTimeouts timeouts;
        timeouts.Transfers.StepMs = 50;
        timeouts.Transfers.ChunkMs = 5000;  // the silence case waits this long
        auto client = std::make_unique<kvn::TTechClient>(static_cast<uint16_t>(33000 + (getpid() % 300) * 20),
                                                         timeouts);
        std::string key, error;
        EXPECT_TRUE(client->Connect(server.Url(), key, error)) << error;
        EXPECT_TRUE(client->Login("anna", "Passwort-1", error)) << error;
        return client;
    }

    kvntest::TestDevServer server;
    kvntest::TempDir target;
    std::string content;
    kvn::TUpdateFile file;
};

TEST_F(TransferTest, AWholeFileArrivesWithItsProgressOnTopOfTheBase) {
    auto client = LoggedInClient();
    std::vector<std::pair<int64_t, int64_t>> calls;
    std::string error;
    ASSERT_TRUE(client->DownloadFile(
        file, target.File("neu"),
        [&](int64_t done, int64_t total) {
            calls.emplace_back(done, total);
            return true;
        },
        1000, 9000000, error))
        << error;
    EXPECT_EQ(target.Read("neu"), content);
    ASSERT_FALSE(calls.empty());
    for (const auto& [done, total] : calls) {
        EXPECT_GE(done, 1000);
        EXPECT_LE(done, 1000 + static_cast<int64_t>(kFileSize));
        EXPECT_EQ(total, 9000000);
    }
    EXPECT_GT(calls.back().first, 1000);  // a later chunk was counted on top of the base
}

TEST_F(TransferTest, EachServerFaultEndsWithItsTextAndLeavesNoFile) {
    const struct {
        json fault;
        std::string error;
    } cases[] = {
        {{{"kind", "offset"}, {"after", 1}}, "Unerwartete Antwort des Servers."},
        {{{"kind", "name"}, {"after", 0}}, "Unerwartete Antwort des Servers."},
        {{{"kind", "long"}, {"after", 3}}, "Unerwartete Antwort des Servers."},
        {{{"kind", "empty"}, {"after", 2}}, "Unerwartete Antwort des Servers."},
        {{{"kind", "early-eof"}, {"after", 1}}, "Die Datei paket.bin ist unvollstaendig angekommen."},
        {{{"kind", "checksum"}, {"after", 2}}, "Die Pruefsumme von paket.bin stimmt nicht."},
        {{{"kind", "error"}, {"after", 1}, {"text", "Platte defekt."}}, "Server: Platte defekt."},
        {{{"kind", "silence"}, {"after", 1}}, "Der Server antwortet nicht."},
        {{{"kind", "drop"}, {"after", 2}}, "Der Server antwortet nicht."},
    };
    // An existing file at the path is replaced by nothing: a failed download leaves no file.
    for (const auto& c : cases) {
        target.Write("neu", "alt");
        auto client = LoggedInClient();
        json command = c.fault;
        command["cmd"] = "download-fault";
        ASSERT_TRUE(server.Control(command).value("ok", false)) << command.dump();
        std::string error;
        EXPECT_FALSE(client->DownloadFile(file, target.File("neu"), nullptr, 0, file.size, error)) << command;
        EXPECT_EQ(error, c.error) << command;
        EXPECT_FALSE(std::filesystem::exists(target.File("neu"))) << command;
    }
}

TEST_F(TransferTest, RequestsTheServerRefusesAndPathsThatCannotBeWritten) {
    auto client = LoggedInClient();
    std::string error;
    kvn::TUpdateFile missing = file;
    missing.name = "fehlt.bin";
    EXPECT_FALSE(client->DownloadFile(missing, target.File("neu"), nullptr, 0, 0, error));
    EXPECT_EQ(error, "Server: Die Datei fehlt.bin liegt nicht auf dem Server.");
    EXPECT_FALSE(std::filesystem::exists(target.File("neu")));

    // The client folder is not served as app packages, and the kind is back afterwards.
    EXPECT_FALSE(client->DownloadAppPackage(file, target.File("neu"), nullptr, error));
    EXPECT_EQ(error, "Server: Die Datei paket.bin liegt nicht auf dem Server.");
    EXPECT_EQ(client->DownloadKind(), "upd-get");

    const std::string unwritable = target.File("kein-ordner/neu");
    EXPECT_FALSE(client->DownloadFile(file, unwritable, nullptr, 0, 0, error));
    EXPECT_EQ(error,
              "Die Datei " + unwritable + " kann nicht geschrieben werden (No such file or directory).");

    // Cancelled by the callback.
    EXPECT_FALSE(client->DownloadFile(
        file, target.File("neu"), [](int64_t done, int64_t) { return done == 0; }, 0, 0, error));
    EXPECT_EQ(error, "Abgebrochen.");
    EXPECT_FALSE(std::filesystem::exists(target.File("neu")));
}

TEST_F(TransferTest, ALinkPlantedAtThePartialFileIsNotFollowedAndOversizedFilesAreRefused) {
    auto client = LoggedInClient();
    target.Write("opfer", "bleibt");
    std::filesystem::create_symlink(target.File("opfer"), target.File("neu"));
    std::string error;
    ASSERT_TRUE(client->DownloadFile(file, target.File("neu"), nullptr, 0, file.size, error)) << error;
    EXPECT_EQ(target.Read("opfer"), "bleibt");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target.File("neu"))));
    EXPECT_EQ(target.Read("neu"), content);

    // Its checksum could not be checked: refused before anything is asked or written.
    kvn::TUpdateFile large = file;
    large.size = kvn::kMaxCheckedFileSize + 1;
    EXPECT_FALSE(client->DownloadAppPackage(large, target.File("gross.zip"), nullptr, error));
    EXPECT_EQ(error, "Die Datei paket.bin ist größer als 64 MiB.");
    EXPECT_FALSE(std::filesystem::exists(target.File("gross.zip")));
}

TEST_F(TransferTest, AppPackagesComeFromTheAppsFolderAndAreListedInTheState) {
    std::filesystem::create_directories(server.DataDir() + "/apps");
    std::ofstream(server.DataDir() + "/apps/kvn-app_13r3.zip", std::ios::binary) << content.substr(0, 5000);
    auto client = LoggedInClient();  // the login rescans the folder
    // Beside the demo's two packages.
    kvn::TUpdateFileArray apps;
    ASSERT_TRUE(kvntest::Eventually([&] { return (apps = client->GetApps()).size() == 3; }));
    std::erase_if(apps, [](const kvn::TUpdateFile& f) { return f.name != "kvn-app_13r3.zip"; });
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].size, 5000);
    EXPECT_EQ(apps[0].sha, kvn::Sha256Hex(content.substr(0, 5000)));
    std::string error;
    ASSERT_TRUE(client->DownloadAppPackage(apps[0], target.File("app.zip"), nullptr, error)) << error;
    EXPECT_EQ(target.Read("app.zip"), content.substr(0, 5000));
    EXPECT_EQ(client->DownloadKind(), "upd-get");
}

}  // namespace

namespace {

TEST_F(TransferTest, TheLoginOffersTheBuildInTheClientFolder) {
    // Without a file that carries a version marker: no offer, and the server says why.
    auto client = LoggedInClient();
    EXPECT_EQ(client->ClientUpdateOffer().version, "");
    EXPECT_NE(server.Output().find("no client update offered: no file in"), std::string::npos);
    EXPECT_NE(server.Output().find("hello ver " KVN_CLIENT_VERSION "\n"), std::string::npos);

    const std::string main = "ELF KVN-CLIENT-VERSION:2.9.1; Rest";
    std::ofstream(server.DataDir() + "/client/kvnclient", std::ios::binary) << main;
    std::ofstream(server.DataDir() + "/client/.versteckt", std::ios::binary) << "nicht angeboten";
    client = LoggedInClient();
    EXPECT_EQ(client->ClientUpdateOffer().version, "2.9.1");
    EXPECT_EQ(client->ClientUpdateOffer().main, "kvnclient");
    const kvn::TUpdateFileArray files = client->ClientUpdateOffer().files;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "kvnclient");
    EXPECT_EQ(files[0].size, static_cast<int64_t>(main.size()));
    EXPECT_EQ(files[0].sha, kvn::Sha256Hex(main));
    EXPECT_EQ(files[1].name, "paket.bin");

    // The control interface forces the offered version, and gives it back to the marker.
    ASSERT_TRUE(server.Control({{"cmd", "offer-version"}, {"ver", "3.0.0"}}).value("ok", false));
    EXPECT_EQ(LoggedInClient()->ClientUpdateOffer().version, "3.0.0");
    server.Control({{"cmd", "offer-version"}, {"ver", ""}});
    EXPECT_EQ(LoggedInClient()->ClientUpdateOffer().version, "2.9.1");

    // It names another main file and adds entries the folder does not hold, until told otherwise.
    const json added = {{"name", "kvnclient"}, {"size", 9}, {"sha", std::string(64, 'e')}};
    server.Control({{"cmd", "offer-main"}, {"main", "paket.bin"}});
    server.Control({{"cmd", "offer-add"}, {"files", json::array({added})}});
    kvn::TUpdateOffer offer = LoggedInClient()->ClientUpdateOffer();
    EXPECT_EQ(offer.main, "paket.bin");
    ASSERT_EQ(offer.files.size(), 3u);
    EXPECT_EQ(offer.files[2].name, "kvnclient");
    EXPECT_EQ(offer.files[2].size, 9);
    server.Control({{"cmd", "offer-main"}, {"main", ""}});
    server.Control({{"cmd", "offer-add"}, {"files", json::array()}});
    offer = LoggedInClient()->ClientUpdateOffer();
    EXPECT_EQ(offer.main, "kvnclient");
    EXPECT_EQ(offer.files.size(), 2u);
}

}  // namespace
