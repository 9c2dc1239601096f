#pragma once
// A circular progress indicator: an arc in the primary colour turning while it is shown.
#include <QTimer>
#include <QWidget>

namespace vellumar {

class BusyIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit BusyIndicator(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, 40}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QTimer timer_;
  int angle_ = 0;
};

}  // namespace vellumar
