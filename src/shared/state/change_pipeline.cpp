#include "shared/state/change_pipeline.h"

#include <QMetaObject>

#include <cstdio>

#include "shared/state/provider_registry.h"
#include "shared/state/scoped_flag.h"

namespace vellumar {

ChangePipeline::ChangePipeline(db::Database& db, ProviderRegistry& registry, QObject* parent)
    : QObject(parent), registry_(registry) {
  sub_ = db.subscribe([this](const db::ChangeSet& changes) { gather(changes); });
}

ChangePipeline::~ChangePipeline() { sub_.reset(); }

void ChangePipeline::gather(const db::ChangeSet& changes) {
  pending_.insert(changes.tables.begin(), changes.tables.end());
  if (posted_ || pending_.empty()) return;
  posted_ = true;
  QMetaObject::invokeMethod(this, [this] { flushNow(); }, Qt::QueuedConnection);
}

void ChangePipeline::flushNow() {
  posted_ = false;
  if (pending_.empty() || flushing_) return;
  {
    // Cleared however the flush ends: a failure can never stop every later flush.
    ScopedFlag flushing(flushing_);
    db::ChangeSet changes;
    changes.tables.swap(pending_);
    ++flushes_;
    registry_.flush(changes);
    // The flush runs from a queued call: nothing a listener throws may leave it.
    try {
      emit flushed(changes);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vellumar: a listener of the change pipeline failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "vellumar: a listener of the change pipeline failed: unknown error\n");
    }
  }
  // Writes made while the providers computed wait for the next turn.
  if (!pending_.empty() && !posted_) {
    posted_ = true;
    QMetaObject::invokeMethod(this, [this] { flushNow(); }, Qt::QueuedConnection);
  }
}

}  // namespace vellumar
