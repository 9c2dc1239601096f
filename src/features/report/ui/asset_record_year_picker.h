#pragma once
// The year chooser of the asset records and the investment P&L dialog: a grid of the years of
// assetYearRange (now's year ± 50), the current year marked, the initial year (clamped into the
// range) selected and scrolled into view. Choosing a year closes it with that year.
//
//   if (auto year = pickAssetYear(this, 2024)) state.get(assetYearProvider)->set(*year);
#include <QString>

#include <map>
#include <optional>

#include "shared/widgets/form_dialog.h"

class QPushButton;
class QScrollArea;

namespace vellumar {

class AssetYearPicker : public FormDialog {
  Q_OBJECT
 public:
  AssetYearPicker(int initialYear, QWidget* parent = nullptr);

  int firstYear() const { return first_; }
  int lastYear() const { return last_; }
  // The selected year: the initial one (clamped) until a year is chosen.
  int selectedYear() const { return selected_; }
  // The button of a year of the range, or null.
  QPushButton* yearButton(int year) const;
  // Chooses the year and closes the dialog, as a click on its button does.
  void choose(int year);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int first_ = 0, last_ = 0, selected_ = 0;
  std::map<int, QPushButton*> buttons_;
  QScrollArea* scroll_ = nullptr;
};

// Modal; the chosen year, or nothing when the chooser was dismissed.
std::optional<int> pickAssetYear(QWidget* parent, int initialYear);

}  // namespace vellumar
