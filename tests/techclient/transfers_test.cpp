// Downloads and backups against the scripted server, for what kvn-devserver does not produce:
// an empty file, a name in other letter case, a file over the digest limit, backup answers.
#include <gtest/gtest.h>

#include <filesystem>

#include "clientfixture.h"
#include "kvncryptb/base64.h"
#include "kvncryptb/digest.h"
#include "support/tempdir.h"

namespace {

using kvntest::TFakeSession;
using nlohmann::json;

// Adds a temporary directory to the logged-in client, so that downloads have somewhere to go.
class TransfersTest : public kvntest::LoggedInTest {
  protected:
    kvntest::TempDir dir;
};

// Answers chunk requests from content, chunk bytes at a time, under the given name.
void ServeFile(TFakeSession& s, const std::string& content, size_t chunk, const std::string& name) {
    json request;
    // Ends after the last piece or when no request comes any more. The client chooses the offset:
    // with 23 bytes of content and chunks of 16, offset 0 gives 16 bytes and eof false, offset 16
    // gives the remaining 7 and eof true. Empty content gives an empty piece with eof at once.
    while (s.ReceiveRequest(request)) {
        const int64_t off = request.value("off", int64_t{0});
        // An offset equal to the size yields an empty piece; a larger one would make substr throw.
        const std::string piece = content.substr(static_cast<size_t>(off), chunk);
        const bool eof = static_cast<size_t>(off) + piece.size() >= content.size();
        std::string data;
        // File content is arbitrary bytes, which a JSON string cannot hold, hence Base64.
        kvn::Base64Append(piece, data);
        s.Send({{"mt", "upd-data"}, {"name", name}, {"off", off}, {"data", data}, {"eof", eof}});
        if (eof) return;
    }
}

TEST_F(TransfersTest, AnEmptyFileAndANameInOtherLetterCaseArrive) {
    // Static: the server's thread may still be reading them when the test body ends.
    static const struct {
        // served is the name put into the answers. The client asks for leer.bin both times, so the
        // second row checks that LEER.BIN is accepted as the same file.
        std::string content, served;
    } cases[] = {{"", "leer.bin"}, {"Inhalt in zwei Stücken", "LEER.BIN"}};
    Start([&](TFakeSession& s) {
        // ServeFile returns after the last piece, so the next download meets the next case; both
        // loops must run in the same order.
        for (const auto& c : cases) ServeFile(s, c.content, 16, c.served);
    });
    for (const auto& c : cases) {
        // Size and digest are computed from the content in bytes, so they match what the server
        // delivers.
        const kvn::TUpdateFile file{"leer.bin", static_cast<int64_t>(c.content.size()),
                                    kvn::Sha256Hex(c.content)};
        std::string error;
        ASSERT_TRUE(client->DownloadFile(file, dir.File("neu"), nullptr, 0, file.size, error)) << error;
        // Both downloads write to the same path, so the second also has to replace the empty file
        // left by the first.
        EXPECT_EQ(dir.Read("neu"), c.content);
    }
}

TEST_F(TransfersTest, AFileOverTheDigestLimitIsRefusedBeforeAnythingIsWritten) {
    // The script answers nothing, so the refusal must come from the client itself.
    Start([](TFakeSession&) {});
    // One byte over the limit, the smallest size that has to be refused.
    const kvn::TUpdateFile file{"gross.bin", kvn::kMaxCheckedFileSize + 1, std::string(64, 'a')};
    std::string error;
    EXPECT_FALSE(client->DownloadFile(file, dir.File("gross.bin"), nullptr, 0, file.size, error));
    EXPECT_EQ(error, "Die Datei gross.bin ist größer als 64 MiB.");
    EXPECT_FALSE(std::filesystem::exists(dir.File("gross.bin")));
}

// DownloadAppPackage switches the request type for its own download. If it stayed switched after a
// failure, the next ordinary download would go out as app-get.
TEST_F(TransfersTest, AnAppPackageIsAskedForAsAppGetAndTheKindComesBackAfterAFailure) {
    std::vector<std::string> requests;
    Start([&](TFakeSession& s) {
        json request;
        for (int i = 0; i < 2 && s.ReceiveRequest(request); ++i) {
            requests.push_back(s.LastText);
            // An answer with "error" in place of data ends the download; its text is handed on
            // with "Server: " in front.
            s.Send({{"mt", "upd-data"}, {"name", request["name"]}, {"off", 0}, {"error", "Gibt es nicht."}});
        }
    });
    const kvn::TUpdateFile file{"app.zip", 10, std::string(64, 'a')};
    std::string error;
    EXPECT_FALSE(client->DownloadAppPackage(file, dir.File("app.zip"), nullptr, error));
    EXPECT_EQ(error, "Server: Gibt es nicht.");
    EXPECT_EQ(client->DownloadKind(), "upd-get");
    EXPECT_FALSE(client->DownloadFile(file, dir.File("app.zip"), nullptr, 0, 10, error));
    // The script appends to requests on the server's side, so it has to finish before they are
    // read.
    server->Wait();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], R"({"mt":"app-get","name":"app.zip","off":0})");
    EXPECT_EQ(requests[1], R"({"mt":"upd-get","name":"app.zip","off":0})");
    EXPECT_FALSE(std::filesystem::exists(dir.File("app.zip")));

    // Without a connection nothing is asked for.
    client->Disconnect();
    EXPECT_FALSE(client->DownloadFile(file, dir.File("app.zip"), nullptr, 0, 10, error));
    EXPECT_EQ(error, "Die Verbindung zum Server ist abgebrochen.");
}

TEST_F(TransfersTest, BackupExportAnswersAndTheImportRequest) {
    const struct {
        // Sent as it stands when not null; the last case leaves the client to run into its
        // timeout.
        json reply;  // null: no answer
        bool ok;
        std::string data, error;
    } cases[] = {
        {{{"mt", "backup-data"}, {"data", "U0lDSEVSVU5H"}}, true, "U0lDSEVSVU5H", ""},
        {{{"mt", "backup-data"}, {"error", "Das Passwort stimmt nicht."}},
         false,
         "",
         "Das Passwort stimmt nicht."},
        {{{"mt", "backup-data"}}, false, "", "Der Server hat keine Sicherung geliefert."},
        {nullptr, false, "", "Der Server antwortet nicht."},
    };
    std::vector<std::string> requests;
    Start([&](TFakeSession& s) {
        json request;
        for (const auto& c : cases) {
            if (!s.ReceiveRequest(request)) return;
            requests.push_back(s.LastText);
            if (!c.reply.is_null()) s.Send(c.reply);
        }
        // The fifth request is the import, which follows the four exports.
        if (s.ReceiveRequest(request)) requests.push_back(s.LastText);
    });
    for (const auto& c : cases) {
        int calls = 0;
        // Starts with a value so that the failing cases prove data is emptied, not merely left
        // alone.
        std::string data = "alt", error;
        // The progress callback gets 0 of 0 here and must be called at least once per export, even
        // when an answer comes.
        EXPECT_EQ(client->ExportBackup(
                      "login-pw", "sicher-pw",
                      [&](int64_t done, int64_t total) {
                          EXPECT_EQ(done, 0);
                          EXPECT_EQ(total, 0);
                          ++calls;
                          return false;  // ignored while waiting for a backup
                      },
                      data, error),
                  c.ok)
            << c.error;
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(error, c.error);
        EXPECT_GT(calls, 0);
    }
    // Nothing is returned that could be checked here; the request the server records is the proof.
    client->ImportBackup("login-pw", "sicher-pw", "U0lDSEVSVU5H");
    server->Wait();
    ASSERT_EQ(requests.size(), 5u);
    // The request does not depend on how the previous export ended, so all four are the same text.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(requests[i], R"({"mt":"backup-export","password":"login-pw","pass":"sicher-pw"})");
    EXPECT_EQ(requests[4],
              R"({"mt":"backup-import","password":"login-pw","pass":"sicher-pw","data":"U0lDSEVSVU5H"})");
}

}  // namespace
