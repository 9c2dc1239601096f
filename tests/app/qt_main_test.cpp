// The main of the Qt test binary: one offscreen QApplication configured like the program's.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "app/ledger_app.h"
#include "shared/state/provider_registry.h"
#include "support/test_env.h"

namespace {

// Every test gets a per-user data folder of its own: the start-up tasks write automatic backups
// there, and a test must neither touch the real one nor find another test's backups.
class PrivateDataHome : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    dir_ = std::make_unique<vellumar::testing::TempDir>();
    env_ = std::make_unique<vellumar::testing::ScopedEnv>("XDG_DATA_HOME", dir_->str().c_str());
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    env_.reset();
    dir_.reset();
  }
  std::unique_ptr<vellumar::testing::TempDir> dir_;
  std::unique_ptr<vellumar::testing::ScopedEnv> env_;
};

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs the binary outside CTest's environment: never need a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new PrivateDataHome);
  QApplication app(argc, argv);
  vellumar::LedgerApp::configureApplication(app);
  // The tests written against provider values ready at once read inline; the tests of the window's
  // own way (reads on workers, results delivered later) switch their registry back on.
  vellumar::ProviderRegistry::setDefaultReadsOnWorkers(false);
  return RUN_ALL_TESTS();
}
