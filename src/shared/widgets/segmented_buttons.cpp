/*
 * Builds a row of checkable buttons in an exclusive QButtonGroup whose ids are the label indices,
 * so a button's id, its index in button() and the number passed to the handler are the same. Only
 * user clicks reach the handler; setSelected changes the checked button silently.
 */
#include "shared/widgets/segmented_buttons.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

#include "shared/theme/app_theme.h"

namespace vellumar {

SegmentedButtons::SegmentedButtons(const QStringList& labels, int selected, std::function<void(int)> onSelected,
                                   QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)), onSelected_(std::move(onSelected)) {
  setObjectName(QStringLiteral("segmentedButtons"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  group_->setExclusive(true);
  for (int i = 0; i < labels.size(); ++i) {
    auto* b = new QPushButton(labels[i], this);
    b->setCheckable(true);
    b->setAutoDefault(false);
    b->setObjectName(QStringLiteral("segment%1").arg(i));
    // The style sheet's "segment" role draws the joined row; the position rounds its ends.
    b->setProperty("role", "segment");
    // The ends get rounded corners: with three labels the positions are first, middle, last; a
    // single label is "first" only.
    b->setProperty("position", i == 0 ? "first" : i == labels.size() - 1 ? "last" : "middle");
    group_->addButton(b, i);
    row->addWidget(b);
  }
  // Checking a button from code does not emit idClicked, so the handler is not run for the initial
  // choice; an index out of range leaves none checked and selected() returns -1.
  setSelected(selected);
  // Also fires when the already selected segment is clicked again, so the handler may get the same
  // id twice.
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
    if (onSelected_) onSelected_(id);
  });
}

int SegmentedButtons::selected() const { return group_->checkedId(); }

void SegmentedButtons::setSelected(int index) {
  if (auto* b = group_->button(index)) b->setChecked(true);
}

QPushButton* SegmentedButtons::button(int index) const { return qobject_cast<QPushButton*>(group_->button(index)); }
int SegmentedButtons::count() const { return int(group_->buttons().size()); }

}  // namespace vellumar
