#pragma once
// The settings tab "关于": the name and version, the update card, the privacy promises, where the
// ledger file lies and the button that loads the demo ledger.
#include <QWidget>

class QPushButton;

namespace vellumar {

class AppState;
class UpdateCheckCard;

class AboutTab : public QWidget {
  Q_OBJECT
 public:
  explicit AboutTab(AppState& state, QWidget* parent = nullptr);
  // "载入": a new "示例账本", made current; every press adds one more.
  void loadDemo();
  UpdateCheckCard* updateCard() const { return card_; }

 private:
  AppState& state_;
  UpdateCheckCard* card_;
};

}  // namespace vellumar
