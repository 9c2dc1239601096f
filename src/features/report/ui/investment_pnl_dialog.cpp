/*
 * Builds and runs the modal form for one investment P&L record: a year button backed by a year
 * chooser, two free-text fields with preset menus, principal and P&L fields, and a note box that
 * grows with its text. The constructor fills the widgets from a form made from the record (or from
 * the current time), then snapshots them into shownForm_, while form() reads the widgets back.
 * save() checks every field, then writes either a new record or an edit measured against
 * shownForm_. When the store reports a changed row, reload() refreshes record_ and the snapshot,
 * and kept_ keeps what the person changed.
 */
#include "features/report/ui/investment_pnl_dialog.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/db/app_database.h"
#include "core/utils/clock.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/preference/domain/preference_options.h"
#include "features/report/data/investment_pnl_repository.h"
#include "features/report/ui/asset_record_year_picker.h"
#include "shared/state/app_state.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/field_parts.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

using FieldError = std::optional<std::string> InvestmentPnlForm::Errors::*;
using FieldText = std::string InvestmentPnlForm::*;

// A field's message is the form's message for that field alone.
FormTextField::Validator fieldRule(FieldText text, FieldError error) {
  // Each check builds a blank form, puts the typed text into the one member this field edits and
  // validates the whole form. Only this field's error is returned, so whatever the other blank
  // members raise is ignored.
  return [text, error](const QString& typed) -> std::optional<QString> {
    InvestmentPnlForm f;
    f.*text = str(typed);
    const auto e = f.validate();
    if (const auto& m = e.*error) return qs(*m);
    return std::nullopt;
  };
}

// For example 2025 gives "2025 年". The same text labels the year button and is kept_'s description
// of a chosen year.
QString yearText(int year) { return QString::number(year) + QStringLiteral(" 年"); }

// The note grows from 2 to 4 lines with its text, then scrolls.
void fitNoteHeight(QPlainTextEdit* edit) {
  // A QPlainTextEdit's document measures its height in lines, so a one-line note still gets room
  // for 2 lines and a seven-line note gets 4, with the rest scrolling.
  const int lines = std::clamp(int(edit->document()->size().height()), 2, 4);
  const QMargins m = edit->contentsMargins();
  // Both frame edges and both document margins. With a 1-pixel frame and a margin of 4 this is 2 +
  // 8 = 10, to which the contents margins and 8 more pixels are added below.
  const int frame = 2 * edit->frameWidth() + int(edit->document()->documentMargin() * 2);
  edit->setFixedHeight(lines * edit->fontMetrics().lineSpacing() + frame + m.top() + m.bottom() + 8);
}

}  // namespace

InvestmentPnlDialog::InvestmentPnlDialog(AppState& state, std::optional<InvestmentPnl> record, QWidget* parent)
    : FormDialog(parent, record ? QStringLiteral("编辑投资盈亏") : QStringLiteral("新增投资盈亏"), 400),
      state_(state),
      record_(std::move(record)) {
  setObjectName(QStringLiteral("investmentPnlDialog"));
  // The default chooser is the asset-record year picker, shown modally over this dialog. Because
  // pickYear is a public member, it can be replaced at any time before chooseYear runs.
  pickYear = [this](int initial) { return pickAssetYear(this, initial); };
  // An edit starts from the stored record. A new entry starts from InvestmentPnlForm::forNew with
  // the current time, which supplies the initial year.
  const InvestmentPnlForm initial =
      record_ ? InvestmentPnlForm::fromRecord(*record_) : InvestmentPnlForm::forNew(clock::now());
  // year_ must hold the year before the button is built, because yearText(year_) gives the button
  // its first label.
  year_ = int(initial.year);
  bodyLayout()->setSpacing(8);

  // 年份
  auto* yearRow = new QWidget;
  auto* yearCol = fieldColumn(yearRow, QStringLiteral("年份"));
  yearButton_ = new QPushButton(materialIcon(QStringLiteral("calendar_today"), &ColorScheme::primary, 18),
                                yearText(year_), yearRow);
  yearButton_->setObjectName(QStringLiteral("yearButton"));
  yearButton_->setAccessibleName(QStringLiteral("年份"));
  yearCol->addWidget(yearButton_, 0, Qt::AlignLeft);
  connect(yearButton_, &QPushButton::clicked, this, &InvestmentPnlDialog::chooseYear);
  add(yearRow);

  // The channel and the asset class are free text. Their presets only fill the field, and
  // validation goes through the same per-field rule as the typed fields.
  channel_ = presetField(QStringLiteral("渠道"), channelOptions(), &InvestmentPnlForm::Errors::channel,
                         &InvestmentPnlForm::channel, "channelField");
  assetClass_ = presetField(QStringLiteral("资产类别"), assetKindOptions(), &InvestmentPnlForm::Errors::assetClass,
                            &InvestmentPnlForm::assetClass, "assetClassField");

  // The principal may be left empty. Its check, like the P&L's, is the form's own message for that
  // member.
  principal_ = add(new FormTextField(QStringLiteral("本金（可空）"), QStringLiteral("当年投入本金或年初市值"),
                                     fieldRule(&InvestmentPnlForm::principal, &InvestmentPnlForm::Errors::principal)));
  principal_->setObjectName(QStringLiteral("principalField"));
  principal_->edit()->setAccessibleName(QStringLiteral("本金（可空）"));
  principal_->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  auto* why = add(new QLabel(QStringLiteral("用于算收益率")));
  why->setProperty("role", "bodySmall");

  pnl_ = add(new FormTextField(QStringLiteral("盈亏"), QStringLiteral("亏损填负数，如 -3000"),
                               fieldRule(&InvestmentPnlForm::pnl, &InvestmentPnlForm::Errors::pnl)));
  pnl_->setObjectName(QStringLiteral("pnlField"));
  pnl_->edit()->setAccessibleName(QStringLiteral("盈亏"));
  pnl_->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);

  auto* noteBox = new QWidget;
  auto* noteCol = fieldColumn(noteBox, QStringLiteral("决策说明（可空）"));
  note_ = new QPlainTextEdit(noteBox);
  note_->setObjectName(QStringLiteral("noteEdit"));
  note_->setAccessibleName(QStringLiteral("决策说明（可空）"));
  note_->setPlaceholderText(QStringLiteral("例：股价跌 20% 时害怕全部卖出"));
  note_->setTabChangesFocus(true);
  noteCol->addWidget(note_);
  // The note is resized on every change to its content, and once more at the end of showForm.
  connect(note_->document(), &QTextDocument::contentsChanged, note_, [this] { fitNoteHeight(note_); });
  add(noteBox);

  // Runs only after every field widget exists, because showForm writes each of them.
  showForm(initial);

  // Only an existing record can be deleted, so deleteButton() stays null for a new one.
  if (record_) {
    delete_ = addButton(QStringLiteral("删除"), DangerText, "deleteButton");
    connect(delete_, &QPushButton::clicked, this, &InvestmentPnlDialog::remove);
  }
  addCancelButton();
  QPushButton* ok = addButton(QStringLiteral("保存"), Primary, "saveButton");
  connect(ok, &QPushButton::clicked, this, &InvestmentPnlDialog::save);
  // The focus request is queued until the event loop runs, after exec() has started showing the
  // dialog. The edit is the context object, so the request is dropped if the edit no longer
  // exists.
  QTimer::singleShot(0, channel_->edit(), [e = channel_->edit()] { e->setFocus(); });
  // The snapshot is read back from the widgets rather than copied from `initial`. This way it
  // matches exactly what the fields show, and save() and reload() compare against it.
  shownForm_ = form();
  // A year the person chose stays chosen over a reload, as typed text does.
  kept_.choice(
      yearRow, [this] { return year_; }, [this](int year) { setYear(year); }, [](int year) { return yearText(year); });
  // From here on, kept_ counts later changes of the fields and the year as the person's own.
  kept_.markShown();
  refit();
}

void InvestmentPnlDialog::showForm(const InvestmentPnlForm& f) {
  // setYear updates both year_ and the button text, so the two never disagree.
  setYear(int(f.year));
  channel_->setText(qs(f.channel));
  assetClass_->setText(qs(f.assetClass));
  principal_->setText(qs(f.principal));
  pnl_->setText(qs(f.pnl));
  note_->setPlainText(qs(f.note));
  fitNoteHeight(note_);
}

void InvestmentPnlDialog::reload() {
  // A new record has nothing stored to read back.
  if (!record_) return;
  const int64_t id = record_->id;
  // Only the id is captured for the read, not record_, which reload itself replaces.
  state_.read<std::optional<InvestmentPnl>>(
      this, [id](AppDatabase& db) { return InvestmentPnlRepository(db).byId(id); },
      [this](std::optional<InvestmentPnl> stored) {
        // If the row no longer exists, the dialog is left exactly as it is.
        if (!stored) return;
        // The record, the fields and the snapshot are replaced together. kept_ then puts back what
        // the person had changed.
        kept_.keepOver([&] {
          record_ = *stored;
          showForm(InvestmentPnlForm::fromRecord(*stored));
          shownForm_ = form();
        });
      });
}

// Builds a FormTextField with the same per-field validation as the others, plus a trailing
// drop-down action that opens a menu of presets.
FormTextField* InvestmentPnlDialog::presetField(const QString& label, const std::vector<std::string_view>& presets,
                                                FieldError error, FieldText text, const char* name) {
  // The label above says what goes in; the presets are the examples.
  auto* field = add(new FormTextField(label, QString(), fieldRule(text, error)));
  field->setObjectName(QString::fromLatin1(name));
  // The menu is a child of the field and carries a fixed object name. presetMenu() finds it later
  // by that name.
  auto* menu = new QMenu(field);
  menu->setObjectName(QStringLiteral("presetMenu"));
  for (std::string_view p : presets) {
    const QString preset = qs(p);
    // The field is the action's context, and each preset text is captured by value, so the menu
    // outlives the loop variables.
    menu->addAction(preset, field, [field, preset] { field->setText(preset); });
  }
  // The drop-down button at the field's end: choosing a preset replaces the text.
  QAction* open = field->edit()->addAction(
      materialIcon(QStringLiteral("arrow_drop_down"), &ColorScheme::onSurfaceVariant, 24),
      QLineEdit::TrailingPosition);
  open->setObjectName(QStringLiteral("presetButton"));
  open->setText(QStringLiteral("选择预设"));
  open->setToolTip(QStringLiteral("选择预设"));
  connect(open, &QAction::triggered, field, [field, menu] {
    QLineEdit* e = field->edit();
    // The menu is at least as wide as the line edit and pops up just under its bottom-left corner,
    // mapped to global coordinates.
    menu->setMinimumWidth(e->width());
    menu->popup(e->mapToGlobal(QPoint(0, e->height())));
  });
  return field;
}

QMenu* InvestmentPnlDialog::presetMenu(FormTextField* field) const {
  // Returns null for a null field, and for a field built without presets, such as the principal or
  // the P&L, since neither has a child menu.
  return field ? field->findChild<QMenu*>(QStringLiteral("presetMenu")) : nullptr;
}

void InvestmentPnlDialog::setYear(int year) {
  year_ = year;
  yearButton_->setText(yearText(year));
}

void InvestmentPnlDialog::chooseYear() {
  // pickYear may run a modal loop during which this dialog could be destroyed. The QPointer shows
  // whether it still exists afterwards.
  QPointer<InvestmentPnlDialog> self(this);
  const auto chosen = pickYear(year_);
  // An empty result means the chooser was dismissed, so the year stays as it was.
  if (self && chosen) setYear(*chosen);
}

InvestmentPnlForm InvestmentPnlDialog::form() const {
  InvestmentPnlForm f;
  // The year is taken from year_, not parsed from the button's text.
  f.year = year_;
  f.channel = str(channel_->text());
  f.assetClass = str(assetClass_->text());
  f.principal = str(principal_->text());
  f.pnl = str(pnl_->text());
  f.note = str(note_->toPlainText());
  return f;
}

void InvestmentPnlDialog::save() {
  // Every field is validated, with none skipped after a failure, so each one shows its own
  // message. Writing validate() before && keeps the call from short-circuiting.
  bool valid = channel_->validate();
  valid = assetClass_->validate() && valid;
  valid = principal_->validate() && valid;
  valid = pnl_->validate() && valid;
  if (!valid) return;
  auto* ledger = state_.get(currentLedgerProvider);
  // With no loaded ledger, or no current one, save returns without a message and the dialog stays
  // open.
  if (!ledger->hasData() || !ledger->value()) return;
  const int64_t ledgerId = ledger->value()->id;
  // A new record carries no id. An edit carries record_'s id, so the input targets that row.
  const InvestmentPnlInput input = form().values(ledgerId, record_ ? std::optional<int64_t>(record_->id) : std::nullopt);
  // An edit writes only what the user changed, and only over the record as it was shown.
  std::optional<std::pair<InvestmentPnl, InvestmentPnlInput>> opened;
  // For an edit, the record as loaded is paired with what the unchanged snapshot would have
  // written. From this, saveEdit can tell the fields the person touched from those left alone.
  if (record_) opened.emplace(*record_, shownForm_.values(ledgerId, record_->id));
  // accept() closes the dialog only after the write succeeds. If another writer changed the row,
  // rowChanged reloads it into the fields. The row buttons are marked busy while the write runs.
  state_.write(
      this,
      [opened, input](AppDatabase& db) {
        InvestmentPnlRepository repo(db);
        // The lambda holds copies of `opened` and `input`, so it does not depend on the dialog's
        // members while it runs against the database.
        if (opened) repo.saveEdit(opened->first, opened->second, input);
        else repo.save(input);
      },
      [this] { accept(); }, {.rowChanged = [this] { reload(); }, .busy = rowButtons()});
}

void InvestmentPnlDialog::remove() {
  // A new record has nothing to delete.
  if (!record_) return;
  // The year is the dialog's (the chooser may have moved it), the channel the record's as stored.
  confirmRemoveShown<InvestmentPnl>(
      this, state_, *record_,
      {.title = QStringLiteral("删除记录"),
       .question =
           [this](const InvestmentPnl& r) {
             // This reads year_ rather than r.year, so the question names the year shown on the
             // button.
             return QStringLiteral("删除 ") + QString::number(year_) + QStringLiteral(" 年「") + qs(r.channel) +
                    QStringLiteral("」的盈亏记录？");
           },
       .changedNote = QStringLiteral("这条盈亏记录已被其他程序修改，已重新载入。"),
       .remove = [](AppDatabase& db, const InvestmentPnl& r) { InvestmentPnlRepository(db).removeShown(r); },
       .removed = [this] { accept(); },
       .busy = rowButtons(),
       .refused = [this] { reload(); }});
}

// The dialog lives on the stack. exec() blocks until it closes, and the dialog is destroyed when
// this function returns.
void showInvestmentPnlDialog(QWidget* parent, AppState& state, std::optional<InvestmentPnl> record) {
  InvestmentPnlDialog dialog(state, std::move(record), parent);
  dialog.exec();
}

}  // namespace vellumar
