#pragma once
// The advisor page's first tab, "生成快照": the options on the left, the generated snapshot on the
// right (formatted or raw) with its size and four actions: copy, save as a Markdown file, paste a
// reply obtained elsewhere, and send to the configured model services.
//
//   SnapshotTabActions actions;
//   actions.send = [&](QWidget* w, int64_t snapshotId) { showSendDialog(w, state, snapshotId); };
//   actions.openSession = [&](int64_t sessionId) { openAdviceSession(state, sessionId); };
//   auto* tab = new SnapshotTab(state, actions);
#include <QFrame>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTextBrowser;

namespace vellumar {

class AppState;
class SegmentedButtons;
class SnapshotController;

// What the tab hands to the advisor page: sending a stored snapshot and showing an archived session.
struct SnapshotTabActions {
  std::function<void(QWidget* context, int64_t snapshotId)> send;
  std::function<void(int64_t sessionId)> openSession;
};

class FormDialog;
// Stores a pasted reply (source, reply) for the dialog that holds it; the dialog closes once it is stored.
using KeepReply = std::function<void(FormDialog& dialog, const std::pair<std::string, std::string>& reply)>;

class SnapshotTab : public QWidget {
  Q_OBJECT
 public:
  explicit SnapshotTab(AppState& state, SnapshotTabActions actions = {}, QWidget* parent = nullptr);

  // Where "另存为 .md" asks for a file (replaced by tests); an empty path means cancelled.
  std::function<QString(QWidget* parent, const QString& suggestedName)> chooseSavePath;
  // The paste dialog (replaced by tests): hands (source, reply) to `keep` and stays open until
  // `keep` accepts it.
  std::function<void(QWidget* parent, const KeepReply& keep)> askReply;

  void copy();
  void saveAs();
  void pasteReply();
  void send();

  QComboBox* templatePicker() const { return template_; }
  QPlainTextEdit* questionField() const { return question_; }
  SegmentedButtons* rangeControl() const { return range_; }
  QRadioButton* maskButton(int index) const { return masks_[index]; }
  QCheckBox* includeLastSwitch() const { return includeLast_; }
  QPushButton* generateButton() const { return generate_; }
  bool showsPreview() const;
  QString sizeText() const;
  QString previewText() const;

 private:
  QWidget* buildOptions();
  QWidget* buildPreview();
  void refresh();
  void refreshPreviewMode();

  AppState& state_;
  SnapshotController& controller_;
  SnapshotTabActions actions_;
  QComboBox* template_ = nullptr;
  QPlainTextEdit* question_ = nullptr;
  SegmentedButtons* range_ = nullptr;
  QRadioButton* masks_[3] = {};
  QCheckBox* includeLast_ = nullptr;
  QPushButton* generate_ = nullptr;
  QStackedWidget* previewStack_ = nullptr;
  SegmentedButtons* viewMode_ = nullptr;
  QLabel* size_ = nullptr;
  QStackedWidget* bodyStack_ = nullptr;
  QTextBrowser* formatted_ = nullptr;
  QPlainTextEdit* raw_ = nullptr;
  std::optional<std::string> shown_;  // the text the preview holds
  bool syncing_ = false;              // the tab is writing the controls from the draft
};

// The paste dialog: 存档 hands (source trimmed, reply trimmed) to `keep`, which closes the dialog
// once the reply is stored; a blank reply, or one that could not be stored, keeps it open with
// what was pasted.
void showPasteReplyDialog(QWidget* parent, const KeepReply& keep);

}  // namespace vellumar
