#pragma once
// Shows one provider value: a centred busy indicator while loading, "出错了：" + the error, or the
// view its builder makes from the data (rebuilt whenever the provider changes). A builder that
// throws shows "出错了：" + what it threw, as a failed provider would.
#include <QPointer>


#include <functional>

#include "shared/state/provider.h"
#include "shared/widgets/shown_page_stack.h"

class QLabel;

namespace vellumar {

class AsyncView : public ShownPageStack {
  Q_OBJECT
 public:
  explicit AsyncView(QWidget* parent = nullptr);

  template <class T>
  AsyncView(Provider<T>* provider, std::function<QWidget*(const T&)> builder, QWidget* parent = nullptr)
      : AsyncView(parent) {
    auto update = [this, provider, builder] {
      switch (provider->state()) {
        case ProviderBase::State::Loading: showLoading(); break;
        case ProviderBase::State::Error: showError(provider->errorText()); break;
        case ProviderBase::State::Data: showBuilt([&] { return builder(*provider->value()); }); break;
      }
    };
    connect(provider, &ProviderBase::changed, this, update);
    update();
  }

  // For a view whose data widget is set once (showData) and refilled in place: the provider's
  // loading or error state, false; or, with data, the data widget again, true.
  //   if (!async->showStateOf(provider)) return;   fill(*provider->value());
  bool showStateOf(const ProviderBase* provider);
  void showLoading();
  void showError(const QString& error);
  // Shows the view; the view shown before goes, unless it is the same one (a kept view).
  void showData(QWidget* view);
  // Shows what `build` makes. A failure of the screen's own code in `build` is shown here in place
  // ("出错了：" + its text) and written to standard error with the screen's name; it never leaves
  // the view, so it neither ends the window nor becomes the provider's error, and the next value
  // builds again.
  void showBuilt(const std::function<QWidget*()>& build);
  // The view shown for the data, or null.
  QWidget* dataView() const { return data_; }
  // A widget of the data view by type and object name (any name when empty), or null while no
  // data is shown.
  template <class W>
  W* findInData(const QString& name = {}) const {
    return data_ && currentWidget() == data_ ? data_->findChild<W*>(name) : nullptr;
  }

 private:
  QWidget* loading_;
  QLabel* error_;
  QPointer<QWidget> data_;
};

}  // namespace vellumar
