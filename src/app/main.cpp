#include <QPixmap>
#include <cstring>
#include <iostream>

#include "clientform/window/frmclient.h"
#include "clientform/window/logo.h"
#include "kvnlang/filltext.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/eventguard.h"
#include "kvnupdate/clientversion.h"
#include "platform/filelimit.h"
#include "platform/heaptuning.h"
#include "platform/paths.h"
#include "techclient/clientsettings.h"

namespace {

// --help and --version answer before Qt starts, so they work without a display.
bool AnswerInfoOption(int argc, char** argv) {
    if (argc != 2) return false;
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    if (!help && std::strcmp(argv[1], "--version") != 0) return false;
    if (!help) {
        std::cout << "kvnclient " << kvn::ClientVersion() << std::endl;
        return true;
    }
    // T is called only after the settings have chosen the language and the table is loaded, so the
    // help appears in the user's language.
    const std::string iniPath = kvn::ResolveIniPath(kvn::SettingsFolder(kvn::ExecutablePath()));
    kvn::SetLanguage(kvn::EffectiveLanguage(kvn::LoadClientSettings(iniPath)));
    kvn::LoadTable();
    std::cout << kvn::T(kvn::kAppTitle) << "\n\n"
              << kvn::T("Aufruf: kvnclient [--help | --version]") << "\n"
              << kvn::FillText(
                     kvn::T(
                         "Die Einstellungen liegen in %s; für die Kommandozeile gibt es kvn (kvn --help)."),
                     {iniPath})
              << std::endl;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (AnswerInfoOption(argc, argv)) return 0;
    kvn::TuneHeapForLongRuns();
    kvn::RaiseOpenFileLimit();  // a local port per target
    kvn::TGuardedApplication app(argc, argv);
    QPixmap logo;
    if (kvn::LoadLogo(logo)) QApplication::setWindowIcon(QIcon(logo));
    kvn::TfrmClient form(kvn::SettingsFolder(kvn::ExecutablePath()));
    form.show();
    return QApplication::exec();
}
