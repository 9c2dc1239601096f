#pragma once
// The advisor's tab "建议存档": the current ledger's advice sessions one at a time, a toolbar with
// a searchable session picker and rename, new archive and delete, and the shown session's detail.
// The shown session is the selected one (selectedSessionProvider) when the list holds it, else the
// newest.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "features/ai_advisor/data/advice_repository.h"

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace vellumar {

class AdviceDetail;
class AppState;
class AsyncView;
class ShownPageStack;
struct LiveRepliesView;

// A session's entry in the picker: title · date · state text, then the stars.
QString archiveEntryLabel(const AdviceListItem& item, const LiveRepliesView& live);
// The shown item of the list for the selection.
const AdviceListItem* shownItem(const std::vector<AdviceListItem>& list, const std::optional<int64_t>& selected);

// Asks for a reply pasted from a web chat AI and archives it in the current ledger through the
// window's door; `created` gets the new session's id once it is stored (nothing is called when the
// dialog is cancelled, there is no current ledger or the write fails).
void createStandaloneArchive(QWidget* parent, AppState& state, std::function<void(int64_t)> created);

class ArchiveToolbar : public QWidget {
  Q_OBJECT
 public:
  ArchiveToolbar(AppState& state, QWidget* parent = nullptr);
  // The whole list and the shown item; labels follow the live replies.
  void showList(const std::vector<AdviceListItem>& list, const AdviceListItem& shown);
  void refreshLabels();

  QComboBox* picker() const { return picker_; }
  QPushButton* renameButton() const { return rename_; }
  QPushButton* newButton() const { return new_; }
  QPushButton* deleteButton() const { return delete_; }

  void renameShown();
  void deleteShown();

 private:
  AppState& state_;
  std::vector<AdviceListItem> list_;
  std::optional<AdviceListItem> shown_;
  QComboBox* picker_;
  QPushButton* rename_;
  QPushButton* new_;
  QPushButton* delete_;
};

class AdviceArchiveTab : public QWidget {
  Q_OBJECT
 public:
  explicit AdviceArchiveTab(AppState& state, QWidget* parent = nullptr);

  ArchiveToolbar* toolbar() const { return toolbar_; }
  // The detail of the shown session, or null (empty list, loading).
  AdviceDetail* detail() const { return detail_; }
  QWidget* emptyState() const { return empty_; }
  bool showsEmptyState() const;
  void newArchive();

 private:
  void rebuild();

  AppState& state_;
  AsyncView* view_;
  ShownPageStack* body_;
  QWidget* empty_;
  QWidget* content_;
  ArchiveToolbar* toolbar_;
  QVBoxLayout* detailSlot_;
  AdviceDetail* detail_ = nullptr;
};

}  // namespace vellumar
