#pragma once
// The list editors of the profile form: channels, high-risk bets, insurances, children's
// education, goals and free notes. Each shows its items as chips in a wrapping row and edits one
// item in a small dialog; it never changes the list it was given, but hands every new list to
// its callback (the form stores it and schedules the autosave).
//
//   auto* goals = new GoalsEditor(profile.goals, [this](std::vector<FinancialGoal> l) { ... });
//   std::optional<FinancialGoal> g = showGoalDialog(parent, std::nullopt);   // "添加财务目标"
#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/preference/domain/preference.h"
#include "shared/widgets/form_dialog.h"

class QPushButton;
class QToolButton;

namespace vellumar {

class FormTextField;

// A chip with a label (a click edits) and a delete mark.
class InputChip : public QFrame {
  Q_OBJECT
 public:
  InputChip(const QString& text, QWidget* parent = nullptr);
  QPushButton* labelButton() const { return label_; }
  QToolButton* deleteButton() const { return delete_; }

 signals:
  void editRequested();
  void removeRequested();

 private:
  QPushButton* label_;
  QToolButton* delete_;
};

// The item dialog: 360 px of fields, "取消" and "添加" (adding) or "确定" (editing).
class ProfileItemDialog : public FormDialog {
  Q_OBJECT
 public:
  ProfileItemDialog(QWidget* parent, const QString& title, bool adding, bool enterConfirms);
  FormTextField* addField(const QString& label, const QString& hint = {}, const QString& text = {});
  // Two fields side by side.
  std::pair<FormTextField*, FormTextField*> addPair(const QString& left, const QString& right,
                                                    const QString& leftText = {}, const QString& rightText = {},
                                                    const QString& rightHint = {});
  // Modal; true when confirmed. The first field has the focus. Confirming checks every field
  // first: a field with a message keeps the dialog open and shows the message under it.
  bool run();
  // An amount field in 万: an amount beyond what the profile keeps is refused with a message.
  void checkWanAmount(FormTextField* field);
  QPushButton* confirmButton() const { return confirm_; }
  std::string text(int field) const;

 private:
  QPushButton* confirm_;
  std::vector<FormTextField*> fields_;
};

std::optional<FinancialGoal> showGoalDialog(QWidget* parent, const std::optional<FinancialGoal>& item);
std::optional<KidsEducationGoal> showKidsDialog(QWidget* parent, const std::optional<KidsEducationGoal>& item);
std::optional<SatelliteBet> showSatelliteDialog(QWidget* parent, const std::optional<SatelliteBet>& item);
std::optional<std::string> showNoteDialog(QWidget* parent, const QString& label, const QString& hint,
                                          const std::optional<std::string>& item);
std::optional<std::string> showChannelDialog(QWidget* parent, const std::optional<std::string>& item);

class GoalsEditor : public QWidget {
  Q_OBJECT
 public:
  GoalsEditor(const std::vector<FinancialGoal>& goals, std::function<void(std::vector<FinancialGoal>)> changed,
              QWidget* parent = nullptr);
};

class KidsEducationEditor : public QWidget {
  Q_OBJECT
 public:
  KidsEducationEditor(const std::vector<KidsEducationGoal>& items,
                      std::function<void(std::vector<KidsEducationGoal>)> changed, QWidget* parent = nullptr);
};

class SatellitesEditor : public QWidget {
  Q_OBJECT
 public:
  SatellitesEditor(const std::vector<SatelliteBet>& items, std::function<void(std::vector<SatelliteBet>)> changed,
                   QWidget* parent = nullptr);
};

class NotesEditor : public QWidget {
  Q_OBJECT
 public:
  NotesEditor(const std::vector<std::string>& notes, const QString& label, const QString& hint,
              std::function<void(std::vector<std::string>)> changed, QWidget* parent = nullptr);
};

// A NotesEditor labelled "保险".
class InsurancesEditor : public NotesEditor {
  Q_OBJECT
 public:
  InsurancesEditor(const std::vector<std::string>& items, std::function<void(std::vector<std::string>)> changed,
                   QWidget* parent = nullptr);
};

class ChannelsEditor : public QWidget {
  Q_OBJECT
 public:
  ChannelsEditor(const std::vector<std::string>& channels, std::function<void(std::vector<std::string>)> changed,
                 QWidget* parent = nullptr);
};

}  // namespace vellumar
