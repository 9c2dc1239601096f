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
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/ledger/providers/ledger_providers.h"
#include "shared/state/settings_providers.h"
#include "features/trade/data/trade_repository.h"
#include "features/trade/providers/trade_providers.h"
#include "features/trade/ui/trade_form_fields.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/date_picker.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/field_parts.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/form_text_area.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/segmented_buttons.h"

namespace vellumar {

namespace {

constexpr int kFormWidth = 460;

const std::vector<TradeSide>& sideOrder() {
  static const std::vector<TradeSide> order = {TradeSide::buy, TradeSide::sell};
  return order;
}

QStringList qsList(const std::vector<std::string>& texts) {
  QStringList out;
  for (const std::string& t : texts) out << qs(t);
  return out;
}

// Fields side by side, tops aligned, each taking its share of the width.
QHBoxLayout* fieldRow(std::initializer_list<std::pair<QWidget*, int>> fields) {
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  for (const auto& [w, stretch] : fields) row->addWidget(w, stretch, Qt::AlignTop);
  return row;
}

// A drop-down under a small label, as the text fields show theirs.
QWidget* labelledBox(const QString& label, QComboBox* box) {
  auto* w = new QWidget;
  auto* col = fieldColumn(w, label);
  configureDropdown(box);
  col->addWidget(box);
  return w;
}

QWidget* sectionHead(const QString& title) {
  auto* w = new QWidget;
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 4, 0, 0);
  col->setSpacing(8);
  auto* line = new QFrame;
  line->setProperty("role", "divider");
  line->setFixedHeight(1);
  col->addWidget(line);
  auto* label = new QLabel(title);
  label->setProperty("role", "titleMedium");
  col->addWidget(label);
  return w;
}

// The validator of a field: the form's rule for it, read from the dialog as it is now.
FormTextField::Validator ruleOf(const TradeEditorDialog* dlg, TradeField f) {
  return [dlg, f](const QString&) -> std::optional<QString> {
    if (auto e = tradeFieldError(f, dlg->form())) return qs(*e);
    return std::nullopt;
  };
}

// One line of an action item's content; done ones say so.
QString adviceEntryText(const AdviceAction& a) {
  QString text = qs(a.content).simplified();
  if (a.done) text += QStringLiteral("（已完成）");
  return text;
}

}  // namespace

void showTradeEditor(QWidget* parent, AppState& state, const std::optional<TradeRecord>& record) {
  TradeEditorDialog dialog(state, record, parent);
  dialog.exec();
}

TradeEditorDialog::TradeEditorDialog(AppState& state, std::optional<TradeRecord> record, QWidget* parent)
    : FormDialog(parent, record ? QStringLiteral("编辑交易") : QStringLiteral("记一笔"), kFormWidth),
      state_(state),
      record_(std::move(record)),
      form_(record_ ? TradeForm::fromRecord(*record_) : TradeForm::blank(clock::now())) {
  setObjectName(QStringLiteral("tradeEditorDialog"));
  const ColorScheme& c = currentTheme().scheme;

  // 1. Side and date.
  QStringList sideLabels;
  for (TradeSide s : sideOrder()) sideLabels << labelOf(s);
  side_ = new SegmentedButtons(sideLabels, int(enums::index(form_.side)), [this](int i) { selectSide(sideOrder()[i]); });
  side_->setObjectName(QStringLiteral("sideButtons"));
  dateButton_ = new QPushButton;
  dateButton_->setObjectName(QStringLiteral("dateButton"));
  dateButton_->setAutoDefault(false);
  dateButton_->setIcon(materialIcon(QStringLiteral("calendar_today"), c.primary, 18));
  connect(dateButton_, &QPushButton::clicked, this, [this] { pickDate(); });
  auto* top = new QHBoxLayout;
  top->addWidget(side_);
  top->addStretch(1);
  top->addWidget(dateButton_);
  addLayout(top);

  // 2. Market and channel.
  market_ = new QComboBox;
  market_->setObjectName(QStringLiteral("marketBox"));
  for (TradeMarket m : enums::all<TradeMarket>()) market_->addItem(labelOf(m));
  market_->setCurrentIndex(int(enums::index(form_.market)));
  connect(market_, &QComboBox::activated, this, [this](int i) { selectMarket(enums::all<TradeMarket>()[i]); });
  channel_ = new TradeComboField(QStringLiteral("渠道"), qsList(tradeChannelPresets()), ruleOf(this, TradeField::channel));
  channel_->setObjectName(QStringLiteral("channelField"));
  addLayout(fieldRow({{labelledBox(QStringLiteral("市场"), market_), 1}, {channel_, 1}}));

  // 3. Symbol and name.
  symbol_ = new FormTextField(QStringLiteral("代码"), QStringLiteral("BTCUSDT / 510300 / AAPL"), ruleOf(this, TradeField::symbol));
  symbol_->setObjectName(QStringLiteral("symbolField"));
  name_ = new FormTextField(QStringLiteral("名称"), QStringLiteral("沪深300ETF"), ruleOf(this, TradeField::name));
  name_->setObjectName(QStringLiteral("nameField"));
  addLayout(fieldRow({{symbol_, 1}, {name_, 1}}));

  // 4. Quantity, unit price, currency: the pair shows one message on both fields.
  quantity_ = new FormTextField(QStringLiteral("数量"), QStringLiteral("如 100"), ruleOf(this, TradeField::quantity));
  quantity_->setObjectName(QStringLiteral("quantityField"));
  price_ = new FormTextField(QStringLiteral("单价"), QStringLiteral("如 3.85"), ruleOf(this, TradeField::price));
  price_->setObjectName(QStringLiteral("priceField"));
  currency_ = new QComboBox;
  currency_->setObjectName(QStringLiteral("currencyBox"));
  showCurrencies();
  connect(currency_, &QComboBox::activated, this, [this](int i) { selectCurrency(currency_->itemText(i)); });
  addLayout(fieldRow({{quantity_, 1}, {price_, 1}, {labelledBox(QStringLiteral("币种"), currency_), 1}}));
  for (FormTextField* f : {quantity_, price_}) {
    f->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(f->edit(), &QLineEdit::textChanged, this, [this] { prefillAmount(); });
    // The pair's message follows either field.
    connect(f->edit(), &QLineEdit::textEdited, this, [this, f] {
      FormTextField* other = f == quantity_ ? price_ : quantity_;
      if (shownError(f == quantity_ ? TradeField::price : TradeField::quantity)) other->validate();
    });
  }

  // 5. Fee and, twice as wide, the amount with its note.
  fee_ = new FormTextField(QStringLiteral("手续费（可空）"), QStringLiteral("如 5"), ruleOf(this, TradeField::fee));
  fee_->setObjectName(QStringLiteral("feeField"));
  fee_->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  auto* amountBox = new QWidget;
  auto* amountCol = new QVBoxLayout(amountBox);
  amountCol->setContentsMargins(0, 0, 0, 0);
  amountCol->setSpacing(2);
  amount_ = new FormTextField(QStringLiteral("成交额（本位币）"), {}, ruleOf(this, TradeField::amount));
  amount_->setObjectName(QStringLiteral("amountField"));
  amount_->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  connect(amount_->edit(), &QLineEdit::textEdited, this, [this] { form_.amountTouched = true; });
  auto* note = new QLabel(QStringLiteral("按 数量×单价×汇率 预填，可改"));
  note->setProperty("role", "caption");
  amountCol->addWidget(amount_);
  amountCol->addWidget(note);
  addLayout(fieldRow({{fee_, 1}, {amountBox, 2}}));

  // 6. Whether the plan was followed (buys and sells).
  followed_ = add(new FollowedPlanField(form_.followedPlan, [this](std::optional<bool> v) { form_.followedPlan = v; }));
  followed_->setObjectName(QStringLiteral("followedPlanField"));

  // 7. The buy plan.
  plan_ = new QWidget;
  plan_->setObjectName(QStringLiteral("tradePlanSection"));
  auto* planCol = new QVBoxLayout(plan_);
  planCol->setContentsMargins(0, 0, 0, 0);
  planCol->setSpacing(12);
  planCol->addWidget(sectionHead(QStringLiteral("交易前计划")));
  reason_ = new FormTextField(QStringLiteral("买入理由"), QStringLiteral("为什么现在买？"), ruleOf(this, TradeField::reason));
  reason_->setObjectName(QStringLiteral("reasonField"));
  auto* reasonBox = new QWidget;
  auto* reasonCol = new QVBoxLayout(reasonBox);
  reasonCol->setContentsMargins(0, 0, 0, 0);
  reasonCol->setSpacing(2);
  reasonCol->addWidget(reason_);
  reasonNote_ = new QLabel(QStringLiteral("先写计划再下单"));
  reasonNote_->setObjectName(QStringLiteral("reasonNote"));
  reasonNote_->setProperty("role", "caption");
  reasonCol->addWidget(reasonNote_);
  // The field's own message says the same words in red: once it has shown, the grey note stays
  // away (its line is the message's, or the room the message keeps), so the words show once.
  if (auto* reasonError = reason_->findChild<QLabel*>(QStringLiteral("fieldError")))
    reasonError->installEventFilter(this);
  planCol->addWidget(reasonBox);
  stopLoss_ = new FormTextField(QStringLiteral("止损价（可空）"), QStringLiteral("如 3.5"), ruleOf(this, TradeField::stopLoss));
  stopLoss_->setObjectName(QStringLiteral("stopLossField"));
  takeProfit_ = new FormTextField(QStringLiteral("止盈价（可空）"), QStringLiteral("如 4.5"), ruleOf(this, TradeField::takeProfit));
  takeProfit_->setObjectName(QStringLiteral("takeProfitField"));
  holdDays_ = new FormTextField(QStringLiteral("计划持有天数（可空）"), QStringLiteral("如 90"), ruleOf(this, TradeField::holdDays));
  holdDays_->setObjectName(QStringLiteral("holdDaysField"));
  holdDays_->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
  planCol->addLayout(fieldRow({{stopLoss_, 1}, {takeProfit_, 1}, {holdDays_, 1}}));
  watch_ = new QCheckBox(QStringLiteral("加入监控清单"));
  watch_->setObjectName(QStringLiteral("watchSwitch"));
  watch_->setChecked(form_.watch);
  connect(watch_, &QCheckBox::toggled, this, [this](bool on) { form_.watch = on; });
  planCol->addWidget(watch_);
  addRow(plan_);

  // 7'. The sell review.
  reviewSection_ = new QWidget;
  reviewSection_->setObjectName(QStringLiteral("tradeReviewSection"));
  auto* reviewCol = new QVBoxLayout(reviewSection_);
  reviewCol->setContentsMargins(0, 0, 0, 0);
  reviewCol->setSpacing(12);
  reviewCol->addWidget(sectionHead(QStringLiteral("卖出复盘")));
  emotion_ = new TradeComboField(QStringLiteral("情绪（可空）"), qsList(tradeEmotionPresets()));
  emotion_->setObjectName(QStringLiteral("emotionField"));
  realizedPnl_ = new FormTextField(QStringLiteral("已实现盈亏（可空）"), QStringLiteral("如 -300"), ruleOf(this, TradeField::realizedPnl));
  realizedPnl_->setObjectName(QStringLiteral("realizedPnlField"));
  realizedPnl_->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  reviewCol->addLayout(fieldRow({{emotion_, 1}, {realizedPnl_, 1}}));
  review_ = new FormTextArea(QStringLiteral("复盘（可空）"), 2, 4, QStringLiteral("这笔卖出做得怎么样？"));
  review_->setObjectName(QStringLiteral("reviewField"));
  reviewCol->addWidget(review_);
  addRow(reviewSection_);

  // 8. The advice picker.
  adviceRow_ = new QWidget;
  adviceRow_->setObjectName(QStringLiteral("adviceRow"));
  advice_ = new QComboBox;
  advice_->setObjectName(QStringLiteral("advicePicker"));
  auto* adviceCol = fieldColumn(adviceRow_, QStringLiteral("关联 AI 建议（可空）"));
  configureDropdown(advice_);
  adviceCol->addWidget(advice_);
  connect(advice_, &QComboBox::activated, this, [this](int i) {
    if (i >= 0 && i < int(adviceIds_.size())) chooseAdviceAction(adviceIds_[i]);
  });
  addRow(adviceRow_);

  showForm();
  // Actions: "删除" (editing only), "取消", "保存".
  if (editing()) {
    delete_ = addButton(QStringLiteral("删除"), Text, "deleteButton");
    delete_->setProperty("role", "dangerText");
    connect(delete_, &QPushButton::clicked, this, [this] { remove(); });
  }
  addCancelButton();
  save_ = addButton(QStringLiteral("保存"), Primary, "saveButton");
  connect(save_, &QPushButton::clicked, this, [this] { save(); });

  selectSide(form_.side);
  updateDateButton();
  refreshAdvicePicker();
  // The item a stored trade links to is looked up by id too: it may be done or gone since.
  std::vector<ProviderBase*> adviceInputs{state_.get(openAdviceActionsProvider)};
  if (form_.adviceActionId)
    adviceInputs.push_back(state_.get(adviceActionByIdProvider, std::to_string(*form_.adviceActionId)));
  onProvidersChanged(this, adviceInputs, [this] { refreshAdvicePicker(); });
  // A form of many rows side by side: each field keeps a line for its message, so a message that
  // appears ("请填写渠道") moves no field.
  for (auto* f : findChildren<FormTextField*>()) reserveFieldErrorRoom(f);
  shownForm_ = form();
  typed_.markShown();
  refit();
}

void TradeEditorDialog::showCurrencies() {
  QStringList codes = qsList(tradeCurrencies());
  // A code stored by an agent stays choosable, so editing never changes it unasked.
  if (!codes.contains(qs(form_.currency))) codes << qs(form_.currency);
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
  review_->setText(qs(form_.review));
}

void TradeEditorDialog::reload() {
  if (!record_) return;
  const int64_t id = record_->id;
  state_.read<std::optional<TradeRecord>>(
      this, [id](AppDatabase& db) { return TradeRepository(db).byId(id); },
      [this](std::optional<TradeRecord> stored) {
        if (stored) typed_.keepOver([&] { showStored(*stored); });
      });
}

void TradeEditorDialog::showStored(const TradeRecord& stored) {
  record_ = stored;
  form_ = TradeForm::fromRecord(stored);
  showForm();
  showCurrencies();
  market_->setCurrentIndex(int(enums::index(form_.market)));
  watch_->setChecked(form_.watch);
  followed_->setValue(form_.followedPlan);
  selectSide(form_.side);
  updateDateButton();
  refreshAdvicePicker();
  shownForm_ = form();
}

TradeEditorDialog::~TradeEditorDialog() = default;

bool TradeEditorDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && reasonNote_ && watched == reason_->findChild<QLabel*>(QStringLiteral("fieldError")))
    reasonNote_->hide();
  return FormDialog::eventFilter(watched, event);
}

std::map<TradeField, FormTextField*> TradeEditorDialog::textFields() const {
  return {{TradeField::channel, channel_},   {TradeField::symbol, symbol_},       {TradeField::name, name_},
          {TradeField::quantity, quantity_}, {TradeField::price, price_},         {TradeField::fee, fee_},
          {TradeField::amount, amount_},     {TradeField::reason, reason_},       {TradeField::stopLoss, stopLoss_},
          {TradeField::takeProfit, takeProfit_}, {TradeField::holdDays, holdDays_}, {TradeField::emotion, emotion_},
          {TradeField::realizedPnl, realizedPnl_}};
}

TradeForm TradeEditorDialog::form() const {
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
  const auto shown = form_.shownFields();
  if (std::find(shown.begin(), shown.end(), f) == shown.end()) return nullptr;
  return textFields().at(f);
}

QString TradeEditorDialog::fieldText(TradeField f) const { return textFields().at(f)->text(); }

void TradeEditorDialog::setFieldText(TradeField f, const QString& text) { textFields().at(f)->setText(text); }

std::optional<QString> TradeEditorDialog::shownError(TradeField f) const {
  auto* error = textFields().at(f)->findChild<QLabel*>(QStringLiteral("fieldError"));
  if (!error || error->isHidden()) return std::nullopt;
  return error->text();
}

QComboBox* TradeEditorDialog::advicePicker() const { return adviceRow_->isHidden() ? nullptr : advice_; }

void TradeEditorDialog::selectSide(TradeSide side) {
  form_.side = side;
  side_->setSelected(int(enums::index(side)));
  plan_->setVisible(side == TradeSide::buy);
  reviewSection_->setVisible(side == TradeSide::sell);
}

void TradeEditorDialog::selectMarket(TradeMarket market) {
  form_.market = market;
  market_->setCurrentIndex(int(enums::index(market)));
}

void TradeEditorDialog::selectCurrency(const QString& code) {
  form_.currency = str(code);
  if (currency_->currentText() != code) currency_->setCurrentText(code);
  prefillAmount();
}

void TradeEditorDialog::chooseAdviceAction(std::optional<int64_t> id) {
  form_.adviceActionId = id;
  refreshAdvicePicker();
}

void TradeEditorDialog::prefillAmount() {
  auto* ledger = state_.get(currentLedgerProvider);
  const std::string base = ledger->hasData() ? ledger->value()->baseCurrency : "CNY";
  FxTablePtr fx = state_.get(fxTableProvider)->valueOr(nullptr);
  FxTable empty;
  const auto minor = prefilledAmount(form(), base, fx ? *fx : empty);
  if (minor) amount_->setText(editableAmount(*minor));
}

void TradeEditorDialog::refreshAdvicePicker() {
  std::vector<AdviceAction> options = state_.get(openAdviceActionsProvider)->valueOr({});
  bool waiting = false;
  const auto linked = form_.adviceActionId;
  const bool listed =
      linked && std::any_of(options.begin(), options.end(), [&](const AdviceAction& a) { return a.id == *linked; });
  if (linked && !listed) {
    // A link to an item that is no longer open (done since): shown after the open ones.
    auto* one = state_.get(adviceActionByIdProvider, std::to_string(*linked));
    if (one->isLoading()) waiting = true;
    else if (one->hasData() && *one->value()) options.push_back(**one->value());
  }
  adviceIds_.clear();
  advice_->clear();
  if (waiting || options.empty()) {
    adviceRow_->hide();
    return;
  }
  adviceIds_.push_back(std::nullopt);
  advice_->addItem(QStringLiteral("不关联"));
  int selected = 0;
  for (const AdviceAction& a : options) {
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
  const DateTime last = now.addDays(365);
  const DateTime at = form_.date.toLocal();
  const auto day = vellumar::pickDate(this, QDate(at.year(), at.month(), at.day()), QDate(2000, 1, 1),
                                      QDate(last.year(), last.month(), last.day()));
  if (day) applyPickedDate(day->year(), day->month(), day->day());
}

void TradeEditorDialog::updateDateButton() { dateButton_->setText(qs(formatDate(form_.date))); }

void TradeEditorDialog::save() {
  // Enter in a field while the last save is still running starts no second one.
  if (!save_->isEnabled()) return;
  // Every shown field shows its message; nothing is saved while one is refused.
  bool ok = true;
  for (TradeField f : form_.shownFields()) ok = textFields().at(f)->validate() && ok;
  if (!ok) return;
  auto* ledger = state_.get(currentLedgerProvider);
  if (!ledger->hasData()) return;
  const int64_t ledgerId = ledger->value()->id;
  const TradeValues values = tradeValuesOf(form(), ledgerId);
  // A refused or failed write is a toast; the dialog keeps what was typed. An edit writes only what
  // the user changed, and only over the trade as it was shown.
  std::optional<std::pair<TradeRecord, TradeValues>> opened;
  if (record_) opened.emplace(*record_, tradeValuesOf(shownForm_, ledgerId));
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
  if (!record_) return;
  confirmRemoveShown<TradeRecord>(
      this, state_, *record_,
      {.title = QStringLiteral("删除交易"),
       .question = [](const TradeRecord& r) { return qs(tradeDeletePrompt(r)); },
       .changedNote = QStringLiteral("这笔交易已被其他程序修改，现在如下。"),
       .remove = [](AppDatabase& db, const TradeRecord& r) { TradeRepository(db).removeShown(r); },
       .removed = [this] { accept(); }});
}

}  // namespace vellumar
