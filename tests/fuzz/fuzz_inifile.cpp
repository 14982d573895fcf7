// Reads arbitrary bytes as the settings file kvnclient.ini, then does what the client does with
// it: reads its keys, changes a few and renders it for saving. Values it wrote read back as
// written; a value with a line break is refused and changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/inifile.h"
#include "support/tempdir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const kvntest::TempDir dir;
    static const std::string path = dir.File("kvnclient.ini");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    kvn::TIniFile ini(path);
    const std::string before = ini.Text();
    for (const std::string& key : ini.ReadKeys("Known")) ini.ReadString("Known", key, "");
    ini.ReadString("Server", "Url", "");
    ini.ReadInteger("Server", "FirstPort", 47000);
    if (kvn::TIniFile(path).Text() != before) std::abort();  // reading twice gives the same

    const std::string unchanged = ini.Text();
    if (ini.WriteString("Server", "User", "techniker\r\n[Known]\nneu") || ini.Text() != unchanged)
        std::abort();
    if (!ini.WriteString("Server", "User", "techniker neu") ||
        !ini.WriteInteger("Server", "FirstPort", 47001))
        std::abort();
    ini.DeleteKey("Known", "alt");
    if (ini.ReadString("Server", "User", "") != "techniker neu" ||
        ini.ReadInteger("Server", "FirstPort", 0) != 47001)
        std::abort();
    ini.Text();
    return 0;
}
