/*
 * Builds the snapshot tab: a card of options on the left whose controls write into the shared
 * SnapshotController, and a preview on the right that shows the generated Markdown either
 * formatted or as raw text. Data flows in a loop: a control change calls a controller setter, the
 * controller emits changed(), and refresh() copies the draft back into the controls with syncing_
 * set so those writes do not echo back. The copy, save, paste and send actions first ask the
 * controller to store the previewed text on a worker, then continue in its callback with the
 * stored row's id. The formatted/raw choice lives in an application-wide provider, which
 * refreshPreviewMode follows separately.
 */
#include "features/snapshot/ui/snapshot_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "core/storage/atomic_file.h"
#include "core/utils/clock.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/preference/domain/prompt_templates.h"
#include "features/snapshot/data/snapshot_session.h"
#include "features/snapshot/domain/snapshot_renderer.h"
#include "features/snapshot/providers/snapshot_providers.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/state/scoped_flag.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/file_dialogs.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/markdown_view.h"
#include "shared/widgets/switch_box.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/segmented_buttons.h"

namespace vellumar {

namespace {

// The month values match the range control's four labels by index. kMaskChoices fixes the order of
// the radio buttons in masks_.
constexpr std::array<int, 4> kMonthChoices = {1, 3, 6, 12};
constexpr std::array<MaskLevel, 3> kMaskChoices = {MaskLevel::l0, MaskLevel::l1, MaskLevel::l2};
constexpr int kOptionsWidth = 340;

// A value not in kMonthChoices falls back to index 2, the 6-month segment, which is also the
// control's initial selection.
int monthIndex(int months) {
  for (size_t i = 0; i < kMonthChoices.size(); ++i)
    if (kMonthChoices[i] == months) return static_cast<int>(i);
  return 2;
}

QLabel* heading(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setProperty("role", "sectionTitle");
  return l;
}

// A plain-text field between `minLines` and `maxLines` high that grows with what is typed, and
// while empty is as high as its hint needs (the hint is never cut mid-line). The room around the
// text (border and the style sheet's padding) is measured once the field is laid out.
void fitLines(QPlainTextEdit* edit, int minLines, int maxLines) {
  const int line = edit->fontMetrics().lineSpacing();
  const int margin = static_cast<int>(2 * edit->document()->documentMargin());
  // Before layout, the chrome is guessed from the frame, the document margin and 12 spare pixels.
  // Once the viewport has a height, the measured widget-minus-viewport difference replaces the
  // guess.
  int chrome = 2 * edit->frameWidth() + margin + 12;
  if (edit->viewport()->height() > 0 && edit->height() > edit->viewport()->height())
    chrome = edit->height() - edit->viewport()->height() + margin;
  // For a QPlainTextEdit, the document height is a count of lines, not pixels.
  int lines = static_cast<int>(edit->document()->size().height());
  if (edit->document()->isEmpty() && !edit->placeholderText().isEmpty()) {
    // The hint is wrapped at the viewport width (at least 40 px) and rounded up to whole lines: a
    // 50 px hint with 18 px lines needs 3.
    const int width = std::max(40, edit->viewport()->width() - margin);
    const QRect hint = edit->fontMetrics().boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap,
                                                        edit->placeholderText());
    lines = std::max(lines, (hint.height() + line - 1) / line);
  }
  // In the question field (3 to 8), one typed line still gives 3 lines and twelve give 8.
  lines = std::clamp(lines, minLines, maxLines);
  edit->setFixedHeight(lines * line + chrome);
}

// Fits a field again once it has its width and its style (the first layout), and when its
// width changes.
class RefitOnLayout : public QObject {
 public:
  // Parented to the edit, so it is deleted along with it.
  RefitOnLayout(QPlainTextEdit* edit, int minLines, int maxLines)
      : QObject(edit), edit_(edit), min_(minLines), max_(maxLines) {
    edit->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == edit_ && (event->type() == QEvent::Show || event->type() == QEvent::Resize)) {
      const int width = edit_->width();
      // Show always refits, but Resize only when the width changed. The height changes that
      // fitLines itself causes would otherwise refit again and again.
      if (width != lastWidth_ || event->type() == QEvent::Show) {
        lastWidth_ = width;
        // Queued so the fit runs after the current layout pass has settled the viewport size.
        QMetaObject::invokeMethod(edit_, [e = edit_, a = min_, b = max_] { fitLines(e, a, b); }, Qt::QueuedConnection);
      }
    }
    // Only watches; the event always goes on to the edit.
    return false;
  }

 private:
  QPlainTextEdit* edit_;
  int min_, max_;
  int lastWidth_ = -1;
};

QPushButton* actionButton(const QString& text, const QString& icon, bool filled, QWidget* parent) {
  // The icon colour follows the variant: onPrimary on a filled button, primary on an outlined one.
  auto* b = new QPushButton(materialIcon(icon, filled ? &ColorScheme::onPrimary : &ColorScheme::primary, 18), text, parent);
  b->setProperty("variant", filled ? "filled" : "outlined");
  return b;
}

}  // namespace

SnapshotTab::SnapshotTab(AppState& state, SnapshotTabActions actions, QWidget* parent)
    : QWidget(parent), state_(state), controller_(snapshotController(state)), actions_(std::move(actions)) {
  // Default hooks for the save dialog and the reply dialog, kept in members that saveAs and
  // pasteReply call.
  chooseSavePath = [](QWidget* parent, const QString& suggested) {
    return chooseSaveFile(parent, QStringLiteral("另存为 .md"), suggested, QStringLiteral("Markdown (*.md)"));
  };
  askReply = [](QWidget* parent, const KeepReply& keep) { showPasteReplyDialog(parent, keep); };

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(16);
  row->addWidget(buildOptions());
  row->addWidget(buildPreview(), 1);

  // The controller outlives the tab, so both syncs also run once here to match a draft and view
  // mode that may already exist.
  connect(&controller_, &SnapshotController::changed, this, &SnapshotTab::refresh);
  onProvidersChanged(this, {state_.get(snapshotRawViewProvider)}, [this] { refreshPreviewMode(); });
  refresh();
  refreshPreviewMode();
}

QWidget* SnapshotTab::buildOptions() {
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("snapshotOptions"));
  card->setProperty("role", "card");
  card->setFixedWidth(kOptionsWidth);
  auto* outer = new QVBoxLayout(card);
  outer->setContentsMargins(0, 0, 0, 0);
  // The options stand whole: a window too short for them scrolls the page, so one scroll bar
  // serves, never a second one inside the card.
  auto* body = new QWidget(card);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(10);

  col->addWidget(heading(QStringLiteral("想问什么"), body));
  template_ = new QComboBox(body);
  template_->setObjectName(QStringLiteral("templatePicker"));
  template_->setAccessibleName(QStringLiteral("想问什么"));
  configureDropdown(template_);
  // Each item carries its template key as data. activated fires only on a user's choice, not on
  // setCurrentIndex in refresh, so no syncing_ check is needed.
  for (const PromptTemplate& t : promptTemplates()) template_->addItem(qs(t.title), qs(t.key));
  connect(template_, &QComboBox::activated, this, [this](int index) {
    controller_.setTemplate(str(template_->itemData(index).toString()));
  });
  col->addWidget(template_);

  question_ = new QPlainTextEdit(body);
  question_->setObjectName(QStringLiteral("questionField"));
  question_->setAccessibleName(QStringLiteral("问题（留空则使用模板问题）"));
  question_->setTabChangesFocus(true);
  fitLines(question_, 3, 8);
  // Fitted now with the estimated chrome, and again after the first layout and on width changes.
  new RefitOnLayout(question_, 3, 8);
  // The height follows every change, but only typing writes the draft; setPlainText in refresh
  // runs with syncing_ set.
  connect(question_, &QPlainTextEdit::textChanged, this, [this] {
    fitLines(question_, 3, 8);
    if (!syncing_) controller_.setQuestion(str(question_->toPlainText()));
  });
  col->addWidget(question_);
  auto* note = new QLabel(QStringLiteral("留空则使用模板问题"), body);
  note->setProperty("role", "bodySmall");
  note->setWordWrap(true);
  // Caps the note at two lines of text.
  note->setMaximumHeight(2 * note->fontMetrics().lineSpacing() + 4);
  col->addWidget(note);

  col->addSpacing(6);
  col->addWidget(heading(QStringLiteral("统计区间"), body));
  range_ = new SegmentedButtons({QStringLiteral("本月"), QStringLiteral("3 个月"), QStringLiteral("6 个月"),
                                 QStringLiteral("12 个月")},
                                2, [this](int index) { controller_.setMonths(kMonthChoices[index]); }, body);
  range_->setObjectName(QStringLiteral("rangeControl"));
  col->addWidget(range_, 0, Qt::AlignLeft);

  col->addSpacing(6);
  col->addWidget(heading(QStringLiteral("脱敏级别"), body));
  for (size_t i = 0; i < kMaskChoices.size(); ++i) {
    auto* radio = new QRadioButton(labelOf(kMaskChoices[i]), body);
    radio->setObjectName(QStringLiteral("mask:") + qs(enums::name(kMaskChoices[i])));
    const MaskLevel level = kMaskChoices[i];
    // toggled fires for the button being unchecked too; only the one turned on writes the level,
    // and not during a sync.
    connect(radio, &QRadioButton::toggled, this, [this, level](bool on) {
      if (on && !syncing_) controller_.setMask(level);
    });
    masks_[i] = radio;
    col->addWidget(radio);
  }

  col->addSpacing(6);
  includeLast_ = new SwitchBox(QStringLiteral("附带上次建议回顾"), body);
  includeLast_->setObjectName(QStringLiteral("includeLast"));
  connect(includeLast_, &QCheckBox::toggled, this, [this](bool on) {
    if (!syncing_) controller_.setIncludeLast(on);
  });
  col->addWidget(includeLast_);

  col->addSpacing(10);
  generate_ = new QPushButton(body);
  generate_->setObjectName(QStringLiteral("generateButton"));
  generate_->setProperty("variant", "filled");
  // The tab itself is the context over which a failure is toasted.
  connect(generate_, &QPushButton::clicked, this, [this] { controller_.generate(this); });
  col->addWidget(generate_);
  col->addStretch(1);

  outer->addWidget(body);
  return card;
}

QWidget* SnapshotTab::buildPreview() {
  previewStack_ = new QStackedWidget(this);
  // Page 0 is the empty hint and page 1 is the header plus the preview card. refresh switches
  // between them, and showsPreview reports page 1.
  previewStack_->addWidget(new EmptyHint(
      QStringLiteral("选好左侧选项后点「生成预览」。\n发送前你会看到 AI 将收到的完整原文。"), QStringLiteral("preview"),
      previewStack_));

  auto* page = new QWidget(previewStack_);
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  auto* header = new QWidget(page);
  auto* flow = new FlowLayout(header, 12, 8);
  viewMode_ = new SegmentedButtons({QStringLiteral("排版"), QStringLiteral("原文")}, 0,
                                   [this](int index) { state_.get(snapshotRawViewProvider)->set(index == 1); },
                                   header);
  viewMode_->setObjectName(QStringLiteral("viewMode"));
  flow->addWidget(viewMode_);
  size_ = new QLabel(header);
  size_->setObjectName(QStringLiteral("sizeLine"));
  size_->setProperty("role", "bodyMedium");
  // Keeps the size label as tall as the segmented control beside it in the flow.
  size_->setMinimumHeight(viewMode_->sizeHint().height());
  flow->addWidget(size_);
  auto* copy = actionButton(QStringLiteral("复制"), QStringLiteral("content_copy"), false, header);
  copy->setObjectName(QStringLiteral("copyButton"));
  connect(copy, &QPushButton::clicked, this, &SnapshotTab::copy);
  flow->addWidget(copy);
  auto* save = actionButton(QStringLiteral("另存为 .md"), QStringLiteral("save_alt"), false, header);
  save->setObjectName(QStringLiteral("saveButton"));
  connect(save, &QPushButton::clicked, this, &SnapshotTab::saveAs);
  flow->addWidget(save);
  auto* paste = actionButton(QStringLiteral("粘贴 AI 回复"), QStringLiteral("content_paste"), false, header);
  paste->setObjectName(QStringLiteral("pasteButton"));
  connect(paste, &QPushButton::clicked, this, &SnapshotTab::pasteReply);
  flow->addWidget(paste);
  auto* sendButton = actionButton(QStringLiteral("发送给 AI"), QStringLiteral("send"), true, header);
  sendButton->setObjectName(QStringLiteral("sendButton"));
  connect(sendButton, &QPushButton::clicked, this, &SnapshotTab::send);
  flow->addWidget(sendButton);
  col->addWidget(header);

  auto* card = new QFrame(page);
  card->setProperty("role", "card");
  auto* cardCol = new QVBoxLayout(card);
  cardCol->setContentsMargins(16, 16, 16, 16);
  bodyStack_ = new QStackedWidget(card);
  // Body page 0 is the formatted view and page 1 the raw text; refreshPreviewMode relies on these
  // indices.
  formatted_ = new QTextBrowser(bodyStack_);
  formatted_->setObjectName(QStringLiteral("formattedPreview"));
  formatted_->setAccessibleName(QStringLiteral("快照预览（排版）"));
  formatted_->setFrameShape(QFrame::NoFrame);
  // Link clicks do not navigate the browser away from the preview.
  formatted_->setOpenLinks(false);
  bodyStack_->addWidget(formatted_);
  raw_ = new QPlainTextEdit(bodyStack_);
  raw_->setObjectName(QStringLiteral("rawPreview"));
  raw_->setAccessibleName(QStringLiteral("快照预览（原文）"));
  raw_->setReadOnly(true);
  raw_->setFrameShape(QFrame::NoFrame);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(13);
  raw_->setFont(mono);
  bodyStack_->addWidget(raw_);
  cardCol->addWidget(bodyStack_);
  col->addWidget(card, 1);
  previewStack_->addWidget(page);
  return previewStack_;
}

void SnapshotTab::refresh() {
  // Works on a copy of the draft taken once, so every control below reads the same state.
  const SnapshotDraft d = controller_.draft();
  {
    // Cleared however the sync ends, so the controls never stop writing to the draft.
    ScopedFlag syncing(syncing_);
    // An unknown key (findData < 0) leaves the picker as it is. Controls are set only when their
    // value differs, so unchanged ones are left alone.
    const int t = template_->findData(qs(d.options.templateKey));
    if (t >= 0 && template_->currentIndex() != t) template_->setCurrentIndex(t);
    const QString question = qs(d.options.question.value_or(std::string()));
    // The comparison keeps the cursor in place while the user types, since every keystroke comes
    // back through changed().
    if (question_->toPlainText() != question) question_->setPlainText(question);
    const std::string_view hint = defaultQuestionOf(d.options);
    question_->setPlaceholderText(hint.empty() ? QStringLiteral("写下你的问题") : qs(hint));
    fitLines(question_, 3, 8);  // the new hint may need another height
    range_->setSelected(monthIndex(d.options.months));
    for (size_t i = 0; i < kMaskChoices.size(); ++i) masks_[i]->setChecked(kMaskChoices[i] == d.options.mask);
    includeLast_->setChecked(d.options.includeLast);
  }

  // The label tells whether a text already exists; the button is disabled while a generation runs.
  generate_->setText(d.content ? QStringLiteral("重新生成") : QStringLiteral("生成预览"));
  generate_->setEnabled(!d.busy);
  generate_->setIcon(materialIcon(d.busy ? QStringLiteral("hourglass_top") : QStringLiteral("description"),
                                  d.busy ? &ColorScheme::onSurfaceVariant : &ColorScheme::onPrimary, 18));

  // Without content, the last rendered text is forgotten, so a later identical text renders again.
  if (!d.content) {
    shown_.reset();
    previewStack_->setCurrentIndex(0);
    return;
  }
  // The costly Markdown rendering runs only when the content differs from what is shown, not on
  // every option or busy change.
  if (shown_ != d.content) {
    shown_ = d.content;
    formatted_->setMarkdown(qs(*d.content));
    {
      // The spacing as one edit: the document is laid out again once, not once per block.
      QTextCursor edit(formatted_->document());
      edit.beginEditBlock();
      spaceMarkdownBlocks(*formatted_->document());
      edit.endEditBlock();
    }
    gridMarkdownTables(*formatted_->document());
    raw_->setPlainText(qs(*d.content));
    // The size line is refreshed only together with the content it describes.
    size_->setText(qs(snapshotSizeLine(*d.content)));
  }
  previewStack_->setCurrentIndex(1);
}

void SnapshotTab::refreshPreviewMode() {
  // False until the provider is set.
  const bool raw = state_.get(snapshotRawViewProvider)->valueOr(false);
  viewMode_->setSelected(raw ? 1 : 0);
  bodyStack_->setCurrentIndex(raw ? 1 : 0);
}

bool SnapshotTab::showsPreview() const { return previewStack_->currentIndex() == 1; }
QString SnapshotTab::sizeText() const { return size_->text(); }
// Gives the last rendered text, or an empty string before any.
QString SnapshotTab::previewText() const { return shown_ ? qs(*shown_) : QString(); }

// The actions below store the previewed text first, on a worker; each goes on once it is stored.
void SnapshotTab::copy() {
  // Runs only once the row is stored and the tab still exists. The draft is read again here
  // because its content may have changed or gone meanwhile.
  controller_.ensureSaved(this, [this](int64_t) {
    const auto content = controller_.draft().content;
    if (!content) return;
    QApplication::clipboard()->setText(qs(*content));
    showToast(this, QStringLiteral("已复制。可粘贴到任意网页版 AI，拿到回复后点「粘贴 AI 回复」存档"));
  });
}

void SnapshotTab::saveAs() {
  // The suggested file name comes from the current time via snapshotFileName.
  const QString path = chooseSavePath(this, qs(snapshotFileName(clock::now())));
  if (path.isEmpty()) return;  // cancelled: nothing is stored
  controller_.ensureSaved(this, [this, path](int64_t) {
    runWithToast(this, [this, &path] {
      // Reads the draft at write time rather than at click time.
      const auto content = controller_.draft().content;
      if (!content) return;
      // The snapshot tells about the ledger: no more open than the ledger file.
      writeFileAtomically(std::filesystem::path(path.toStdString()), *content, {state_.databasePath()});
      showToast(this, QStringLiteral("已保存到 ") + path);
    });
  });
}

void SnapshotTab::pasteReply() {
  controller_.ensureSaved(this, [this](int64_t id) {
    // The dialog stays open until the reply is stored: a refused write leaves the pasted text
    // there, with the reason over it.
    askReply(this, [this, id](FormDialog& dialog, const std::pair<std::string, std::string>& reply) {
      // QPointers because the write finishes later on the window's thread, by which time the
      // dialog may have closed or the tab gone.
      QPointer<SnapshotTab> self(this);
      QPointer<FormDialog> shown(&dialog);
      state_.write<int64_t>(
          &dialog,
          [source = reply.first, text = reply.second, snapshot = id](AppDatabase& db) {
            // Stores the reply against the snapshot row id; the returned id is handed to
            // openSession.
            return AdviceRepository(db).saveManualReply(source, text, snapshot);
          },
          [self, shown](int64_t session) {
            if (shown) shown->accept();
            if (self && self->actions_.openSession) self->actions_.openSession(session);
          },
          {.busy = dialog.rowButtons()});
    });
  });
}

void SnapshotTab::send() {
  // The row is stored off the window's thread: another program holding the write lock leaves the
  // window answering, and the toast says why nothing was sent.
  QPointer<SnapshotTab> self(this);
  controller_.ensureSaved(this, [self](int64_t id) {
    if (self && self->actions_.send) runWithToast(self, [&] { self->actions_.send(self, id); });
  });
}

void showPasteReplyDialog(QWidget* parent, const KeepReply& keep) {
  // Modal: exec() blocks until the dialog closes, so the lambdas below can capture dlg and the
  // fields by reference.
  FormDialog dlg(parent, QStringLiteral("粘贴 AI 回复"), 640);
  dlg.setObjectName(QStringLiteral("pasteReplyDialog"));
  auto* source = dlg.add(new FormTextField(QStringLiteral("来自哪个 AI（如 豆包网页版）")));
  source->setObjectName(QStringLiteral("sourceField"));
  // The source starts with a generic name, so a user may archive without typing one.
  source->setText(QStringLiteral("网页版 AI"));
  auto* reply = dlg.add(new QPlainTextEdit);
  reply->setObjectName(QStringLiteral("replyField"));
  reply->setTabChangesFocus(true);
  reply->setPlaceholderText(QStringLiteral("把 AI 的完整回复粘贴到这里；其中「- [ ] 」开头的行会自动变成行动项"));
  fitLines(reply, 10, 20);
  new RefitOnLayout(reply, 10, 20);
  QObject::connect(reply, &QPlainTextEdit::textChanged, reply, [reply] { fitLines(reply, 10, 20); });
  dlg.addCancelButton();
  QPushButton* archive = dlg.addButton(QStringLiteral("存档"), FormDialog::Primary, "archiveButton");
  QObject::connect(archive, &QPushButton::clicked, &dlg, [&] {
    // keep receives the dialog so it can close the dialog itself once the reply is stored; the
    // archive button never closes it directly.
    const auto result = manualReply(str(source->text()), str(reply->toPlainText()));
    if (result) keep(dlg, *result);  // a blank reply keeps the dialog open
  });
  reply->setFocus();
  // Focus is set now and again once the event loop runs, after exec() has shown the dialog.
  QMetaObject::invokeMethod(reply, [reply] { reply->setFocus(); }, Qt::QueuedConnection);
  dlg.exec();
}

}  // namespace vellumar
