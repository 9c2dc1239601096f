#pragma once
// A layout that keeps its items in a list, in the order they were added, and deletes them with
// itself: what the kit's own layouts (flow, tile row) share; each places the items its own way.
#include <QLayout>
#include <QList>

namespace vellumar {

class ItemListLayout : public QLayout {
 public:
  using QLayout::QLayout;
  ~ItemListLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }

  void addItem(QLayoutItem* item) override { items_.append(item); }
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
  }

 protected:
  QList<QLayoutItem*> items_;
};

}  // namespace vellumar
