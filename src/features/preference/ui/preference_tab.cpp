/*
 * Builds the profile tab and its autosaving form. PreferenceTab shows a busy page until the
 * provider has data and an error label when the provider fails. Otherwise it creates one
 * PreferenceForm from the first value and keeps it. The form holds a working copy p_, which
 * current() merges with the four text fields. Every chip click or list-editor change goes through
 * set, which redraws chips and editors and calls markDirty; that restarts the one-shot timer so
 * flush runs after the save delay. The saver hands the write to AppState and reports a later
 * failure back through saveFailed.
 */
#include "features/preference/ui/preference_tab.h"

#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>

#include "core/db/app_database.h"
#include "core/error_text.h"
#include "core/errors.h"
#include "features/preference/data/preference_repository.h"
#include "features/preference/domain/preference_options.h"
#include "features/preference/domain/profile_items.h"
#include "features/preference/providers/preference_providers.h"
#include "features/preference/ui/profile_list_editors.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/busy_indicator.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/flow_layout.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/qt_text.h"
#include "shared/state/screen_error.h"

namespace vellumar {

namespace {

// The text answer of one of the eight single-choice fields.
std::optional<std::string>& textAnswer(Preference& p, std::string_view field) {
  // Maps a field key to the member it answers. Any key other than the seven named ones, including
  // a misspelt one, yields experience, so callers must pass one of the eight single-choice keys.
  if (field == "ageRange") return p.ageRange;
  if (field == "family") return p.family;
  if (field == "incomeStability") return p.incomeStability;
  if (field == "riskLevel") return p.riskLevel;
  if (field == "maxDrawdown") return p.maxDrawdown;
  if (field == "horizon") return p.horizon;
  if (field == "targetReturn") return p.targetReturn;
  return p.experience;
}

std::vector<std::string>& listAnswer(Preference& p, std::string_view field) {
  // Only "preferred" maps to preferred; every other key yields avoided.
  return field == "preferred" ? p.preferred : p.avoided;
}

std::vector<QString> optionLabels(std::string_view field) {
  std::vector<QString> out;
  // Labels come in the same order as the option lists that choiceRow and refresh index, so chip i
  // always means option i.
  if (field == "emergencyMonths") {
    for (int64_t m : emergencyMonthOptions()) out.push_back(qs(emergencyMonthsLabel(m)));
  } else if (field == "preferred" || field == "avoided") {
    for (std::string_view o : assetKindOptions()) out.push_back(qs(o));
  } else {
    for (std::string_view o : profileChoice(field).options) out.push_back(qs(o));
  }
  return out;
}

QLabel* caption(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  // Plain text keeps a label from being read as rich text.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setProperty("role", "labelSmall");
  return l;
}

}  // namespace

// ---- the form -----------------------------------------------------------------------------------

PreferenceForm::PreferenceForm(const Preference& start, Saver save, std::unique_ptr<OneShotTimer> timer,
                               QWidget* parent)
    : QWidget(parent), p_(start), save_(std::move(save)), timer_(timer ? std::move(timer) : makeEventLoopTimer()) {
  // A null timer falls back to the event-loop timer, so tests can pass their own. The form starts
  // clean, with p_ copied from start.
  setObjectName(QStringLiteral("preferenceForm"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scrollsOnlyItsContent(scroll);
  scroll->setObjectName(QStringLiteral("preferenceScroll"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);  // a narrow window scrolls, never cuts
  outer->addWidget(scroll);
  auto* content = new QWidget;
  auto* page = new QVBoxLayout(content);
  page->setContentsMargins(24, 16, 24, 24);
  page->setSpacing(12);
  scroll->setWidget(content);

  auto* intro = new QLabel(
      QStringLiteral("这些信息只保存在本机，生成快照时写进「理财偏好」一节。都可以不填，AI 会提示缺什么。"), content);
  intro->setWordWrap(true);
  intro->setProperty("role", "bodyMedium");
  page->addWidget(intro);
  page->addWidget(caption(QStringLiteral("更改后自动保存到本机"), content));

  // The text fields are created before the sections so field() can place them. Dependents show as
  // a plain integer, the three amounts in 万 through wanText; an absent value shows as an empty
  // field.
  dependents_ = textField(p_.dependents ? QString::number(*p_.dependents) : QString(), 160, "dependentsField");
  monthlyIncome_ = textField(qs(wanText(p_.monthlyIncomeYuan)), 200, "monthlyIncomeField");
  annualSpend_ = textField(qs(wanText(p_.annualSpendYuan)), 200, "annualSpendField");
  quickCash_ = textField(qs(wanText(p_.quickCashYuan)), 200, "quickCashField");

  // Each section is a card appended to page; field() adds labelled rows to that card's layout in
  // call order.
  QWidget* basics = section(page, QStringLiteral("基本情况"));
  field(basics, QStringLiteral("年龄段"), choiceRow("ageRange", optionLabels("ageRange")));
  field(basics, QStringLiteral("家庭状况"), choiceRow("family", optionLabels("family")));
  field(basics, QStringLiteral("需要抚养 / 赡养的人数"), dependents_);
  field(basics, QStringLiteral("收入稳定性"), choiceRow("incomeStability", optionLabels("incomeStability")));

  QWidget* money = section(page, QStringLiteral("收入与支出"));
  field(money, QStringLiteral("月收入（万元，约数即可）"), monthlyIncome_);
  field(money, QStringLiteral("年支出（万元，无记账时给 AI 参考量级）"), annualSpend_);

  QWidget* risk = section(page, QStringLiteral("风险与期限"));
  field(risk, QStringLiteral("风险等级"), choiceRow("riskLevel", optionLabels("riskLevel")));
  field(risk, QStringLiteral("最大可承受亏损（回撤）"), choiceRow("maxDrawdown", optionLabels("maxDrawdown")));
  field(risk, QStringLiteral("这笔钱打算投资多久"), choiceRow("horizon", optionLabels("horizon")));
  field(risk, QStringLiteral("应急金希望留几个月支出"), choiceRow("emergencyMonths", optionLabels("emergencyMonths")));
  field(risk, QStringLiteral("需要随时可快速赎回的资金（应急，万元）"), quickCash_);
  field(risk, QStringLiteral("期望年化收益"), choiceRow("targetReturn", optionLabels("targetReturn")));
  field(risk, QStringLiteral("投资经验"), choiceRow("experience", optionLabels("experience")));

  QWidget* assets = section(page, QStringLiteral("资产偏好"));
  field(assets, QStringLiteral("愿意考虑的资产"), multiRow("preferred"));
  field(assets, QStringLiteral("不想碰的资产"), multiRow("avoided"));
  // Editor slots start empty; refresh at the end of the constructor fills them.
  field(assets, QStringLiteral("可用投资渠道"), editorSlot("channelsEditor"));
  field(assets, QStringLiteral("高风险博取仓（愿意用小额博更高收益）"), editorSlot("satellitesEditor"));

  QWidget* cover = section(page, QStringLiteral("保险与教育"));
  field(cover, QStringLiteral("已有保险"), editorSlot("insurancesEditor"));
  field(cover, QStringLiteral("子女教育"), editorSlot("kidsEducationEditor"));

  QWidget* goals = section(page, QStringLiteral("目标与补充"));
  field(goals, QStringLiteral("财务目标"), editorSlot("goalsEditor"));
  field(goals, QString(), caption(QStringLiteral("收入 / 保险 / 教育请填上方结构化项，这里只写其它补充"), goals));
  field(goals, QStringLiteral("其他想让 AI 知道的"), editorSlot("notesEditor"));
  page->addStretch(1);

  // textEdited fires only for user edits, not for setText, so filling the fields does not mark the
  // form dirty. Typed text is parsed only when current() runs.
  for (QLineEdit* e : {dependents_, monthlyIncome_, annualSpend_, quickCash_})
    connect(e, &QLineEdit::textEdited, this, [this] { markDirty(); });
  // Sets every chip's checked state from p_ and builds the six list editors.
  refresh();
}

PreferenceForm::~PreferenceForm() {
  // Stopping first keeps the timer from calling flush on a form being destroyed.
  timer_->stop();
  if (!dirty_) return;
  // The save is tried once with the parsed fields. An exception is only printed to stderr, since
  // throwing out of a destructor would end the program.
  try {
    save_(current());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumar: profile save on close: %s\n", e.what());
  }
}

QLineEdit* PreferenceForm::textField(const QString& text, int width, const char* name) {
  auto* e = new QLineEdit(text);
  e->setObjectName(QString::fromLatin1(name));
  // The field gets its parent later, when field() adds it to a section's layout.
  e->setFixedWidth(width);
  return e;
}

QWidget* PreferenceForm::section(QVBoxLayout* page, const QString& title) {
  // The card gets its parent when page takes it. Its layout is the one field() later casts to
  // QVBoxLayout.
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("preferenceSection"));
  card->setProperty("role", "card");
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(16, 14, 16, 16);
  col->setSpacing(12);
  auto* t = new QLabel(title, card);
  t->setTextFormat(Qt::PlainText);
  t->setProperty("role", "titleMedium");
  col->addWidget(t);
  page->addWidget(card);
  return card;
}

void PreferenceForm::field(QWidget* section, const QString& label, QWidget* control) {
  auto* box = new QWidget(section);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  if (!label.isEmpty()) {
    auto* l = new QLabel(label, box);
    l->setTextFormat(Qt::PlainText);
    l->setProperty("role", "rowTitle");
    col->addWidget(l);
    // A text field is named by its label; a row of choices by its own entries.
    if (qobject_cast<QLineEdit*>(control)) nameByLabel(l, control);
  }
  col->addWidget(control, 0, Qt::AlignLeft);
  // For a non-text control, the left alignment set just above is cleared on the last layout item,
  // which is that control, so the control spans the row.
  if (qobject_cast<QLineEdit*>(control) == nullptr) col->itemAt(col->count() - 1)->setAlignment({});
  // Relies on the section's layout being the QVBoxLayout that section() creates.
  static_cast<QVBoxLayout*>(section->layout())->addWidget(box);
}

QWidget* PreferenceForm::choiceRow(const std::string& field, const std::vector<QString>& labels) {
  auto* row = new QWidget;
  row->setObjectName(QString::fromStdString(field) + QStringLiteral("Choices"));
  auto* flow = new FlowLayout(row, 8, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    auto* chip = new QPushButton(labels[i], row);
    chip->setProperty("role", "chip");
    chip->setCheckable(true);
    chip->setAutoDefault(false);
    // field and the index are captured by value. The click toggles the answer: choosing the option
    // already held clears it, and any other option replaces it.
    connect(chip, &QPushButton::clicked, this, [this, field, i] {
      Preference next = current();
      if (field == "emergencyMonths") {
        // Index i matches emergencyMonthOptions because optionLabels built the labels from the
        // same list.
        const int64_t months = emergencyMonthOptions()[i];
        next.emergencyMonths = next.emergencyMonths == months ? std::nullopt : std::optional<int64_t>(months);
      } else {
        // current() is used rather than p_, so the typed text fields are carried into the new
        // working copy that set stores.
        auto& answer = textAnswer(next, field);
        const std::string option(profileChoice(field).options[i]);
        // Whatever checked state the button gave itself, refresh inside set makes it match this
        // answer.
        answer = answer == option ? std::nullopt : std::optional<std::string>(option);
      }
      set(std::move(next));
    });
    flow->addWidget(chip);
    chips_[field].push_back(chip);
  }
  return row;
}

QWidget* PreferenceForm::multiRow(const std::string& field) {
  auto* row = new QWidget;
  row->setObjectName(QString::fromStdString(field) + QStringLiteral("Choices"));
  auto* flow = new FlowLayout(row, 8, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  for (std::string_view option : assetKindOptions()) {
    auto* chip = new QPushButton(qs(option), row);
    chip->setProperty("role", "chip");
    chip->setProperty("chip", "filter");
    chip->setCheckable(true);
    chip->setAutoDefault(false);
    // selected is the chip's checked state after the click. toggleChoice appends the option on
    // selection and removes every occurrence on deselection.
    connect(chip, &QPushButton::clicked, this, [this, field, option](bool selected) {
      Preference next = current();
      listAnswer(next, field) = toggleChoice(listAnswer(next, field), option, selected);
      set(std::move(next));
    });
    flow->addWidget(chip);
    chips_[field].push_back(chip);
  }
  return row;
}

QWidget* PreferenceForm::editorSlot(const char* name) {
  auto* slot = new QWidget;
  auto* lay = new QVBoxLayout(slot);
  lay->setContentsMargins(0, 0, 0, 0);
  // Keyed by the slot name; refresh and editor() look the slot up by the same string.
  slots_[name] = slot;
  return slot;
}

// Matches by the chip's visible text, so option must be the label exactly as shown.
QPushButton* PreferenceForm::chip(const std::string& field, const QString& option) const {
  auto it = chips_.find(field);
  if (it == chips_.end()) return nullptr;
  for (QPushButton* c : it->second)
    if (c->text() == option) return c;
  return nullptr;
}

QWidget* PreferenceForm::editor(const char* objectName) const {
  auto it = slots_.find(objectName);
  // Null when the name is unknown or when refresh has not yet placed an editor in the slot.
  if (it == slots_.end() || !it->second->layout()->count()) return nullptr;
  return it->second->layout()->itemAt(0)->widget();
}

Preference PreferenceForm::current() const {
  // Starts from p_, which holds the chips and lists, and overwrites the four text-backed members
  // with whatever parseIntText and parseWan make of the field texts.
  Preference p = p_;
  p.dependents = parseIntText(dependents_->text().toStdString());
  p.monthlyIncomeYuan = parseWan(monthlyIncome_->text().toStdString());
  p.annualSpendYuan = parseWan(annualSpend_->text().toStdString());
  p.quickCashYuan = parseWan(quickCash_->text().toStdString());
  return p;
}

void PreferenceForm::set(Preference p) {
  // refresh rebuilds every list editor, including the one whose callback may be running. place()
  // only schedules the old editor's deletion, so that caller survives until control returns.
  p_ = std::move(p);
  refresh();
  markDirty();
}

// Each call restarts the delay, so a burst of edits ends in one save, kPreferenceSaveDelayMs after
// the last edit.
void PreferenceForm::markDirty() {
  dirty_ = true;
  timer_->stop();
  timer_->start(std::chrono::milliseconds(kPreferenceSaveDelayMs), [this] { flush(); });
}

void PreferenceForm::refresh() {
  // A chip row's index matches its option list's index, so each chip's state is read by position.
  for (auto& [field, chips] : chips_) {
    for (std::size_t i = 0; i < chips.size(); ++i) {
      bool on = false;
      if (field == "emergencyMonths") {
        on = p_.emergencyMonths == emergencyMonthOptions()[i];
      } else if (field == "preferred" || field == "avoided") {
        const auto& list = listAnswer(p_, field);
        // assetKindOptions()[i] is the option multiRow gave chip i, since it iterates the same
        // list.
        on = std::find(list.begin(), list.end(), assetKindOptions()[i]) != list.end();
        // Filter chips carry a check mark while selected.
        chips[i]->setIcon(on ? materialIcon(QStringLiteral("check"), &ColorScheme::onSecondaryContainer, 16)
                             : QIcon());
      } else {
        on = textAnswer(p_, field) == std::string(profileChoice(field).options[i]);
      }
      chips[i]->setChecked(on);
    }
  }
  // takeAt detaches the previous editor from the slot. It is hidden at once and deleted later,
  // because its own signal handler may still be on the stack.
  auto place = [this](const char* name, QWidget* editor) {
    QWidget* slot = slots_[name];
    if (QLayoutItem* old = slot->layout()->takeAt(0)) {
      if (QWidget* w = old->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete old;
    }
    slot->layout()->addWidget(editor);
  };
  // Every list editor hands its new list to the same step: into the working profile, then save.
  auto store = [this](auto field) {
    return [this, field](auto list) {
      Preference next = current();
      next.*field = std::move(list);
      set(std::move(next));
    };
  };
  // Each editor gets a copy of its list. All six are rebuilt on every refresh, even when only a
  // chip changed.
  place("channelsEditor", new ChannelsEditor(p_.channels, store(&Preference::channels)));
  place("satellitesEditor", new SatellitesEditor(p_.satellites, store(&Preference::satellites)));
  place("insurancesEditor", new InsurancesEditor(p_.insurances, store(&Preference::insurances)));
  place("kidsEducationEditor", new KidsEducationEditor(p_.kidsEducation, store(&Preference::kidsEducation)));
  place("goalsEditor", new GoalsEditor(p_.goals, store(&Preference::goals)));
  place("notesEditor", new NotesEditor(p_.notes, QStringLiteral("补充说明"),
                                       QStringLiteral("如：明年可能换工作；不想频繁操作；父母有医保"),
                                       store(&Preference::notes)));
}

// Returns at once when no edit is pending, which also covers a timer that fires after a save has
// already cleared dirty_.
void PreferenceForm::flush() {
  if (!dirty_) return;
  const Preference profile = current();
  // The encoded profile is taken before saving, so an edit made while save_ runs can be detected
  // afterwards.
  const std::string sent = profile.encode();
  try {
    save_(profile);
  } catch (const std::exception& e) {
    // The edits stay; the next edit, or closing the form, tries again.
    showToast(this, QStringLiteral("理财偏好自动保存失败：") + screenErrorText(e));
    return;
  }
  // The form counts as clean only if it still encodes to what was sent. If it changed and no save
  // is scheduled, another one is scheduled.
  if (current().encode() == sent) {
    dirty_ = false;
  } else if (!timer_->active()) {
    // When an edit during the save already restarted the timer, the timer is active and no second
    // restart is needed.
    markDirty();
  }
}

// ---- the tab ------------------------------------------------------------------------------------

PreferenceTab::PreferenceTab(AppState& state, QWidget* parent) : ShownPageStack(parent), state_(state) {
  setObjectName(QStringLiteral("preferenceTab"));
  // Pages are loading, then error, then the form once data arrives; update() picks the current
  // one.
  loading_ = new QWidget(this);
  auto* lay = new QVBoxLayout(loading_);
  lay->addWidget(new BusyIndicator(loading_), 0, Qt::AlignCenter);
  addWidget(loading_);
  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("preferenceError"));
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  error_->setTextFormat(Qt::PlainText);
  addWidget(error_);
  // update() runs each time the provider changes, and once more right away for the current state.
  onProvidersChanged(this, {state_.get(preferenceProvider)}, [this] { update(); });
  update();
}

void PreferenceTab::update() {
  auto* profile = state_.get(preferenceProvider);
  // On error the form is dropped. Its destructor runs later through deleteLater and, if it holds
  // unsaved edits, still tries one save.
  if (profile->hasError()) {
    // An unreadable stored profile cannot be edited here until a readable one is stored.
    if (form_) {
      removeWidget(form_);
      form_->deleteLater();
      form_ = nullptr;
    }
    error_->setText(QStringLiteral("出错了：") + profile->errorText());
    setCurrentWidget(error_);
    return;
  }
  // After the first value the form ignores later provider values, including the re-read after its
  // own saves.
  if (form_) return;  // the form keeps its own copy from its first value on
  if (!profile->hasData()) {
    setCurrentWidget(loading_);
    return;
  }
  // self is a QPointer, so the failure callback checks that the tab still exists before reaching
  // its form. state is a raw pointer to the AppState the tab refers to.
  AppState* state = &state_;
  QPointer<PreferenceTab> self(this);
  // The saver returns once the write is handed to state->write, so flush marks the form clean on
  // return. If the worker's save later throws, saveFailed marks it dirty again.
  form_ = new PreferenceForm(*profile->value(), [state, self](const Preference& p) {
    // Written on a worker; a failure is named over the tab and the edits count as unsaved again.
    state->write(
        self,
        [p](AppDatabase& db) {
          // The error is printed, then rethrown as a StateError whose text says the autosave
          // failed.
          try {
            PreferenceRepository(db).save(p);
          } catch (const std::exception& e) {
            std::fprintf(stderr, "vellumar: %s\n", e.what());
            throw StateError("理财偏好自动保存失败：" + errorText(e));
          }
        },
        {}, {.failed = [self] {
          // The form may be gone by now, for example removed after an error, so both the tab and
          // the form are checked.
          if (self && self->form_) self->form_->saveFailed();
        }});
  });
  addWidget(form_);
  setCurrentWidget(form_);
}

}  // namespace vellumar
