#include <QPixmap>

#include "clientform/frmclient.h"
#include "clientform/logo.h"
#include "kvnui/eventguard.h"
#include "platform/filelimit.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
    kvn::RaiseOpenFileLimit();  // a local port per target
    kvn::TGuardedApplication app(argc, argv);
    QPixmap logo;
    if (kvn::LoadLogo(logo)) QApplication::setWindowIcon(QIcon(logo));
    kvn::TfrmClient form(kvn::ExecutableDir());
    form.show();
    return QApplication::exec();
}
