#pragma once
// A card: the label (outline colour), the value in large tabular figures (optionally coloured) and
// an optional hint line.
#include <QColor>
#include <QFrame>
#include <QString>

#include <optional>

class QLabel;

namespace vellumar {

class StatTile : public QFrame {
  Q_OBJECT
 public:
  StatTile(const QString& label, const QString& value, std::optional<QColor> color = std::nullopt,
           const QString& hint = {}, QWidget* parent = nullptr);
  QString valueText() const;

 private:
  QLabel* value_;
};

}  // namespace vellumar
