#include "platform/qt/secure_key_store.h"

#if !defined(VELLUMAR_HAVE_KEYCHAIN)
#error "the key store needs QtKeychain (Debian package qtkeychain-qt6-dev, installed by scripts/setup.sh)"
#endif

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>

#include "core/utils/text.h"

namespace vellumar::platform {

namespace {

using namespace std::chrono_literals;

// Long enough for a user to answer an unlock prompt; a store that never answers is an error.
constexpr auto kAnswerLimit = 120s;

struct Outcome {
  QKeychain::Error error = QKeychain::NoError;
  QString errorString;
  QString text;
};

[[noreturn]] void fail(const QString& detail) {
  throw KeyStoreError("无法访问系统钥匙串：" + detail.toStdString());
}

QString entryName(int64_t providerId) { return QString::fromStdString(keyEntryName(providerId)); }

// The one thread of the process on which the store's jobs run. The Secret Service client binds
// itself to the event loop of the thread that first used it, so every job of the process must run
// on that same thread; it lives until the application object goes.
class KeyStoreThread {
 public:
  static KeyStoreThread& instance() {
    static KeyStoreThread* const thread = new KeyStoreThread;  // stopped by the post routine below
    return *thread;
  }

  // The object on the store's thread that jobs are posted to; started at the first call.
  QObject* context() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) fail(QStringLiteral("程序正在退出"));
    if (!thread_) {
      if (!QCoreApplication::instance()) fail(QStringLiteral("应用程序对象还不存在"));
      thread_ = new QThread;
      thread_->setObjectName(QStringLiteral("vellumar-key-store"));
      context_ = new QObject;
      context_->moveToThread(thread_);
      QObject::connect(thread_, &QThread::finished, context_, &QObject::deleteLater);
      thread_->start();
      qAddPostRoutine(&KeyStoreThread::stop);
    }
    return context_;
  }

 private:
  static void stop() {
    KeyStoreThread& self = instance();
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.stopped_ = true;
    if (!self.thread_) return;
    self.thread_->quit();
    // A job still waiting for the Secret Service is abandoned rather than holding up the exit.
    if (self.thread_->wait(5000)) delete self.thread_;
    self.thread_ = nullptr;
  }

  std::mutex mutex_;
  QThread* thread_ = nullptr;
  QObject* context_ = nullptr;
  bool stopped_ = false;
};

// Makes and starts a job on the store's thread and waits for its end.
Outcome run(std::function<QKeychain::Job*()> makeJob) {
  QObject* target = KeyStoreThread::instance().context();
  auto promise = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> answer = promise->get_future();
  const bool posted = QMetaObject::invokeMethod(
      target,
      [makeJob = std::move(makeJob), promise] {
        QKeychain::Job* job = makeJob();
        job->setAutoDelete(true);
        job->setInsecureFallback(false);  // never a plain-text copy of a key
        QObject::connect(job, &QKeychain::Job::finished, [promise](QKeychain::Job* done) {
          Outcome o;
          o.error = done->error();
          o.errorString = done->errorString();
          if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) o.text = read->textData();
          promise->set_value(std::move(o));
        });
        job->start();
      },
      Qt::QueuedConnection);
  if (!posted) fail(QStringLiteral("钥匙串线程没有运行"));
  if (answer.wait_for(kAnswerLimit) != std::future_status::ready) fail(QStringLiteral("系统钥匙串没有响应"));
  return answer.get();
}

}  // namespace


const char* SecureKeyStore::serviceName() { return "Vellumar"; }

std::optional<std::string> SecureKeyStore::read(int64_t providerId) {
  const Outcome o = run([providerId] {
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(serviceName()));
    job->setKey(entryName(providerId));
    return job;
  });
  if (o.error == QKeychain::EntryNotFound) return std::nullopt;
  if (o.error != QKeychain::NoError) fail(o.errorString);
  return o.text.toStdString();
}

void SecureKeyStore::write(int64_t providerId, const std::string& key) {
  const QString value = QString::fromStdString(text::trim(key, true));
  const Outcome o = run([providerId, value] {
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(serviceName()));
    job->setKey(entryName(providerId));
    job->setTextData(value);
    return job;
  });
  if (o.error != QKeychain::NoError) fail(o.errorString);
}

void SecureKeyStore::remove(int64_t providerId) {
  const Outcome o = run([providerId] {
    auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(serviceName()));
    job->setKey(entryName(providerId));
    return job;
  });
  if (o.error != QKeychain::NoError && o.error != QKeychain::EntryNotFound) fail(o.errorString);
}

}  // namespace vellumar::platform
