#include "features/snapshot/providers/snapshot_providers.h"

#include <QWidget>

#include <exception>

#include "core/db/app_database.h"
#include "core/db/settings_repository.h"
#include "core/error_text.h"
#include "features/ledger/providers/ledger_providers.h"

#include "shared/state/app_state.h"
#include "shared/state/background_work.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

SnapshotController::SnapshotController(AppState& state)
    : state_(state), session_(std::make_shared<SnapshotSession>(SnapshotSession::StoredMaskLater{})) {
  // The remembered mask level is read on a worker; the tab follows when it comes.
  QPointer<SnapshotController> self(this);
  state_.read<std::optional<std::string>>(
      nullptr, [](AppDatabase& db) { return SettingsRepository(db).get(kDefaultMaskLevelKey); },
      [self](std::optional<std::string> stored) {
        if (!self) return;
        self->session_->adoptStoredMask(stored);
        emit self->changed();
      },
      /*quiet=*/true);
}

void SnapshotController::setTemplate(const std::string& key) {
  session_->setTemplate(key);
  emit changed();
}

void SnapshotController::setQuestion(const std::string& text) {
  session_->setQuestion(text);
  emit changed();
}

void SnapshotController::setMask(MaskLevel level) {
  session_->setMask(level);
  emit changed();
  // Remembered for the next start on a worker; a failure only loses that (standard error).
  state_.write(
      nullptr,
      [name = std::string(enums::name(level))](AppDatabase& db) {
        SettingsRepository(db).set(kDefaultMaskLevelKey, name);
      },
      {}, {.quiet = true});
}

void SnapshotController::setIncludeLast(bool value) {
  session_->setIncludeLast(value);
  emit changed();
}

void SnapshotController::setMonths(int months) {
  session_->setMonths(months);
  emit changed();
}

namespace {
// What a worker hands back: the text, or the failure's message (the job itself never fails, so
// busy always ends on the window's thread).
struct Produced {
  std::optional<GeneratedSnapshot> generated;
  std::string error;
};
}  // namespace

void SnapshotController::generate(QWidget* context) {
  // The current ledger as its provider holds it: the window's thread runs no statement here.
  auto* current = state_.get(currentLedgerProvider);
  auto ticket = session_->beginGeneration(current->hasData() ? std::optional<Ledger>(*current->value())
                                                              : std::nullopt);
  if (!ticket) return;
  emit changed();
  QPointer<QWidget> where(context);
  QPointer<SnapshotController> self(this);
  const uint64_t sequence = ticket->sequence;
  state_.background().run<Produced>(
      [ledger = ticket->ledger, options = ticket->options](JobContext& job) {
        Produced out;
        try {
          out.generated = SnapshotSession::produce(job.db(), ledger, options);
        } catch (...) {
          out.error = errorText(std::current_exception());
        }
        return out;
      },
      // No context: the controller outlives the tab, and busy must end even when the tab went.
      JobOptions{.quiet = true},
      [self, where, sequence](std::optional<Produced> produced) {
        if (!self) return;
        if (produced && produced->generated) {
          self->session_->finishGeneration(sequence, std::move(*produced->generated));
        } else {
          const std::string message =
              self->session_->failGeneration(sequence, produced ? produced->error : std::string("已取消"));
          if (where) showToast(where, qs(message));
        }
        emit self->changed();
      });
}

void SnapshotController::ensureSaved(QWidget* context, std::function<void(int64_t id)> done) {
  struct Saved {
    std::optional<int64_t> id;
    std::string error;
  };
  QPointer<QWidget> where(context);
  QPointer<SnapshotController> self(this);
  // The session is shared with the job: it may end after the window's state began to go.
  state_.background().run<Saved>(
      [session = session_](JobContext& job) {
        Saved saved;
        try {
          saved.id = session->ensureSavedIn(job.db());
        } catch (...) {
          saved.error = errorText(std::current_exception());
        }
        return saved;
      },
      // Told over the context below, in words, when the context is still there.
      JobOptions{.quiet = true},
      [self, where, done = std::move(done)](std::optional<Saved> saved) {
        if (self) emit self->changed();
        if (!saved || !where) return;
        if (!saved->error.empty()) {
          showToast(where, QStringLiteral("快照没有存入账本：") + qs(saved->error));
          return;
        }
        if (saved->id && done) done(*saved->id);
      });
}

const ProviderKey<std::shared_ptr<SnapshotController>> snapshotControllerProvider{
    "snapshotControllerProvider", [](AppState& s) {
      auto p = std::make_unique<Provider<std::shared_ptr<SnapshotController>>>();
      p->set(std::make_shared<SnapshotController>(s));
      return p;
    }};

const ProviderKey<bool> snapshotRawViewProvider{"snapshotRawViewProvider", [](AppState&) {
                                                  auto p = std::make_unique<Provider<bool>>();
                                                  p->set(false);
                                                  return p;
                                                }};

SnapshotController& snapshotController(AppState& state) {
  return **state.get(snapshotControllerProvider)->value();
}

}  // namespace vellumar
