// The archive tab and the advice detail: the empty state and a new archive, the picker's labels
// while a reply streams and after, the stars, stopping, the follow-up box, editing messages,
// deleting, and a follow-up that streams from a local model service into the view.
#include "features/ai_advisor/ui/advice_archive_tab.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>

#include <functional>
#include <string>

#include "core/utils/month.h"
#include "features/ai_advisor/data/sse_stand_in.h"
#include "features/ai_advisor/ui/advice_detail.h"
#include "features/ai_advisor/ui/advisor_ui_fixture.h"
#include "features/ai_advisor/ui/archive_dialogs.h"
#include "shared/state/background_work.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/qt_text.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using namespace std::chrono_literals;
using testing::AdvisorUiTest;
using testing::buttonNamed;
using testing::onModal;
namespace step = vellumar::testing;

// The fixture adds helpers for sessions in a known state and for driving modal editors through a
// write the ledger first refuses and then lets through.
class AdviceArchiveTabTest : public AdvisorUiTest {
 protected:
  // As in the action list tests: show, resize and drain, so the tab's first detail exists when the
  // caller gets the pointer.
  AdviceArchiveTab* open() {
    auto* tab = new AdviceArchiveTab(*state, window.get());
    tab->resize(window->size());
    window->show();
    drain();
    return tab;
  }
  // Creates the session and finishes it as done, so the reply becomes its first message. The
  // provider name decides whether a follow-up is offered later.
  int64_t done(const std::string& model, const std::string& reply, const std::string& provider = "DeepSeek") {
    const int64_t id = archive().createSession(ledger, model, provider);
    archive().finishReply(id, reply, AdviceState::done);
    return id;
  }
  // An index of -1 reads the picker's current item. Any other value reads that row, and row 0
  // holds the newest session.
  QString pickerText(AdviceArchiveTab* tab, int index = -1) {
    QComboBox* p = tab->toolbar()->picker();
    return p->itemText(index < 0 ? p->currentIndex() : index);
  }
  // Formats the creation date the same way the labels do, so expected label strings can be built
  // from it.
  QString date(int64_t session) {
    return QString::fromStdString(formatDate(archive().session(session)->createdAt.toLocal()));
  }
  // What an editor did when its write was refused (by `trigger`, then dropped) and then let through.
  struct RefusedThenStored {
    bool held = false;              // its buttons disabled and it open while the write ran
    bool openAfterRefusal = false;  // refused: still open, not accepted
    bool kept = false;              // refused: what was typed still there
    bool freedAgain = false;        // refused: its buttons enabled again
    QString refusal;                // refused: the toast over it
    bool closedWhenStored = false;  // let through: accepted
  };
  // Runs inside an onModal handler, because the dialog is modal. It installs the trigger, clicks
  // save, records the held state before settleWrites, records the refused state after it, drops
  // the trigger, saves again and settles.
  RefusedThenStored refuseThenStore(QDialog* dlg, const std::string& trigger, const std::string& dropTrigger,
                                    const char* saveButton, const std::function<bool()>& kept) {
    RefusedThenStored out;
    testing::stateDb(*state).exec(trigger);
    buttonNamed(dlg, saveButton)->click();
    // Read right after the click, before settleWrites, so this shows the dialog's state while its
    // write is still pending.
    out.held = !buttonNamed(dlg, saveButton)->isEnabled() && !buttonNamed(dlg, "cancelButton")->isEnabled() &&
               dlg->isVisible();
    state->settleWrites();
    out.openAfterRefusal = dlg->isVisible() && dlg->result() != QDialog::Accepted;
    out.kept = kept();
    out.freedAgain = buttonNamed(dlg, saveButton)->isEnabled() && buttonNamed(dlg, "cancelButton")->isEnabled();
    // The toast is looked up over the dialog rather than the window, since the dialog stays open
    // on top.
    out.refusal = visibleToastText(dlg).value_or(QString());
    testing::stateDb(*state).exec(dropTrigger);
    buttonNamed(dlg, saveButton)->click();
    state->settleWrites();
    out.closedWhenStored = dlg->result() == QDialog::Accepted;
    return out;
  }
  static void expectRefusedThenStored(const RefusedThenStored& r) {
    EXPECT_TRUE(r.held) << "the buttons are held and the dialog open while the write runs";
    EXPECT_TRUE(r.openAfterRefusal);
    EXPECT_TRUE(r.kept) << "what was typed stays";
    EXPECT_TRUE(r.freedAgain);
    EXPECT_FALSE(r.refusal.isEmpty()) << "the refusal is told";
    EXPECT_TRUE(r.closedWhenStored);
  }
  // A session with one reply from a local stand-in service that plays `script` to a follow-up,
  // under the service options, with the tab open on it: where a follow-up meets a held ledger.
  struct FollowUp {
    int64_t id;
    AdviceArchiveTab* tab;
  };
  FollowUp openFollowUp(testing::SseStandIn& server, testing::SseScript script, const AdviceServiceOptions& options) {
    useServiceOptions(options);
    server.play("/v1/chat/completions", std::move(script));
    server.start();
    addProvider("本地服务", false, "local-model", true, server.base() + "/v1");
    const int64_t id = done("local-model", "第一次回复", "本地服务");
    return {id, open()};
  }
};

// With no sessions the tab shows its empty state and has no detail. The empty state's button opens
// the standalone archive dialog.
TEST_F(AdviceArchiveTabTest, EmptyThenANewArchiveIsShownAtOnce) {
  AdviceArchiveTab* tab = open();
  ASSERT_TRUE(tab->showsEmptyState());
  auto* hint = tab->emptyState()->findChild<QLabel*>(QStringLiteral("emptyHintText"));
  EXPECT_EQ(hint->text(), QStringLiteral("还没有建议。可直接新建存档（粘贴网页版 AI 的回复），或到「生成快照」里生成并发送。"));
  EXPECT_EQ(tab->detail(), nullptr);

  onModal([](QWidget* dlg) {
    auto* d = qobject_cast<StandaloneArchiveDialog*>(dlg);
    d->sourceEdit()->setText(QStringLiteral("Kimi 网页版"));
    d->replyEdit()->setPlainText(QStringLiteral("先还信用卡。\n- [ ] 还清分期"));
    buttonNamed(dlg, "archiveButton")->click();
  });
  tab->emptyState()->findChild<QPushButton*>(QStringLiteral("emptyNewArchive"))->click();
  drain();
  ASSERT_FALSE(tab->showsEmptyState());
  ASSERT_NE(tab->detail(), nullptr);
  const auto list = archive().list(ledger);
  ASSERT_EQ(list.size(), 1u);
  const AdviceSession& s = list[0].session;
  // A pasted reply is stored under the fixed manual-paste provider name, and the dialog's source
  // field becomes the model.
  EXPECT_EQ(s.providerName, "手动粘贴");
  EXPECT_EQ(s.model, "Kimi 网页版");
  EXPECT_EQ(s.state, AdviceState::done);
  EXPECT_EQ(tab->detail()->sessionId(), s.id);
  EXPECT_EQ(*state->get(selectedSessionProvider)->value(), s.id);
  EXPECT_EQ(tab->detail()->titleLabel()->text(), QStringLiteral("手动粘贴 · Kimi 网页版 · ") + date(s.id));
  // The one checklist line in the pasted reply becomes one open item, so the button reads "0/1".
  EXPECT_EQ(tab->detail()->actionsButton()->text(), QStringLiteral("行动项 0/1"));
  // A pasted reply cannot be followed up here.
  EXPECT_FALSE(tab->detail()->followUpOffered());
  EXPECT_EQ(tab->detail()->followUpHint()->text(),
            QStringLiteral("手动粘贴的建议不能在这里追问；可以在网页版 AI 里继续，再粘贴新回复。"));
}

// A pasted reply that cannot be stored stays in its dialog with the reason over it; stored, the
// dialog closes.
TEST_F(AdviceArchiveTabTest, ANewArchiveThatCannotBeStoredKeepsThePastedText) {
  // The refusing trigger is on INSERT into advice_sessions, so the first save fails before any
  // session exists. Exactly one session remains after the second save.
  AdviceArchiveTab* tab = open();
  const QString pasted = QStringLiteral("先还信用卡。\n- [ ] 还清分期");
  RefusedThenStored run;
  onModal([&](QWidget* dlg) {
    auto* d = qobject_cast<StandaloneArchiveDialog*>(dlg);
    ASSERT_NE(d, nullptr);
    d->replyEdit()->setPlainText(pasted);
    run = refuseThenStore(
        d, "CREATE TRIGGER refuse_sessions BEFORE INSERT ON advice_sessions BEGIN SELECT RAISE(ABORT, '拒绝写入'); END",
        "DROP TRIGGER refuse_sessions", "archiveButton", [&] { return d->replyEdit()->toPlainText() == pasted; });
  });
  tab->emptyState()->findChild<QPushButton*>(QStringLiteral("emptyNewArchive"))->click();
  drain();
  expectRefusedThenStored(run);
  EXPECT_EQ(archive().list(ledger).size(), 1u);
}

TEST_F(AdviceArchiveTabTest, TheLabelReadsLiveWhileStreamingThenTheDecisionOrState) {
  const int64_t id = archive().createSession(ledger, "m", "DeepSeek");
  AdviceArchiveTab* tab = open();
  // The label is the title, the date and the state. The default title already ends with the date,
  // so the date appears twice: "DeepSeek · m · <date> · <date> · ".
  const QString head = QStringLiteral("DeepSeek · m · ") + date(id) + QStringLiteral(" · ") + date(id) + QStringLiteral(" · ");
  // A session stored as streaming, with no live reply registered, reads the plain state word. Once
  // live text arrives the label gains the ellipsis.
  EXPECT_EQ(pickerText(tab), head + QStringLiteral("生成中")) << "stored as streaming, nothing live";

  LiveReplies& live = services().live;
  // Registers the reply with an empty callable, so the service is not involved. append then feeds
  // text straight into the live bubble.
  live.registerReply(id, [] {});
  live.append(id, "第一段");
  drain();
  EXPECT_EQ(pickerText(tab), head + QStringLiteral("生成中…"));
  ASSERT_NE(tab->detail()->liveBubble(), nullptr);
  EXPECT_EQ(tab->detail()->liveBubble()->labelText(), QStringLiteral("AI（生成中…）"));
  EXPECT_TRUE(tab->detail()->progress()->isHidden()) << "the live text replaces the progress bar";

  live.unregister(id);
  live.dropText(id);
  archive().finishReply(id, "第一段", AdviceState::done);
  drain();
  // Once the live reply is gone and the reply is stored as done, the label shows the decision
  // instead of a state, starting from the default one. The live bubble gives way to one stored
  // bubble.
  EXPECT_EQ(pickerText(tab), head + QStringLiteral("观望中"));
  EXPECT_EQ(tab->detail()->liveBubble(), nullptr);
  ASSERT_EQ(tab->detail()->bubbles().size(), 1);
  EXPECT_EQ(tab->detail()->bubbles()[0]->labelText(), QStringLiteral("AI"));
  archive().setDecision(id, AdviceDecision::adopted);
  drain();
  EXPECT_EQ(pickerText(tab), head + QStringLiteral("已采纳"));

  // The failed session is newer, so it is row 0 of the picker, while the current item stays on id.
  const int64_t failed = archive().createSession(ledger, "f", "Kimi");
  archive().finishReply(failed, "", AdviceState::failed, "HTTP 401：bad key");
  drain();
  EXPECT_TRUE(pickerText(tab, 0).endsWith(QStringLiteral(" · 失败")));
}

TEST_F(AdviceArchiveTabTest, StarsShowInTheLabelAndTheSetStarClearsThem) {
  const int64_t id = done("m", "回复");
  AdviceArchiveTab* tab = open();
  AdviceDetail* detail = tab->detail();
  EXPECT_EQ(detail->star(3)->toolTip(), QStringLiteral("3 星"));
  // Clicking a star stores that rating. Clicking the star of the current rating again clears it,
  // and the label loses its stars.
  detail->star(3)->click();
  drain();
  EXPECT_EQ(archive().session(id)->rating, 3);
  EXPECT_TRUE(pickerText(tab).endsWith(QStringLiteral("观望中 ★★★")));
  EXPECT_TRUE(tab->detail()->star(3)->property("filled").toBool());
  EXPECT_FALSE(tab->detail()->star(4)->property("filled").toBool());
  tab->detail()->star(3)->click();  // the star of the rating again
  drain();
  EXPECT_FALSE(archive().session(id)->rating.has_value());
  EXPECT_TRUE(pickerText(tab).endsWith(QStringLiteral("观望中")));
  tab->detail()->star(2)->click();
  drain();
  EXPECT_EQ(archive().session(id)->rating, 2);
  // ratingStars puts a leading space before the stars and returns an empty string for no rating,
  // so the label can append it directly.
  EXPECT_EQ(ratingStars(3), QStringLiteral(" ★★★"));
  EXPECT_EQ(ratingStars(std::nullopt), QString());
}

// This session is stored as streaming but has no live reply behind it. Stop stays shown, yet
// clicking it leaves the state streaming with no error text.
TEST_F(AdviceArchiveTabTest, AStoredStreamingSessionShowsStopWhichDoesNothing) {
  const int64_t id = archive().createSession(ledger, "m", "DeepSeek");
  AdviceArchiveTab* tab = open();
  AdviceDetail* detail = tab->detail();
  EXPECT_FALSE(detail->stopButton()->isHidden());
  EXPECT_EQ(detail->stopButton()->text(), QStringLiteral("停止"));
  EXPECT_FALSE(detail->progress()->isHidden());
  detail->stopButton()->click();
  drain();
  const AdviceSession s = *archive().session(id);
  EXPECT_EQ(s.state, AdviceState::streaming);
  EXPECT_FALSE(s.errorText.has_value());
  EXPECT_FALSE(tab->detail()->stopButton()->isHidden());
}

// A follow-up is offered only while a provider with the session's provider name exists. Adding one
// turns the offer on, and renaming it turns the offer off again.
TEST_F(AdviceArchiveTabTest, TheFollowUpBoxFollowsTheProvidersNameAndIgnoresBlankQuestions) {
  const int64_t id = done("deepseek-chat", "回复", "DeepSeek");
  AdviceArchiveTab* tab = open();
  AdviceDetail* detail = tab->detail();
  EXPECT_FALSE(detail->followUpOffered()) << "no provider of that name";
  const int64_t provider = addProvider("DeepSeek", false, "deepseek-chat", true, "http://127.0.0.1:9/v1");
  drain();
  EXPECT_TRUE(detail->followUpOffered());
  EXPECT_EQ(detail->followUpEdit()->placeholderText(), QStringLiteral("继续追问，如：房贷要不要提前还？"));
  EXPECT_EQ(detail->followUpButton()->text(), QStringLiteral("追问"));
  EXPECT_TRUE(detail->followUpButton()->isEnabled());

  // A question of spaces and an ideographic space counts as blank. Nothing is stored, and the
  // field keeps what was typed.
  detail->followUpEdit()->setText(QStringLiteral(" \u3000 "));
  detail->followUpButton()->click();
  drain();
  EXPECT_EQ(detail->followUpEdit()->text(), QStringLiteral(" \u3000 ")) << "the field is left as it is";
  EXPECT_EQ(archive().messages(id).size(), 1u) << "nothing sent";

  providers().update(provider, {"DeepSeek 新", ProviderProtocol::openai, "http://127.0.0.1:9/v1", "x", false, true});
  drain();
  EXPECT_FALSE(detail->followUpOffered()) << "renamed: the hint";
}

// The edited text is stored exactly as typed, including the leading and trailing blank lines.
// Re-extraction only appends: 甲2 is added, 乙 is not added twice, and 甲 stays although its line is
// gone, giving "0/3".
TEST_F(AdviceArchiveTabTest, EditingAMessageKeepsBlankLinesAndReextractionOnlyAppends) {
  const int64_t id = done("m", "- [ ] 甲\n- [ ] 乙");
  AdviceArchiveTab* tab = open();
  const QString edited = QStringLiteral("\n\n- [ ] 甲2\n- [ ] 乙\n\n");
  onModal([&](QWidget* dlg) {
    auto* d = qobject_cast<MessageEditDialog*>(dlg);
    EXPECT_EQ(d->textEdit()->toPlainText(), QStringLiteral("- [ ] 甲\n- [ ] 乙"));
    d->textEdit()->setPlainText(edited);
    d->reextractBox()->setChecked(true);
    buttonNamed(dlg, "saveButton")->click();
  });
  ASSERT_EQ(tab->detail()->bubbles().size(), 1);
  // onModal is already set up, so this click opens the message editor, which the handler fills and
  // saves.
  tab->detail()->bubbles()[0]->editButton()->click();
  drain();
  const auto messages = archive().messages(id);
  EXPECT_EQ(messages[0].content, str(edited));
  EXPECT_TRUE(messages[0].editedAt.has_value());
  QStringList items;
  for (const auto& a : archive().actions(id)) items << qs(a.content);
  EXPECT_EQ(items, (QStringList{"甲", "乙", "甲2"})) << "the removed line's item stays";
  EXPECT_TRUE(tab->detail()->bubbles()[0]->editedMark());
  EXPECT_EQ(tab->detail()->actionsButton()->text(), QStringLiteral("行动项 0/3"));
}

// The message editor holds its buttons while its write runs on a worker and closes when it lands; a
// write the ledger refuses leaves it open with what was typed and its buttons free again.
TEST_F(AdviceArchiveTabTest, TheMessageEditorClosesWhenItsWriteLandsAndStaysOpenWhenRefused) {
  // The same refused-then-stored run as for a new archive, here with the trigger on UPDATE of
  // advice_messages.
  const int64_t id = done("m", "- [ ] 甲");
  AdviceArchiveTab* tab = open();
  const QString typed = QStringLiteral("改过的回复");
  RefusedThenStored run;
  onModal([&](QWidget* dlg) {
    auto* d = qobject_cast<MessageEditDialog*>(dlg);
    ASSERT_NE(d, nullptr);
    d->textEdit()->setPlainText(typed);
    run = refuseThenStore(
        d, "CREATE TRIGGER refuse_edits BEFORE UPDATE ON advice_messages BEGIN SELECT RAISE(ABORT, '拒绝写入'); END",
        "DROP TRIGGER refuse_edits", "saveButton", [&] { return d->textEdit()->toPlainText() == typed; });
  });
  ASSERT_EQ(tab->detail()->bubbles().size(), 1);
  tab->detail()->bubbles()[0]->editButton()->click();
  drain();
  expectRefusedThenStored(run);
  EXPECT_EQ(archive().messages(id)[0].content, str(typed));
}

// A reply is rendered as markdown, so its plain text loses the bold markers. A user question goes
// into a plain label exactly as typed.
TEST_F(AdviceArchiveTabTest, QuestionsStayAsTypedAndRepliesAreRendered) {
  const int64_t id = done("m", "**粗体**回复");
  archive().addMessage(id, "user", "要不要**提前还**？");
  AdviceArchiveTab* tab = open();
  const auto bubbles = tab->detail()->bubbles();
  ASSERT_EQ(bubbles.size(), 2);
  ASSERT_NE(bubbles[0]->markdown(), nullptr);
  EXPECT_EQ(bubbles[0]->markdown()->toPlainText(), QStringLiteral("粗体回复"));
  ASSERT_NE(bubbles[1]->plain(), nullptr);
  EXPECT_EQ(bubbles[1]->labelText(), QStringLiteral("你的追问"));
  EXPECT_EQ(bubbles[1]->plain()->text(), QStringLiteral("要不要**提前还**？"));
}

// Only a session created with a snapshot id shows the snapshot button. Its dialog shows the stored
// text as it is, unrendered.
TEST_F(AdviceArchiveTabTest, TheSnapshotButtonOnlyWithASnapshotAndItsDialog) {
  FinanceSnapshot snap = snapshot("# 原文 **不渲染**");
  const int64_t with = archive().createSession(ledger, "m", "DeepSeek", snap.id);
  archive().finishReply(with, "r", AdviceState::done);
  AdviceArchiveTab* tab = open();
  EXPECT_FALSE(tab->detail()->snapshotButton()->isHidden());
  QString title, text;
  onModal([&](QWidget* dlg) {
    title = dlg->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text();
    text = dlg->findChild<QPlainTextEdit*>(QStringLiteral("snapshotText"))->toPlainText();
    buttonNamed(dlg, "closeButton")->click();
  });
  tab->detail()->snapshotButton()->click();
  EXPECT_EQ(title, QStringLiteral("发送的快照（L0 原值，sha256 abc…）"));
  EXPECT_EQ(text, QStringLiteral("# 原文 **不渲染**"));
  // A newer session without a snapshot becomes the shown one, and its detail hides the button.
  done("n", "没有快照");
  drain();
  EXPECT_TRUE(tab->detail()->snapshotButton()->isHidden()) << "the newest, without a snapshot";
}

TEST_F(AdviceArchiveTabTest, ThePickerNarrowsByTypingAndChoosingShowsTheSession) {
  const int64_t a = done("alpha", "r");
  const int64_t b = done("beta", "r");
  AdviceArchiveTab* tab = open();
  EXPECT_EQ(tab->detail()->sessionId(), b) << "the newest";
  QCompleter* completer = tab->toolbar()->picker()->completer();
  // Typing a prefix narrows the completer to the one matching label.
  completer->setCompletionPrefix(QStringLiteral("alph"));
  EXPECT_EQ(completer->completionCount(), 1);
  // Each picker item carries its session id as a qlonglong, so findData needs a variant of the
  // same type. Activation is emitted by hand, as a choice from the list would.
  const int index = tab->toolbar()->picker()->findData(QVariant::fromValue<qlonglong>(a));
  emit tab->toolbar()->picker()->activated(index);
  drain();
  EXPECT_EQ(tab->detail()->sessionId(), a);
}

TEST_F(AdviceArchiveTabTest, RenameOffersTheDefaultTitleAndDeleteShowsTheNewestLeft) {
  const int64_t older = done("a", "r");
  const int64_t newer = done("b", "r");
  AdviceArchiveTab* tab = open();
  QString initial;
  onModal([&](QWidget* dlg) {
    initial = dlg->findChild<QLineEdit*>(QStringLiteral("promptField"))->text();
    buttonNamed(dlg, "confirmButton")->click();
  });
  tab->toolbar()->renameButton()->click();
  drain();
  // The rename dialog offers the default title: provider, model and creation date. Confirming it
  // unchanged stores it as the session's title.
  EXPECT_EQ(initial, QStringLiteral("DeepSeek · b · ") + date(newer));
  EXPECT_EQ(archive().session(newer)->title, str(initial)) << "confirmed unchanged, stored as the title";

  onModal([](QWidget* dlg) { buttonNamed(dlg, "confirmButton")->click(); });
  tab->toolbar()->deleteButton()->click();
  drain();
  EXPECT_FALSE(archive().session(newer).has_value());
  EXPECT_EQ(tab->detail()->sessionId(), older);

  // From the detail's header the selection stays on the deleted id; the newest left is shown.
  state->get(selectedSessionProvider)->set(older);
  onModal([](QWidget* dlg) { buttonNamed(dlg, "confirmButton")->click(); });
  tab->detail()->deleteButton()->click();
  drain();
  EXPECT_EQ(*state->get(selectedSessionProvider)->value(), older);
  EXPECT_TRUE(tab->showsEmptyState());
}

TEST_F(AdviceArchiveTabTest, AFollowUpStreamsIntoTheViewAndIsStored) {
  testing::SseStandIn server;
  // The 600 ms pause between the two deltas gives the test time to see the live bubble and the
  // disabled button before the reply ends.
  server.play("/v1/chat/completions",
              testing::events({step::send(testing::openAiDelta("不建议")), step::pause(600ms),
                               step::send(testing::openAiDelta("提前还。")), step::send(testing::sse("[DONE]"))}));
  server.start();
  addProvider("本地服务", false, "local-model", true, server.base() + "/v1");
  const int64_t id = archive().createSession(ledger, "local-model", "本地服务");
  archive().finishReply(id, "第一次回复", AdviceState::done);
  AdviceArchiveTab* tab = open();
  AdviceDetail* detail = tab->detail();
  ASSERT_TRUE(detail->followUpOffered());
  detail->followUpEdit()->setText(QStringLiteral("  房贷要不要提前还？ "));
  // Return sends the question just as the button does. The stored question is expected without its
  // surrounding spaces.
  QTest::keyClick(detail->followUpEdit(), Qt::Key_Return);
  // The field is cleared only after the question is stored, not when the key is pressed.
  ASSERT_TRUE(waitFor([&] { return tab->detail() && tab->detail()->followUpEdit()->text().isEmpty(); }))
      << "cleared once the question is stored";
  ASSERT_TRUE(waitFor([&] { return tab->detail() && tab->detail()->liveBubble(); }));
  EXPECT_FALSE(tab->detail()->followUpButton()->isEnabled()) << "disabled while the reply runs";
  EXPECT_FALSE(tab->detail()->stopButton()->isHidden());
  EXPECT_EQ(tab->detail()->bubbles().last()->plain()->text(), QStringLiteral("房贷要不要提前还？"));
  ASSERT_TRUE(waitFor([&] { return archive().session(id)->state == AdviceState::done && !tab->detail()->liveBubble(); }));
  drain();
  const auto bubbles = tab->detail()->bubbles();
  // Three bubbles: the first reply, the question, and the streamed reply joined from both deltas.
  ASSERT_EQ(bubbles.size(), 3);
  EXPECT_EQ(bubbles[2]->markdown()->toPlainText(), QStringLiteral("不建议提前还。"));
  EXPECT_TRUE(tab->detail()->followUpButton()->isEnabled());
  EXPECT_TRUE(tab->detail()->stopButton()->isHidden());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The session has no snapshot, so the request body carries the no-snapshot marker text.
  EXPECT_NE(requests[0].body.find("（本存档无快照）"), std::string::npos);
}

// Another program holds the ledger's write lock (an agent's long write, a backup) and lets it go
// when the test says.
class HeldLedger {
 public:
  // BEGIN IMMEDIATE takes SQLite's write lock at once. Writes from other connections then wait or
  // fail as busy until release.
  explicit HeldLedger(const std::string& path) : db_(path) { db_.exec("BEGIN IMMEDIATE"); }
  // held_ lets release run once only, so an explicit release followed by the destructor rolls back
  // a single time.
  void release() {
    if (held_) db_.exec("ROLLBACK");
    held_ = false;
  }
  ~HeldLedger() { release(); }

 private:
  db::Database db_;
  bool held_ = true;
};

// The question stays in the box until it is stored, and the window does not wait for the lock
// meanwhile: the store may wait a minute here, and the key press has long returned.
TEST_F(AdviceArchiveTabTest, AQuestionTypedWhileTheLedgerIsLockedStaysUntilItIsStored) {
  // lockWait of 60 s lets the store wait out the whole hold, so the question must stay in the box
  // until the lock goes.
  AdviceServiceOptions options;
  options.lockWait = 60s;
  testing::SseStandIn server;
  const FollowUp followUp = openFollowUp(
      server, testing::events({step::send(testing::openAiDelta("不建议提前还。")), step::send(testing::sse("[DONE]"))}),
      options);
  const int64_t id = followUp.id;
  AdviceArchiveTab* tab = followUp.tab;
  AdviceDetail* detail = tab->detail();

  HeldLedger agent((dir / "ledger.sqlite").string());
  detail->followUpEdit()->setText(QStringLiteral("房贷要不要提前还？"));
  QTest::keyClick(detail->followUpEdit(), Qt::Key_Return);
  // Read right after the key press: the field keeps the text and is disabled, so a second Return
  // cannot send it twice.
  EXPECT_EQ(detail->followUpEdit()->text(), QStringLiteral("房贷要不要提前还？"));
  EXPECT_FALSE(detail->followUpEdit()->isEnabled()) << "kept, and not sent twice";
  EXPECT_FALSE(detail->followUpButton()->isEnabled());
  EXPECT_EQ(archive().messages(id).size(), 1u);
  // Lets the loop run for 50 ms while the lock is still held; the question has still not been
  // stored or cleared.
  QTest::qWait(50);
  EXPECT_EQ(tab->detail()->followUpEdit()->text(), QStringLiteral("房贷要不要提前还？"));

  agent.release();
  ASSERT_TRUE(waitFor([&] { return tab->detail()->followUpEdit()->text().isEmpty(); }));
  ASSERT_TRUE(waitFor([&] {
    return archive().session(id)->state == AdviceState::done && !tab->detail()->liveBubble();
  }));
  drain();
  const auto bubbles = tab->detail()->bubbles();
  ASSERT_EQ(bubbles.size(), 3);
  EXPECT_EQ(bubbles[1]->plain()->text(), QStringLiteral("房贷要不要提前还？"));
  EXPECT_EQ(bubbles[2]->markdown()->toPlainText(), QStringLiteral("不建议提前还。"));
}

// When the lock outlasts the wait, the question is refused with the reason, and it is still there
// to send again.
TEST_F(AdviceArchiveTabTest, AQuestionRefusedByALockKeepsItsTextAndSaysWhy) {
  AdviceServiceOptions options;
  options.lockWait = 50ms;
  testing::SseStandIn server;
  const FollowUp followUp = openFollowUp(
      server, testing::events({step::send(testing::openAiDelta("好的。")), step::send(testing::sse("[DONE]"))}), options);
  const int64_t id = followUp.id;
  AdviceArchiveTab* tab = followUp.tab;
  AdviceDetail* detail = tab->detail();

  HeldLedger agent((dir / "ledger.sqlite").string());
  detail->followUpEdit()->setText(QStringLiteral("要不要买债基？"));
  detail->followUpButton()->click();
  ASSERT_TRUE(waitFor([&] { return detail->followUpButton()->isEnabled(); }));
  EXPECT_EQ(detail->followUpEdit()->text(), QStringLiteral("要不要买债基？"));
  EXPECT_TRUE(visibleToastText(window.get()).has_value());
  EXPECT_EQ(archive().messages(id).size(), 1u);
  EXPECT_TRUE(server.requests().empty());

  agent.release();
  // After release, clicking again sends the kept text. The reply then brings the session to three
  // messages.
  detail->followUpButton()->click();
  ASSERT_TRUE(waitFor([&] { return archive().session(id)->state == AdviceState::done &&
                                   archive().messages(id).size() == 3u; }));
  EXPECT_TRUE(tab->detail()->followUpEdit()->text().isEmpty());
}

// A reply whose archive write fails stays on screen as waiting, the session no longer counts as
// running (no 停止, the box takes a question), and 重试保存 stores it once the lock is gone.
TEST_F(AdviceArchiveTabTest, AReplyThatWaitsForTheArchiveOffersRetrySave) {
  AdviceServiceOptions options;
  options.lockWait = 50ms;
  // The hour-long retry delays mean no automatic retry happens during the test. Only the button
  // saves again.
  options.saveTryLockWait = 20ms;
  options.saveRetryFirst = options.saveRetryLongest = 1h;  // only the button tries again here
  testing::SseStandIn server;
  testing::SseScript script = testing::events(
      {step::send(testing::openAiDelta("- [ ] 补足应急金")), step::send(testing::sse("[DONE]"))});
  script.holdHead = true;
  const FollowUp followUp = openFollowUp(server, script, options);
  const int64_t id = followUp.id;
  AdviceArchiveTab* tab = followUp.tab;
  tab->detail()->followUpEdit()->setText(QStringLiteral("接下来呢？"));
  tab->detail()->followUpButton()->click();
  ASSERT_TRUE(waitFor([&] { return server.requestArrived().isOpen(); }));
  // The reply runs on the lane for long jobs; short work is not held up by it.
  EXPECT_GE(state->background().running(), 1);
  std::optional<bool> shortJob;
  // A short job started while the reply is held still completes, and its callback reports true.
  state->background().run([](JobContext&) {}, {}, [&](bool ok) { shortJob = ok; });
  state->background().waitForIdle();
  EXPECT_EQ(shortJob, true);

  HeldLedger agent((dir / "ledger.sqlite").string());
  // Releases the reply while the lock is held. Its archive write fails, and the detail shows it as
  // waiting to be saved.
  server.releaseHead().open();
  ASSERT_TRUE(waitFor([&] { return !tab->detail()->unsavedNotice()->isHidden(); }));
  AdviceDetail* detail = tab->detail();
  ASSERT_NE(detail->liveBubble(), nullptr);
  EXPECT_EQ(detail->liveBubble()->labelText(), QStringLiteral("AI（待保存）"));
  EXPECT_EQ(detail->liveBubble()->markdown()->toPlainText(), QStringLiteral("补足应急金"));
  EXPECT_EQ(detail->retrySaveButton()->text(), QStringLiteral("重试保存"));
  EXPECT_TRUE(detail->stopButton()->isHidden());
  EXPECT_TRUE(detail->progress()->isHidden());
  EXPECT_TRUE(detail->followUpButton()->isEnabled());
  EXPECT_TRUE(pickerText(tab).endsWith(QStringLiteral(" · 待保存"))) << qPrintable(pickerText(tab));
  // The ledger still holds the session as streaming, although the detail no longer treats it as
  // running.
  EXPECT_EQ(archive().session(id)->state, AdviceState::streaming);

  // Tried while the lock is still held: it says why and keeps waiting.
  detail->retrySaveButton()->click();
  EXPECT_FALSE(detail->retrySaveButton()->isEnabled());
  ASSERT_TRUE(waitFor([&] { return detail->retrySaveButton()->isEnabled(); }));
  EXPECT_TRUE(visibleToastText(window.get()).has_value());
  EXPECT_FALSE(detail->unsavedNotice()->isHidden());

  agent.release();
  detail->retrySaveButton()->click();
  ASSERT_TRUE(waitFor([&] { return tab->detail()->unsavedNotice()->isHidden() && !tab->detail()->liveBubble(); }));
  drain();
  EXPECT_EQ(archive().session(id)->state, AdviceState::done);
  const auto bubbles = tab->detail()->bubbles();
  ASSERT_EQ(bubbles.size(), 3);
  EXPECT_EQ(bubbles[2]->markdown()->toPlainText(), QStringLiteral("补足应急金"));
  // Once the reply is stored, its one checklist line becomes one action item.
  EXPECT_EQ(archive().actions(id).size(), 1u);
  EXPECT_TRUE(pickerText(tab).endsWith(QStringLiteral(" · 观望中")));
}

}  // namespace
}  // namespace vellumar

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

namespace vellumar {
namespace {

// A long conversation read from its top: a new question and the error line are brought into
// view; the picker shows the start of a long label.
// A long reply is laid into its bubble once: the archived reply takes over the bubble it streamed
// into (the fragments not shown yet appended), and a question added after it leaves it as it is.
TEST_F(AdviceArchiveTabTest, AStoredReplyKeepsTheBubbleItStreamedIntoAndAQuestionKeepsIt) {
  // Forty sections make the markdown split into parts. The first part's document pointer is kept
  // to check that stored text reuses it instead of laying it out again.
  const int64_t id = archive().createSession(ledger, "m", "DeepSeek");
  AdviceArchiveTab* tab = open();
  LiveReplies& live = services().live;
  live.registerReply(id, [] {});
  std::string reply;
  for (int i = 0; i < 40; ++i) reply += "## 第 " + std::to_string(i) + " 部分\n\n先建立 6 个月应急金，再考虑投资。\n\n";
  live.append(id, reply);
  drain();
  AdviceDetail* detail = tab->detail();
  ASSERT_NE(detail->liveBubble(), nullptr);
  AdviceBubble* streamed = detail->liveBubble();
  ASSERT_GT(streamed->markdown()->partCount(), 0);
  const QTextDocument* document = streamed->markdown()->partDocument(0);

  // The last fragment arrives with the end: the stored text is longer than the one shown.
  // As the service ends a reply: it stops running, is archived, then its live text goes.
  reply += "- [ ] 每月定投 2000 元";
  // The steps follow the service's order for ending a reply: unregister, drain, store as done,
  // then drop the live text.
  live.unregister(id);
  drain();
  archive().finishReply(id, reply, AdviceState::done);
  live.dropText(id);
  drain();
  ASSERT_TRUE(waitFor([&] { return detail->bubbles().size() == 1; }));
  EXPECT_EQ(detail->liveBubble(), nullptr);
  EXPECT_EQ(detail->bubbles()[0], streamed) << "the stored reply took over the bubble it streamed into";
  EXPECT_EQ(streamed->markdown()->partDocument(0), document) << "what was laid in stays";
  EXPECT_EQ(streamed->markdown()->source(), qs(reply));
  EXPECT_EQ(streamed->labelText(), QStringLiteral("AI"));
  ASSERT_NE(streamed->editButton(), nullptr);
  EXPECT_TRUE(streamed->markdown()->toPlainText().endsWith(QStringLiteral("每月定投 2000 元")));

  // A question added later gets a new bubble, and the reply's bubble stays the same object.
  archive().appendMessage(id, "user", "那房贷要不要提前还？");
  drain();
  ASSERT_TRUE(waitFor([&] { return detail->bubbles().size() == 2; }));
  EXPECT_EQ(detail->bubbles()[0], streamed) << "a question added after it keeps the reply's bubble";
  EXPECT_EQ(detail->bubbles()[1]->plain()->text(), QStringLiteral("那房贷要不要提前还？"));

  // An edited message gets a new bubble with the new text; the others stay.
  const AdviceMessage question = *detail->bubbles()[1]->message();
  // Editing the question changes only its bubble, which then shows the edited mark. The reply
  // keeps its bubble.
  archive().editMessage(question.id, "那车贷呢？", false);
  drain();
  ASSERT_TRUE(waitFor([&] { return detail->bubbles().size() == 2 && detail->bubbles()[1]->plain()->text() == QStringLiteral("那车贷呢？"); }));
  EXPECT_EQ(detail->bubbles()[0], streamed);
  EXPECT_TRUE(detail->bubbles()[1]->editedMark());
}

// A reply that ends without its text stored (nothing archived for it) leaves no bubble behind.
TEST_F(AdviceArchiveTabTest, AnEndedReplyWithNothingStoredLeavesNoBubble) {
  const int64_t id = archive().createSession(ledger, "m", "DeepSeek");
  AdviceArchiveTab* tab = open();
  LiveReplies& live = services().live;
  live.registerReply(id, [] {});
  live.append(id, "半句");
  drain();
  ASSERT_NE(tab->detail()->liveBubble(), nullptr);
  // The live text goes with nothing stored for it. The live bubble is removed at once, and every
  // bubble object is gone within the 8000 ms wait.
  live.unregister(id);
  live.dropText(id);
  drain();
  EXPECT_EQ(tab->detail()->liveBubble(), nullptr);
  EXPECT_TRUE(tab->detail()->bubbles().isEmpty());
  ASSERT_TRUE(waitFor([&] {
    return tab->detail()->findChildren<AdviceBubble*>(QString(), Qt::FindChildrenRecursively).isEmpty();
  }, 8000)) << "the kept bubble goes once no stored reply takes it over";
}

TEST_F(AdviceArchiveTabTest, NewContentIsScrolledIntoViewAndThePickerShowsTheTitle) {
  std::string longReply;
  // Sixty paragraphs make the conversation taller than the view, so the scroll bar has a range.
  // Setting it to 0 puts the reader at the top.
  for (int i = 0; i < 60; ++i) longReply += "第 " + std::to_string(i) + " 段：先建立 6 个月应急金，再考虑投资。\n\n";
  const int64_t id = done("deepseek-chat", longReply);
  archive().rename(id, "一个很长很长的标题，写明了这次问的是房贷、养老和孩子教育三件事，为了看它的开头是否显示");
  AdviceArchiveTab* tab = open();
  AdviceDetail* detail = tab->detail();
  ASSERT_NE(detail, nullptr);
  QScrollBar* bar = detail->conversationScroll()->verticalScrollBar();
  ASSERT_TRUE(waitFor([&] { return bar->maximum() > 0; }));
  bar->setValue(0);  // the reader is at the top

  archive().appendMessage(id, "user", "那房贷要不要提前还？");
  drain();
  ASSERT_TRUE(waitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }))
      << "a new question is shown, even when the reader was at the top";

  bar->setValue(0);
  archive().finishReply(id, "", AdviceState::failed, std::string("HTTP 502：服务没有给出原因"));
  drain();
  // The failed state may rebuild the detail, so the scroll bar is read again from tab->detail()
  // rather than reused.
  ASSERT_TRUE(waitFor([&] { return tab->detail() && !tab->detail()->errorLabel()->isHidden(); }));
  QScrollBar* again = tab->detail()->conversationScroll()->verticalScrollBar();
  ASSERT_TRUE(waitFor([&] { return again->value() == again->maximum(); })) << "the error line is shown";

  // The picker's field shows where the label begins: the title, not its end.
  QLineEdit* field = tab->toolbar()->picker()->lineEdit();
  ASSERT_NE(field, nullptr);
  // The picker's line edit keeps its cursor at 0, so a long title shows its start rather than its
  // end.
  EXPECT_EQ(field->cursorPosition(), 0);
  EXPECT_TRUE(field->text().startsWith(QStringLiteral("一个很长很长的标题")));
}

// An error of one unbroken run of 300 characters wraps inside its card instead of running past its
// right edge; one of 300,009 characters (stored by an earlier version) is shown cut.
TEST_F(AdviceArchiveTabTest, AnErrorWrapsInsideItsCardAndAHugeOneIsShownCut) {
  struct Case {
    std::string error;
    int shownAtMost;
  };
  // 302 is the two-character "⚠ " prefix plus the 300 characters. The huge error must come out as
  // at most 2003 characters.
  for (const Case& c : {Case{std::string(300, 'x'), 302}, Case{std::string(300009, 'z'), 2003}}) {
    SCOPED_TRACE(c.error.size());
    const int64_t id = archive().createSession(ledger, "m-1", "DeepSeek");
    archive().finishReply(id, "回复", AdviceState::failed, c.error);
    // Each case gets a fresh 700×600 window, so the tab is laid out at a known width. The previous
    // case's tab goes with its window.
    window = std::make_unique<QWidget>();
    window->resize(700, 600);
    AdviceArchiveTab* tab = open();
    ASSERT_TRUE(waitFor([&] { return tab->detail() && tab->detail()->sessionId() == id; }));
    QLabel* error = tab->detail()->errorLabel();
    ASSERT_TRUE(waitFor([&] { return error->isVisible(); }));
    QString shown = error->text();
    // Zero-width spaces are removed before measuring, so the bounds count only the prefix and the
    // error's own characters.
    shown.remove(QChar(0x200B));
    EXPECT_LE(shown.size(), c.shownAtMost);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("⚠ ") + QString::fromStdString(c.error.substr(0, 100))));
    QWidget* card = tab->detail()->conversationScroll()->viewport();
    const QRect inCard(error->mapTo(card, QPoint(0, 0)), error->size());
    EXPECT_LE(inCard.right(), card->width()) << "the label stays inside the card";
    // A height above two lines of the label's font shows that the unbroken run wrapped rather than
    // ran past the card.
    EXPECT_GT(error->height(), error->fontMetrics().height() * 2) << "it wraps onto several lines";
  }
}

}  // namespace
}  // namespace vellumar
