#pragma once
// A one-line label that cuts its text with an ellipsis at the width it gets, instead of asking for
// the width of the whole text. fullText() keeps what was set.
//
//   auto* name = new ElidedLabel(QStringLiteral("招商银行储蓄卡（尾号 1234）"));
//   name->setFixedWidth(240);          // shows "招商银行储蓄…"
#include <QLabel>
#include <QString>

namespace vellumar {

class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  QString full_;
};

}  // namespace vellumar
