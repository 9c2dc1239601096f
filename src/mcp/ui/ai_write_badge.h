#pragma once
// The rail's badge of the last agent write. It shows nothing until the agent-write watcher exists.
#include <QWidget>

namespace vellumar {

class AppState;

class AiWriteBadge : public QWidget {
  Q_OBJECT
 public:
  explicit AiWriteBadge(AppState& state, QWidget* parent = nullptr);
};

}  // namespace vellumar
