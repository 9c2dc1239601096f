/*
 * Stacks a header row, the toolbar when given, and the body. In the header, a stretch pushes the
 * actions, in their given order, to the right of the title. Without a body, a trailing stretch
 * keeps the header and toolbar at the top.
 */
#include "shared/widgets/page_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vellumar {

PageFrame::PageFrame(const QString& title, const QList<QWidget*>& actions, QWidget* toolbar, QWidget* body,
                     QWidget* parent)
    : QWidget(parent), body_(body) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 20, 24, 16);
  col->setSpacing(12);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  auto* titleLabel = new QLabel(title, this);
  titleLabel->setObjectName(QStringLiteral("pageTitle"));
  titleLabel->setProperty("role", "headlineSmall");
  // Plain text, so characters in a title are never read as markup.
  titleLabel->setTextFormat(Qt::PlainText);
  header->addWidget(titleLabel);
  header->addStretch(1);
  for (QWidget* a : actions) header->addWidget(a);
  col->addLayout(header);
  if (toolbar) col->addWidget(toolbar);
  if (body) col->addWidget(body, 1);
  else col->addStretch(1);
}

}  // namespace vellumar
