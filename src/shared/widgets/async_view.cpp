/*
 * A page stack that switches between a busy page, an error label and at most one data widget. The
 * constructor builds the busy and error pages once and starts on the busy one. showLoading,
 * showError and showStateOf move between these pages. showData swaps the data widget and schedules
 * the replaced one for deletion. showBuilt runs a builder, turns anything it throws into logged
 * error text on the error page, and otherwise hands the built widget to showData.
 */
#include "shared/widgets/async_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include <exception>
#include <optional>

#include "shared/widgets/busy_indicator.h"
#include "shared/widgets/feedback.h"
#include "shared/state/screen_error.h"

namespace vellumar {

AsyncView::AsyncView(QWidget* parent) : ShownPageStack(parent) {
  loading_ = new QWidget(this);
  auto* lc = new QVBoxLayout(loading_);
  auto* busy = new BusyIndicator(loading_);
  busy->setObjectName(QStringLiteral("busyIndicator"));
  lc->addStretch(1);
  lc->addWidget(busy, 0, Qt::AlignCenter);
  lc->addStretch(1);
  addWidget(loading_);
  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("asyncError"));
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  // Plain text, so an error message is shown literally and never read as rich-text markup.
  error_->setTextFormat(Qt::PlainText);
  addWidget(error_);
  setCurrentWidget(loading_);
}

bool AsyncView::showStateOf(const ProviderBase* provider) {
  switch (provider->state()) {
    case ProviderBase::State::Loading: showLoading(); return false;
    case ProviderBase::State::Error: showError(provider->errorText()); return false;
    case ProviderBase::State::Data: break;
  }
  // data_ is a QPointer, so a data widget deleted elsewhere reads as null here; the page then
  // stays as it was, yet true is still returned.
  if (data_) setCurrentWidget(data_);
  return true;
}

void AsyncView::showLoading() { setCurrentWidget(loading_); }

void AsyncView::showError(const QString& error) {
  error_->setText(QStringLiteral("出错了：") + error);
  setCurrentWidget(error_);
}

void AsyncView::showData(QWidget* view) {
  if (view && view == data_) {  // a kept view that rebuilds its own content (its scroll stays)
    setCurrentWidget(view);
    return;
  }
  if (data_) {
    removeWidget(data_);
    data_->deleteLater();
  }
  // A null view drops the old data widget and shows no new page.
  data_ = view;
  if (view) {
    addWidget(view);
    setCurrentWidget(view);
  }
}

void AsyncView::showBuilt(const std::function<QWidget*()>& build) {
  QWidget* view = nullptr;
  std::optional<QString> failure;
  try {
    view = build();
  } catch (const std::exception& e) {
    failure = screenErrorText(e);
  } catch (...) {
    failure = QStringLiteral("未知错误");
  }
  // The optional tells a thrown failure apart from a builder that returned null; a null result
  // still goes through showData.
  if (failure) {
    logScreenFailure(this, *failure);
    showError(*failure);
    return;
  }
  showData(view);
}

}  // namespace vellumar
