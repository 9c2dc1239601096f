// The main of the Qt test binary: one offscreen QApplication configured like the program's.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "app/ledger_app.h"

int main(int argc, char** argv) {
  // Test discovery runs the binary outside CTest's environment: never need a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  vellumar::LedgerApp::configureApplication(app);
  return RUN_ALL_TESTS();
}
