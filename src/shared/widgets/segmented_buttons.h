#pragma once
// A row of joined toggle buttons of which exactly one is selected (the type choice of the
// transaction forms and of the transactions toolbar).
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QPushButton;

namespace vellumar {

class SegmentedButtons : public QWidget {
  Q_OBJECT
 public:
  SegmentedButtons(const QStringList& labels, int selected, std::function<void(int)> onSelected,
                   QWidget* parent = nullptr);
  int selected() const;
  // Selects without running the handler.
  void setSelected(int index);
  QPushButton* button(int index) const;
  int count() const;

 private:
  QButtonGroup* group_;
  std::function<void(int)> onSelected_;
};

}  // namespace vellumar
