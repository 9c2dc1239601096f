#pragma once
// The bill import dialog: picks up a bill file, shows its rows with suggested categories and
// likely duplicates unticked, lets the user choose an account and books the ticked rows at once.
//
//   showImportDialog(this, state);            // asks for the file, then runs the dialog modally
//   auto* dlg = new ImportDialog(state, path, parent);   // tests: no file dialog
//
// The preview and the booking run on worker threads with connections of their own, so a large
// file never freezes the window; after a booking the window's connection tells every open view.
#include <QAbstractListModel>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/all.h"
#include "features/category/domain/category_tree.h"
#include "features/import/domain/import_preview.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/list_rows.h"

class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace vellumar {

class AccountDropdown;
class AppState;

// The rows of a preview for a list view: check state, title, subtitle, signed amount.
class ImportRowsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // The roles ListRowDelegate draws.
  enum Role {
    SubtitleRole = kListSubtitleRole,
    AmountTextRole = kListTrailingTextRole,
    AmountColorRole = kListTrailingColorRole
  };
  ImportRowsModel(ImportPreview* preview, const CategoryTree* tree, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Shows another preview (or none); the model never owns it.
  void setPreview(ImportPreview* preview);
  // Flips the row's tick (a click anywhere on the row).
  void toggle(int row);

 signals:
  void selectionChanged();

 private:
  ImportPreview* preview_;
  const CategoryTree* tree_;
};

class ImportDialog : public FormDialog {
  Q_OBJECT
 public:
  ImportDialog(AppState& state, const QString& path, QWidget* parent = nullptr);
  ~ImportDialog() override;

  // For tests: the preview once loaded, the error text after a failed load.
  const std::optional<ImportPreview>& preview() const { return preview_; }
  const std::optional<QString>& errorText() const { return error_; }
  bool isLoading() const { return !preview_ && !error_; }
  ImportRowsModel* rowsModel() const { return model_; }
  QComboBox* accountPicker() const;
  QPushButton* importButton() const { return importButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QLabel* summaryLabel() const { return summary_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* errorLabel() const { return errorLabel_; }
  QListView* listView() const { return list_; }

  // Runs on the worker thread before the preview is built (tests hold it to show the window
  // keeps working meanwhile).
  static void setBeforeLoadHookForTests(std::function<void()> hook);

 signals:
  // After the preview or the error has arrived.
  void loadFinished();
  // After a booking ended; false when it failed (nothing booked, the dialog stays open).
  void importFinished(bool ok);

 private:
  void startLoading();
  void showPreview(ImportPreview preview);
  void showError(const QString& message);
  void refreshSelection();
  void runImport();

  AppState& state_;
  QString path_;
  int64_t ledgerId_ = 0;
  std::string baseCurrency_ = "CNY";
  std::optional<ImportPreview> preview_;
  std::optional<QString> error_;
  std::optional<int64_t> accountId_;
  bool importing_ = false;
  std::vector<Account> accounts_;   // the ledger's accounts as read with the preview
  std::vector<Account> choices_;    // those the picker offers
  CategoryTree tree_;

  QStackedWidget* stack_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QLabel* summary_ = nullptr;
  AccountDropdown* accountPicker_ = nullptr;
  QListView* list_ = nullptr;
  ImportRowsModel* model_ = nullptr;
  QLabel* total_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* importButton_ = nullptr;
};

// Asks for a bill file ("账单 CSV", *.csv); with one chosen, runs ImportDialog on it modally.
void showImportDialog(QWidget* context, AppState& state);

}  // namespace vellumar
