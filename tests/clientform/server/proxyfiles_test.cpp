// The PEM files the proxy configuration reads before it sends anything.
#include "clientform/server/proxyfiles.h"

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace {

const std::string kCert = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
const std::string kKey = "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n";
const std::string kRsaKey = "-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\n";

TEST(ProxyFiles, WhatIsSentForEachChoiceOfFiles) {
    kvntest::TempDir dir;
    dir.Write("cert.pem", kCert);
    dir.Write("both.pem", kCert + kKey);
    dir.Write("rsa.pem", kCert + kRsaKey);
    dir.Write("key.pem", kKey);
    dir.Write("lower.pem", kCert + "-----BEGIN private key-----\n");
    dir.Write("cert.der", std::string("\x30\x82\x03\x1e\x30\x82\x02\x06\xa0\x03", 10));
    dir.Write("key.bin", kKey + "\xff\xfe");
    const std::string none;
    struct Case {
        std::string cert, key;
        std::string error;  // empty: sent
        std::string sentCert, sentKey;
    } cases[] = {
        {none, none, "", "", ""},
        {dir.File("both.pem"), none, "", kCert + kKey, ""},
        {dir.File("rsa.pem"), none, "", kCert + kRsaKey, ""},
        {dir.File("cert.pem"), dir.File("key.pem"), "", kCert, kKey},
        {none, dir.File("key.pem"), "Bitte auch das Zertifikat auswählen.", "", ""},
        {dir.File("cert.pem"), none,
         "In der Zertifikatsdatei steht kein privater Schlüssel - bitte die Schlüsseldatei zusätzlich "
         "auswählen.",
         "", ""},
        {dir.File("lower.pem"), none,
         "In der Zertifikatsdatei steht kein privater Schlüssel - bitte die Schlüsseldatei zusätzlich "
         "auswählen.",
         "", ""},
        {dir.File("cert.der"), none, "Das Zertifikat muss eine PEM-Datei sein (Text, nicht DER).", "", ""},
        {dir.File("cert.der"), dir.File("key.pem"),
         "Das Zertifikat muss eine PEM-Datei sein (Text, nicht DER).", "", ""},
        {dir.File("cert.pem"), dir.File("key.bin"),
         "Der Schlüssel muss eine PEM-Datei sein (Text, nicht DER).", "", ""},
        {dir.File("missing.pem"), none, "Datei nicht lesbar: No such file or directory", "", ""},
        {dir.File("cert.pem"), dir.path(), "Datei nicht lesbar: Is a directory", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cert + " / " + c.key);
        kvn::TProxyFiles files;
        EXPECT_EQ(kvn::ReadProxyFiles(c.cert, c.key, files), c.error);
        if (!c.error.empty()) continue;
        EXPECT_EQ(files.cert, c.sentCert);
        EXPECT_EQ(files.key, c.sentKey);
    }
}

TEST(ProxyFiles, AFileOfMoreThanOneMebibyteIsNoPemFile) {
    kvntest::TempDir dir;
    dir.Write("big.pem", kCert + kKey + std::string((1 << 20) + 1, 'x'));
    kvn::TProxyFiles files;
    EXPECT_EQ(kvn::ReadProxyFiles(dir.File("big.pem"), "", files), "Datei nicht lesbar: größer als 1 MiB");
}

}  // namespace
