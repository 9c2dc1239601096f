#pragma once
// The frame of every dialog of the window, so that a new dialog is declarations:
//   - the title;
//   - a body column of a fixed width that grows and shrinks with its content (a message that
//     appears, a field that shows) and scrolls only beyond what the screen allows; on a screen
//     narrower than that width (a scale of 2 on 1366 × 768) the column narrows to the screen, as
//     far as its content allows, rather than scroll sideways;
//   - the button row at the foot, right-aligned;
//   - Escape closes (as "取消" does); Enter presses the Enter button when one is set (a
//     confirmation, a one-field prompt) and does nothing otherwise, so Enter in a form never
//     submits by accident;
//   - tab order follows the body from top to bottom, then the buttons, whatever order the
//     fields were made in.
//
//   FormDialog dlg(parent, QStringLiteral("新建归类"), 360);
//   auto* name = dlg.add(new FormTextField(QStringLiteral("归类名称")));
//   dlg.addCancelButton();
//   QPushButton* create = dlg.addButton(QStringLiteral("创建"), FormDialog::Primary, "createButton");
//   QObject::connect(create, &QPushButton::clicked, &dlg, [&] { ... dlg.accept(); });
//   dlg.exec();
#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vellumar {

class FormDialog : public QDialog {
  Q_OBJECT
 public:
  // DangerText: a text button in the error colour (a "删除" beside "取消" and "保存").
  enum ButtonKind { Text, Primary, Danger, Outlined, DangerText };

  // bodyWidth 0: the body takes the width its content asks for.
  FormDialog(QWidget* parent, const QString& title, int bodyWidth = 0);

  QLabel* titleLabel() const { return title_; }
  QWidget* bodyWidget() const { return body_; }
  QVBoxLayout* bodyLayout() const { return column_; }
  QScrollArea* scrollArea() const { return scroll_; }

  // Appends a row to the body.
  template <class W>
  W* add(W* widget, int stretch = 0) {
    addRow(widget, stretch);
    return widget;
  }
  void addRow(QWidget* widget, int stretch = 0);
  void addLayout(QLayout* layout);
  void addGap(int pixels);

  // Buttons in the order they are added; none becomes a default button by itself.
  QPushButton* addButton(const QString& text, ButtonKind kind = Text, const char* objectName = nullptr);
  // "取消", which closes the dialog without result.
  QPushButton* addCancelButton();
  // The buttons of the row, "取消" included: an editor holds them while its save runs.
  std::vector<QPointer<QWidget>> rowButtons() const;
  // Enter anywhere in the dialog presses this button.
  void setEnterButton(QPushButton* button);

  // Fits the dialog to its content again and re-chains the tab order. Runs by itself whenever
  // the body's layout changes; call it to have the new size at once.
  void refit();
  // Scrolls the body so that `w` (a line just shown in it) stands in view, with `margin` around it.
  void showInBody(QWidget* w, int margin = 48);
  // The most the body may take before it scrolls: the screen's free height (width) less what
  // stands around the body, so the dialog with its buttons always fits the screen.
  int maxBodyHeight() const;
  int maxBodyWidth() const;
  // For tests: every dialog takes `area` as its screen's free area (nullopt: the screen's own), so
  // a screen of another size can be stood in for the one the tests run on.
  static void setScreenAreaForTests(std::optional<QRect> area);
  // Where the button row lies in the dialog (a toast keeps clear of it).
  QRect buttonRowGeometry() const;
  // Room of this height (0: none) under the button row, where a toast stands while it shows: the
  // dialog grows by it, so the toast covers no field and moves no button.
  void setToastRoom(int height);
  QRect toastRoomGeometry() const;

  // Modal, as QDialog's, under a ModalLoop: a refresh meanwhile retires no widget (the page, the
  // row, the menu that opened this) until the dialog has closed.
  int exec() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void chainTabOrder();
  int buttonRowHeight() const;
  QRect screenArea() const;
  void fitBodyWidth();

  QLabel* title_;
  QScrollArea* scroll_;
  QWidget* body_;
  QVBoxLayout* column_;
  QHBoxLayout* buttons_;
  int bodyWidth_;  // as asked; 0: the content's own
  QWidget* toastRoom_;
  bool refitPosted_ = false;
};

}  // namespace vellumar
