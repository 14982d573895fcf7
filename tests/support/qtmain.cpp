// Entry point of the GUI test programs: GoogleTest inside a QApplication.
#include <gtest/gtest.h>

#include "kvnui/eventguard.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    kvn::TGuardedApplication app(argc, argv);  // the program's own, so tests see what reaches it
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
