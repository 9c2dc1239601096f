#pragma once
// One diary entry as a card: the time ("2025-03-15 09:41"), the kind's chip, "已归档" when
// archived, the edit and delete buttons; the title when there is one; the body in at most two
// lines ending in an ellipsis; the account name and the symbol when there is either. Its height
// is known before it is built (heightFor), so the page's list builds only the cards in view.
#include <QFrame>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "core/db/tables/history.h"

class QLabel;
class QToolButton;

namespace vellumar {

class MemoCard : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kGap = 8;  // between two cards

  MemoCard(const InvestmentMemo& memo, const std::optional<std::string>& accountName, std::function<void()> onEdit,
           std::function<void()> onDelete, QWidget* parent = nullptr);

  // The card's height at that width (the gap below it not included).
  static int heightFor(const InvestmentMemo& memo, const std::optional<std::string>& accountName, int width);
  // The body as shown: at most two lines at the text width, the second cut with "…".
  static QString bodyLines(const QString& body, int textWidth, int* lineCount = nullptr);

  QString timeText() const;
  QString titleText() const;  // empty without a title
  QString bodyText() const;
  QString footText() const;   // empty without account and symbol
  QStringList chipTexts() const;
  QToolButton* editButton() const { return edit_; }
  QToolButton* deleteButton() const { return delete_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString body_;
  QLabel* time_;
  QLabel* title_ = nullptr;
  QLabel* bodyLabel_;
  QLabel* foot_ = nullptr;
  QList<QLabel*> chips_;
  QToolButton* edit_;
  QToolButton* delete_;
};

}  // namespace vellumar
