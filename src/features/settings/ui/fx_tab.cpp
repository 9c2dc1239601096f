/*
 * Shows the exchange-rate settings: a toolbar with the last-update text, a refresh button and a
 * daily-update switch, plus one card per stored rate. The constructor watches the rate list and
 * two settings, and each change runs rebuild, which refreshes the toolbar and redraws the cards.
 * Adding or editing goes through showFxRateDialog, then saveRate. Refresh runs the network fetch
 * as a background job, and busy_ blocks a second start while it runs. Deleting removes only the
 * rate exactly as its card showed it.
 */
#include "features/settings/ui/fx_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/db/app_database.h"
#include "core/utils/month.h"
#include "core/utils/text.h"
#include "features/settings/data/fx_repository.h"
#include "features/settings/domain/currency_choices.h"
#include "features/settings/domain/manual_rate.h"
#include "features/settings/providers/settings_tab_providers.h"
#include "features/settings/ui/settings_kit.h"
#include "shared/state/app_state.h"
#include "shared/state/background_work.h"
#include "shared/state/provider_watch.h"
#include "shared/state/settings_providers.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/card_list.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/switch_box.h"

namespace vellumar {

// Picks the row with the largest updatedAt; for rows updated at 100 ms and 200 ms, the label shows
// the 200 ms time. fromService chooses between the automatic and manual tag.
QString fxRecentLabel(const std::vector<FxRate>& rows, bool fromService) {
  if (rows.empty()) return QStringLiteral("最近更新：尚未设置");
  const auto newest = std::max_element(rows.begin(), rows.end(), [](const FxRate& a, const FxRate& b) {
    return a.updatedAt.ms < b.updatedAt.ms;
  });
  return QStringLiteral("最近更新：") + qs(formatDateTime(newest->updatedAt)) + QStringLiteral("（") +
         (fromService ? QStringLiteral("自动") : QStringLiteral("手动")) + QStringLiteral("）");
}

std::optional<FxRateInput> showFxRateDialog(QWidget* parent, const std::optional<QString>& currency,
                                            const QString& rate) {
  // When a currency is given it is passed to currencyChoices; when adding, an empty string is
  // passed instead.
  const std::vector<std::string> choices = currencyChoices(currency ? str(*currency) : std::string(), true);
  // When adding, the first choice is preselected.
  const QString working = currency ? *currency : qs(choices.front());
  FormDialog dlg(parent, QStringLiteral("汇率"), 320);
  dlg.setObjectName(QStringLiteral("fxRateDialog"));
  dlg.bodyLayout()->setSpacing(4);
  QLabel* currencyLabel = dlg.add(roleLabel(QStringLiteral("币种"), "fieldLabel", nullptr));
  auto* combo = dlg.add(new QComboBox);
  nameByLabel(currencyLabel, combo);
  combo->setObjectName(QStringLiteral("currencyField"));
  configureDropdown(combo);
  for (const std::string& c : choices) combo->addItem(qs(c));
  combo->setCurrentText(working);
  combo->setEnabled(!currency);  // an existing rate never changes its currency
  dlg.addGap(8);
  QLabel* rateLabel = dlg.add(roleLabel(QStringLiteral("1 单位 = ? 人民币"), "fieldLabel", nullptr));
  auto* field = dlg.add(new QLineEdit(rate));
  nameByLabel(rateLabel, field);
  field->setObjectName(QStringLiteral("rateField"));
  field->setPlaceholderText(QStringLiteral("如 7.12"));
  dlg.addCancelButton();
  QPushButton* save = dlg.addButton(QStringLiteral("保存"), FormDialog::Primary, "saveButton");
  std::optional<FxRateInput> result;
  // The lambda captures locals by reference; they outlive it because it can only run during
  // dlg.exec().
  QObject::connect(save, &QPushButton::clicked, &dlg, [&] {
    // A rate that cannot be stored is named here and the dialog stays open with what was typed.
    if (const auto problem = manualRateProblem(str(field->text()))) {
      showToast(&dlg, qs(*problem));
      return;
    }
    // The typed text is returned as is; saveRate turns it into the stored form.
    result = FxRateInput{combo->currentText(), field->text()};
    dlg.accept();
  });
  field->setFocus();
  dlg.exec();
  // Stays empty when the dialog was cancelled.
  return result;
}

FxTab::FxTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("fxTab"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 12, 0, 0);
  col->setSpacing(12);

  auto* toolbar = new QWidget(this);
  auto* flow = new FlowLayout(toolbar, 12, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  recent_ = roleLabel(QString(), "bodyMedium", toolbar);
  recent_->setObjectName(QStringLiteral("fxRecent"));
  flow->addWidget(recent_);
  refresh_ = variantButton(QStringLiteral("立即更新"), "filled", "fxRefreshButton", toolbar);
  connect(refresh_, &QPushButton::clicked, this, &FxTab::refresh);
  flow->addWidget(refresh_);
  auto_ = new SwitchBox(QStringLiteral("每天自动更新"), toolbar);
  auto_->setObjectName(QStringLiteral("fxAutoSwitch"));
  // Only a user click writes the setting; the switch's shown state is set again by updateToolbar
  // when the setting provider changes.
  connect(auto_, &QCheckBox::clicked, this, [this](bool on) {
    state_.write(this, [on](AppDatabase& db) { FxRepository(db).setAutoUpdate(on); });
  });
  flow->addWidget(auto_);
  col->addWidget(toolbar);

  auto* explain = new QHBoxLayout;
  explain->addWidget(roleLabel(QStringLiteral("汇总统计时，外币账户按这里的汇率折算。人民币恒为 1。"), "bodyMedium", this, true), 1);
  auto* add = variantButton(QStringLiteral("添加汇率"), "filled", "addFxRateButton", this, QStringLiteral("add"));
  connect(add, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
  explain->addWidget(add);
  col->addLayout(explain);

  view_ = new CardList(CardList::Look{QMargins(0, 0, 8, 24), 12}, this);
  // Shown in place of cards when the rate list is empty.
  view_->setEmptyHint(QStringLiteral("暂无汇率；只用人民币可以忽略"), QStringLiteral("inbox"), QStringLiteral("noRatesHint"));
  col->addWidget(view_, 1);
  auto* rates = state_.get(fxRatesProvider);
  auto* source = state_.get(settingProvider, kFxSourceKey);
  auto* autoSetting = state_.get(settingProvider, kFxAutoKey);
  // A change to the rates, the source setting or the auto setting redraws the whole tab.
  onProvidersChanged(this, {rates, source, autoSetting}, [this] { rebuild(); });
  rebuild();
}

void FxTab::updateToolbar() {
  auto* rates = state_.get(fxRatesProvider);
  auto* source = state_.get(settingProvider, kFxSourceKey);
  // A source that is unloaded, null or blank counts as manual; any non-blank text counts as
  // automatic.
  const SettingValue sourceText = source->hasData() ? *source->value() : SettingValue();
  const bool fromService = sourceText && !qs(*sourceText).trimmed().isEmpty();
  recent_->setText(fxRecentLabel(rates->hasData() ? *rates->value() : std::vector<FxRate>{}, fromService));
  auto* autoSetting = state_.get(settingProvider, kFxAutoKey);
  // On unless stored "off"; on while it loads.
  const bool autoOn = !(autoSetting->hasData() && *autoSetting->value() == SettingValue("off"));
  auto_->setChecked(autoOn);
  // While a refresh runs, the button reads "更新中" and is disabled.
  refresh_->setText(busy_ ? QStringLiteral("更新中") : QStringLiteral("立即更新"));
  refresh_->setEnabled(!busy_);
}

void FxTab::rebuild() {
  updateToolbar();
  auto* rates = state_.get(fxRatesProvider);
  view_->showList(rates, [this](const FxRate& rate) {
    QFrame* card = makeCard(nullptr, 0, 0);
    card->setObjectName(QStringLiteral("fxRateCard"));
    auto* row = new SettingsRow(QStringLiteral("1 ") + qs(rate.currency) + QStringLiteral(" = ") + qs(rate.cnyPerUnit) +
                                    QStringLiteral(" CNY"),
                                QStringLiteral("更新于 ") + qs(formatDate(rate.updatedAt)), card);
    row->setProperty("currency", qs(rate.currency));
    auto* del = iconButton(QStringLiteral("delete_outline"), QStringLiteral("删除"), "deleteFxRate", row);
    row->addTrailing(del);
    row->setClickable(true);
    // Copies taken now, so a later click opens the dialog with the rate as this card showed it.
    const QString currency = qs(rate.currency), text = qs(rate.cnyPerUnit);
    // At once: only the rate as the card shows it goes; one another program changed since is
    // kept, the refusal said, and the window takes that write up so the card shows the rate as it
    // is now.
    connect(del, &QToolButton::clicked, this, [this, rate] {
      state_.write(this, [rate](AppDatabase& db) { FxRepository(db).removeShown(rate); }, {},
                   {.rowChanged = [this] { state_.markAllTablesChanged(); }});
    });
    connect(row, &SettingsRow::clicked, this, [this, currency, text] { edit(currency, text); });
    card->layout()->addWidget(row);
    return card;
  });
}

void FxTab::refresh() {
  // A second click during a refresh is ignored.
  if (busy_) return;
  busy_ = true;
  updateToolbar();
  QPointer<FxTab> self(this);
  // Quiet: every failure of the service reads the same for the user, shown below.
  struct Refreshed {
    int written = 0;
    // Filled by refreshFromNetwork through the pointer with the currencies it refused.
    std::vector<std::string> refused;
  };
  state_.background().run<Refreshed>(
      [](JobContext& job) {
        Refreshed out;
        // The job's cancel token is passed on so the fetch can stop when the job is cancelled.
        out.written = FxRepository(job.db()).refreshFromNetwork(job.cancel(), &out.refused);
        return out;
      },
      JobOptions{.context = this, .quiet = true}, [self](std::optional<Refreshed> n) {
        if (!self) return;
        // busy_ is cleared before the result is checked, so the button comes back after a failure
        // too.
        self->busy_ = false;
        self->updateToolbar();
        if (!n) {
          showToast(self, QStringLiteral("更新失败：网络不可用"));
          return;
        }
        QString message = QStringLiteral("已更新 ") + QString::number(n->written) + QStringLiteral(" 个币种");
        if (!n->refused.empty())
          message += QStringLiteral("；汇率超出范围，未更新：") + qs(text::join(n->refused, "、"));
        showToast(self, message);
      });
}

void FxTab::edit(const std::optional<QString>& currency, const QString& rate) {
  QPointer<FxTab> self(this);
  const auto input = showFxRateDialog(this, currency, rate);
  // A cancelled dialog or a tab destroyed during it ends the edit.
  if (!input || !self) return;
  saveRate(input->currency, input->text);
}

void FxTab::saveRate(const QString& currency, const QString& typed) {
  // manualRateText yields the stored form of the typed number or nothing, and nothing gets the
  // not-a-number toast.
  const auto canonical = manualRateText(str(typed));
  if (!canonical) {
    showToast(this, QString::fromUtf8(kManualRateNotNumber));
    return;
  }
  state_.write(this, [code = str(currency), rate = *canonical](AppDatabase& db) {
    // Inserts or replaces the currency's rate, marked as manual.
    FxRepository(db).upsert(code, rate, /*manual=*/true);
  });
}

}  // namespace vellumar
