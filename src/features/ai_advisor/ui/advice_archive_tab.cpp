/*
 * Shows one archive session at a time: a toolbar with a searchable picker over the ledger's
 * sessions and rename, new and delete buttons, with the session's AdviceDetail beneath it. The tab
 * rebuilds when the session list or the selected-session provider changes. Live replies only
 * relabel the picker's entries. The session shown is chosen by shownItem from the list and the
 * selection, falling back to the newest. Picking, creating and deleting all set
 * selectedSessionProvider and leave the rest to that rebuild. An AsyncView holds a page stack that
 * switches between an empty page and the content.
 */
#include "features/ai_advisor/ui/advice_archive_tab.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/db/app_database.h"
#include "core/utils/month.h"
#include "features/ai_advisor/providers/advisor_providers.h"
#include "features/ai_advisor/ui/advice_detail.h"
#include "features/ai_advisor/ui/advisor_widgets.h"
#include "features/ai_advisor/ui/archive_dialogs.h"
#include "features/ledger/providers/ledger_providers.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/shown_page_stack.h"

namespace vellumar {

// Precedence is an unsaved reply, then a live partial text, then a finished session's decision,
// then the session's own state. A reply still streaming reads "title · date · 生成中…", followed by
// the rating stars.
QString archiveEntryLabel(const AdviceListItem& item, const LiveRepliesView& live) {
  const AdviceSession& s = item.session;
  QString state;
  if (live.isUnsaved(s.id)) {
    state = QStringLiteral("待保存");  // the reply is on screen but not in the archive yet
  } else if (live.textOf(s.id)) {
    state = QStringLiteral("生成中…");
  } else if (s.state == AdviceState::done) {
    state = labelOf(s.decision);
  } else {
    state = labelOf(s.state);
  }
  return qs(adviceTitle(s)) + QStringLiteral(" · ") + qs(formatDate(s.createdAt.toLocal())) + QStringLiteral(" · ") + state +
         ratingStars(s.rating);
}

// The pointer points into `list` and is valid only as long as that vector lives unchanged. A
// selection that is not listed, such as a deleted session, falls back to the front, the newest.
const AdviceListItem* shownItem(const std::vector<AdviceListItem>& list, const std::optional<int64_t>& selected) {
  if (list.empty()) return nullptr;
  if (selected)
    for (const AdviceListItem& item : list)
      if (item.session.id == *selected) return &item;
  return &list.front();
}

void createStandaloneArchive(QWidget* parent, AppState& state, std::function<void(int64_t)> created) {
  auto* ledger = state.get(currentLedgerProvider);
  // Without a current ledger nothing opens.
  if (!ledger->hasData()) return;
  StandaloneArchiveDialog dlg(parent);
  // The dialog closes once the reply is stored: a refused write leaves the pasted text there, with
  // the reason over it.
  dlg.onArchive = [&dlg, &state, ledgerId = ledger->value()->id, created](const StandaloneArchive& record) {
    std::optional<std::string> title;
    // An empty title is stored as no title, not as an empty string.
    if (!record.title.isEmpty()) title = str(record.title);
    state.write<int64_t>(
        &dlg,
        [ledgerId, model = str(record.modelLabel), reply = str(record.reply), title](AppDatabase& db) {
          return AdviceRepository(db).createStandalone(ledgerId, model, reply, title);
        },
        [&dlg, created](int64_t id) {
          dlg.accept();
          if (created) created(id);
        },
        {.busy = dlg.rowButtons()});
  };
  dlg.exec();
}

// ---- toolbar -----------------------------------------------------------------------------------

ArchiveToolbar::ArchiveToolbar(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("archiveToolbar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  picker_ = new QComboBox(this);
  picker_->setObjectName(QStringLiteral("sessionPicker"));
  configureDropdown(picker_);
  // Editable with NoInsert, so typed text only searches and never adds an entry.
  picker_->setEditable(true);
  picker_->setAccessibleName(QStringLiteral("选择存档"));
  picker_->lineEdit()->setAccessibleName(picker_->accessibleName());
  picker_->setInsertPolicy(QComboBox::NoInsert);
  // 480 wide where there is room, narrower on a narrow window (a label longer than the field
  // shows its start and has the whole label as tooltip).
  picker_->setMinimumWidth(160);
  picker_->setMaximumWidth(480);
  picker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Typing narrows the entries to those whose label holds the text.
  auto* completer = new QCompleter(picker_->model(), picker_);
  completer->setFilterMode(Qt::MatchContains);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->popup()->setMaximumHeight(kDropdownMenuMaxHeight);
  picker_->setCompleter(completer);
  // activated fires on the user's choice only, not on the programmatic index changes in
  // refreshLabels.
  connect(picker_, &QComboBox::activated, this, [this](int index) {
    const QVariant id = picker_->itemData(index);
    // An entry without an id is ignored.
    if (id.isValid()) state_.get(selectedSessionProvider)->set(id.toLongLong());
    // The field then holds the chosen label: from its start, as when it was shown.
    QMetaObject::invokeMethod(picker_, [p = picker_] { p->lineEdit()->setCursorPosition(0); }, Qt::QueuedConnection);
  });
  row->addWidget(picker_, 1);
  row->addStretch(0);
  rename_ = outlinedIconButton(QStringLiteral("edit"), QStringLiteral("重命名"), "renameButton", this);
  connect(rename_, &QPushButton::clicked, this, &ArchiveToolbar::renameShown);
  row->addWidget(rename_);
  new_ = outlinedIconButton(QStringLiteral("add"), QStringLiteral("新建存档"), "newArchiveButton", this);
  connect(new_, &QPushButton::clicked, this, [this] {
    // A newly created archive becomes the shown one.
    createStandaloneArchive(this, state_, [this](int64_t id) { state_.get(selectedSessionProvider)->set(id); });
  });
  row->addWidget(new_);
  delete_ = outlinedIconButton(QStringLiteral("delete_outline"), QStringLiteral("删除"), "deleteButton", this);
  connect(delete_, &QPushButton::clicked, this, &ArchiveToolbar::deleteShown);
  row->addWidget(delete_);
}

// The entries are refilled only when the ids or their order differ; otherwise the items, and
// whatever the user is typing or has open, stay. The labels are always rewritten. Refilled entries
// start with empty text until refreshLabels fills them.
void ArchiveToolbar::showList(const std::vector<AdviceListItem>& list, const AdviceListItem& shown) {
  const bool sameEntries = list_.size() == list.size() &&
                           std::equal(list_.begin(), list_.end(), list.begin(),
                                      [](const auto& a, const auto& b) { return a.session.id == b.session.id; });
  list_ = list;
  shown_ = shown;
  if (!sameEntries) {
    // Keeps clear() and addItem() from emitting index changes while the entries are refilled.
    const QSignalBlocker block(picker_);
    picker_->clear();
    for (const AdviceListItem& item : list_) picker_->addItem(QString(), QVariant::fromValue<qlonglong>(item.session.id));
  }
  refreshLabels();
}

void ArchiveToolbar::refreshLabels() {
  const LiveRepliesView live = state_.get(liveRepliesProvider)->valueOr({});
  const QSignalBlocker block(picker_);
  // Bounded by both sizes, in case the picker and list_ differ in length.
  for (int i = 0; i < int(list_.size()) && i < picker_->count(); ++i) picker_->setItemText(i, archiveEntryLabel(list_[i], live));
  // Without a shown session the current index and tooltip are left as they are.
  if (shown_) {
    const int index = picker_->findData(QVariant::fromValue<qlonglong>(shown_->session.id));
    if (index >= 0) {
      picker_->setCurrentIndex(index);
      picker_->setEditText(picker_->itemText(index));
      // A label longer than the field shows its start (the title), not its end; the whole
      // label is the tooltip.
      picker_->lineEdit()->setCursorPosition(0);
      picker_->setToolTip(picker_->itemText(index));
    }
  }
}

void ArchiveToolbar::renameShown() {
  // A no-op until showList has set a shown session.
  if (!shown_) return;
  renameStoredSession(this, state_, shown_->session);
}

void ArchiveToolbar::deleteShown() {
  if (!shown_) return;
  // Copied to a pointer for the removal callback, which needs only the state.
  AppState* state = &state_;
  confirmRemoveShown<AdviceSession>(
      this, state_, shown_->session,
      {.title = QStringLiteral("删除存档"),
       .question = [](const AdviceSession&) { return QStringLiteral("删除这条存档及其消息与行动项？关联的快照原文保留。"); },
       .changedNote = QStringLiteral("这条存档已被其他程序修改，已重新载入。"),
       .remove = [](AppDatabase& db, const AdviceSession& s) { AdviceRepository(db).deleteShown(s); },
       .removed = [state] { state->get(selectedSessionProvider)->set(std::nullopt); },  // the newest left is shown
       .busy = {delete_}});
}

// ---- tab ---------------------------------------------------------------------------------------

AdviceArchiveTab::AdviceArchiveTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("adviceArchiveTab"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 12, 0, 0);
  view_ = new AsyncView(this);
  col->addWidget(view_);
  // Created without a parent; view_ takes it on through showData in rebuild().
  body_ = new ShownPageStack;

  empty_ = new QWidget(body_);
  empty_->setObjectName(QStringLiteral("archiveEmpty"));
  auto* ec = new QVBoxLayout(empty_);
  ec->addStretch(1);
  ec->addWidget(new EmptyHint(QStringLiteral("还没有建议。可直接新建存档（粘贴网页版 AI 的回复），或到「生成快照」里生成并发送。"),
                              QStringLiteral("forum"), empty_));
  auto* add = outlinedIconButton(QStringLiteral("add"), QStringLiteral("新建存档"), "emptyNewArchive", empty_);
  connect(add, &QPushButton::clicked, this, &AdviceArchiveTab::newArchive);
  ec->addWidget(add, 0, Qt::AlignHCenter);
  ec->addStretch(1);
  body_->addWidget(empty_);

  content_ = new QWidget(body_);
  auto* cc = new QVBoxLayout(content_);
  cc->setContentsMargins(0, 0, 0, 0);
  cc->setSpacing(12);
  toolbar_ = new ArchiveToolbar(state_, content_);
  cc->addWidget(toolbar_);
  detailSlot_ = new QVBoxLayout;
  cc->addLayout(detailSlot_, 1);
  body_->addWidget(content_);

  onProvidersChanged(this, {state_.get(adviceListProvider), state_.get(selectedSessionProvider)}, [this] { rebuild(); });
  // Live replies change only the entries' labels, so they skip the full rebuild.
  onProvidersChanged(this, {state_.get(liveRepliesProvider)}, [this] { toolbar_->refreshLabels(); });
  rebuild();
}

// True only when the body is the data view and its empty page is on top, not while loading or
// showing an error.
bool AdviceArchiveTab::showsEmptyState() const { return view_->dataView() == body_ && body_->currentWidget() == empty_; }

void AdviceArchiveTab::newArchive() {
  createStandaloneArchive(this, state_, [this](int64_t id) { state_.get(selectedSessionProvider)->set(id); });
}

void AdviceArchiveTab::rebuild() {
  auto* list = state_.get(adviceListProvider);
  if (list->isLoading()) return view_->showLoading();
  if (list->hasError()) return view_->showError(list->errorText());
  // The body is handed to the view once; later rebuilds only bring it back to the front.
  if (view_->dataView() != body_) view_->showData(body_);
  view_->setCurrentWidget(body_);
  const AdviceListItem* shown = shownItem(*list->value(), state_.get(selectedSessionProvider)->valueOr(std::nullopt));
  if (!shown) {
    // With no session left, the detail is dropped, and a later session gets a fresh one.
    if (detail_) {
      // Hidden at once, because deleteLater removes it only when control returns to the event
      // loop.
      detail_->hide();
      detail_->deleteLater();
      detail_ = nullptr;
    }
    body_->setCurrentWidget(empty_);
    return;
  }
  body_->setCurrentWidget(content_);
  toolbar_->showList(*list->value(), *shown);
  // The same session is updated in place, so its follow-up field keeps what was typed.
  if (detail_ && detail_->sessionId() == shown->session.id) {
    detail_->setItem(*shown);
    return;
  }
  // Another session: a fresh view (its follow-up field starts empty).
  if (detail_) {
    detail_->hide();
    detail_->deleteLater();
  }
  // Parented to content_ and placed in the slot under the toolbar.
  detail_ = new AdviceDetail(state_, *shown, content_);
  detailSlot_->addWidget(detail_);
}

}  // namespace vellumar
