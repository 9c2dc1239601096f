#pragma once
// An on/off switch: the label on the left, a rounded track with a knob at the row's right end
// (the knob right and the track filled in the primary colour when on). A QCheckBox underneath, so
// it is toggled, read and tested like one; a click anywhere on the row or Space toggles it.
//
//   auto* s = new SwitchBox(QStringLiteral("附带上次建议回顾"), parent);
//   connect(s, &QCheckBox::toggled, this, [](bool on) { ... });
#include <QCheckBox>

namespace vellumar {

class SwitchBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit SwitchBox(const QString& text, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Where the track is drawn (for tests and screenshots).
  QRect trackRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

}  // namespace vellumar
