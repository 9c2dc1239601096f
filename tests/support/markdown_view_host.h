#pragma once
// A reply view in a scrolling column, as a conversation holds it, shown.
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "shared/widgets/markdown_view.h"

namespace vellumar::testing {

struct HostedMarkdownView {
  QScrollArea area;
  MarkdownView* view = new MarkdownView;
  explicit HostedMarkdownView(int width = 700, int height = 400) {
    area.setWidgetResizable(true);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    layout->addStretch(1);
    area.setWidget(column);
    area.resize(width, height);
    area.show();
  }
};

}  // namespace vellumar::testing
