/*
 * Builds the trade editor dialog on top of a TradeForm: the widgets hold the typed texts, form_
 * holds the choices, and form() merges the two whenever a rule, the prefill or a save needs the
 * form as it stands. Each text field validates through tradeFieldError on that merged form, so
 * rules that look across fields, such as quantity with price, see every latest text. A new trade
 * is saved whole, while an edit is sent together with the values as shown (shownForm_) so the
 * repository can compare them. When the stored row changed meanwhile, reload reads it again and
 * shows it through kept_.keepOver.
 */
#include "features/trade/ui/trade_editor_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/money/money.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/ledger/providers/ledger_providers.h"
#include "shared/state/settings_providers.h"
#include "features/trade/data/trade_repository.h"
#include "features/trade/providers/trade_providers.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/date_picker.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/choice_fields.h"
#include "shared/widgets/field_parts.h"
#include "shared/widgets/form_rows.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/form_text_area.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/segmented_buttons.h"

namespace vellumar {

namespace {

// The width handed to FormDialog for the whole form.
constexpr int kFormWidth = 460;

const std::vector<TradeSide>& sideOrder() {
  // Segment i of the side buttons stands for order[i], and the constructor selects a segment by
  // enums::index, so this order has to match the enum's.
  static const std::vector<TradeSide> order = {TradeSide::buy, TradeSide::sell};
  return order;
}

QStringList qsList(const std::vector<std::string>& texts) {
  QStringList out;
  for (const std::string& t : texts) out << qs(t);
  return out;
}

// The validator of a field: the form's rule for it, read from the dialog as it is now.
FormTextField::Validator ruleOf(const TradeEditorDialog* dlg, TradeField f) {
  // Reads dlg->form() at each call and ignores the passed text, so the message reflects every
  // field's current text, not only the edited one.
  return [dlg, f](const QString&) -> std::optional<QString> {
    if (auto e = tradeFieldError(f, dlg->form())) return qs(*e);
    return std::nullopt;
  };
}

// One line of an action item's content; done ones say so.
QString adviceEntryText(const AdviceAction& a) {
  // simplified folds line breaks and runs of spaces, so an item of several lines fits one combo
  // entry.
  QString text = qs(a.content).simplified();
  if (a.done) text += QStringLiteral("（已完成）");
  return text;
}

}  // namespace

void showTradeEditor(QWidget* parent, AppState& state, const std::optional<TradeRecord>& record) {
  // Modal: the call returns once the dialog is accepted or closed.
  TradeEditorDialog dialog(state, record, parent);
  dialog.exec();
}

TradeEditorDialog::TradeEditorDialog(AppState& state, std::optional<TradeRecord> record, QWidget* parent)
    : FormDialog(parent, record ? QStringLiteral("编辑交易") : QStringLiteral("记一笔"), kFormWidth),
      state_(state),
      record_(std::move(record)),
      form_(record_ ? TradeForm::fromRecord(*record_) : TradeForm::blank(clock::now())) {
  setObjectName(QStringLiteral("tradeEditorDialog"));
  // Makes a named text field whose validator is the form's rule for f.
  auto text = [this](const char* label, const char* hint, TradeField f, const char* name) {
    return named(new FormTextField(qs(label), qs(hint), ruleOf(this, f)), name);
  };
  QStringList sideLabels;
  for (TradeSide s : sideOrder()) sideLabels << labelOf(s);
  side_ = named(new SegmentedButtons(sideLabels, int(enums::index(form_.side)), [this](int i) { selectSide(sideOrder()[i]); }),
                "sideButtons");
  dateButton_ = calendarButton("dateButton");
  market_ = named(new QComboBox, "marketBox");
  for (TradeMarket m : enums::all<TradeMarket>()) market_->addItem(labelOf(m));
  // The combo's item order is enums::all order, which selectMarket and the activated handler also
  // index by.
  market_->setCurrentIndex(int(enums::index(form_.market)));
  channel_ = named(new ComboTextField(QStringLiteral("渠道"), qsList(tradeChannelPresets()), ruleOf(this, TradeField::channel)),
                   "channelField");
  symbol_ = text("代码", "BTCUSDT / 510300 / AAPL", TradeField::symbol, "symbolField");
  name_ = text("名称", "沪深300ETF", TradeField::name, "nameField");
  quantity_ = numeric(text("数量", "如 100", TradeField::quantity, "quantityField"));
  price_ = numeric(text("单价", "如 3.85", TradeField::price, "priceField"));
  currency_ = named(new QComboBox, "currencyBox");
  fee_ = numeric(text("手续费（可空）", "如 5", TradeField::fee, "feeField"));
  // The amount has no hint text; the prefill fills it in.
  amount_ = numeric(text("成交额（本位币）", "", TradeField::amount, "amountField"));
  followed_ = named(new OptionalChoice(QStringLiteral("按计划执行"), QStringLiteral("没按计划"), form_.followedPlan,
                                       [this](std::optional<bool> v) { form_.followedPlan = v; }),
                    "followedPlanField");
  reason_ = text("买入理由", "为什么现在买？", TradeField::reason, "reasonField");
  reasonNote_ = fieldNote(QStringLiteral("先写计划再下单"), "reasonNote");
  stopLoss_ = numeric(text("止损价（可空）", "如 3.5", TradeField::stopLoss, "stopLossField"));
  takeProfit_ = numeric(text("止盈价（可空）", "如 4.5", TradeField::takeProfit, "takeProfitField"));
  holdDays_ = numeric(text("计划持有天数（可空）", "如 90", TradeField::holdDays, "holdDaysField"), true);
  watch_ = named(new QCheckBox(QStringLiteral("加入监控清单")), "watchSwitch");
  // No validator is given, because the emotion has no rule.
  emotion_ = named(new ComboTextField(QStringLiteral("情绪（可空）"), qsList(tradeEmotionPresets())), "emotionField");
  realizedPnl_ = numeric(text("已实现盈亏（可空）", "如 -300", TradeField::realizedPnl, "realizedPnlField"));
  review_ = named(new FormTextArea(QStringLiteral("复盘（可空）"), 2, 4, QStringLiteral("这笔卖出做得怎么样？")), "reviewField");
  advice_ = named(new QComboBox, "advicePicker");

  // From top to bottom: side and date; market and channel; symbol and name; quantity, price and
  // currency; fee and, twice as wide, the amount; whether the plan was followed; a buy's plan or a
  // sell's review; the advice picker.
  add(fieldRow({{side_, 0}, {new QWidget, 1}, {dateButton_, 0}}));
  add(fieldRow({labelled(QStringLiteral("市场"), market_), channel_}));
  add(fieldRow({symbol_, name_}));
  add(fieldRow({quantity_, price_, labelled(QStringLiteral("币种"), currency_)}));
  add(fieldRow({{fee_, 1}, {withNote(amount_, fieldNote(QStringLiteral("按 数量×单价×汇率 预填，可改"))), 2}}));
  add(followed_);
  plan_ = add(formSection("tradePlanSection", {sectionHeading(QStringLiteral("交易前计划")), withNote(reason_, reasonNote_),
                                               fieldRow({stopLoss_, takeProfit_, holdDays_}), watch_}));
  reviewSection_ = add(formSection("tradeReviewSection", {sectionHeading(QStringLiteral("卖出复盘")),
                                                         fieldRow({emotion_, realizedPnl_}), review_}));
  adviceRow_ = add(named(labelled(QStringLiteral("关联 AI 建议（可空）"), advice_), "adviceRow"));
  // A delete button only when a stored trade is being edited.
  if (editing()) delete_ = addButton(QStringLiteral("删除"), DangerText, "deleteButton");
  addCancelButton();
  save_ = addButton(QStringLiteral("保存"), Primary, "saveButton");

  // What the controls do.
  connect(dateButton_, &QPushButton::clicked, this, [this] { pickDate(); });
  connect(market_, &QComboBox::activated, this, [this](int i) { selectMarket(enums::all<TradeMarket>()[i]); });
  connect(currency_, &QComboBox::activated, this, [this](int i) { selectCurrency(currency_->itemText(i)); });
  for (FormTextField* f : {quantity_, price_}) {
    // Any change of either text, typed or set, reruns the prefill; prefilledAmount gives nothing
    // once the amount is touched.
    connect(f->edit(), &QLineEdit::textChanged, this, [this] { prefillAmount(); });
    // The pair's message follows either field.
    connect(f->edit(), &QLineEdit::textEdited, this, [this, f] {
      FormTextField* other = f == quantity_ ? price_ : quantity_;
      // The other field is validated again only when it already shows a message, so a field not
      // yet reached stays quiet.
      if (shownError(f == quantity_ ? TradeField::price : TradeField::quantity)) other->validate();
    });
  }
  // textEdited fires only for the user's typing, not for the prefill's setText, so only a real
  // edit stops the prefill.
  connect(amount_->edit(), &QLineEdit::textEdited, this, [this] { form_.amountTouched = true; });
  connect(watch_, &QCheckBox::toggled, this, [this](bool on) { form_.watch = on; });
  connect(advice_, &QComboBox::activated, this, [this](int i) {
    // The combo's index maps into adviceIds_, whose entry 0 means no link.
    if (i >= 0 && i < int(adviceIds_.size())) chooseAdviceAction(adviceIds_[i]);
  });
  if (delete_) connect(delete_, &QPushButton::clicked, this, [this] { remove(); });
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  // The reason's own message says the note's words in red: once it has shown, the grey note stays
  // away (its line is the message's, or the room the message keeps), so the words show once.
  if (auto* reasonError = reason_->findChild<QLabel*>(QStringLiteral("fieldError"))) reasonError->installEventFilter(this);

  // The values.
  showCurrencies();
  watch_->setChecked(form_.watch);
  showForm();
  // Shows only the section of the side: the plan for a buy, the review for a sell.
  selectSide(form_.side);
  updateDateButton();
  refreshAdvicePicker();
  // The item a stored trade links to is looked up by id too: it may be done or gone since.
  std::vector<ProviderBase*> adviceInputs{state_.get(openAdviceActionsProvider)};
  // The by-id input is watched only when the form links an item.
  if (form_.adviceActionId)
    adviceInputs.push_back(state_.get(adviceActionByIdProvider, std::to_string(*form_.adviceActionId)));
  onProvidersChanged(this, adviceInputs, [this] { refreshAdvicePicker(); });
  // A form of many rows side by side: each field keeps a line for its message, so a message that
  // appears ("请填写渠道") moves no field.
  for (auto* f : findChildren<FormTextField*>()) reserveFieldErrorRoom(f);
  // The form as first shown is the baseline an edit is saved over; showStored replaces it after a
  // reload.
  shownForm_ = form();
  // The choices are registered, and marked as shown, only after every value is in place.
  keepChoices();
  kept_.markShown();
  refit();
}

void TradeEditorDialog::keepChoices() {
  // Each choice is registered with kept_ by its widget, with a getter of form_'s value, a setter
  // that shows a value again and a label for it. Market and currency are registered by the combo's
  // parent widget.
  kept_.choice(
      side_, [this] { return form_.side; }, [this](TradeSide side) { selectSide(side); },
      [](TradeSide side) { return labelOf(side); });
  kept_.choice(
      dateButton_, [this] { return form_.date; },
      [this](const DateTime& day) {
        form_.date = day;
        updateDateButton();
      },
      [](const DateTime& day) { return qs(formatDate(day)); });
  kept_.choice(
      market_->parentWidget(), [this] { return form_.market; }, [this](TradeMarket m) { selectMarket(m); },
      [](TradeMarket m) { return labelOf(m); });
  kept_.choice(
      currency_->parentWidget(), [this] { return form_.currency; },
      [this](const std::string& code) {
        form_.currency = code;
        showCurrencies();
        prefillAmount();
      },
      [](const std::string& code) { return qs(code); });
  kept_.choice(
      followed_, [this] { return form_.followedPlan; },
      [this](std::optional<bool> v) {
        form_.followedPlan = v;
        followed_->setValue(v);
      },
      [](std::optional<bool> v) {
        return !v ? QStringLiteral("未选") : *v ? QStringLiteral("按计划执行") : QStringLiteral("没按计划");
      });
  kept_.choice(
      watch_, [this] { return form_.watch; }, [this](bool on) { watch_->setChecked(on); },
      [](bool on) { return on ? QStringLiteral("加入监控清单") : QStringLiteral("不加入监控清单"); });
  kept_.choice(
      adviceRow_, [this] { return form_.adviceActionId; }, [this](std::optional<int64_t> id) { chooseAdviceAction(id); },
      [this](std::optional<int64_t> id) {
        // An id that is not among the picker's entries gets an empty label.
        const auto at = std::find(adviceIds_.begin(), adviceIds_.end(), id);
        return at == adviceIds_.end() ? QString() : advice_->itemText(int(at - adviceIds_.begin()));
      });
}

void TradeEditorDialog::showCurrencies() {
  QStringList codes = qsList(tradeCurrencies());
  // A code stored by an agent stays choosable, so editing never changes it unasked.
  if (!codes.contains(qs(form_.currency))) codes << qs(form_.currency);
  // Rebuilding the items does not touch form_: activated fires only for the user's picks.
  currency_->clear();
  currency_->addItems(codes);
  currency_->setCurrentText(qs(form_.currency));
}

void TradeEditorDialog::showForm() {
  // The texts of the form, as stored when editing.
  for (const auto& [f, w] : textFields()) {
    const std::string* text = nullptr;
    switch (f) {
      case TradeField::channel: text = &form_.channel; break;
      case TradeField::symbol: text = &form_.symbol; break;
      case TradeField::name: text = &form_.name; break;
      case TradeField::quantity: text = &form_.quantity; break;
      case TradeField::price: text = &form_.price; break;
      case TradeField::fee: text = &form_.fee; break;
      case TradeField::amount: text = &form_.amount; break;
      case TradeField::reason: text = &form_.reason; break;
      case TradeField::stopLoss: text = &form_.stopLoss; break;
      case TradeField::takeProfit: text = &form_.takeProfit; break;
      case TradeField::holdDays: text = &form_.holdDays; break;
      case TradeField::emotion: text = &form_.emotion; break;
      case TradeField::realizedPnl: text = &form_.realizedPnl; break;
    }
    if (text) w->setText(qs(*text));
  }
  // The review area is not one of textFields and is set on its own.
  review_->setText(qs(form_.review));
}

void TradeEditorDialog::reload() {
  // A new trade has no stored row to read again.
  if (!record_) return;
  const int64_t id = record_->id;
  state_.read<std::optional<TradeRecord>>(
      this, [id](AppDatabase& db) { return TradeRepository(db).byId(id); },
      [this](std::optional<TradeRecord> stored) {
        // A row that is gone by now leaves the dialog as shown.
        if (stored) kept_.keepOver([&] { showStored(*stored); });
      });
}

void TradeEditorDialog::showStored(const TradeRecord& stored) {
  record_ = stored;
  // fromRecord replaces every choice and text of form_, amountTouched included.
  form_ = TradeForm::fromRecord(stored);
  showForm();
  showCurrencies();
  market_->setCurrentIndex(int(enums::index(form_.market)));
  watch_->setChecked(form_.watch);
  followed_->setValue(form_.followedPlan);
  selectSide(form_.side);
  updateDateButton();
  refreshAdvicePicker();
  // The stored version becomes the new baseline, so a later save edits over it.
  shownForm_ = form();
}

TradeEditorDialog::~TradeEditorDialog() = default;

bool TradeEditorDialog::eventFilter(QObject* watched, QEvent* event) {
  // Only the reason field's own error label counts, and it is looked up again at each event;
  // nothing here shows the note again.
  if (event->type() == QEvent::Show && reasonNote_ && watched == reason_->findChild<QLabel*>(QStringLiteral("fieldError")))
    reasonNote_->hide();
  return FormDialog::eventFilter(watched, event);
}

std::map<TradeField, FormTextField*> TradeEditorDialog::textFields() const {
  // Built afresh at each call, with every TradeField mapped, so at() finds any field of the enum.
  return {{TradeField::channel, channel_},   {TradeField::symbol, symbol_},       {TradeField::name, name_},
          {TradeField::quantity, quantity_}, {TradeField::price, price_},         {TradeField::fee, fee_},
          {TradeField::amount, amount_},     {TradeField::reason, reason_},       {TradeField::stopLoss, stopLoss_},
          {TradeField::takeProfit, takeProfit_}, {TradeField::holdDays, holdDays_}, {TradeField::emotion, emotion_},
          {TradeField::realizedPnl, realizedPnl_}};
}

TradeForm TradeEditorDialog::form() const {
  // The choices come from form_ and every text from its widget: typing never writes form_'s texts,
  // so only this copy matches the screen.
  TradeForm f = form_;
  f.channel = str(channel_->text());
  f.symbol = str(symbol_->text());
  f.name = str(name_->text());
  f.quantity = str(quantity_->text());
  f.price = str(price_->text());
  f.fee = str(fee_->text());
  f.amount = str(amount_->text());
  f.reason = str(reason_->text());
  f.stopLoss = str(stopLoss_->text());
  f.takeProfit = str(takeProfit_->text());
  f.holdDays = str(holdDays_->text());
  f.emotion = str(emotion_->text());
  f.realizedPnl = str(realizedPnl_->text());
  f.review = str(review_->text());
  return f;
}

QWidget* TradeEditorDialog::field(TradeField f) const {
  // Uses form_'s side, so a field of the hidden section gives nullptr.
  const auto shown = form_.shownFields();
  if (std::find(shown.begin(), shown.end(), f) == shown.end()) return nullptr;
  return textFields().at(f);
}

QString TradeEditorDialog::fieldText(TradeField f) const { return textFields().at(f)->text(); }

void TradeEditorDialog::setFieldText(TradeField f, const QString& text) { textFields().at(f)->setText(text); }

std::optional<QString> TradeEditorDialog::shownError(TradeField f) const {
  // A field's message is its child label named fieldError; a hidden or missing label means no
  // message.
  auto* error = textFields().at(f)->findChild<QLabel*>(QStringLiteral("fieldError"));
  if (!error || error->isHidden()) return std::nullopt;
  return error->text();
}

// nullptr while the advice row is hidden.
QComboBox* TradeEditorDialog::advicePicker() const { return adviceRow_->isHidden() ? nullptr : advice_; }

void TradeEditorDialog::selectSide(TradeSide side) {
  form_.side = side;
  side_->setSelected(int(enums::index(side)));
  // The hidden section's texts stay in their widgets. save validates only the side's shown fields,
  // and tradeValuesOf writes only the side's values.
  plan_->setVisible(side == TradeSide::buy);
  reviewSection_->setVisible(side == TradeSide::sell);
}

void TradeEditorDialog::selectMarket(TradeMarket market) {
  form_.market = market;
  market_->setCurrentIndex(int(enums::index(market)));
}

void TradeEditorDialog::selectCurrency(const QString& code) {
  form_.currency = str(code);
  // The combo is set only when it differs, as when a kept choice is shown again rather than
  // picked.
  if (currency_->currentText() != code) currency_->setCurrentText(code);
  prefillAmount();
}

void TradeEditorDialog::chooseAdviceAction(std::optional<int64_t> id) {
  form_.adviceActionId = id;
  refreshAdvicePicker();
}

void TradeEditorDialog::prefillAmount() {
  auto* ledger = state_.get(currentLedgerProvider);
  // The base currency falls back to CNY until a ledger is loaded.
  const std::string base = ledger->hasData() ? ledger->value()->baseCurrency : "CNY";
  FxTablePtr fx = state_.get(fxTableProvider)->valueOr(nullptr);
  // An empty table stands in while no rate table has been loaded.
  FxTable empty;
  const auto minor = prefilledAmount(form(), base, fx ? *fx : empty);
  // Without a value, as after a touched amount or for an unreadable number, the amount is left as
  // it is. For example, 100 × 3.5 in USD at 7.2 gives 252000 minor units, shown as 2520.00.
  if (minor) amount_->setText(editableAmount(*minor));
}

void TradeEditorDialog::refreshAdvicePicker() {
  // Starts from the open items, which is an empty list while they load.
  std::vector<AdviceAction> options = state_.get(openAdviceActionsProvider)->valueOr({});
  bool waiting = false;
  const auto linked = form_.adviceActionId;
  const bool listed =
      linked && std::any_of(options.begin(), options.end(), [&](const AdviceAction& a) { return a.id == *linked; });
  // A linked item missing from the open list is fetched by id; while that fetch loads, the whole
  // row stays hidden.
  if (linked && !listed) {
    // A link to an item that is no longer open (done since): shown after the open ones.
    auto* one = state_.get(adviceActionByIdProvider, std::to_string(*linked));
    if (one->isLoading()) waiting = true;
    else if (one->hasData() && *one->value()) options.push_back(**one->value());
  }
  adviceIds_.clear();
  advice_->clear();
  // With nothing to offer, or while the linked item loads, the row is hidden and adviceIds_ stays
  // empty.
  if (waiting || options.empty()) {
    adviceRow_->hide();
    return;
  }
  // Entry 0 means no link, so combo item i always stands for adviceIds_[i].
  adviceIds_.push_back(std::nullopt);
  advice_->addItem(QStringLiteral("不关联"));
  int selected = 0;
  for (const AdviceAction& a : options) {
    // count() before the item is added is the index it takes; a link that is not found keeps
    // selection 0.
    if (linked && a.id == *linked) selected = advice_->count();
    adviceIds_.push_back(a.id);
    advice_->addItem(adviceEntryText(a));
  }
  advice_->setCurrentIndex(selected);
  adviceRow_->show();
}

void TradeEditorDialog::applyPickedDate(int year, int month, int day) {
  form_.date = DateTime::local(year, month, day);
  updateDateButton();
}

void TradeEditorDialog::pickDate() {
  const DateTime now = clock::now();
  // The latest day the picker offers is 365 days after now.
  const DateTime last = now.addDays(365);
  const DateTime at = form_.date.toLocal();
  const auto day = vellumar::pickDate(this, QDate(at.year(), at.month(), at.day()), QDate(2000, 1, 1),
                                      QDate(last.year(), last.month(), last.day()));
  // A cancelled picker leaves the date as it was.
  if (day) applyPickedDate(day->year(), day->month(), day->day());
}

void TradeEditorDialog::updateDateButton() { dateButton_->setText(qs(formatDate(form_.date))); }

void TradeEditorDialog::save() {
  // Enter in a field while the last save is still running starts no second one.
  if (!save_->isEnabled()) return;
  // Every shown field shows its message; nothing is saved while one is refused.
  bool ok = true;
  // ok stays on the right of &&, so every shown field runs its validation and shows its message,
  // not only those up to the first failure.
  for (TradeField f : form_.shownFields()) ok = textFields().at(f)->validate() && ok;
  if (!ok) return;
  auto* ledger = state_.get(currentLedgerProvider);
  // Nothing is written without a current ledger.
  if (!ledger->hasData()) return;
  const int64_t ledgerId = ledger->value()->id;
  const TradeValues values = tradeValuesOf(form(), ledgerId);
  // A refused or failed write is a toast; the dialog keeps what was typed. An edit writes only what
  // the user changed, and only over the trade as it was shown.
  std::optional<std::pair<TradeRecord, TradeValues>> opened;
  // The baseline is the form as shown at opening or at the last reload, turned into values the
  // same way as the new ones, so saveEdit can tell what the user changed.
  if (record_) opened.emplace(*record_, tradeValuesOf(shownForm_, ledgerId));
  // opened and values are captured by value for the write. Success accepts the dialog, the
  // rowChanged handler reloads the stored trade, and the row buttons are marked busy while the
  // write runs.
  state_.write(
      this,
      [opened, values](AppDatabase& db) {
        TradeRepository repo(db);
        if (opened) repo.saveEdit(opened->first, opened->second, values);
        else repo.save(values);
      },
      [this] { accept(); }, {.rowChanged = [this] { reload(); }, .busy = rowButtons()});
}

void TradeEditorDialog::remove() {
  // Only a stored trade can be deleted.
  if (!record_) return;
  // Removes the trade as shown through removeShown and closes the dialog once it is gone.
  confirmRemoveShown<TradeRecord>(
      this, state_, *record_,
      {.title = QStringLiteral("删除交易"),
       .question = [](const TradeRecord& r) { return qs(tradeDeletePrompt(r)); },
       .changedNote = QStringLiteral("这笔交易已被其他程序修改，现在如下。"),
       .remove = [](AppDatabase& db, const TradeRecord& r) { TradeRepository(db).removeShown(r); },
       .removed = [this] { accept(); },
       .details =
           [](const TradeRecord& r) {
             // The lines the confirmation shows to identify the trade.
             return valueLines({{QStringLiteral("日期"), qs(formatDate(r.tradeDate))},
                                {QStringLiteral("名称"), qs(r.name)},
                                {QStringLiteral("数量 × 单价"), qs(tradeQuantityText(r))},
                                {QStringLiteral("成交额"), qs(Money::format(r.amountMinor))},
                                {QStringLiteral("理由"), qs(r.reason)},
                                {QStringLiteral("复盘"), qs(r.review)}});
           }});
}

}  // namespace vellumar
