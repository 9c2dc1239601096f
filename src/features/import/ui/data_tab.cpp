// The "数据" tab of the settings page, which for now offers the bill import only.
#include "features/import/ui/import_dialog.h"
#include "features/settings/ui/settings_page.h"

namespace vellumar {
namespace {

const bool kTab = registerSettingsTab(70, QStringLiteral("数据"),
                                      [](AppState& state) { return createImportActionTab(state, nullptr); });

}  // namespace
}  // namespace vellumar
