#include "features/ai_advisor/ui/advice_detail.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <iterator>
#include <map>
#include <string_view>
#include <vector>

#include "core/db/app_database.h"
#include "core/utils/month.h"
#include "core/utils/text.h"
#include "features/ai_advisor/domain/llm_types.h"
#include "features/ai_advisor/providers/advisor_providers.h"
#include "features/ai_advisor/ui/advisor_widgets.h"
#include "features/ai_advisor/ui/archive_dialogs.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

const QColor kAmber(0xFF, 0xB3, 0x00);

QLabel* smallText(const QString& text, QWidget* parent, const char* role = "bodySmall") {
  auto* l = new QLabel(text, parent);
  l->setProperty("role", role);
  l->setTextFormat(Qt::PlainText);
  return l;
}

std::string sessionArg(int64_t id) { return std::to_string(id); }

// An error as its line shows it: no longer than a reply's error is stored (a ledger may hold a
// longer one from before), and breakable inside a long unbroken run (an address, a token), which a
// label would otherwise let run past its card's edge: a zero-width space after each of its
// characters past the first few.
QString shownError(const std::string& error) {
  const QString text = qs(error.size() > kMaxErrorTextUnits && text::utf16Length(error) > kMaxErrorTextUnits
                              ? text::utf16Cut(error, kMaxErrorTextUnits) + "…"
                              : error);
  constexpr int kRun = 16;
  QString out;
  out.reserve(text.size() + text.size() / 2);
  int run = 0;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    out += c;
    run = c.isSpace() ? 0 : run + 1;
    if (run >= kRun && !c.isHighSurrogate() && i + 1 < text.size() && !text[i + 1].isSpace()) out += QChar(0x200B);
  }
  return out;
}

}  // namespace

// ---- bubble ------------------------------------------------------------------------------------

AdviceBubble::AdviceBubble(std::shared_ptr<const AdviceMessage> message, QWidget* parent) : QFrame(parent) {
  message_ = std::move(message);
  build(qs(message_->role), message_->role == "user" ? qs(message_->content) : QString(), false);
  if (markdown_) markdown_->setMarkdown(std::shared_ptr<const std::string>(message_, &message_->content));
}

AdviceBubble::AdviceBubble(const QString& role, const QString& text, bool live, QWidget* parent) : QFrame(parent) {
  build(role, text, live);
  if (markdown_) {
    if (live)
      markdown_->setGrowingMarkdown(text);
    else
      markdown_->setMarkdownText(text);
  }
}

void AdviceBubble::build(const QString& role, const QString& text, bool live) {
  const bool user = role == QLatin1String("user");
  setObjectName(live ? QStringLiteral("liveBubble") : QStringLiteral("bubble"));
  setProperty("role", user ? "bubbleUser" : "bubbleAi");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 8, 8, 10);
  col->setSpacing(4);
  auto* head = new QHBoxLayout;
  head_ = head;
  head->setSpacing(8);
  label_ = new QLabel(user ? QStringLiteral("你的追问") : live ? QStringLiteral("AI（生成中…）") : QStringLiteral("AI"), this);
  label_->setObjectName(QStringLiteral("bubbleLabel"));
  label_->setProperty("role", "bubbleLabel");
  head->addWidget(label_);
  if (message_ && message_->editedAt) {
    edited_ = smallText(QStringLiteral("已编辑"), this);
    edited_->setObjectName(QStringLiteral("editedMark"));
    head->addWidget(edited_);
  }
  head->addStretch(1);
  if (message_) addEditButton();
  col->addLayout(head);
  if (user) {
    // The question as typed: Markdown marks stay marks.
    plain_ = new QLabel(text, this);
    plain_->setObjectName(QStringLiteral("plainText"));
    plain_->setTextFormat(Qt::PlainText);
    plain_->setWordWrap(true);
    plain_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    plain_->setProperty("role", "rowTitle");
    col->addWidget(plain_);
  } else {
    markdown_ = new MarkdownView(this);
    markdown_->setObjectName(QStringLiteral("markdown"));
    // The reply is read as what it is, the text being its value.
    markdown_->setAccessibleName(QStringLiteral("AI 的回复"));
    col->addWidget(markdown_);
  }
}

void AdviceBubble::addEditButton() {
  edit_ = compactIconButton(QStringLiteral("edit"), QStringLiteral("编辑"), "editMessage", this);
  connect(edit_, &QToolButton::clicked, this, &AdviceBubble::editRequested);
  head_->addWidget(edit_);
}

QString AdviceBubble::labelText() const { return label_->text(); }

void AdviceBubble::setLiveText(const LiveText& text) {
  if (!markdown_) return;
  const std::size_t size = markdown_->sourceUtf8().size();
  // What settled since the last draw and the rest now take the place of the rest then, taken from
  // the live text in place (a window that fell behind a fast stream may take megabytes at once).
  const bool continues = text.continues(shown_) && shownRest_ <= size;
  text.readFrom(continues ? shown_.settledSize() : 0, [&](std::string_view settled, std::string_view rest) {
    markdown_->growFrom(continues ? size - shownRest_ : 0, settled, rest);
  });
  shown_ = text;
  shownRest_ = text.rest().size();
}

void AdviceBubble::becomeStored(std::shared_ptr<const AdviceMessage> message) {
  message_ = std::move(message);
  // The streamed text's buffer goes with the stream; the stored text continues what streamed (the
  // last fragments may not have been shown yet), and the view keeps it in place of its own copy.
  shown_ = {};
  shownRest_ = 0;
  if (markdown_) markdown_->finishGrowing(std::shared_ptr<const std::string>(message_, &message_->content));
  setObjectName(QStringLiteral("bubble"));
  label_->setText(QStringLiteral("AI"));
  if (!edit_) addEditButton();
}

void AdviceBubble::keepShowing(std::shared_ptr<const AdviceMessage> message) {
  message_ = std::move(message);
  if (markdown_) markdown_->setMarkdown(std::shared_ptr<const std::string>(message_, &message_->content));
}

void AdviceBubble::setWaiting(bool waiting) {
  label_->setText(waiting ? QStringLiteral("AI（待保存）") : QStringLiteral("AI（生成中…）"));
}

// ---- texts -------------------------------------------------------------------------------------

QString ratingStars(const std::optional<int64_t>& rating) {
  if (!rating || *rating <= 0) return {};
  return QStringLiteral(" ") + QString(int(std::min<int64_t>(*rating, 5)), QChar(u'★'));
}

QString snapshotDialogTitle(const FinanceSnapshot& snapshot) {
  return QStringLiteral("发送的快照（") + labelOf(snapshot.maskLevel) + QStringLiteral("，sha256 ") +
         qs(snapshot.sha256.substr(0, 12)) + QStringLiteral("…）");
}

// ---- the view ----------------------------------------------------------------------------------

AdviceDetail::AdviceDetail(AppState& state, const AdviceListItem& item, QWidget* parent)
    : QWidget(parent), state_(state), item_(item) {
  setObjectName(QStringLiteral("adviceDetail"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);

  // Header: one line that wraps.
  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("adviceHeader"));
  auto* flow = new FlowLayout(header_, 8, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  title_ = new QLabel(header_);
  title_->setObjectName(QStringLiteral("sessionTitle"));
  title_->setProperty("role", "titleMedium");
  title_->setTextFormat(Qt::PlainText);
  flow->addWidget(title_);
  rename_ = compactIconButton(QStringLiteral("edit"), QStringLiteral("重命名"), "renameSession", header_);
  connect(rename_, &QToolButton::clicked, this, &AdviceDetail::renameSession);
  flow->addWidget(rename_);
  time_ = smallText({}, header_);
  time_->setObjectName(QStringLiteral("sessionTime"));
  flow->addWidget(time_);
  actions_ = new QPushButton(materialIcon(QStringLiteral("checklist"), &ColorScheme::primary, 18), {}, header_);
  actions_->setObjectName(QStringLiteral("actionCount"));
  connect(actions_, &QPushButton::clicked, this, [this] { openSessionActions(state_, item_.session.id); });
  flow->addWidget(actions_);
  stop_ = new QPushButton(materialIcon(QStringLiteral("stop"), &ColorScheme::primary, 18), QStringLiteral("停止"), header_);
  stop_->setObjectName(QStringLiteral("stopButton"));
  stop_->setProperty("variant", "outlined");
  // Only a reply of this program can be stopped; a session merely stored as streaming is left be.
  connect(stop_, &QPushButton::clicked, this, [this] { advisorServices(state_).live.stop(item_.session.id); });
  flow->addWidget(stop_);
  decision_ = new QComboBox(header_);
  decision_->setObjectName(QStringLiteral("decisionCombo"));
  decision_->setAccessibleName(QStringLiteral("决策"));
  configureDropdown(decision_);
  for (AdviceDecision d : {AdviceDecision::watching, AdviceDecision::adopted, AdviceDecision::dismissed})
    decision_->addItem(labelOf(d), static_cast<int>(d));
  connect(decision_, &QComboBox::activated, this, [this](int index) {
    const auto d = static_cast<AdviceDecision>(decision_->itemData(index).toInt());
    const int64_t id = item_.session.id;
    // Held until stored; a refused choice shows the stored decision again.
    state_.write(this, [id, d](AppDatabase& db) { AdviceRepository(db).setDecision(id, d); }, {},
                 {.busy = {decision_}, .failed = [this] { refreshHeader(); }});
  });
  flow->addWidget(decision_);
  for (int n = 1; n <= 5; ++n) {
    auto* s = compactIconButton(QStringLiteral("star_border"), QString::number(n) + QStringLiteral(" 星"), "star", header_, kAmber, 20);
    s->setObjectName(QStringLiteral("star") + QString::number(n));
    connect(s, &QToolButton::clicked, this, [this, n] { setRating(n); });
    stars_[n - 1] = s;
    flow->addWidget(s);
  }
  snapshotButton_ = new QPushButton(QStringLiteral("查看发送的快照"), header_);
  snapshotButton_->setObjectName(QStringLiteral("snapshotButton"));
  connect(snapshotButton_, &QPushButton::clicked, this, &AdviceDetail::showSnapshot);
  flow->addWidget(snapshotButton_);
  delete_ = compactIconButton(QStringLiteral("delete_outline"), QStringLiteral("删除这条建议"), "deleteSession", header_);
  connect(delete_, &QToolButton::clicked, this, &AdviceDetail::confirmDelete);
  flow->addWidget(delete_);
  col->addWidget(header_);

  // The conversation card: takes the height left and scrolls.
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("conversationCard"));
  card->setProperty("role", "card");
  auto* cardCol = new QVBoxLayout(card);
  cardCol->setContentsMargins(4, 4, 4, 4);
  scroll_ = new QScrollArea(card);
  scrollsOnlyItsContent(scroll_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  conversation_ = new QWidget(scroll_);
  conversation_->setObjectName(QStringLiteral("conversation"));
  auto* conv = new QVBoxLayout(conversation_);
  conv->setContentsMargins(12, 12, 12, 12);
  conv->setSpacing(10);
  auto* messages = new QWidget(conversation_);
  bubbles_ = new QVBoxLayout(messages);
  bubbles_->setContentsMargins(0, 0, 0, 0);
  bubbles_->setSpacing(10);
  conv->addWidget(messages);
  progress_ = new QProgressBar(conversation_);
  progress_->setObjectName(QStringLiteral("replyProgress"));
  progress_->setRange(0, 0);  // indeterminate
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  conv->addWidget(progress_);
  error_ = new QLabel(conversation_);
  error_->setObjectName(QStringLiteral("sessionError"));
  error_->setProperty("role", "errorText");
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  conv->addWidget(error_);
  // A reply that has ended but is not archived yet (another program holds the ledger's write
  // lock): it stays on screen, is tried again by itself, and can be tried now.
  unsaved_ = new QWidget(conversation_);
  unsaved_->setObjectName(QStringLiteral("unsavedNotice"));
  auto* unsavedRow = new QHBoxLayout(unsaved_);
  unsavedRow->setContentsMargins(0, 0, 0, 0);
  unsavedRow->setSpacing(8);
  auto* unsavedText = new QLabel(QStringLiteral("⚠ 这条回复还没存入账本，会自动重试；也可以现在重试。"), unsaved_);
  unsavedText->setObjectName(QStringLiteral("unsavedText"));
  unsavedText->setProperty("role", "errorText");
  unsavedText->setTextFormat(Qt::PlainText);
  unsavedText->setWordWrap(true);
  unsavedRow->addWidget(unsavedText, 1);
  retrySave_ = new QPushButton(materialIcon(QStringLiteral("save"), &ColorScheme::primary, 18), QStringLiteral("重试保存"), unsaved_);
  retrySave_->setObjectName(QStringLiteral("retrySaveButton"));
  retrySave_->setProperty("variant", "outlined");
  connect(retrySave_, &QPushButton::clicked, this, &AdviceDetail::retrySave);
  unsavedRow->addWidget(retrySave_);
  conv->addWidget(unsaved_);
  conv->addSpacing(8);
  auto* disclaimer = smallText(QStringLiteral("以上内容由 AI 生成，仅供参考，不构成投资建议。"), conversation_);
  disclaimer->setObjectName(QStringLiteral("disclaimer"));
  conv->addWidget(disclaimer);
  conv->addStretch(1);
  scroll_->setWidget(conversation_);
  cardCol->addWidget(scroll_);
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
    if (pinToEnd_) scroll_->verticalScrollBar()->setValue(max);
  });
  // The reader scrolls (wheel, drag, keys): the view stays where the reader puts it.
  connect(scroll_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { pinToEnd_ = false; });
  col->addWidget(card, 1);

  // The follow-up box.
  auto* follow = new QHBoxLayout;
  follow->setSpacing(8);
  followEdit_ = new QLineEdit(this);
  followEdit_->setObjectName(QStringLiteral("followUpEdit"));
  followEdit_->setAccessibleName(QStringLiteral("继续追问"));
  followEdit_->setPlaceholderText(QStringLiteral("继续追问，如：房贷要不要提前还？"));
  connect(followEdit_, &QLineEdit::returnPressed, this, &AdviceDetail::sendFollowUp);
  follow->addWidget(followEdit_, 1);
  followButton_ = new QPushButton(QStringLiteral("追问"), this);
  followButton_->setObjectName(QStringLiteral("followUpButton"));
  followButton_->setProperty("variant", "filled");
  connect(followButton_, &QPushButton::clicked, this, &AdviceDetail::sendFollowUp);
  follow->addWidget(followButton_);
  followHint_ = smallText(QStringLiteral("手动粘贴的建议不能在这里追问；可以在网页版 AI 里继续，再粘贴新回复。"), this);
  followHint_->setObjectName(QStringLiteral("followUpHint"));
  followHint_->setWordWrap(true);
  follow->addWidget(followHint_, 1);
  col->addLayout(follow);

  const std::string arg = sessionArg(item_.session.id);
  onProvidersChanged(this, {state_.get(adviceMessagesProvider, arg)}, [this] { refreshMessages(); });
  onProvidersChanged(this, {state_.get(liveRepliesProvider)}, [this] {
    refreshLive();
    refreshHeader();
    refreshFollowUp();
  });
  onProvidersChanged(this, {state_.get(sessionActionCountsProvider, arg)}, [this] { refreshHeader(); });
  onProvidersChanged(this, {state_.get(aiProvidersProvider)}, [this] { refreshFollowUp(); });
  refreshMessages();
  refreshLive();
  refreshHeader();
  refreshFollowUp();
}

void AdviceDetail::setItem(const AdviceListItem& item) {
  if (item.session.id != item_.session.id || item == item_) return;
  item_ = item;
  refreshHeader();
  refreshLive();
  refreshFollowUp();
}

bool AdviceDetail::running() const {
  const auto& live = state_.get(liveRepliesProvider)->value();
  const int64_t id = item_.session.id;
  if (live && live->isRunning(id)) return true;
  // A reply of this program that has ended waits for the archive: the session is stored as
  // streaming until then, but nothing runs.
  return item_.session.state == AdviceState::streaming && !(live && live->isEnding(id));
}

QList<AdviceBubble*> AdviceDetail::bubbles() const {
  QList<AdviceBubble*> out;
  for (int i = 0; i < bubbles_->count(); ++i)
    if (auto* b = qobject_cast<AdviceBubble*>(bubbles_->itemAt(i)->widget()); b && b != liveBubble_ && b != ended_)
      out << b;
  return out;
}

void AdviceDetail::refreshHeader() {
  const AdviceSession& s = item_.session;
  title_->setText(qs(adviceTitle(s)));
  time_->setText(qs(formatDateTime(s.createdAt.toLocal())));
  const auto* counts = state_.get(sessionActionCountsProvider, sessionArg(s.id));
  int64_t done = 0, all = 0;
  if (counts->hasData()) {
    all = counts->value()->actions;
    done = all - counts->value()->openActions;
  }
  actions_->setText(QStringLiteral("行动项 ") + QString::number(done) + QStringLiteral("/") + QString::number(all));
  stop_->setVisible(running());
  decision_->setCurrentIndex(decision_->findData(static_cast<int>(s.decision)));
  for (int n = 1; n <= 5; ++n) {
    const bool filled = s.rating && *s.rating >= n;
    stars_[n - 1]->setIcon(materialIcon(filled ? QStringLiteral("star") : QStringLiteral("star_border"), kAmber, 20));
    stars_[n - 1]->setProperty("filled", filled);
  }
  snapshotButton_->setVisible(item_.snapshot.has_value());
}

void AdviceDetail::refreshMessages() {
  // Messages still loading count as none. The list is read where it is held, never copied: a
  // session may hold megabytes of replies.
  static const StoredMessages none;
  const auto* p = state_.get(adviceMessagesProvider, sessionArg(item_.session.id));
  const StoredMessages& messages = p->hasData() ? *p->value() : none;
  // A message shown already keeps its bubble: a long reply is never imported again because a
  // question was added after it (and dropping its document costs as much as building it).
  std::map<int64_t, AdviceBubble*> shown;
  for (AdviceBubble* b : bubbles())
    if (b != ended_ && b->message()) shown.emplace(b->message()->id, b);
  // The bubble of the reply that has ended here, if any: the one kept after its live text went, or
  // the live one still (the stored messages may come before the live text goes).
  const auto& live = state_.get(liveRepliesProvider)->value();
  const bool liveEnded = liveBubble_ && !(live && live->isRunning(item_.session.id));
  std::vector<AdviceBubble*> order;
  for (const std::shared_ptr<const AdviceMessage>& m : messages) {
    AdviceBubble* streamed = ended_ ? ended_ : liveEnded ? liveBubble_ : nullptr;
    AdviceBubble* b = nullptr;
    const auto it = shown.find(m->id);
    if (it != shown.end() && (it->second->message() == m || *it->second->message() == *m)) {
      b = it->second;
      if (b->message() != m) b->keepShowing(m);
      shown.erase(it);
    } else if (streamed && m->role == "assistant" && it == shown.end() &&
               std::string_view(m->content).substr(0, streamed->markdown()->sourceUtf8().size()) ==
                   streamed->markdown()->sourceUtf8()) {
      // The reply that streamed here, now archived: its bubble takes the stored message.
      b = streamed;
      (streamed == ended_ ? ended_ : liveBubble_) = nullptr;
      b->becomeStored(m);
      connect(b, &AdviceBubble::editRequested, this, [this, b] {
        if (b->message()) editMessage(*b->message());
      });
    } else {
      b = new AdviceBubble(m, bubbles_->parentWidget());
      connect(b, &AdviceBubble::editRequested, this, [this, b] {
        if (b->message()) editMessage(*b->message());
      });
    }
    order.push_back(b);
  }
  for (const auto& [id, b] : shown) {
    b->hide();
    b->deleteLater();
  }
  // Messages have come after the reply ended: one that did not take its bubble is gone.
  if (ended_ && p->hasData() && !p->refreshing()) dropEnded();
  while (QLayoutItem* it = bubbles_->takeAt(0)) delete it;
  for (AdviceBubble* b : order) bubbles_->addWidget(b);
  if (ended_) bubbles_->addWidget(ended_);
  if (liveBubble_) bubbles_->addWidget(liveBubble_);
  // A message more than shown before (the question just asked, the stored reply) is brought into
  // view; the first fill of the view is not a new message.
  const int count = int(messages.size());
  if (shownMessages_ >= 0 && count > shownMessages_) scrollToEnd(true);
  if (p->hasData()) shownMessages_ = count;
  refreshLive();
}

void AdviceDetail::dropEnded() {
  if (!ended_) return;
  bubbles_->removeWidget(ended_);
  ended_->hide();
  ended_->deleteLater();
  ended_ = nullptr;
}

void AdviceDetail::refreshLive() {
  const auto& live = state_.get(liveRepliesProvider)->value();
  const LiveText* text = live ? live->textOf(item_.session.id) : nullptr;
  // A reply that has ended and is shown by its stored message already is not shown twice.
  if (text && !liveBubble_ && !live->isRunning(item_.session.id) && !text->empty()) {
    const QList<AdviceBubble*> stored = bubbles();
    if (!stored.isEmpty() && stored.back()->markdown() && text->isPrefixOf(stored.back()->markdown()->sourceUtf8()))
      text = nullptr;
  }
  if (text) {
    if (!liveBubble_) {
      liveBubble_ = new AdviceBubble(QStringLiteral("assistant"), QString(), true, bubbles_->parentWidget());
      bubbles_->addWidget(liveBubble_);
    }
    liveBubble_->setLiveText(*text);
    liveBubble_->setWaiting(!live->isRunning(item_.session.id));
    scrollToEnd();
  } else if (liveBubble_) {
    // The reply is archived (or dropped): its bubble stays as it is until the stored messages
    // come, which take it over when the reply is among them.
    dropEnded();
    ended_ = liveBubble_;
    liveBubble_ = nullptr;
    // The stored messages came first: the reply is shown by its stored bubble already.
    const QList<AdviceBubble*> stored = bubbles();
    const std::string_view streamed = ended_->markdown()->sourceUtf8();
    if (!stored.isEmpty() && stored.back()->markdown() && !streamed.empty() &&
        stored.back()->markdown()->sourceUtf8().substr(0, streamed.size()) == streamed) {
      dropEnded();
    } else {
      QPointer<AdviceBubble> ended(ended_);
      QTimer::singleShot(kEndedWaitMs, this, [this, ended] {
        if (ended && ended == ended_) dropEnded();
      });
    }
  }
  const bool isRunning = running();
  const bool showProgress = isRunning && !text;
  progress_->setVisible(showProgress);
  const bool showError = item_.session.errorText && !isRunning;
  error_->setText(showError ? QStringLiteral("⚠ ") + shownError(*item_.session.errorText) : QString());
  error_->setVisible(showError);
  unsaved_->setVisible(live && live->isUnsaved(item_.session.id));
  retrySave_->setEnabled(!retrying_);
  // The progress bar and the error line appear below the conversation: show them.
  if ((showProgress && !shownProgress_) || (showError && !shownError_)) scrollToEnd(true);
  shownProgress_ = showProgress;
  shownError_ = showError;
}

void AdviceDetail::scrollToEnd(bool force) {
  QScrollBar* bar = scroll_->verticalScrollBar();
  const bool atEnd = bar->value() >= bar->maximum() - 40;
  if (!force && !atEnd) return;
  // The new height is known only once the layout has run: the view keeps to the end as the
  // conversation grows, until the reader scrolls away.
  pinToEnd_ = true;
  bar->setValue(bar->maximum());
}

bool AdviceDetail::followUpOffered() const { return followHint_->isHidden(); }

void AdviceDetail::refreshFollowUp() {
  bool found = false;
  for (const AiProviderConfig& p : state_.get(aiProvidersProvider)->valueOr({}))
    if (p.name == item_.session.providerName) {
      found = true;
      break;
    }
  followHint_->setVisible(!found);
  followEdit_->setVisible(found);
  followButton_->setVisible(found);
  const bool enabled = !running() && !sending_;
  followEdit_->setEnabled(enabled);
  followButton_->setEnabled(enabled);
}

void AdviceDetail::renameSession() { renameStoredSession(this, state_, item_.session); }

void AdviceDetail::confirmDelete() {
  // The selection stays as it is: the archive then shows the newest session left. The view shows
  // the session as stored now (the archive's list follows every change), so a session changed
  // since the question opened is kept and asked about again.
  confirmRemoveShown<AdviceSession>(
      this, state_, item_.session,
      {.title = QStringLiteral("删除建议"),
       .question = [](const AdviceSession&) { return QStringLiteral("删除这次对话及其行动项？快照原文保留。"); },
       .changedNote = QStringLiteral("这次对话已被其他程序修改，已重新载入。"),
       .remove = [](AppDatabase& db, const AdviceSession& s) { AdviceRepository(db).deleteShown(s); },
       .busy = {delete_}});
}

void AdviceDetail::showSnapshot() {
  if (!item_.snapshot) return;
  FormDialog dlg(this, snapshotDialogTitle(*item_.snapshot));
  dlg.setObjectName(QStringLiteral("snapshotDialog"));
  auto* text = dlg.add(new QPlainTextEdit);
  text->setObjectName(QStringLiteral("snapshotText"));
  text->setAccessibleName(QStringLiteral("发送的快照"));
  text->setReadOnly(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(13);
  text->setFont(mono);
  text->setPlainText(qs(item_.snapshot->contentMd));  // the text as sent, unrendered
  text->setFixedSize(760, 560);
  QPushButton* close = dlg.addButton(QStringLiteral("关闭"), FormDialog::Text, "closeButton");
  connect(close, &QPushButton::clicked, &dlg, &QDialog::accept);
  dlg.exec();
}

void AdviceDetail::setRating(int n) {
  const int64_t id = item_.session.id;
  // The star of the current rating clears it.
  const std::optional<int64_t> rating = item_.session.rating == n ? std::nullopt : std::optional<int64_t>(n);
  std::vector<QPointer<QWidget>> stars(std::begin(stars_), std::end(stars_));
  state_.write(this, [id, rating](AppDatabase& db) { AdviceRepository(db).setRating(id, rating); }, {},
               {.busy = std::move(stars)});
}

void AdviceDetail::sendFollowUp() {
  if (running() || sending_) return;
  const QString question = qs(text::trim(str(followEdit_->text()), true));
  if (question.isEmpty()) return;
  std::optional<AiProviderConfig> provider;
  for (const AiProviderConfig& p : state_.get(aiProvidersProvider)->valueOr({}))
    if (p.name == item_.session.providerName) {
      provider = p;
      break;
    }
  if (!provider) return;
  // The question stays in the box until it is stored: another program may hold the ledger's write
  // lock, and then it is still there to send again. The window does not wait meanwhile.
  sending_ = true;
  refreshFollowUp();
  const AdviceListItem item = item_;
  QPointer<AdviceDetail> self(this);
  const bool asked = runWithToast(this, [&] {
    advisorServices(state_).service->followUp(
        item.session.model, *provider, str(question), item.session.id, item.snapshot,
        [self](std::exception_ptr failure) {
          if (!self) return;
          self->sending_ = false;
          if (failure) {
            runWithToast(self, [&] { std::rethrow_exception(failure); });
          } else {
            self->followEdit_->clear();
          }
          self->refreshFollowUp();
        });
  });
  if (!asked) {
    sending_ = false;
    refreshFollowUp();
  }
}

void AdviceDetail::retrySave() {
  if (retrying_) return;
  retrying_ = true;
  retrySave_->setEnabled(false);
  QPointer<AdviceDetail> self(this);
  advisorServices(state_).service->retrySave(item_.session.id, [self](std::exception_ptr failure) {
    if (!self) return;
    self->retrying_ = false;
    if (failure) runWithToast(self, [&] { std::rethrow_exception(failure); });
    self->refreshLive();
  });
}

void AdviceDetail::editMessage(const AdviceMessage& message) {
  editStoredMessage(this, state_, message);
}

}  // namespace vellumar
