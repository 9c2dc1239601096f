/*
 * Shows the diary page: a toolbar that edits the shared MemoFilter, and a lazily built list of
 * MemoCards for memosProvider's entries. Each toolbar control writes a new filter through
 * setMemoFilter; onFilterChanged then brings every control back in line with the stored filter,
 * and refreshList rebuilds the list when the entries, the filter or the account names change. The
 * list is given each card's height from MemoCard::heightFor at the viewport width and is rebuilt
 * when that width changes. Cards call back into openEditor and deleteMemo.
 */
#include "features/memo/ui/memo_page.h"

#include <QButtonGroup>
#include <QDate>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/app_database.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/account/providers/account_providers.h"
#include "features/memo/data/memo_repository.h"
#include "features/memo/domain/memo_texts.h"
#include "features/memo/providers/memo_providers.h"
#include "features/memo/ui/memo_card.h"
#include "features/memo/ui/memo_edit_dialog.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/date_picker.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/lazy_list.h"
#include "shared/widgets/page_frame.h"
#include "shared/widgets/page_keys.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/shown_page_stack.h"

namespace vellumar {

namespace {

// Space below the last card, in place of the usual gap.
constexpr int kBottomSpace = 24;

// The chips' kinds: every kind, then the two kinds in their order.
const std::vector<std::optional<InvestmentMemoKind>>& chipKinds() {
  // The order matches chipLabels and chipNames in the constructor and the button ids in kinds_;
  // nullopt is the "all" chip.
  static const std::vector<std::optional<InvestmentMemoKind>> list = {std::nullopt, InvestmentMemoKind::mindset,
                                                                     InvestmentMemoKind::decision};
  return list;
}

QPushButton* chipButton(const QString& text, const char* name) {
  auto* b = new QPushButton(text);
  b->setObjectName(QString::fromLatin1(name));
  b->setCheckable(true);
  b->setAutoDefault(false);
  b->setProperty("role", "chip");
  return b;
}

// A chosen chip carries a check mark, as the filter chips of the other pages do.
void markChip(QPushButton* chip) {
  chip->setIcon(chip->isChecked() ? materialIcon(QStringLiteral("check"), &ColorScheme::onSecondaryContainer, 18)
                                  : QIcon());
}

std::optional<QDate> pickFilterDay(QWidget* parent) {
  // Opens at today whatever the filter holds; no order between the two days is enforced.
  return pickDate(parent, QDate::currentDate(), QDate(2000, 1, 1), QDate(2100, 1, 1));
}

}  // namespace

MemoPage::MemoPage(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("memoPage"));
  acceptPageKeys(this, QStringLiteral("日记"));

  add_ = new QPushButton(QStringLiteral("写一条"));
  add_->setObjectName(QStringLiteral("addMemoButton"));
  add_->setProperty("variant", "filled");
  add_->setIcon(materialIcon(QStringLiteral("add"), &ColorScheme::onPrimary, 18));
  connect(add_, &QPushButton::clicked, this, [this] { openEditor(); });

  // The toolbar: every control replaces the filter through MemoFilter::copy.
  auto* toolbar = new QWidget;
  toolbar->setObjectName(QStringLiteral("memoToolbar"));
  auto* flow = new FlowLayout(toolbar, 8, 8);
  kinds_ = new QButtonGroup(this);
  kinds_->setExclusive(true);
  const QStringList chipLabels = {QStringLiteral("全部"), QStringLiteral("心态"), QStringLiteral("决策")};
  const char* chipNames[] = {"allKindsChip", "mindsetChip", "decisionChip"};
  for (int i = 0; i < int(chipKinds().size()); ++i) {
    QPushButton* chip = chipButton(chipLabels[i], chipNames[i]);
    // The button id is the chipKinds index, which onFilterChanged and kindChip use to find the
    // chip.
    kinds_->addButton(chip, i);
    flow->addWidget(chip);
    connect(chip, &QPushButton::clicked, this, [this, i] {
      const auto kind = chipKinds()[std::size_t(i)];
      // The "all" chip has no kind and so passes clearKind as true.
      setMemoFilter(state_, memoFilter(state_).copy({.kind = kind, .clearKind = !kind}));
    });
  }
  keyword_ = new QLineEdit(toolbar);
  keyword_->setObjectName(QStringLiteral("memoKeyword"));
  keyword_->setFixedWidth(220);
  keyword_->setPlaceholderText(QStringLiteral("关键词"));
  keyword_->setAccessibleName(QStringLiteral("按关键词筛选"));
  keyword_->addAction(materialIcon(QStringLiteral("search"), &ColorScheme::onSurfaceVariant, 18), QLineEdit::LeadingPosition)
      ->setText(QStringLiteral("搜索"));
  // The filter keeps its keyword across visits; the box shows it so the narrowed list explains itself.
  keyword_->setText(qs(memoFilter(state_).q));
  connect(keyword_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Each keystroke replaces the filter, and memosProvider, which depends on it, reloads.
    setMemoFilter(state_, memoFilter(state_).copy({.q = str(text)}));
  });
  flow->addWidget(keyword_);
  from_ = new QPushButton;
  from_->setObjectName(QStringLiteral("memoFromButton"));
  to_ = new QPushButton;
  to_->setObjectName(QStringLiteral("memoToButton"));
  for (QPushButton* b : {from_, to_}) {
    b->setProperty("variant", "outlined");
    b->setAutoDefault(false);
    flow->addWidget(b);
  }
  connect(from_, &QPushButton::clicked, this, [this] { pickFrom(); });
  connect(to_, &QPushButton::clicked, this, [this] { pickTo(); });
  clearDates_ = new QToolButton(toolbar);
  clearDates_->setObjectName(QStringLiteral("clearDatesButton"));
  clearDates_->setIcon(materialIcon(QStringLiteral("close"), &ColorScheme::onSurfaceVariant, 20));
  setIconAction(clearDates_, QStringLiteral("清除日期"));
  connect(clearDates_, &QToolButton::clicked, this, [this] {
    setMemoFilter(state_, memoFilter(state_).copy({.clearFrom = true, .clearTo = true}));
  });
  flow->addWidget(clearDates_);
  archived_ = chipButton(QStringLiteral("显示已归档"), "showArchivedChip");
  connect(archived_, &QPushButton::toggled, this, [this](bool on) {
    markChip(archived_);
    // Writes only when the toggle differs from the stored filter.
    if (memoFilter(state_).includeArchived != on) setMemoFilter(state_, memoFilter(state_).copy({.includeArchived = on}));
  });
  flow->addWidget(archived_);

  // The list, or one of the two empty hints.
  async_ = new AsyncView;
  content_ = new ShownPageStack;
  emptyDefault_ = new EmptyHint(QStringLiteral("还没有投资日记。记下当时的心态或决策，方便以后复盘。"), QStringLiteral("sticky_note_2"));
  emptyFiltered_ = new EmptyHint(QStringLiteral("没有符合筛选的日记"), QStringLiteral("sticky_note_2"));
  list_ = new LazyList;
  list_->setObjectName(QStringLiteral("memoList"));
  // The viewport's resizes are watched in eventFilter, since card heights depend on its width.
  list_->viewport()->installEventFilter(this);
  content_->addWidget(emptyDefault_);
  content_->addWidget(emptyFiltered_);
  content_->addWidget(list_);
  // Starts in the loading state until refreshList sees data.
  async_->showData(content_);
  async_->showLoading();

  auto* frame = new PageFrame(QStringLiteral("日记"), {add_}, toolbar, async_, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);

  // Any filter change syncs the toolbar again from the stored filter.
  onProvidersChanged(this, {state_.get(memoFilterProvider)}, [this] { onFilterChanged(); });
  // The filter too: an empty list stays empty, but its hint depends on whether a filter is set.
  onProvidersChanged(this,
                     {state_.get(memosProvider), state_.get(memoFilterProvider), state_.get(accountsProvider),
                      state_.get(accountDisplayNamesProvider)},
                     [this] { refreshList(); });
  // Both run once so the page shows the current filter and list before any change arrives.
  onFilterChanged();
  refreshList();
}

// Finds the chip by its button id, the chipKinds index.
QPushButton* MemoPage::kindChip(int index) const { return qobject_cast<QPushButton*>(kinds_->button(index)); }

void MemoPage::onFilterChanged() {
  const MemoFilter& f = memoFilter(state_);
  // Index 0, the "all" chip, is both the kind-less entry and the fallback.
  int chosen = 0;
  for (int i = 0; i < int(chipKinds().size()); ++i)
    if (chipKinds()[std::size_t(i)] == f.kind) chosen = i;
  // Checking one button of the exclusive group unchecks the others; all chips are then marked
  // again.
  kinds_->button(chosen)->setChecked(true);
  for (QAbstractButton* b : kinds_->buttons()) markChip(qobject_cast<QPushButton*>(b));
  from_->setText(f.from ? QStringLiteral("起 ") + qs(formatDate(f.from->toLocal())) : QStringLiteral("起始日"));
  to_->setText(f.to ? QStringLiteral("止 ") + qs(formatDate(f.to->toLocal())) : QStringLiteral("截止日"));
  // The clear button shows only while a date bound is set.
  clearDates_->setVisible(f.from || f.to);
  // The box always says by what the list is narrowed (a keyword kept from an earlier visit).
  if (str(keyword_->text()) != f.q) {
    // Compared first, so typing is not disturbed by setting the same text; blocked so the set does
    // not write the filter back.
    const QSignalBlocker block(keyword_);
    keyword_->setText(qs(f.q));
  }
  {
    // Blocked so syncing does not fire toggled; markChip is therefore called by hand below.
    const QSignalBlocker block(archived_);
    archived_->setChecked(f.includeArchived);
  }
  markChip(archived_);
}

void MemoPage::refreshList() {
  auto* p = state_.get(memosProvider);
  // When showStateOf returns false the list is left as it is.
  if (!async_->showStateOf(p)) return;
  // Copied, since the height and builder lambdas index entries_ later.
  entries_ = *p->value();
  // Names by account id; masked ones in privacy mode. An account not in the map shows no name.
  accountNames_.clear();
  const auto masked = state_.get(accountDisplayNamesProvider)->valueOr(std::nullopt);
  for (const Account& a : state_.get(accountsProvider)->valueOr({})) {
    // The default iterator is never compared; masked is checked first.
    auto m = masked ? masked->find(a.id) : std::map<int64_t, std::string>::const_iterator{};
    accountNames_[a.id] = masked && m != masked->end() ? m->second : a.name;
  }
  if (entries_.empty()) {
    // An empty result with a non-default filter gets the "no match" hint.
    content_->setCurrentWidget(memoFilter(state_).isDefault() ? emptyDefault_ : emptyFiltered_);
    list_->setItems(0, {}, {});
    return;
  }
  content_->setCurrentWidget(list_);
  // An entry with no account, or with an account not in the map, gets no name, so its card shows
  // no account in the foot line.
  auto nameOf = [this](const InvestmentMemo& m) -> std::optional<std::string> {
    if (!m.accountId) return std::nullopt;
    auto it = accountNames_.find(*m.accountId);
    if (it == accountNames_.end()) return std::nullopt;
    return it->second;
  };
  // The width is also stored for eventFilter, which rebuilds when it changes.
  listWidth_ = list_->viewport()->width();
  const int width = listWidth_;
  const int n = int(entries_.size());
  // self turns null if the page is destroyed, so a card's buttons then do nothing.
  QPointer<MemoPage> self(this);
  list_->setItems(
      n,
      [this, nameOf, width, n](int i) {
        // Example: a 100-pixel card gets 108 with the gap, or 124 if it is the last.
        return MemoCard::heightFor(entries_[std::size_t(i)], nameOf(entries_[std::size_t(i)]), width) +
               (i == n - 1 ? kBottomSpace : MemoCard::kGap);
      },
      [this, nameOf, self, n](int i) -> QWidget* {
        // Copied so each card's callbacks keep their own entry even after entries_ is replaced.
        const InvestmentMemo memo = entries_[std::size_t(i)];
        // The card and the gap below it.
        auto* holder = new QWidget;
        auto* col = new QVBoxLayout(holder);
        col->setContentsMargins(0, 0, 0, i == n - 1 ? kBottomSpace : MemoCard::kGap);
        col->addWidget(new MemoCard(
            memo, nameOf(memo),
            [self, memo] {
              if (self) self->openEditor(memo);
            },
            [self, memo] {
              if (self) self->deleteMemo(memo);
            }));
        return holder;
      });
}

bool MemoPage::eventFilter(QObject* watched, QEvent* event) {
  // The cards' heights follow the width: laid out again when it changes.
  if (watched == list_->viewport() && event->type() == QEvent::Resize && list_->viewport()->width() != listWidth_ &&
      !entries_.empty()) {
    // Queued, so the list is rebuilt after the resize event is handled rather than inside it.
    QMetaObject::invokeMethod(this, [this] { refreshList(); }, Qt::QueuedConnection);
    // Updated at once, so further resize events at the same width queue nothing more.
    listWidth_ = list_->viewport()->width();
  }
  return QWidget::eventFilter(watched, event);
}

MemoCard* MemoPage::cardAt(int index) {
  // Uses the holder that ensureVisible returns; the card is its child.
  QWidget* holder = list_->ensureVisible(index);
  return holder ? holder->findChild<MemoCard*>() : nullptr;
}

std::optional<QString> MemoPage::emptyHintText() const {
  // None while loading or when the list is shown; otherwise the text of the label inside the
  // current hint.
  if (async_->currentWidget() != content_ || content_->currentWidget() == list_) return std::nullopt;
  return content_->currentWidget()->findChild<QLabel*>(QStringLiteral("emptyHintText"))->text();
}

void MemoPage::pickFrom() {
  // A cancelled picker leaves the filter unchanged.
  if (auto day = pickFilterDay(this))
    setMemoFilter(state_, memoFilter(state_).copy({.from = DateTime::local(day->year(), day->month(), day->day())}));
}

void MemoPage::pickTo() {
  if (auto day = pickFilterDay(this))
    setMemoFilter(state_, memoFilter(state_).copy({.to = DateTime::local(day->year(), day->month(), day->day())}));
}

void MemoPage::keyPressEvent(QKeyEvent* event) {
  // The new-entry key opens the editor and is consumed, not passed on to the base class.
  if (isNewEntryKey(event)) {
    event->accept();
    openEditor();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MemoPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Focus is taken each time the page is shown, not only when it is created.
  takePageFocus(this);
}

// Blocks until the editor closes; the list refreshes through memosProvider, not here.
void MemoPage::openEditor(const std::optional<InvestmentMemo>& memo) { showMemoEditor(this, state_, memo); }

void MemoPage::deleteMemo(const InvestmentMemo& memo) {
  // confirmRemoveShown handles the confirmation; the question, the details and the removal passed
  // here describe this entry, and removeShown deletes the entry as it was shown.
  confirmRemoveShown<InvestmentMemo>(
      this, state_, memo,
      {.title = QStringLiteral("删除日记"),
       .question = [](const InvestmentMemo& m) { return qs(memoDeletePrompt(m)); },
       .changedNote = QStringLiteral("这篇日记已被其他程序修改，现在如下。"),
       .remove = [](AppDatabase& db, const InvestmentMemo& m) { MemoRepository(db).removeShown(m); },
       .details =
           [](const InvestmentMemo& m) {
             return valueLines({{QStringLiteral("时间"), qs(formatDateTime(m.occurredAt))},
                                {QStringLiteral("类型"), labelOf(m.kind)},
                                {QStringLiteral("标题"), qs(m.title)},
                                {QStringLiteral("正文"), qs(m.body)},
                                {QStringLiteral("标的"), qs(m.symbol)}});
           }});
}

}  // namespace vellumar
