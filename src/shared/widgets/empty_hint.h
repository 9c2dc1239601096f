#pragma once
// The placeholder of an empty list: an icon (48) above a text, centred, in the outline colour.
#include <QString>
#include <QWidget>

namespace vellumar {

class EmptyHint : public QWidget {
  Q_OBJECT
 public:
  EmptyHint(const QString& text, const QString& iconName, QWidget* parent = nullptr);
  QString text() const;
};

}  // namespace vellumar
