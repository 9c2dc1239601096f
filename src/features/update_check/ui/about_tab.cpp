/*
 * Builds the about tab as one scrolling column: the program name with kRunningVersion, a one-line
 * description, the UpdateCheckCard (kept in card_ for updateCard()), a titled card of privacy
 * promises, a row showing the database path and a row whose button calls loadDemo. loadDemo hands
 * its work to state_.write, which passes the database to the given function and shows the success
 * text given in its options.
 */
#include "features/update_check/ui/about_tab.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

#include "core/db/app_database.h"
#include "core/error_text.h"
#include "core/errors.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/settings/data/fx_fetcher.h"
#include "features/settings/ui/settings_kit.h"
#include "features/update_check/domain/version.h"
#include "features/update_check/ui/update_dialogs.h"
#include "shared/state/app_state.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/qt_text.h"
#include "shared/state/screen_error.h"

namespace vellumar {

AboutTab::AboutTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("aboutTab"));
  QVBoxLayout* col = scrollingTabColumn(this);
  // The column widget owns the layout and parents every label made below.
  QWidget* column = col->parentWidget();

  auto* name = roleLabel(QStringLiteral("Vellumar v") + QString::fromLatin1(kRunningVersion), "headlineSmall", column);
  name->setObjectName(QStringLiteral("aboutTitle"));
  col->addWidget(name);
  col->addWidget(roleLabel(QStringLiteral("本地优先的个人记账与 AI 理财软件。"), "bodyMedium", column));
  card_ = new UpdateCheckCard(state_, column);
  col->addWidget(card_);

  QVBoxLayout* promises = nullptr;
  auto* card = makeTitledCard(QStringLiteral("隐私承诺"), column, &promises);
  card->setObjectName(QStringLiteral("privacyCard"));
  col->addWidget(card);
  // Every network access the program makes is named here: the model services, the exchange-rate
  // service and the update check with its downloads.
  const QStringList lines = {
      QStringLiteral("· 所有数据只保存在本机数据库文件中，没有账号、服务器和统计上报。"),
      QStringLiteral("· 只有你在「AI 顾问」里确认发送或追问时，快照文本和你的问题才会发往你配置的 AI 服务。"),
      QStringLiteral("· 有外币账户时，启动时（汇率已超过一天且开着「每天自动更新」）和你在「汇率」里点「立即更新」时，会向公开的汇率服务（") +
          qs(fxServiceHost(kDefaultFxServiceUrl)) + QStringLiteral("）读取人民币汇率，不发送任何个人数据。"),
      QStringLiteral("· 只有你点「检查更新」或开启「启动时自动检查」时，才会访问 GitHub 与国内镜像读取最新版本号，有新版本时从那里下载安装包，不发送任何个人数据。"),
      QStringLiteral("· API Key 保存在系统钥匙串 / 凭据管理器中，不写入数据库。"),
      QStringLiteral("· AI 建议仅供参考，不构成投资建议。")};
  // promises is filled in by makeTitledCard; each promise becomes its own label in that card.
  for (const QString& line : lines) promises->addWidget(roleLabel(line, "bodyMedium", column, true));

  SettingsRow* whereRow = addRowCard(col, QStringLiteral("数据库位置"), qs(state_.databasePath()));
  whereRow->subtitleLabel()->setObjectName(QStringLiteral("databasePath"));
  // Selectable so the path can be copied; it is not editable.
  whereRow->subtitleLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);

  SettingsRow* demoRow = addRowCard(
      col, QStringLiteral("载入示例账本"),
      QStringLiteral("新建一个「示例账本」，包含虚构的账户和近 6 个月流水，方便试用。不影响你的其他账本，可随时在「账本」里删除。"));
  auto* load = variantButton(QStringLiteral("载入"), "outlined", "loadDemoButton", demoRow);
  connect(load, &QPushButton::clicked, this, &AboutTab::loadDemo);
  demoRow->addTrailing(load);
  col->addStretch(1);
}

void AboutTab::loadDemo() {
  // The demo ledger is made and made current in one repository call on the database that write
  // hands over.
  state_.write(
      this,
      [](AppDatabase& db) {
        try {
          LedgerRepository(db).createDemoAndSwitch();
        } catch (const std::exception& e) {
          // The raw exception text goes to standard error, while the user sees the shorter
          // StateError built from errorText.
          std::fprintf(stderr, "vellumar: %s\n", e.what());
          throw StateError("创建示例账本失败：" + errorText(e));
        }
      },
      {}, {.success = QStringLiteral("已创建并切换到「示例账本」")});
}

}  // namespace vellumar
