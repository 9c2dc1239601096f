#pragma once
// The rail's badge of the last agent write: a small outlined robot over "AI 写入 HH:MM", with the
// operation and the full time in its tooltip. Without a mark it is hidden and takes no space.
// Building it over the window's state gets the poll of the marker file (aiLastWriteProvider), which
// the state's registry owns and starts on first use.
#include <QWidget>

class QLabel;

namespace vellumar {

class AppState;
class AiLastWriteProvider;

class AiWriteBadge : public QWidget {
  Q_OBJECT
 public:
  explicit AiWriteBadge(AppState& state, QWidget* parent = nullptr);
  // Over a provider made elsewhere (tests drive its reads themselves).
  explicit AiWriteBadge(AiLastWriteProvider* provider, QWidget* parent = nullptr);

  AiLastWriteProvider* provider() const { return provider_; }
  QString labelText() const;

 protected:
  // The icon is drawn in the theme's colours, once the badge shows: again when the theme changes.
  void changeEvent(QEvent* event) override;

 private:
  void build();
  void refresh();
  void paintIcon();

  AiLastWriteProvider* provider_ = nullptr;
  QLabel* icon_ = nullptr;
  QLabel* label_ = nullptr;
};

}  // namespace vellumar
