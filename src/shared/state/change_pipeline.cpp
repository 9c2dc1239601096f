#include "shared/state/change_pipeline.h"

#include <QMetaObject>

#include "shared/state/provider_registry.h"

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
  flushing_ = true;
  db::ChangeSet changes;
  changes.tables.swap(pending_);
  ++flushes_;
  registry_.flush(changes);
  emit flushed(changes);
  flushing_ = false;
  // Writes made while the providers computed wait for the next turn.
  if (!pending_.empty() && !posted_) {
    posted_ = true;
    QMetaObject::invokeMethod(this, [this] { flushNow(); }, Qt::QueuedConnection);
  }
}

}  // namespace vellumar
