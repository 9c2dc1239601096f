#pragma once
// A card of a settings list (a budget, a recurring rule): the title over the subtitle, optional
// trailing widgets, then a delete button; a click on the card asks to open it.
//
//   auto* card = new ListCard(title, subtitle, QStringLiteral("删除"));
//   card->addTrailing(activeSwitch);          // before the delete button
//   connect(card, &ListCard::openRequested, ...);  connect(card, &ListCard::deleteRequested, ...);
#include <QFrame>
#include <QString>

class QHBoxLayout;
class QMouseEvent;

namespace vellumar {

class ListCard : public QFrame {
  Q_OBJECT
 public:
  // The labels are named "title" and "subtitle", the button "delete" with the tooltip given.
  ListCard(const QString& title, const QString& subtitle, const QString& deleteTooltip, QWidget* parent = nullptr);
  void addTrailing(QWidget* widget);

 signals:
  void openRequested();
  void deleteRequested();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QHBoxLayout* row_;
  int trailingAt_;
};

}  // namespace vellumar
