#pragma once
// The settings tab "汇率": the rates that convert foreign-currency accounts into CNY; "立即更新"
// from the rate service (on a worker), the daily automatic update switch, rates typed by hand
// and deletion.
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "core/db/tables/all.h"
#include "shared/widgets/card_list.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace vellumar {

class AppState;

// "最近更新：尚未设置", or "最近更新：" + the newest row's time + "（自动）" / "（手动）".
QString fxRecentLabel(const std::vector<FxRate>& rows, bool fromService);

// What the rate dialog gives: the currency and the text typed.
struct FxRateInput {
  QString currency;
  QString text;
};
// The rate dialog "汇率": the currency (changeable only when `currency` is none) and "1 单位 = ?
// 人民币". Nothing when cancelled.
std::optional<FxRateInput> showFxRateDialog(QWidget* parent, const std::optional<QString>& currency,
                                            const QString& rate = {});

class FxTab : public QWidget {
  Q_OBJECT
 public:
  explicit FxTab(AppState& state, QWidget* parent = nullptr);

  // "立即更新": the refresh on a worker; the button reads "更新中" until it ends.
  void refresh();
  bool busy() const { return busy_; }
  // Opens the rate dialog for a new rate (none) or an existing one, then saves what it gives.
  void edit(const std::optional<QString>& currency, const QString& rate = {});
  // Stores a typed rate, or toasts "汇率必须是大于 0 的数字".
  void saveRate(const QString& currency, const QString& typed);

  QPushButton* refreshButton() const { return refresh_; }
  QCheckBox* autoSwitch() const { return auto_; }
  QLabel* recentLabel() const { return recent_; }
  QScrollArea* scroll() const { return view_->scroll(); }

 private:
  void rebuild();
  void updateToolbar();

  AppState& state_;
  QLabel* recent_;
  QPushButton* refresh_;
  QCheckBox* auto_;
  CardList* view_;
  bool busy_ = false;
};

}  // namespace vellumar
