#pragma once
// The dialog in which a trade is logged ("记一笔") or edited or deleted ("编辑交易"): the facts of
// the trade, the plan made before a buy or the review after a sell, whether the plan was followed,
// and an optional link to an open advice action item. The fields are a TradeForm; each shows the
// message of its rule under it when "保存" is pressed, and TradeRepository stores the values. A
// failure of the store (the trade was deleted meanwhile, the linked item went away) is a toast and
// the dialog stays open with what was typed.
//
//   showTradeEditor(page, state);           // a new trade
//   showTradeEditor(page, state, record);   // edit or delete
#include <QPointer>

#include <map>
#include <optional>
#include <vector>

#include "core/db/tables/advice.h"
#include "core/db/tables/investments.h"
#include "features/trade/domain/trade_form.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/edit_conflict.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace vellumar {

class AppState;
class ComboTextField;
class FormTextArea;
class FormTextField;
class OptionalChoice;
class SegmentedButtons;

// Shows the editor modally and returns when it closes.
void showTradeEditor(QWidget* parent, AppState& state, const std::optional<TradeRecord>& record = std::nullopt);

class TradeEditorDialog : public FormDialog {
  Q_OBJECT
 public:
  TradeEditorDialog(AppState& state, std::optional<TradeRecord> record, QWidget* parent = nullptr);
  ~TradeEditorDialog() override;
  // The grey note under "买入理由" (hidden once the field's own message has shown).
  QLabel* reasonNote() const { return reasonNote_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:

  bool editing() const { return record_.has_value(); }
  // The form as the fields hold it now.
  TradeForm form() const;

  // ---- handlers (what the controls call) ----
  void selectSide(TradeSide side);
  void selectMarket(TradeMarket market);
  void selectCurrency(const QString& code);
  void chooseAdviceAction(std::optional<int64_t> id);
  // The picked day at midnight.
  void applyPickedDate(int year, int month, int day);
  // Opens the date picker (2000-01-01 to a year from now).
  void pickDate();
  // Validates every shown field and saves; closes on success. An edit writes only what the user
  // changed; when the trade changed since the dialog showed it, nothing is written, the fields
  // show it as it is now and a toast says so.
  void save();
  // Asks, then deletes and closes (editing only).
  void remove();

  // ---- controls (for tests and the screenshot tool) ----
  SegmentedButtons* sideButtons() const { return side_; }
  QPushButton* dateButton() const { return dateButton_; }
  QComboBox* marketBox() const { return market_; }
  QComboBox* currencyBox() const { return currency_; }
  // The field of a rule, or null when the side does not show it.
  QWidget* field(TradeField f) const;
  QString fieldText(TradeField f) const;
  void setFieldText(TradeField f, const QString& text);
  // The field's message now shown, or nothing.
  std::optional<QString> shownError(TradeField f) const;
  ComboTextField* channelField() const { return channel_; }
  ComboTextField* emotionField() const { return emotion_; }
  FormTextField* amountField() const { return amount_; }
  FormTextArea* reviewField() const { return review_; }
  OptionalChoice* followedPlanField() const { return followed_; }
  QCheckBox* watchSwitch() const { return watch_; }
  QWidget* planSection() const { return plan_; }
  QWidget* reviewSection() const { return reviewSection_; }
  // Shown only while there is an item to offer.
  QComboBox* advicePicker() const;
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* saveButton() const { return save_; }

 private:
  void prefillAmount();
  void showForm();  // form_'s texts into their fields
  void showCurrencies();
  // What the person chose outside the text fields, declared to kept_.
  void keepChoices();
  // Reads the trade as stored now (after someone else changed it) and shows it.
  void reload();
  void showStored(const TradeRecord& stored);
  void refreshAdvicePicker();
  void updateDateButton();
  std::map<TradeField, FormTextField*> textFields() const;

  AppState& state_;
  std::optional<TradeRecord> record_;
  TradeForm form_;  // the choices; the texts live in their fields
  TradeForm shownForm_;  // the form as it showed record_: what the user changed is the rest
  KeptEdits kept_{this};  // what the person changed, kept over a reload

  SegmentedButtons* side_ = nullptr;
  QPushButton* dateButton_ = nullptr;
  QComboBox* market_ = nullptr;
  ComboTextField* channel_ = nullptr;
  FormTextField* symbol_ = nullptr;
  FormTextField* name_ = nullptr;
  FormTextField* quantity_ = nullptr;
  FormTextField* price_ = nullptr;
  QComboBox* currency_ = nullptr;
  FormTextField* fee_ = nullptr;
  FormTextField* amount_ = nullptr;
  OptionalChoice* followed_ = nullptr;
  QWidget* plan_ = nullptr;
  FormTextField* reason_ = nullptr;
  QLabel* reasonNote_ = nullptr;
  FormTextField* stopLoss_ = nullptr;
  FormTextField* takeProfit_ = nullptr;
  FormTextField* holdDays_ = nullptr;
  QCheckBox* watch_ = nullptr;
  QWidget* reviewSection_ = nullptr;
  ComboTextField* emotion_ = nullptr;
  FormTextField* realizedPnl_ = nullptr;
  FormTextArea* review_ = nullptr;
  QWidget* adviceRow_ = nullptr;
  QComboBox* advice_ = nullptr;
  std::vector<std::optional<int64_t>> adviceIds_;  // the picker's entries
  QPushButton* delete_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace vellumar
