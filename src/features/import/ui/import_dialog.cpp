#include "features/import/ui/import_dialog.h"
#include "features/transaction/ui/tx_form_fields.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <mutex>

#include "app/app_state.h"
#include "app/theme/app_theme.h"
#include "core/db/sqlite.h"
#include "core/errors.h"
#include "core/money/money.h"
#include "core/utils/month.h"
#include "features/account/data/account_repository.h"
#include "features/category/data/category_repository.h"
#include "features/import/data/import_repository.h"
#include "features/ledger/data/ledger_repository.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/tx_amount_text.h"

namespace vellumar {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}
std::function<void()>& beforeLoadHook() {
  static std::function<void()> hook;
  return hook;
}

// name（institution · currency）  balance, as the account pickers of the window write it.
constexpr int kRowHeight = 52;
constexpr int kCheckSize = 18;

QRect checkRect(const QRect& row) {
  return QRect(row.left() + 12, row.center().y() - kCheckSize / 2, kCheckSize, kCheckSize);
}

// A dense two-line tile: check box, title over subtitle, the signed amount on the right.
class ImportRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(0, kRowHeight);  // as wide as the view, never wider
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    QStyleOptionViewItem check(opt);
    check.rect = checkRect(option.rect);
    check.state &= ~(QStyle::State_On | QStyle::State_Off);
    check.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);

    const auto& scheme = currentTheme().scheme;
    const QRect area = option.rect.adjusted(12 + kCheckSize + 14, 6, -16, -6);
    const QString amount = index.data(ImportRowsModel::AmountTextRole).toString();
    QFont amountFont = option.font;
    const int amountWidth = QFontMetrics(amountFont).horizontalAdvance(amount) + 4;
    const QRect textArea = area.adjusted(0, 0, -(amountWidth + 16), 0);

    painter->save();
    QFont titleFont = option.font;
    titleFont.setPixelSize(typescale::kBodyMedium);
    painter->setFont(titleFont);
    painter->setPen(scheme.onSurface);
    const QRect titleRect(textArea.left(), textArea.top(), textArea.width(), textArea.height() / 2);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                         titleRect.width()));
    QFont subFont = option.font;
    subFont.setPixelSize(typescale::kBodySmall);
    painter->setFont(subFont);
    painter->setPen(scheme.onSurfaceVariant);
    const QRect subRect(textArea.left(), textArea.top() + textArea.height() / 2, textArea.width(),
                        textArea.height() / 2);
    painter->drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(subFont).elidedText(index.data(ImportRowsModel::SubtitleRole).toString(),
                                                       Qt::ElideRight, subRect.width()));
    painter->setFont(amountFont);
    painter->setPen(index.data(ImportRowsModel::AmountColorRole).value<QColor>());
    painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, amount);
    painter->restore();
  }

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem&,
                   const QModelIndex& index) override {
    auto* rows = qobject_cast<ImportRowsModel*>(model);
    if (!rows) return false;
    if (event->type() == QEvent::MouseButtonRelease) {
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
      rows->toggle(index.row());
      return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) return true;  // the release already ticked
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
      rows->toggle(index.row());
      return true;
    }
    return false;
  }
};

struct LoadResult {
  std::optional<ImportPreview> preview;
  std::optional<std::string> error;
};

}  // namespace

// ---- rows model ---------------------------------------------------------------------------------

ImportRowsModel::ImportRowsModel(ImportPreview* preview, const CategoryTree* tree, QObject* parent)
    : QAbstractListModel(parent), preview_(preview), tree_(tree) {}

int ImportRowsModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !preview_) return 0;
  return static_cast<int>(preview_->rows.size());
}

QVariant ImportRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !preview_ || index.row() >= rowCount()) return {};
  const ImportRow& row = preview_->rows[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return q(importRowTitle(row.bill));
    case Qt::CheckStateRole:
      return row.selected ? Qt::Checked : Qt::Unchecked;
    case SubtitleRole: {
      std::string s = formatDateTime(row.bill.time) + " · " + tree_->fullName(row.categoryId);
      if (row.duplicate) s += " · 可能重复";
      return q(s);
    }
    case AmountTextRole:
      return txAmountText(row.bill.type, row.bill.amountMinor, "CNY");
    case AmountColorRole:
      return txAmountColor(row.bill.type);
    default:
      return {};
  }
}

bool ImportRowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || !preview_ || index.row() >= rowCount()) return false;
  ImportRow& row = preview_->rows[static_cast<std::size_t>(index.row())];
  const bool selected = value.toInt() == Qt::Checked;
  if (row.selected == selected) return true;
  row.selected = selected;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit selectionChanged();
  return true;
}

Qt::ItemFlags ImportRowsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

void ImportRowsModel::setPreview(ImportPreview* preview) {
  beginResetModel();
  preview_ = preview;
  endResetModel();
}

void ImportRowsModel::toggle(int row) {
  if (!preview_ || row < 0 || row >= rowCount()) return;
  const bool selected = preview_->rows[static_cast<std::size_t>(row)].selected;
  setData(index(row), selected ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// ---- dialog -------------------------------------------------------------------------------------

void ImportDialog::setBeforeLoadHookForTests(std::function<void()> hook) {
  std::lock_guard lock(hookMutex());
  beforeLoadHook() = std::move(hook);
}

ImportDialog::ImportDialog(AppState& state, const QString& path, QWidget* parent)
    : QDialog(parent), state_(state), path_(path) {
  setWindowTitle(QStringLiteral("导入账单"));
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 16);
  outer->setSpacing(16);

  title_ = new QLabel(QStringLiteral("导入账单"), this);
  title_->setProperty("role", "dialogTitle");
  title_->setTextFormat(Qt::PlainText);
  outer->addWidget(title_);

  stack_ = new QStackedWidget(this);
  stack_->setFixedSize(820, 520);
  outer->addWidget(stack_, 1);

  // Loading.
  auto* loading = new QWidget(stack_);
  auto* loadingCol = new QVBoxLayout(loading);
  auto* busy = new QProgressBar(loading);
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedWidth(160);
  loadingCol->addStretch(1);
  loadingCol->addWidget(busy, 0, Qt::AlignCenter);
  loadingCol->addStretch(1);
  stack_->addWidget(loading);

  // Failed.
  errorLabel_ = new QLabel(stack_);
  errorLabel_->setAlignment(Qt::AlignCenter);
  errorLabel_->setWordWrap(true);
  errorLabel_->setTextFormat(Qt::PlainText);
  stack_->addWidget(errorLabel_);

  // Preview.
  auto* page = new QWidget(stack_);
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  summary_ = new QLabel(page);
  summary_->setWordWrap(true);
  summary_->setTextFormat(Qt::PlainText);
  col->addWidget(summary_);
  auto* pickerLabel = new QLabel(QStringLiteral("记到哪个账户（可不选；选了会按流水调整该账户余额）"), page);
  pickerLabel->setProperty("role", "fieldLabel");
  col->addWidget(pickerLabel);
  accountPicker_ = new QComboBox(page);
  col->addWidget(accountPicker_);
  auto* card = new QFrame(page);
  card->setProperty("role", "card");
  auto* cardCol = new QVBoxLayout(card);
  cardCol->setContentsMargins(0, 8, 0, 8);
  list_ = new QListView(card);
  list_->setUniformItemSizes(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setItemDelegate(new ImportRowDelegate(list_));
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  cardCol->addWidget(list_);
  col->addWidget(card, 1);
  total_ = new QLabel(page);
  total_->setStyleSheet(QStringLiteral("font-size: %1px;").arg(typescale::kBodySmall));
  col->addWidget(total_);
  stack_->addWidget(page);

  model_ = new ImportRowsModel(nullptr, &tree_, this);
  connect(model_, &ImportRowsModel::selectionChanged, this, [this] { refreshSelection(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancelButton_ = new QPushButton(QStringLiteral("取消"), this);
  importButton_ = new QPushButton(QStringLiteral("导入 0 笔"), this);
  importButton_->setProperty("variant", "filled");
  cancelButton_->setAutoDefault(false);
  importButton_->setAutoDefault(false);
  importButton_->setEnabled(false);
  buttons->addWidget(cancelButton_);
  buttons->addWidget(importButton_);
  outer->addLayout(buttons);

  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  connect(importButton_, &QPushButton::clicked, this, [this] { runImport(); });
  connect(accountPicker_, &QComboBox::currentIndexChanged, this, [this](int i) {
    const QVariant id = accountPicker_->itemData(i);
    accountId_ = id.isValid() ? std::optional<int64_t>(id.toLongLong()) : std::nullopt;
  });

  startLoading();
}

ImportDialog::~ImportDialog() = default;

void ImportDialog::startLoading() {
  stack_->setCurrentIndex(0);
  try {
    const Ledger ledger = state_.ledgers().current();
    ledgerId_ = ledger.id;
    baseCurrency_ = ledger.baseCurrency;
  } catch (const std::exception& e) {
    showError(QString::fromUtf8(e.what()));
    return;
  }

  const std::string dbPath = state_.database().path();
  const std::filesystem::path file = path_.toStdString();
  const int64_t ledgerId = ledgerId_;
  std::function<void()> hook;
  {
    std::lock_guard lock(hookMutex());
    hook = beforeLoadHook();
  }
  auto result = std::make_shared<LoadResult>();
  // The worker reads through a connection of its own: the window's connection stays on the
  // window's thread.
  QThread* worker = QThread::create([result, dbPath, file, ledgerId, hook] {
    if (hook) hook();
    try {
      db::Database connection(dbPath, SQLITE_OPEN_READWRITE);
      AppDatabase::setupSqlite(connection.handle());
      result->preview = ImportRepository::previewOn(connection, ledgerId, file);
    } catch (const std::exception& e) {
      result->error = e.what();
    } catch (...) {
      result->error = "未知错误";
    }
  });
  connect(worker, &QThread::finished, this, [this, result] {
    if (result->preview) {
      showPreview(std::move(*result->preview));
    } else {
      showError(QString::fromStdString(result->error.value_or("未知错误")));
    }
  });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void ImportDialog::showError(const QString& message) {
  error_ = message;
  errorLabel_->setText(QStringLiteral("无法识别：") + message);
  stack_->setCurrentIndex(1);
  refreshSelection();
  emit loadFinished();
}

void ImportDialog::showPreview(ImportPreview preview) {
  try {
    accounts_ = state_.accounts().listOrdered(ledgerId_);
    tree_ = state_.categories().tree(ledgerId_);
  } catch (const std::exception& e) {
    showError(QString::fromUtf8(e.what()));
    return;
  }
  choices_ = importAccountChoices(accounts_, preview.source);
  preview_ = std::move(preview);
  model_->setPreview(&*preview_);
  list_->setModel(model_);

  title_->setText(q("导入账单（" + billSourceLabel(preview_->source) + "）"));
  setWindowTitle(title_->text());
  summary_->setText(q(importSummaryText(*preview_)));

  accountPicker_->blockSignals(true);
  accountPicker_->clear();
  accountPicker_->addItem(QStringLiteral("不关联账户"));
  for (const auto& a : choices_) accountPicker_->addItem(accountEntryText(a), QVariant::fromValue<qlonglong>(a.id));
  accountPicker_->setCurrentIndex(0);
  accountPicker_->blockSignals(false);
  accountId_.reset();

  stack_->setCurrentIndex(2);
  refreshSelection();
  emit loadFinished();
}

void ImportDialog::refreshSelection() {
  const int n = preview_ ? selectedCount(*preview_) : 0;
  importButton_->setText(QStringLiteral("导入 %1 笔").arg(n));
  importButton_->setEnabled(preview_ && n > 0 && !importing_);
  if (preview_) total_->setText(q("勾选合计：" + Money::format(selectedTotalMinor(*preview_))));
}

void ImportDialog::runImport() {
  if (!preview_ || importing_ || selectedCount(*preview_) == 0) return;
  importing_ = true;
  refreshSelection();

  struct BookResult {
    int count = 0;
    std::optional<std::string> error;
    bool expected = false;  // a refusal of the rules (StateError / ArgumentError)
  };
  auto result = std::make_shared<BookResult>();
  const std::string dbPath = state_.database().path();
  const std::string currency = importCurrency(accounts_, accountId_, baseCurrency_, preview_->source);
  const int64_t ledgerId = ledgerId_;
  const std::optional<int64_t> accountId = accountId_;
  auto rows = std::make_shared<const std::vector<ImportRow>>(preview_->rows);

  // Booking thousands of rows takes a while: it runs on a connection of its own, in one database
  // transaction, and the window's connection then tells its watchers what changed.
  QThread* worker = QThread::create([result, dbPath, currency, ledgerId, accountId, rows] {
    try {
      auto db = AppDatabase::open(dbPath);
      result->count = ImportRepository(*db).importRows(ledgerId, *rows, accountId, currency);
    } catch (const StateError& e) {
      result->error = e.what();
      result->expected = true;
    } catch (const ArgumentError& e) {
      result->error = e.what();
      result->expected = true;
    } catch (const std::exception& e) {
      result->error = e.what();
    } catch (...) {
      result->error = "未知错误";
    }
  });
  // Tied to the state, not to the dialog: the views must hear of the new rows even when the
  // dialog was closed meanwhile.
  AppState* state = &state_;
  connect(worker, &QThread::finished, state, [state, result] {
    if (!result->error && result->count > 0) {
      state->database().markTablesChanged({"transactions", "accounts", "balance_history"});
    }
  });
  QPointer<QWidget> host = parentWidget();
  connect(worker, &QThread::finished, this, [this, result, host] {
    if (result->error) {
      if (!result->expected) std::fprintf(stderr, "bill import failed: %s\n", result->error->c_str());
      showToast(this, QString::fromStdString(*result->error));
      // Nothing was booked: the user may untick the failing row and try again.
      importing_ = false;
      refreshSelection();
      emit importFinished(false);
      return;
    }
    accept();
    if (host) showToast(host, QStringLiteral("已导入 %1 笔流水").arg(result->count));
    emit importFinished(true);
  });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void showImportDialog(QWidget* context, AppState& state) {
  QPointer<QWidget> guard(context);
  const QString path = QFileDialog::getOpenFileName(context, QString(), QString(),
                                                    QStringLiteral("账单 CSV (*.csv)"));
  if (path.isEmpty()) return;
  if (context && !guard) return;  // the page went away while the file dialog was open
  ImportDialog dialog(state, path, context);
  dialog.exec();
}

QWidget* createImportActionTab(AppState& state, QWidget* parent) {
  auto* tab = new QWidget(parent);
  auto* col = new QVBoxLayout(tab);
  col->setContentsMargins(24, 20, 24, 16);
  auto* button = new QPushButton(QStringLiteral("导入支付宝 / 微信账单…"), tab);
  button->setObjectName(QStringLiteral("importBillsButton"));
  button->setProperty("variant", "outlined");
  auto* row = new QHBoxLayout;
  row->addWidget(button);
  row->addStretch(1);
  col->addLayout(row);
  col->addStretch(1);
  QObject::connect(button, &QPushButton::clicked, tab, [tab, &state] { showImportDialog(tab, state); });
  return tab;
}

}  // namespace vellumar
