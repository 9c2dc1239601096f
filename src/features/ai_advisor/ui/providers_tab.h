#pragma once
// The advisor's tab "AI 模型": the configured model providers as cards (key state, address,
// default model, an enable switch, the key dialog, edit and delete) and "添加提供商". Keys are
// saved, deleted and read on a worker: the desktop's key store may wait for the user.
#include <QFrame>
#include <QString>
#include <QWidget>

#include <optional>

#include "core/db/tables/all.h"
#include "shared/widgets/card_list.h"

class QCheckBox;
class QLabel;
class QToolButton;

namespace vellumar {

class AppState;

// The note over the list.
extern const char* const kKeyStoreNote;

// The card's second line: protocol · address · 默认模型 <first model or 未填写>[ · 未设置 Key].
QString providerSubtitle(const AiProviderConfig& provider, bool hasKey);
// The leading icon's name: "key" with a key, "computer" without the need of one, else "key_off".
QString providerLeadingIcon(const AiProviderConfig& provider, bool hasKey);

// "无法访问系统钥匙串：" + the key store's message (once).
QString keyStoreFailureText(const QString& message);

class ProviderCard : public QFrame {
  Q_OBJECT
 public:
  ProviderCard(const AiProviderConfig& provider, bool hasKey, QWidget* parent = nullptr);
  QCheckBox* enabledSwitch() const { return enabled_; }
  // Null when the provider needs no key.
  QToolButton* keyButton() const { return key_; }
  QToolButton* editButton() const { return edit_; }
  QToolButton* deleteButton() const { return delete_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  QString leadingIcon() const { return icon_; }

 signals:
  void enabledToggled(bool on);
  void keyRequested();
  void editRequested();
  void deleteRequested();

 private:
  QString icon_;
  QLabel* subtitle_;
  QCheckBox* enabled_;
  QToolButton* key_ = nullptr;
  QToolButton* edit_;
  QToolButton* delete_;
};

class ProvidersTab : public QWidget {
  Q_OBJECT
 public:
  explicit ProvidersTab(AppState& state, QWidget* parent = nullptr);

  CardList* view() const { return view_; }
  // The cards in list order.
  QList<ProviderCard*> cards() const;

  // The card's actions (the buttons call them). `toggle`, when given, is held while the switch's
  // write runs (a second flip cannot overtake the first) and shows the stored state if refused.
  void setProviderEnabled(const AiProviderConfig& provider, bool on, QCheckBox* toggle = nullptr);
  void askKey(const AiProviderConfig& provider);
  void remove(const AiProviderConfig& provider);

 private:
  void rebuild();

  AppState& state_;
  CardList* view_;
};

// The key dialog: the text typed (possibly blank: delete the key), or nothing when cancelled.
std::optional<QString> askApiKey(QWidget* parent);

}  // namespace vellumar
