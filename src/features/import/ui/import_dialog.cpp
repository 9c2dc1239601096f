/*
 * Implements the import dialog and the list model over its preview. The dialog opens on a loading
 * page and reads the preview, accounts and category tree in a background job. It then shows either
 * the error page or the preview page, whose model writes ticks straight into the dialog's
 * ImportPreview. refreshSelection keeps the button text, the total and the button's enabled state
 * in step after each load, tick and booking. runImport copies the rows and books them in a second
 * job, closing the dialog only when that job returns a count.
 */
#include "features/import/ui/import_dialog.h"
#include "features/transaction/ui/tx_form_fields.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <mutex>

#include "shared/state/app_state.h"
#include "shared/state/background_work.h"
#include "shared/state/screen_error.h"
#include "shared/theme/app_theme.h"
#include "core/errors.h"
#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "core/utils/month.h"
#include "features/account/data/account_repository.h"
#include "features/category/data/category_repository.h"
#include "features/import/data/import_repository.h"
#include "features/ledger/providers/ledger_providers.h"
#include "shared/widgets/busy_indicator.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/file_dialogs.h"
#include "shared/widgets/tx_amount_text.h"

namespace vellumar {

namespace {

// Converts a UTF-8 std::string for Qt widgets.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The mutex and the hook are function-local statics, built on first use. The setter and
// startLoading both touch the hook under this lock, and the worker only ever calls its own copy.
std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}
std::function<void()>& beforeLoadHook() {
  static std::function<void()> hook;
  return hook;
}

// Carries the worker's reads back to the UI thread; error holds the screen text of whatever one of
// the reads threw.
struct LoadResult {
  std::optional<ImportPreview> preview;
  // The ledger's accounts and categories, read with the preview: the rows' choices and names.
  std::vector<Account> accounts;
  CategoryTree tree;
  std::optional<std::string> error;
};

}  // namespace

// ---- rows model ---------------------------------------------------------------------------------

ImportRowsModel::ImportRowsModel(ImportPreview* preview, const CategoryTree* tree, QObject* parent)
    : QAbstractListModel(parent), preview_(preview), tree_(tree) {}

int ImportRowsModel::rowCount(const QModelIndex& parent) const {
  // A list model has no children: a valid parent, or no preview yet, gives 0 rows.
  if (parent.isValid() || !preview_) return 0;
  return static_cast<int>(preview_->rows.size());
}

QVariant ImportRowsModel::data(const QModelIndex& index, int role) const {
  // Rows past the end, or no preview at all, give an empty QVariant for every role.
  if (!index.isValid() || !preview_ || index.row() >= rowCount()) return {};
  const ImportRow& row = preview_->rows[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return q(importRowTitle(row.bill));
    case Qt::CheckStateRole:
      return row.selected ? Qt::Checked : Qt::Unchecked;
    case SubtitleRole: {
      // tree_ points at the dialog's tree, filled by the load before any preview is set. " · 可能重复"
      // and then the row's error are appended in that order.
      std::string s = formatDateTime(row.bill.time) + " · " + tree_->fullName(row.categoryId);
      if (row.duplicate) s += " · 可能重复";
      if (row.error) s += " · " + *row.error;
      return q(s);
    }
    case AmountTextRole:
      // The parsed figure of such a row is clamped, no amount: the error stands in its place.
      if (row.error) return QString::fromUtf8(kAmountOutOfRange);
      // Every row's amount text is formatted with "CNY".
      return txAmountText(row.bill.type, row.bill.amountMinor, "CNY");
    case AmountColorRole:
      if (row.error) return currentTheme().scheme.error;
      return txAmountColor(row.bill.type);
    default:
      return {};
  }
}

bool ImportRowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only the check-state role is writable; any other role, or an invalid or out-of-range index, is
  // refused.
  if (role != Qt::CheckStateRole || !index.isValid() || !preview_ || index.row() >= rowCount()) return false;
  ImportRow& row = preview_->rows[static_cast<std::size_t>(index.row())];
  const bool selected = value.toInt() == Qt::Checked;
  // Returning false leaves the row unticked and emits nothing.
  if (selected && row.error) return false;  // cannot be booked, so cannot be ticked
  // Setting the state the row already has succeeds without signals, so no recount is triggered.
  if (row.selected == selected) return true;
  row.selected = selected;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  // The dialog listens to this signal and calls refreshSelection, which recounts the ticks and the
  // total.
  emit selectionChanged();
  return true;
}

Qt::ItemFlags ImportRowsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // A row with an error loses ItemIsUserCheckable and ItemIsSelectable, so the view offers it no
  // check box to toggle.
  if (preview_ && index.row() < rowCount() && preview_->rows[static_cast<std::size_t>(index.row())].error)
    return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

void ImportRowsModel::setPreview(ImportPreview* preview) {
  // The reset makes views drop anything read through the old pointer. The model never owns the
  // preview it points at.
  beginResetModel();
  preview_ = preview;
  endResetModel();
}

void ImportRowsModel::toggle(int row) {
  if (!preview_ || row < 0 || row >= rowCount()) return;
  const bool selected = preview_->rows[static_cast<std::size_t>(row)].selected;
  // Goes through setData, so error rows stay unticked and the same signals fire as for a click on
  // the box.
  setData(index(row), selected ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// ---- dialog -------------------------------------------------------------------------------------

void ImportDialog::setBeforeLoadHookForTests(std::function<void()> hook) {
  std::lock_guard lock(hookMutex());
  beforeLoadHook() = std::move(hook);
}

ImportDialog::ImportDialog(AppState& state, const QString& path, QWidget* parent)
    : FormDialog(parent, QStringLiteral("导入账单"), 820), state_(state), path_(path) {
  setObjectName(QStringLiteral("importDialog"));
  // Pages are numbered by the order of addWidget: 0 loading, 1 error, 2 preview. startLoading,
  // showError and showPreview switch pages by these numbers.
  stack_ = add(new QStackedWidget);
  // As wide as the body, which narrows on a small screen; as high on every screen.
  stack_->setFixedHeight(520);

  // Loading.
  auto* loading = new QWidget(stack_);
  auto* loadingCol = new QVBoxLayout(loading);
  auto* busy = new BusyIndicator(loading);
  busy->setObjectName(QStringLiteral("busyIndicator"));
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
  summary_->setObjectName(QStringLiteral("importSummary"));
  summary_->setWordWrap(true);
  summary_->setTextFormat(Qt::PlainText);
  col->addWidget(summary_);
  accountPicker_ = new AccountDropdown(QStringLiteral("记到哪个账户（可不选；选了会按流水调整该账户余额）"), {},
                                       std::nullopt, nullptr, /*optional=*/true, page);
  accountPicker_->setObjectName(QStringLiteral("importAccountField"));
  col->addWidget(accountPicker_);
  auto* card = new QFrame(page);
  card->setProperty("role", "card");
  auto* cardCol = new QVBoxLayout(card);
  cardCol->setContentsMargins(0, 8, 0, 8);
  list_ = makeRowList(card);
  list_->setObjectName(QStringLiteral("importRows"));
  cardCol->addWidget(list_);
  col->addWidget(card, 1);
  total_ = new QLabel(page);
  total_->setObjectName(QStringLiteral("importTotal"));
  total_->setProperty("role", "bodySmall");
  col->addWidget(total_);
  stack_->addWidget(page);

  // Starts with no preview and points at tree_, which the load fills before showPreview hands the
  // model a preview.
  model_ = new ImportRowsModel(nullptr, &tree_, this);
  connect(model_, &ImportRowsModel::selectionChanged, this, [this] { refreshSelection(); });

  cancelButton_ = addCancelButton();
  // Stays disabled until a preview with ticked rows arrives; refreshSelection sets the count and
  // the enabled state.
  importButton_ = addButton(QStringLiteral("导入 0 笔"), Primary, "importButton");
  importButton_->setEnabled(false);
  connect(importButton_, &QPushButton::clicked, this, [this] { runImport(); });
  // accountId_ follows the picker. showPreview blocks this signal while it fills the picker and
  // clears accountId_ itself.
  connect(accountPicker(), &QComboBox::currentIndexChanged, this, [this] { accountId_ = accountPicker_->value(); });

  refit();
  // startLoading runs inside the constructor, so a ledger not yet read shows the error page at
  // once.
  startLoading();
}

QComboBox* ImportDialog::accountPicker() const { return accountPicker_->combo(); }

ImportDialog::~ImportDialog() = default;

void ImportDialog::startLoading() {
  stack_->setCurrentIndex(0);
  // The ledger the window shows, not the one the file's setting names now: another window may
  // have switched it meanwhile, and the bills must land where this window's pages look.
  auto* current = state_.get(currentLedgerProvider);
  // Without data yet, the provider's error text is shown if it has one, otherwise a "not read yet"
  // message.
  if (!current->hasData()) {
    showError(current->errorText().isEmpty() ? QStringLiteral("账本尚未读取完成，请稍后再试") : current->errorText());
    return;
  }
  // The ledger id and base currency are captured now; the later booking uses these same values.
  ledgerId_ = current->value()->id;
  baseCurrency_ = current->value()->baseCurrency;

  const std::filesystem::path file = path_.toStdString();
  const int64_t ledgerId = ledgerId_;
  std::function<void()> hook;
  {
    std::lock_guard lock(hookMutex());
    // The hook is copied under the lock, so the worker never reads the shared static.
    hook = beforeLoadHook();
  }
  // A large file is read and compared on a worker: the window keeps working meanwhile. A file
  // that is no bill file is no failure of the job: its message shows in the dialog.
  state_.background().run<LoadResult>(
      [file, ledgerId, hook](JobContext& job) {
        if (hook) hook();
        LoadResult result;
        try {
          result.preview = ImportRepository::previewOn(job.db(), ledgerId, file);
          result.accounts = AccountRepository(job.db()).listOrdered(ledgerId);
          result.tree = CategoryRepository(job.db()).tree(ledgerId);
        } catch (const std::exception& e) {
          // Any exception becomes screen text, so the job itself returns a result rather than
          // failing.
          result.error = screenErrorText(e).toStdString();
        }
        return result;
      },
      JobOptions{.context = this},
      [this](std::optional<LoadResult> result) {
        // A job with no result, or a result with no preview, goes to the error page, falling back
        // to "未知错误" when there is no text.
        if (result && result->preview) {
          accounts_ = std::move(result->accounts);
          tree_ = std::move(result->tree);
          showPreview(std::move(*result->preview));
        } else {
          showError(QString::fromStdString(result && result->error ? *result->error : std::string("未知错误")));
        }
      });
}

void ImportDialog::showError(const QString& message) {
  // Setting error_ makes isLoading() false. refreshSelection then runs with no preview and leaves
  // the import button disabled.
  error_ = message;
  errorLabel_->setText(QStringLiteral("无法识别：") + message);
  stack_->setCurrentIndex(1);
  refreshSelection();
  emit loadFinished();
}

void ImportDialog::showPreview(ImportPreview preview) {
  // The choices depend on the file's source, so they are computed before the preview is moved in.
  choices_ = importAccountChoices(accounts_, preview.source);
  preview_ = std::move(preview);
  // The model points at the value inside preview_, which lives as long as the dialog.
  model_->setPreview(&*preview_);
  list_->setModel(model_);

  titleLabel()->setText(q("导入账单（" + billSourceLabel(preview_->source) + "）"));
  setWindowTitle(titleLabel()->text());
  summary_->setText(q(importSummaryText(*preview_)));

  {
    // The blocker keeps the picker from writing accountId_ while it is filled; accountId_ is then
    // reset, so the preview starts with no account.
    const QSignalBlocker block(accountPicker());
    accountPicker_->setAccounts(choices_, std::nullopt);
  }
  accountId_.reset();

  stack_->setCurrentIndex(2);
  refreshSelection();
  emit loadFinished();
}

void ImportDialog::refreshSelection() {
  // With no preview the count is 0 and the total label is left as it is.
  const int n = preview_ ? selectedCount(*preview_) : 0;
  importButton_->setText(QStringLiteral("导入 %1 笔").arg(n));
  bool summable = true;
  if (preview_) {
    std::string total;
    // selectedTotalMinor throws ArgumentError when the ticked sum leaves int64. The label then
    // shows the error text and the button stays off until ticks change.
    try {
      total = Money::format(selectedTotalMinor(*preview_));
    } catch (const ArgumentError& e) {
      total = e.what();  // "金额超出范围": shown where the sum would be, never wrapped
      summable = false;  // and what cannot be summed is not booked
    }
    total_->setText(q("勾选合计：" + total));
  }
  // Enabled only with a preview, at least one ticked row, a total that sums, and no booking
  // running.
  importButton_->setEnabled(preview_ && n > 0 && summable && !importing_);
}

void ImportDialog::runImport() {
  // Guards against a second click: a booking already running, or a disabled button, does nothing.
  if (!preview_ || importing_ || !importButton_->isEnabled()) return;
  importing_ = true;
  // Recounting now that importing_ is set disables the button for the length of the booking.
  refreshSelection();

  // The currency is resolved when the user clicks. WeChat or Alipay bills with no account give
  // "CNY"; a generic file with no account gives baseCurrency_.
  const std::string currency = importCurrency(accounts_, accountId_, baseCurrency_, preview_->source);
  const int64_t ledgerId = ledgerId_;
  const std::optional<int64_t> accountId = accountId_;
  // Every row is copied with its selected flag, ticked or not. The worker reads this copy while
  // ticks in the dialog can still change.
  auto rows = std::make_shared<const std::vector<ImportRow>>(preview_->rows);
  // The toast goes over the parent, because the dialog closes first. QPointer turns null if the
  // parent was destroyed meanwhile.
  QPointer<QWidget> host = parentWidget();
  // Booking thousands of rows takes a while: it runs on a worker's connection, in one database
  // transaction; what it wrote reaches every view even when this dialog was closed meanwhile. A
  // failure is toasted over the dialog, which stays open with nothing booked.
  state_.background().run<int>(
      [rows, ledgerId, accountId, currency](JobContext& job) {
        return ImportRepository(job.db()).importRows(ledgerId, *rows, accountId, currency);
      },
      JobOptions{.context = this},
      [this, host](std::optional<int> count) {
        // No count means the job failed. The importing flag is cleared so the button comes back,
        // and the dialog stays open.
        if (!count) {
          // The user may untick the failing row and try again.
          importing_ = false;
          refreshSelection();
          emit importFinished(false);
          return;
        }
        // The dialog closes first, then the toast shows over host if it still exists.
        accept();
        if (host) showToast(host, QStringLiteral("已导入 %1 笔流水").arg(*count));
        emit importFinished(true);
      });
}

void showImportDialog(QWidget* context, AppState& state) {
  // The guard notices if the page is destroyed while the modal file dialog runs. A null context is
  // allowed and skips that check.
  QPointer<QWidget> guard(context);
  const QString path = chooseOpenFile(context, QStringLiteral("导入支付宝 / 微信账单"), QStringLiteral("账单 CSV (*.csv)"));
  if (path.isEmpty()) return;
  if (context && !guard) return;  // the page went away while the file dialog was open
  // The dialog lives on the stack and exec() blocks until it closes, so nothing outlives this
  // call.
  ImportDialog dialog(state, path, context);
  dialog.exec();
}

}  // namespace vellumar
