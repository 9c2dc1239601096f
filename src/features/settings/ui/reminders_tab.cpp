/*
 * Provides the tab that exports the watch list: a switch, three threshold fields, the export path,
 * a status line and "立即导出". The fields are loaded once from storage, while three settings
 * providers drive the switch and status through updateStatus. saveFields parses and stores the
 * fields first, so turning the switch on and exportNow both export only after a valid form is
 * written. exporting_ holds the button at "导出中" from the press until the stored outcome is read.
 * When the exporter is unsupported, the switch and fields are disabled and a notice is shown.
 */
#include "features/settings/ui/reminders_tab.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>

#include "core/db/app_database.h"
#include "core/db/settings_repository.h"
#include "features/settings/data/watchlist_exporter.h"
#include "features/settings/domain/watchlist_folder.h"
#include "features/settings/domain/watchlist_form.h"
#include "shared/state/settings_providers.h"
#include "features/settings/providers/watchlist_providers.h"
#include "features/settings/ui/settings_kit.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/switch_box.h"

namespace vellumar {

namespace {

// Puts the label above a field at most 360 wide, then 12 pixels of space. The given text is only
// shown until load fills in the stored value.
QLineEdit* labelledField(QVBoxLayout* col, QWidget* parent, const QString& label, const QString& text,
                         const char* objectName) {
  QLabel* title = roleLabel(label, "fieldLabel", parent);
  col->addWidget(title);
  auto* field = new QLineEdit(text, parent);
  nameByLabel(title, field);
  field->setObjectName(QString::fromLatin1(objectName));
  field->setMaximumWidth(360);
  col->addWidget(field);
  col->addSpacing(12);
  return field;
}

// Returns empty when the setting has no data or is unset; otherwise the value trimmed.
QString settingText(AppState& state, const char* key) {
  auto* p = state.get(settingProvider, key);
  return p->hasData() && *p->value() ? qs(**p->value()).trimmed() : QString();
}

}  // namespace

// For example, ("", " disk full ") gives "最近导出：尚未导出；最近错误：disk full"; an empty or blank error adds
// nothing.
QString watchlistStatusText(const QString& lastAt, const QString& lastError) {
  const QString at = lastAt.trimmed().isEmpty() ? QStringLiteral("尚未导出") : lastAt.trimmed();
  QString text = QStringLiteral("最近导出：") + at;
  if (!lastError.trimmed().isEmpty()) text += QStringLiteral("；最近错误：") + lastError.trimmed();
  return text;
}

// supported_ is decided once, here, and gates every control below.
RemindersTab::RemindersTab(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), supported_(watchlistExporter(state).isSupported()) {
  setObjectName(QStringLiteral("remindersTab"));
  QVBoxLayout* col = scrollingTabColumn(this);
  QWidget* column = col->parentWidget();
  col->setSpacing(4);
  if (!supported_) {
    unsupported_ = roleLabel(QStringLiteral("仅 macOS"), "titleMedium", column);
    unsupported_->setObjectName(QStringLiteral("unsupportedLine"));
    col->addWidget(unsupported_);
  }
  col->addWidget(roleLabel(QStringLiteral("文件不含金额；Mac mini 上需安装监控程序，见 tools/ledger_watch/README.md"), "bodyMedium",
                           column, true));
  col->addSpacing(12);
  auto* switchRow = new SettingsRow(QStringLiteral("导出监控清单到 iCloud（供 Mac mini 发邮件提醒）"), {}, column);
  switchRow->layout()->setContentsMargins(0, 4, 0, 4);
  switch_ = new SwitchBox(QString(), switchRow);
  switch_->setObjectName(QStringLiteral("exportSwitch"));
  switch_->setAccessibleName(switchRow->titleLabel()->text());
  switch_->setEnabled(supported_);
  connect(switch_, &QCheckBox::clicked, this, &RemindersTab::setExportEnabled);
  switchRow->addTrailing(switch_);
  col->addWidget(switchRow);
  col->addSpacing(8);
  movePct_ = labelledField(col, column, QStringLiteral("单日波动提醒阈值 %"), QStringLiteral("5"), "movePctField");
  remindDays_ = labelledField(col, column, QStringLiteral("到期提前天数（如 7, 1）"), QStringLiteral("7, 1"), "remindDaysField");
  reviewDay_ = labelledField(col, column, QStringLiteral("每月复盘提醒日（1–31）"), QStringLiteral("1"), "reviewDayField");
  for (QLineEdit* field : {movePct_, remindDays_, reviewDay_}) {
    field->setEnabled(supported_);
    // Any typing marks the form edited, so a load that lands afterwards does not overwrite it.
    connect(field, &QLineEdit::textEdited, this, [this] { edited_ = true; });
    // Enter stores the fields and then runs an export pass if exporting is switched on.
    connect(field, &QLineEdit::returnPressed, this, [this] { saveFields(true); });
  }
  // The path line appears only when HOME is set and non-empty.
  const char* home = std::getenv("HOME");
  if (supported_ && home && *home) {
    const auto file = std::filesystem::path(watchlistDirectory(home)) / kWatchlistFileName;
    path_ = roleLabel(QStringLiteral("导出路径：") + qs(file.string()), "bodySmall", column, true);
    path_->setObjectName(QStringLiteral("exportPath"));
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(path_);
  }
  status_ = roleLabel(QString(), "bodyMedium", column, true);
  status_->setObjectName(QStringLiteral("exportStatus"));
  col->addWidget(status_);
  col->addSpacing(12);
  export_ = variantButton(QStringLiteral("立即导出"), "filled", "exportNowButton", column);
  connect(export_, &QPushButton::clicked, this, &RemindersTab::exportNow);
  col->addWidget(export_, 0, Qt::AlignLeft);
  col->addStretch(1);

  auto* enabled = state_.get(settingProvider, kWatchlistExportKey);
  onProvidersChanged(this,
                     {enabled, state_.get(settingProvider, kWatchlistLastExportAtKey),
                      state_.get(settingProvider, kWatchlistLastExportErrorKey)},
                     [this] { updateStatus(); });
  updateStatus();
  load();
}

void RemindersTab::load() {
  QPointer<RemindersTab> self(this);
  state_.read<WatchlistForm>(
      this, [](AppDatabase& db) { return storedWatchlistForm(SettingsRepository(db)); },
      [this](WatchlistForm form) {
        if (edited_) return;  // text typed before the load stays
        movePct_->setText(QString::number(form.dailyMovePct));
        remindDays_->setText(qs(form.shownRemindDays()));
        reviewDay_->setText(QString::number(form.monthlyReviewDay));
      },
      /*quiet=*/true);
}

void RemindersTab::updateStatus() {
  auto* enabled = state_.get(settingProvider, kWatchlistExportKey);
  // The switch is checked only when the stored value equals "on"; a missing or any other value
  // shows it off.
  switch_->setChecked(enabled->hasData() && *enabled->value() == SettingValue("on"));
  status_->setText(watchlistStatusText(settingText(state_, kWatchlistLastExportAtKey),
                                       settingText(state_, kWatchlistLastExportErrorKey)));
  export_->setText(exporting_ ? QStringLiteral("导出中") : QStringLiteral("立即导出"));
  export_->setEnabled(supported_ && !exporting_);
}

// Returns false after toasting the parse error, with nothing written. True means the write has
// started, not finished; then runs only after it lands.
bool RemindersTab::saveFields(bool withExport, std::function<void()> then) {
  const auto parsed =
      WatchlistForm::tryParse(str(remindDays_->text()), str(movePct_->text()), str(reviewDay_->text()));
  if (!parsed.ok()) {
    showToast(this, qs(parsed.error));
    return false;
  }
  state_.write(
      this,
      [form = *parsed.form](AppDatabase& db) {
        SettingsRepository settings(db);
        storeWatchlistForm(settings, form);
      },
      [this, withExport, then = std::move(then)] {
        if (withExport) exportWatchlist(state_, WatchlistPass::ifEnabled);
        if (then) then();
      },
      {.failed = [this] {
        exporting_ = false;  // nothing was stored: no pass follows
        updateStatus();
      }});
  return true;
}

// Turning the switch off stores at once. Turning it on first stores the fields and writes "on"
// only after they land, so a form that won't parse never gets exported.
void RemindersTab::setExportEnabled(bool on) {
  const auto store = [this, on] {
    state_.write(this, [on](AppDatabase& db) { SettingsRepository(db).setOn(kWatchlistExportKey, on); },
                 [this, on] {
                   if (on) exportWatchlist(state_, WatchlistPass::ifEnabled);
                 },
                 {.failed = [this] { updateStatus(); }});  // the switch shows what is stored
  };
  if (!on) {
    store();
    return;
  }
  if (!saveFields(false, store)) updateStatus();  // the switch stays off
}

// exporting_ is set before saving, so the button reads "导出中" at once. It is cleared when the
// stored outcome is read, when saveFields refuses, or when the write fails.
void RemindersTab::exportNow() {
  exporting_ = true;
  updateStatus();
  const bool started = saveFields(false, [this] {
    // The pass runs on a worker and stores its outcome; its error (if any) is the toast.
    exportWatchlist(state_, WatchlistPass::now, this, [this] {
      // After the pass, the stored error is read back. Empty or blank means success, so that toast
      // says "已导出监控清单".
      state_.read<std::optional<std::string>>(
          this, [](AppDatabase& db) { return SettingsRepository(db).get(kWatchlistLastExportErrorKey); },
          [this](std::optional<std::string> stored) {
            exporting_ = false;
            const QString error = qs(stored.value_or(""));
            showToast(this, error.trimmed().isEmpty() ? QStringLiteral("已导出监控清单") : error);
            updateStatus();
          });
    });
  });
  if (!started) {
    exporting_ = false;
    updateStatus();
  }
}

}  // namespace vellumar
