#pragma once
// The body of a list screen: the rows' loading or error state as every AsyncView shows it, else a
// scrolling column of one card per row, then a stretch; with no rows, the list's empty hint (when
// it has one) centred in its place. Every rebuild keeps the scroll position (clamped to the new content).
//
//   list_ = new CardList(this);
//   list_->setEmptyHint(QStringLiteral("还没有预算"), QStringLiteral("inbox"), QStringLiteral("noBudgets"));
//   ...
//   list_->showList(state_.get(budgetsProvider), [&](const Budget& b) { return new BudgetCard(b); });
//   list_->showRows(groups, [&](const ActionGroup& g) { return new ActionSessionCard(state_, g); });
//
// A card maker that throws shows "出错了：" + what it threw, as AsyncView::showBuilt does.
#include <QMargins>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <memory>
#include <vector>

#include "shared/widgets/async_view.h"

class QVBoxLayout;

namespace vellumar {

// Replaces the content of `scroll` (the old one is deleted later) keeping the vertical position,
// clamped to the new content.
void replaceScrollContent(QScrollArea* scroll, QWidget* content);

class CardList : public AsyncView {
  Q_OBJECT
 public:
  // The column's margins and the space between cards.
  struct Look {
    QMargins margins{0, 0, 0, 0};
    int spacing = 8;
  };

  explicit CardList(QWidget* parent = nullptr) : CardList(Look{}, parent) {}
  CardList(const Look& look, QWidget* parent = nullptr);

  // The hint shown when there are no rows (an icon above the text); `name` is its object name.
  void setEmptyHint(const QString& text, const QString& icon = QStringLiteral("inbox"), const QString& name = {});

  // The provider's loading or error state, or its rows.
  template <class Row, class MakeCard>
  void showList(const Provider<std::vector<Row>>* rows, MakeCard card) {
    if (!showStateOf(rows)) return;
    showRows(*rows->value(), std::move(card));
  }

  // One card per row, in order; `card` makes the card of a row (parented by the list). A `lead`
  // widget (an add button, say) comes first, above the cards or the empty hint.
  template <class Rows, class MakeCard>
  void showRows(const Rows& rows, MakeCard card, QWidget* lead = nullptr) {
    showBuilt([&]() -> QWidget* {
      std::unique_ptr<QWidget> column = newColumn();
      if (lead) addLead(column.get(), lead);
      bool any = false;
      for (const auto& row : rows) {
        addCard(column.get(), card(row));
        any = true;
      }
      return place(std::move(column), !any);
    });
  }

  // The scroll area the cards are shown in (also while another state is shown).
  QScrollArea* scroll() const { return scroll_; }
  // The column of the cards now shown, or null.
  QWidget* column() const { return scroll_ ? scroll_->widget() : nullptr; }
  // True while the empty hint is shown.
  bool showsEmptyHint() const;

 private:
  std::unique_ptr<QWidget> newColumn() const;
  static void addCard(QWidget* column, QWidget* card);
  static void addLead(QWidget* column, QWidget* lead);
  // Puts the column into the scroll area, after the empty hint or a stretch; returns the area.
  QWidget* place(std::unique_ptr<QWidget> column, bool empty);

  Look look_;
  QString emptyText_;
  QString emptyIcon_ = QStringLiteral("inbox");
  QString emptyName_;
  QPointer<QScrollArea> scroll_;
};

}  // namespace vellumar
