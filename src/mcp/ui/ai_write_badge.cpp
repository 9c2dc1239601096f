#include "mcp/ui/ai_write_badge.h"

namespace vellumar {

AiWriteBadge::AiWriteBadge(AppState&, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("aiWriteBadge"));
  setFixedSize(0, 0);
  hide();
}

}  // namespace vellumar
