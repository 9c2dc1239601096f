#pragma once
// The tab "理财偏好" of the advisor page: the financial profile as a form without a save button.
// Every change is written 500 ms after the last edit, and once more when the form goes away with
// an edit not yet written. The form works on its own copy of the profile from its first value on.
//
//   new PreferenceTab(state)                          // the tab (progress, "出错了：…", or the form)
//   PreferenceForm form(profile, saver, std::move(timer));   // tests: a ManualTimer, any saver
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "features/preference/domain/preference.h"
#include "shared/state/one_shot_timer.h"
#include "shared/widgets/shown_page_stack.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vellumar {

class AppState;

inline constexpr int kPreferenceSaveDelayMs = 500;

class PreferenceForm : public QWidget {
  Q_OBJECT
 public:
  using Saver = std::function<void(const Preference&)>;
  PreferenceForm(const Preference& start, Saver save, std::unique_ptr<OneShotTimer> timer = nullptr,
                 QWidget* parent = nullptr);
  // Cancels the pending save; a change not yet written is written now (its outcome not reported).
  ~PreferenceForm() override;

  // The profile as the form holds it now (the four text fields parsed).
  Preference current() const;
  bool dirty() const { return dirty_; }

  // ---- controls (tests, screenshots) ----
  QLineEdit* dependentsEdit() const { return dependents_; }
  QLineEdit* monthlyIncomeEdit() const { return monthlyIncome_; }
  QLineEdit* annualSpendEdit() const { return annualSpend_; }
  QLineEdit* quickCashEdit() const { return quickCash_; }
  // The chip of an option of a single-choice field ("riskLevel", "emergencyMonths") or of the asset
  // lists ("preferred", "avoided"); null when there is none.
  QPushButton* chip(const std::string& field, const QString& option) const;
  QWidget* editor(const char* objectName) const;

  // The save the timer runs.
  void flush();
  // A save that failed after it was handed on (a saver that writes on a worker): the edits count as
  // unsaved again, so the next edit, or closing the form, tries again.
  void saveFailed() { dirty_ = true; }

 private:
  void set(Preference p);
  void markDirty();
  void refresh();
  QWidget* section(QVBoxLayout* page, const QString& title);
  void field(QWidget* section, const QString& label, QWidget* control);
  QWidget* choiceRow(const std::string& field, const std::vector<QString>& labels);
  QWidget* multiRow(const std::string& field);
  QLineEdit* textField(const QString& text, int width, const char* name);
  QWidget* editorSlot(const char* name);

  Preference p_;
  Saver save_;
  std::unique_ptr<OneShotTimer> timer_;
  bool dirty_ = false;
  QLineEdit* dependents_;
  QLineEdit* monthlyIncome_;
  QLineEdit* annualSpend_;
  QLineEdit* quickCash_;
  std::map<std::string, std::vector<QPushButton*>> chips_;
  std::map<std::string, QWidget*> slots_;
};

class PreferenceTab : public ShownPageStack {
  Q_OBJECT
 public:
  explicit PreferenceTab(AppState& state, QWidget* parent = nullptr);
  PreferenceForm* form() const { return form_; }

 private:
  void update();

  AppState& state_;
  QWidget* loading_;
  QLabel* error_;
  PreferenceForm* form_ = nullptr;
};

}  // namespace vellumar
