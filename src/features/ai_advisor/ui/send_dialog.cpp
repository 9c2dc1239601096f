/*
 * Lets the user tick enabled providers, pick one model each, and send a stored snapshot to them.
 * choice_ maps each ticked provider id to its model and is the dialog's only selection state.
 * rebuild redraws every row from the provider list, the key status and choice_, and drops choices
 * that no longer apply; it runs when the sources change and after each tick. send first reads the
 * snapshot on a worker, then askNext walks a shared SendRun, where each ask's callback starts the
 * next one. After the last ask the dialog is accepted and the first created session is opened,
 * unless the dialog was cancelled.
 */
#include "features/ai_advisor/ui/send_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <set>

#include "features/ai_advisor/domain/model_provider.h"
#include "features/ai_advisor/providers/advisor_providers.h"
#include "features/snapshot/data/snapshot_repository.h"
#include "shared/state/app_state.h"
#include "shared/state/background_work.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

// Rows taller than this scroll inside the dialog instead of growing it.
constexpr int kRowsMaxHeight = 360;

// For example, rowName("check", 7) gives "check7"; checkFor and the other lookups find a row's
// widgets under these names.
QString rowName(const char* what, int64_t id) { return QString::fromLatin1(what) + QString::number(id); }

}  // namespace

// Zero gives "确认发送"; 3 gives "确认发送（3 个模型）".
QString sendButtonText(int ticked) {
  if (ticked == 0) return QStringLiteral("确认发送");
  return QStringLiteral("确认发送（") + QString::number(ticked) + QStringLiteral(" 个模型）");
}

SendDialog::SendDialog(AppState& state, int64_t snapshotId, QWidget* parent)
    : FormDialog(parent, QStringLiteral("发送给 AI"), 520), state_(state), snapshotId_(snapshotId) {
  setObjectName(QStringLiteral("sendDialog"));
  auto* notice = add(new QLabel(QStringLiteral(
      "确认后，刚才预览的快照原文会通过网络发送给下面勾选的 AI 服务商。发送内容已存档，可在「建议存档」里随时查看。"
      "选多个模型可以对比建议。")));
  notice->setObjectName(QStringLiteral("sendNotice"));
  notice->setProperty("role", "notice");
  notice->setWordWrap(true);
  empty_ = add(new QLabel(QStringLiteral("还没有启用的 AI 提供商，请先到「AI 模型」标签里设置。")));
  empty_->setObjectName(QStringLiteral("noProviders"));
  empty_->setProperty("role", "bodyMedium");
  empty_->setWordWrap(true);
  scroll_ = add(new QScrollArea);
  scrollsOnlyItsContent(scroll_);
  scroll_->setObjectName(QStringLiteral("providerRows"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setProperty("role", "plainScroll");

  addCancelButton();
  // The button starts with zero ticked; rebuild sets its real text right after.
  send_ = addButton(sendButtonText(0), Primary, "sendButton");
  send_->setIcon(materialIcon(QStringLiteral("send"), &ColorScheme::onPrimary, 18));
  connect(send_, &QPushButton::clicked, this, [this] { send(); });

  onProvidersChanged(this, {state_.get(aiProvidersProvider), state_.get(providerKeyStatusProvider)},
                     [this] { rebuild(); });
  rebuild();
}

QCheckBox* SendDialog::checkFor(int64_t id) const {
  return rows_ ? rows_->findChild<QCheckBox*>(rowName("check", id)) : nullptr;
}
QComboBox* SendDialog::modelPickerFor(int64_t id) const {
  return rows_ ? rows_->findChild<QComboBox*>(rowName("models", id)) : nullptr;
}
QLabel* SendDialog::modelLabelFor(int64_t id) const {
  return rows_ ? rows_->findChild<QLabel*>(rowName("model", id)) : nullptr;
}

void SendDialog::rebuild() {
  ++builds_;
  auto* list = state_.get(aiProvidersProvider);
  auto* keys = state_.get(providerKeyStatusProvider);
  // A provider list without data is treated as empty, so the "no providers" line is shown.
  const std::vector<AiProviderConfig> all = list->hasData() ? *list->value() : std::vector<AiProviderConfig>{};
  const std::set<int64_t> keyed = keys->valueOr({});

  listed_.clear();
  // kept collects only the choices that survive and replaces choice_ at the end, so a provider
  // that is disabled, deleted, or has lost its key or its models drops out.
  std::map<int64_t, std::string> kept;
  auto* rows = new QWidget;
  auto* col = new QVBoxLayout(rows);
  col->setContentsMargins(0, 0, 14, 0);  // clear of the scroll bar
  col->setSpacing(4);
  for (const AiProviderConfig& p : all) {
    if (!p.enabled) continue;
    listed_.push_back(p.id);
    // A provider that needs no key counts as having one.
    const bool hasKey = !p.needsKey || keyed.count(p.id) > 0;
    const std::vector<std::string> models = modelsOf(p);
    const bool tickable = hasKey && !models.empty();
    // A choice survives a rebuild while the provider can still be ticked and still offers its model.
    if (auto it = choice_.find(p.id); it != choice_.end() && tickable) {
      const bool offered = std::find(models.begin(), models.end(), it->second) != models.end();
      kept[p.id] = offered ? it->second : models.front();
    }
    const bool ticked = kept.count(p.id) > 0;

    auto* row = new QWidget(rows);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* check = new QCheckBox(qs(p.name), row);
    check->setObjectName(rowName("check", p.id));
    check->setChecked(ticked);
    // A provider that lacks a key or has no models is listed but cannot be ticked.
    check->setEnabled(tickable);
    texts->addWidget(check);
    if (!hasKey) {
      auto* noKey = new QLabel(QStringLiteral("未设置 API Key"), row);
      noKey->setObjectName(rowName("noKey", p.id));
      noKey->setProperty("role", "bodySmall");
      noKey->setContentsMargins(28, 0, 0, 0);
      texts->addWidget(noKey);
    }
    line->addLayout(texts, 1);
    // A picker appears only for a ticked provider with more than one model; otherwise the first
    // model is shown as a label, or nothing if there are none.
    if (ticked && models.size() > 1) {
      auto* picker = new QComboBox(row);
      picker->setObjectName(rowName("models", p.id));
      picker->setAccessibleName(qs(p.name) + QStringLiteral(" 的模型"));
      configureDropdown(picker);
      picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);  // whole model names
      for (const std::string& m : models) picker->addItem(qs(m));
      picker->setCurrentText(qs(kept[p.id]));
      const int64_t id = p.id;
      // activated fires only on a pick by the user, so setting the current text above does not
      // write choice_.
      connect(picker, &QComboBox::activated, this, [this, id, picker](int) { choice_[id] = str(picker->currentText()); });
      line->addWidget(picker);
    } else if (!models.empty()) {
      auto* model = new QLabel(qs(models.front()), row);
      model->setObjectName(rowName("model", p.id));
      model->setProperty("role", "bodySmall");
      line->addWidget(model);
    }
    const int64_t id = p.id;
    // Ticking a box always chooses the first model; a different one can be picked afterwards in
    // the drop-down.
    const std::string first = models.empty() ? std::string() : models.front();
    // This handler runs inside a check box that rebuild replaces, which is why the rebuild is
    // queued; the button is updated at once so the count follows the tick.
    connect(check, &QCheckBox::toggled, this, [this, id, first](bool on) {
      if (on) {
        choice_[id] = first;
      } else {
        choice_.erase(id);
      }
      // The row shows the drop-down or the model's name anew.
      QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
      updateSendButton();
    });
    col->addWidget(row);
  }
  // Unticked or no-longer-valid providers are dropped here, so the send button's count reflects
  // only rows that are still tickable.
  choice_ = std::move(kept);
  empty_->setVisible(listed_.empty());
  rows_ = rows;
  // The old rows go later: this may run from a handler of one of them.
  if (QWidget* old = scroll_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  scroll_->setWidget(rows);
  rows->adjustSize();
  // For example, rows 200 pixels high give a 200-pixel area, and rows 500 pixels high are capped
  // at 360 and scroll.
  scroll_->setFixedHeight(std::min(rows->sizeHint().height(), kRowsMaxHeight));
  scroll_->setVisible(!listed_.empty());
  updateSendButton();
}

void SendDialog::updateSendButton() {
  send_->setText(sendButtonText(int(choice_.size())));
  // Disabled while a send runs, so a second click cannot start a second run.
  send_->setEnabled(!choice_.empty() && !sending_);
}

namespace {

// The asks of one send, one after the other in list order, each session created on a worker. It
// outlives the dialog: "取消" while sending closes the dialog, the rest are still asked, and no
// session is opened then.
struct SendRun {
  // Holds one send's asks and progress; it is kept alive by shared pointers in the callbacks, not
  // by the dialog.
  AppState* state;
  // Becomes null once the dialog is destroyed; askNext then neither accepts the dialog nor opens a
  // session.
  QPointer<SendDialog> dialog;
  // The widget that failure toasts appear over; send uses the dialog's parent when there is one,
  // so toasts can still appear after the dialog has closed.
  QPointer<QWidget> over;
  FinanceSnapshot snapshot;
  std::vector<std::pair<AiProviderConfig, std::string>> asks;
  // Index of the next ask to start; it is advanced before the ask is issued.
  std::size_t next = 0;
  // The id of the first session that was created; later ids are ignored.
  std::optional<int64_t> first;
};

void askNext(const std::shared_ptr<SendRun>& run) {
  if (run->next >= run->asks.size()) {
    // Reaching the end is the only place the dialog is accepted, and only when it still exists and
    // was not cancelled.
    const bool shown = run->dialog && !run->dialog->cancelled();
    if (shown) run->dialog->accept();
    if (shown && run->first) openAdviceSession(*run->state, *run->first);
    return;
  }
  const auto& [provider, model] = run->asks[run->next++];
  advisorServices(*run->state).service->ask(
      model, provider, run->snapshot, [run](std::optional<int64_t> id, std::exception_ptr failure) {
        // A failure is shown as a toast and the run continues, so one provider failing does not
        // stop the others.
        if (failure) runWithToast(run->over, [&] { std::rethrow_exception(failure); });
        if (id && !run->first) run->first = id;
        askNext(run);
      });
}

}  // namespace

void SendDialog::send() {
  // Repeats the button's guard for direct calls.
  if (sending_ || choice_.empty()) return;
  sending_ = true;
  updateSendButton();
  auto run = std::make_shared<SendRun>();
  run->state = &state_;
  run->dialog = this;
  run->over = parentWidget() ? parentWidget() : this;
  // Ticked providers in the list's order, not in the order of ticking.
  for (const AiProviderConfig& p : state_.get(aiProvidersProvider)->valueOr({}))
    if (const auto it = choice_.find(p.id); p.enabled && it != choice_.end()) run->asks.emplace_back(p, it->second);
  // The snapshot is read on a worker too: the window never waits on the ledger.
  state_.background().run<std::optional<FinanceSnapshot>>(
      [id = snapshotId_](JobContext& job) { return SnapshotRepository(job.db()).byId(id); }, {.context = this},
      [this, run](std::optional<std::optional<FinanceSnapshot>> snapshot) {
        // The outer optional is empty when the read failed; the inner one is empty when no
        // snapshot has this id.
        if (!snapshot) {  // the read failed (shown by the service)
          sending_ = false;
          updateSendButton();
          return;
        }
        if (!*snapshot) {
          // Nothing to send: say so rather than leave a dialog that can do nothing.
          QWidget* over = run->over;
          // reject marks the dialog cancelled; over is copied first so the toast can still be
          // placed after the dialog has closed.
          reject();
          showToast(over, QStringLiteral("这份快照已不存在，请重新生成后再发送"));
          return;
        }
        // The snapshot is copied into the run, so the remaining asks still have it after the
        // dialog is gone.
        run->snapshot = **snapshot;
        askNext(run);
      });
}

void showSendDialog(QWidget* parent, AppState& state, int64_t snapshotId) {
  // The dialog lives on the stack until exec() returns, which is why SendRun reaches it only
  // through a QPointer.
  SendDialog dlg(state, snapshotId, parent);
  dlg.exec();
}

}  // namespace vellumar
