#include "shared/widgets/shown_page_stack.h"

#include <algorithm>

namespace vellumar {

namespace {

// The least size a layout gives `w`, as Qt's layouts work it out from its hints and policy.
QSize leastSize(const QWidget* w) {
  const QSizePolicy policy = w->sizePolicy();
  const QSize hint = w->sizeHint(), least = w->minimumSizeHint();
  QSize s(0, 0);
  if (policy.horizontalPolicy() != QSizePolicy::Ignored)
    s.setWidth(policy.horizontalPolicy() & QSizePolicy::ShrinkFlag ? least.width() : std::max(hint.width(), least.width()));
  if (policy.verticalPolicy() != QSizePolicy::Ignored)
    s.setHeight(policy.verticalPolicy() & QSizePolicy::ShrinkFlag ? least.height() : std::max(hint.height(), least.height()));
  s = s.boundedTo(w->maximumSize());
  if (w->minimumWidth() > 0) s.setWidth(w->minimumWidth());
  if (w->minimumHeight() > 0) s.setHeight(w->minimumHeight());
  return s.expandedTo(QSize(0, 0));
}

QSize around(const QWidget* stack, QSize inner) {
  const QMargins m = stack->contentsMargins();
  return inner + QSize(m.left() + m.right(), m.top() + m.bottom());
}

}  // namespace

ShownPageStack::ShownPageStack(QWidget* parent) : QStackedWidget(parent) {
  // The size follows the page shown: the layouts around ask again when it changes.
  connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
}

QSize ShownPageStack::sizeHint() const {
  const QWidget* w = currentWidget();
  if (!w) return around(this, QSize(0, 0));
  QSize s = w->sizeHint();
  if (w->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) s.setWidth(0);
  if (w->sizePolicy().verticalPolicy() == QSizePolicy::Ignored) s.setHeight(0);
  return around(this, s.expandedTo(leastSize(w)));
}

QSize ShownPageStack::minimumSizeHint() const {
  const QWidget* w = currentWidget();
  return around(this, w ? leastSize(w) : QSize(0, 0));
}

bool ShownPageStack::hasHeightForWidth() const {
  const QWidget* w = currentWidget();
  return w && w->hasHeightForWidth();
}

int ShownPageStack::heightForWidth(int width) const {
  const QWidget* w = currentWidget();
  if (!w || !w->hasHeightForWidth()) return -1;
  const QMargins m = contentsMargins();
  return std::max(w->heightForWidth(width - m.left() - m.right()), leastSize(w).height()) + m.top() + m.bottom();
}

}  // namespace vellumar
