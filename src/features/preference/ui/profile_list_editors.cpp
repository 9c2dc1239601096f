/*
 * Builds the chip editors for the profile's lists and the small dialogs that edit one item. Each
 * editor is built from a list and a changed callback. It never modifies that list; instead it
 * hands changed a new list made with appended, replacedAt, removedAt or the channel helpers. Chip
 * actions are deferred with afterClick because the owner may replace the whole editor inside
 * changed. The dialogs are modal: run focuses the first field and calls exec. The show functions
 * turn the confirmed texts into an item through the profile_items rules and return nothing on
 * cancel or rejected input.
 */
#include "features/preference/ui/profile_list_editors.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "features/preference/domain/preference_options.h"
#include "features/preference/domain/profile_items.h"
#include "shared/widgets/accessible.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

QString wan(const std::optional<int64_t>& yuan) { return qs(wanText(yuan)); }
QString digits(const std::optional<int64_t>& v) { return qs(intText(v)); }

// Every editor lays its chips out with 8 px spacing on both axes and no margins.
FlowLayout* chipRow(QWidget* host) {
  auto* flow = new FlowLayout(host, 8, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  return flow;
}

// All action chips share one object name, so only their text tells them apart.
QPushButton* actionChip(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QStringLiteral("addItemChip"));
  b->setProperty("role", "chip");
  b->setIcon(materialIcon(QStringLiteral("add"), &ColorScheme::onSurfaceVariant, 18));
  b->setAutoDefault(false);
  return b;
}

// Runs a chip's action once its click has returned: the action may replace the whole editor.
void afterClick(QWidget* context, std::function<void()> fn) { QTimer::singleShot(0, context, std::move(fn)); }

// The chips of an item list: one input chip per item (a click edits it in the dialog, the mark
// removes it at once), then the action chip that adds one.
template <class T>
void itemChips(QWidget* host, const std::vector<T>& items, const std::function<void(std::vector<T>)>& changed,
               const QString& addLabel, const std::function<QString(const T&)>& describe,
               const std::function<std::optional<T>(QWidget*, const std::optional<T>&)>& dialog) {
  // Chip index i is captured with a copy of items, so each handler works on the list as it was
  // when the editor was built.
  auto* flow = chipRow(host);
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* chip = new InputChip(describe(items[i]), host);
    // Connected with host as context, so the connection ends when the editor is deleted.
    QObject::connect(chip, &InputChip::editRequested, host, [host, items, i, changed, dialog] {
      afterClick(host, [host, items, i, changed, dialog] {
        // The dialog opens over the top-level window. A cancel, or input the item rules reject,
        // returns nothing and leaves the list unchanged.
        if (auto result = dialog(host->window(), items[i])) changed(replacedAt(items, i, *result));
      });
    });
    QObject::connect(chip, &InputChip::removeRequested, host, [host, items, i, changed] {
      // Removal happens without confirmation; removedAt ignores an index past the end.
      afterClick(host, [items, i, changed] { changed(removedAt(items, i)); });
    });
    flow->addWidget(chip);
  }
  auto* add = actionChip(addLabel, host);
  QObject::connect(add, &QPushButton::clicked, host, [host, items, changed, dialog] {
    afterClick(host, [host, items, changed, dialog] {
      // A new item always goes to the end of the list.
      if (auto result = dialog(host->window(), std::nullopt)) changed(appended(items, *result));
    });
  });
  flow->addWidget(add);
}

}  // namespace

// ---- chip and dialog ----------------------------------------------------------------------------

InputChip::InputChip(const QString& text, QWidget* parent) : QFrame(parent) {
  // Two buttons share one frame: the label asks for an edit and the mark asks for removal. The
  // chip only emits those signals and changes nothing itself.
  setObjectName(QStringLiteral("inputChip"));
  setProperty("role", "inputChip");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  label_ = new QPushButton(text, this);
  label_->setObjectName(QStringLiteral("inputChipLabel"));
  label_->setToolTip(QStringLiteral("点击编辑"));
  label_->setAutoDefault(false);
  row->addWidget(label_);
  delete_ = new QToolButton(this);
  delete_->setObjectName(QStringLiteral("inputChipDelete"));
  delete_->setIcon(materialIcon(QStringLiteral("cancel"), &ColorScheme::onSurfaceVariant, 16));
  delete_->setIconSize(QSize(16, 16));
  setIconAction(delete_, QStringLiteral("删除"));
  row->addWidget(delete_);
  connect(label_, &QPushButton::clicked, this, &InputChip::editRequested);
  connect(delete_, &QToolButton::clicked, this, &InputChip::removeRequested);
}

ProfileItemDialog::ProfileItemDialog(QWidget* parent, const QString& title, bool adding, bool enterConfirms)
    : FormDialog(parent, title, 360) {
  // The confirm button reads 添加 for a new item and 确定 when editing one.
  addCancelButton();
  confirm_ = addButton(adding ? QStringLiteral("添加") : QStringLiteral("确定"), FormDialog::Primary, "confirmButton");
  connect(confirm_, &QPushButton::clicked, this, [this] {
    bool ok = true;
    // Every field is validated even after one fails, so each field shows its own message; the
    // dialog accepts only when all of them pass.
    for (FormTextField* f : fields_) ok = f->validate() && ok;
    if (ok) accept();
  });
  // Only the single-field dialogs, for notes and channels, pass true, so only they confirm on
  // Enter.
  if (enterConfirms) setEnterButton(confirm_);
}

FormTextField* ProfileItemDialog::addField(const QString& label, const QString& hint, const QString& text) {
  auto* f = add(new FormTextField(label, hint));
  f->edit()->setPlaceholderText(hint);  // the label stands above; no second copy inside
  f->setText(text);
  // fields_ keeps the order in which fields were added; text(i) reads by that index.
  fields_.push_back(f);
  return f;
}

std::pair<FormTextField*, FormTextField*> ProfileItemDialog::addPair(const QString& left, const QString& right,
                                                                     const QString& leftText, const QString& rightText,
                                                                     const QString& rightHint) {
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* a = new FormTextField(left);
  auto* b = new FormTextField(right, rightHint);
  // The left field of a pair never shows a placeholder; only the right one gets rightHint.
  a->edit()->setPlaceholderText(QString());
  b->edit()->setPlaceholderText(rightHint);
  a->setText(leftText);
  b->setText(rightText);
  row->addWidget(a, 1);
  row->addWidget(b, 1);
  addLayout(row);
  fields_.push_back(a);
  fields_.push_back(b);
  return {a, b};
}

void ProfileItemDialog::checkWanAmount(FormTextField* field) {
  // Only amount fields get this check. Text that is no readable amount passes here and is left to
  // the item rules after confirm.
  field->setValidator([](const QString& text) -> std::optional<QString> {
    if (const auto message = wanFieldMessage(text.toStdString())) return qs(*message);
    return std::nullopt;
  });
}

bool ProfileItemDialog::run() {
  // Focus is set from the event loop, after exec has shown the dialog. A dialog with no fields
  // gets no focus call.
  if (!fields_.empty()) QTimer::singleShot(0, fields_.front()->edit(), [e = fields_.front()->edit()] { e->setFocus(); });
  return exec() == QDialog::Accepted;
}

std::string ProfileItemDialog::text(int field) const {
  // at() throws for an index past the added fields, so callers' indices must follow the add order.
  return fields_.at(static_cast<std::size_t>(field))->text().toStdString();
}

std::optional<FinancialGoal> showGoalDialog(QWidget* parent, const std::optional<FinancialGoal>& item) {
  // adding is true exactly when there is no item to edit; Enter does not confirm here.
  ProfileItemDialog dlg(parent, item ? QStringLiteral("编辑财务目标") : QStringLiteral("添加财务目标"), !item, false);
  dlg.setObjectName(QStringLiteral("goalDialog"));
  dlg.addField(QStringLiteral("目标"), QStringLiteral("如：买房首付、孩子教育金、提前退休"), item ? qs(item->name) : QString());
  // Field order is name (0), amount (1), years (2); only the amount is range-checked.
  dlg.checkWanAmount(dlg.addPair(QStringLiteral("金额（万元，可选）"), QStringLiteral("几年内（可选）"),
                                 item ? wan(item->amountYuan) : QString(), item ? digits(item->years) : QString())
                         .first);
  if (!dlg.run()) return std::nullopt;
  // An empty or blank name makes a confirmed dialog return nothing, so the list stays as it was.
  return goalFromFields(dlg.text(0), dlg.text(1), dlg.text(2));
}

std::optional<KidsEducationGoal> showKidsDialog(QWidget* parent, const std::optional<KidsEducationGoal>& item) {
  ProfileItemDialog dlg(parent, item ? QStringLiteral("编辑子女教育") : QStringLiteral("添加子女教育"), !item, false);
  dlg.setObjectName(QStringLiteral("kidsDialog"));
  // Field order is age (0), year (1), budget (2), note (3), the order kidsFromFields takes.
  dlg.addPair(QStringLiteral("孩子年龄（岁，可选）"), QStringLiteral("用钱年份（可选）"), item ? digits(item->age) : QString(),
              item ? digits(item->year) : QString(), QStringLiteral("如 2035"));
  dlg.checkWanAmount(dlg.addField(QStringLiteral("预算金额（万元，可选）"), {}, item ? wan(item->amountYuan) : QString()));
  dlg.addField(QStringLiteral("备注（可选）"), {}, item && item->note ? qs(*item->note) : QString());
  if (!dlg.run()) return std::nullopt;
  // A note alone, with age, year and budget all empty, returns nothing.
  return kidsFromFields(dlg.text(0), dlg.text(1), dlg.text(2), dlg.text(3));
}

std::optional<SatelliteBet> showSatelliteDialog(QWidget* parent, const std::optional<SatelliteBet>& item) {
  ProfileItemDialog dlg(parent, item ? QStringLiteral("编辑博取仓") : QStringLiteral("添加博取仓"), !item, false);
  dlg.setObjectName(QStringLiteral("satelliteDialog"));
  dlg.addField(QStringLiteral("标的"), QStringLiteral("如：数字货币（BTC 或 BTC ETF）、个股"), item ? qs(item->asset) : QString());
  // Field order is asset (0), amount (1), stop-loss percent (2), note (3).
  dlg.checkWanAmount(dlg.addPair(QStringLiteral("金额（万元，可选）"), QStringLiteral("止损 %（可选）"),
                                 item ? wan(item->amountYuan) : QString(), item ? digits(item->stopLossPct) : QString())
                         .first);
  dlg.addField(QStringLiteral("备注（可选）"), {}, item && item->note ? qs(*item->note) : QString());
  if (!dlg.run()) return std::nullopt;
  return satelliteFromFields(dlg.text(0), dlg.text(1), dlg.text(2), dlg.text(3));
}

std::optional<std::string> showNoteDialog(QWidget* parent, const QString& label, const QString& hint,
                                          const std::optional<std::string>& item) {
  // The title is 编辑 or 添加 followed by the label, for example 添加保险 in the insurances editor.
  ProfileItemDialog dlg(parent, (item ? QStringLiteral("编辑") : QStringLiteral("添加")) + label, !item, true);
  dlg.setObjectName(QStringLiteral("noteDialog"));
  dlg.addField(label, hint, item ? qs(*item) : QString());
  if (!dlg.run()) return std::nullopt;
  // Blank text returns nothing, so confirming an emptied note keeps the old one; removal goes
  // through the chip's mark.
  return noteFromText(dlg.text(0));
}

std::optional<std::string> showChannelDialog(QWidget* parent, const std::optional<std::string>& item) {
  ProfileItemDialog dlg(parent, item ? QStringLiteral("编辑自定义渠道") : QStringLiteral("添加自定义渠道"), !item, true);
  dlg.setObjectName(QStringLiteral("channelDialog"));
  dlg.addField(QStringLiteral("渠道"), QStringLiteral("如：雪球基金、银行网点柜台"), item ? qs(*item) : QString());
  if (!dlg.run()) return std::nullopt;
  // The text is trimmed the same way; duplicates are handled by addChannel and renameChannel.
  return noteFromText(dlg.text(0));
}

// ---- editors ------------------------------------------------------------------------------------

GoalsEditor::GoalsEditor(const std::vector<FinancialGoal>& goals,
                         std::function<void(std::vector<FinancialGoal>)> changed, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("goalsEditor"));
  itemChips<FinancialGoal>(this, goals, changed, QStringLiteral("添加目标"),
                           [](const FinancialGoal& g) { return qs(g.describe()); }, showGoalDialog);
}

KidsEducationEditor::KidsEducationEditor(const std::vector<KidsEducationGoal>& items,
                                         std::function<void(std::vector<KidsEducationGoal>)> changed, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("kidsEducationEditor"));
  itemChips<KidsEducationGoal>(this, items, changed, QStringLiteral("添加教育规划"),
                               [](const KidsEducationGoal& k) { return qs(k.describe()); }, showKidsDialog);
}

SatellitesEditor::SatellitesEditor(const std::vector<SatelliteBet>& items,
                                   std::function<void(std::vector<SatelliteBet>)> changed, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("satellitesEditor"));
  itemChips<SatelliteBet>(this, items, changed, QStringLiteral("添加博取仓"),
                          [](const SatelliteBet& s) { return qs(s.describe()); }, showSatelliteDialog);
}

NotesEditor::NotesEditor(const std::vector<std::string>& notes, const QString& label, const QString& hint,
                         std::function<void(std::vector<std::string>)> changed, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("notesEditor"));
  // A note's chip shows the note itself. label and hint are captured so every dialog of this
  // editor uses them.
  itemChips<std::string>(
      this, notes, changed, QStringLiteral("添加一条"), [](const std::string& n) { return qs(n); },
      [label, hint](QWidget* p, const std::optional<std::string>& item) { return showNoteDialog(p, label, hint, item); });
}

InsurancesEditor::InsurancesEditor(const std::vector<std::string>& items,
                                   std::function<void(std::vector<std::string>)> changed, QWidget* parent)
    : NotesEditor(items, QStringLiteral("保险"), QStringLiteral("如：重疾 50 万保额、百万医疗、车险"), std::move(changed),
                  parent) {
  // Same chips and dialog as notes, labelled for insurances, and renamed after the base
  // constructor set notesEditor.
  setObjectName(QStringLiteral("insurancesEditor"));
}

ChannelsEditor::ChannelsEditor(const std::vector<std::string>& channels,
                               std::function<void(std::vector<std::string>)> changed, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("channelsEditor"));
  auto* flow = chipRow(this);
  // Preset chips come first, in channelOptions order, each checked when the list holds its exact
  // text.
  for (std::string_view preset : channelOptions()) {
    auto* chip = new QPushButton(qs(std::string(preset)), this);
    chip->setObjectName(QStringLiteral("presetChip"));
    chip->setProperty("role", "chip");
    chip->setProperty("chip", "filter");
    chip->setCheckable(true);
    chip->setAutoDefault(false);
    const bool on = std::find(channels.begin(), channels.end(), preset) != channels.end();
    chip->setChecked(on);
    if (on) chip->setIcon(materialIcon(QStringLiteral("check"), &ColorScheme::onSecondaryContainer, 16));
    // setChecked runs before this connect, so the starting state emits nothing. The handler defers
    // its work because changed rebuilds this editor.
    connect(chip, &QPushButton::toggled, this, [this, channels, changed, p = std::string(preset)](bool selected) {
      afterClick(this, [channels, changed, p, selected] { changed(toggleChoice(channels, p, selected)); });
    });
    flow->addWidget(chip);
  }
  // Custom channels are the entries that match no preset, shown after the presets in list order.
  for (const std::string& custom : customChannels(channels)) {
    auto* chip = new InputChip(qs(custom), this);
    connect(chip, &InputChip::editRequested, this, [this, channels, changed, custom] {
      afterClick(this, [this, channels, changed, custom] {
        if (auto result = showChannelDialog(window(), custom)) {
          // Renaming to the same text or to an entry already present gives back an equal list, and
          // changed is not called.
          auto next = renameChannel(channels, custom, *result);
          if (next != channels) changed(std::move(next));
        }
      });
    });
    connect(chip, &InputChip::removeRequested, this, [this, channels, changed, custom] {
      // removeChannel drops every occurrence of the text.
      afterClick(this, [channels, changed, custom] { changed(removeChannel(channels, custom)); });
    });
    flow->addWidget(chip);
  }
  auto* add = actionChip(QStringLiteral("自定义渠道"), this);
  connect(add, &QPushButton::clicked, this, [this, channels, changed] {
    afterClick(this, [this, channels, changed] {
      if (auto result = showChannelDialog(window(), std::nullopt)) {
        // Adding a channel the list already holds, preset or custom, leaves the list equal, so
        // nothing is sent.
        auto next = addChannel(channels, *result);
        if (next != channels) changed(std::move(next));
      }
    });
  });
  flow->addWidget(add);
}

}  // namespace vellumar
