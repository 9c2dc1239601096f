/*
 * Lists the stored model providers as cards and turns each card's actions into writes or dialogs.
 * The constructor watches the provider list and the key status and calls rebuild on either change;
 * rebuild makes one ProviderCard per provider and connects its four signals to setProviderEnabled,
 * askKey, the editor and remove, each capturing the provider as it was when the card was built.
 * Row writes go through state_.write, while key saves and removals run on the background worker
 * inside keyStoreStep. That step rewrites only key-store errors into StateError with the
 * "无法访问系统钥匙串：" prefix, and the key status is invalidated afterwards so the cards redraw.
 */
#include "features/ai_advisor/ui/providers_tab.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyle>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/utils/text.h"
#include "features/ai_advisor/domain/model_provider.h"
#include "features/ai_advisor/providers/advisor_providers.h"
#include "features/ai_advisor/ui/advisor_widgets.h"
#include "features/ai_advisor/ui/provider_editor.h"
#include "shared/state/app_state.h"
#include "shared/state/background_work.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/card_list.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

const char* const kKeyStoreNote = "API Key 只保存在系统钥匙串（Secret Service），不会写进数据库或日志。";

namespace {

// Also checked by keyStoreFailureText, so a message that already starts with this prefix keeps a
// single copy of it.
const QString kKeyStorePrefix = QStringLiteral("无法访问系统钥匙串：");

QToolButton* iconButton(const QString& icon, const QString& tip, const char* name, QWidget* parent) {
  // Every icon button on a card goes through here, so all of them share the same icon size of 20.
  return compactIconButton(icon, tip, name, parent, {}, 20);
}

// Runs a key-store step on a worker: its failure reaches the toast as the key store's text.
template <class F>
void keyStoreStep(F&& step) {
  // Only KeyStoreError is rewrapped; any other exception from the step passes through unchanged.
  try {
    step();
  } catch (const KeyStoreError& e) {
    throw StateError(keyStoreFailureText(QString::fromUtf8(e.what())).toStdString());
  }
}

}  // namespace

// For example, "locked" becomes "无法访问系统钥匙串：locked", while "无法访问系统钥匙串：locked" comes back as it is.
QString keyStoreFailureText(const QString& message) {
  // The platform's own text may already say so.
  return message.startsWith(kKeyStorePrefix) ? message : kKeyStorePrefix + message;
}

QString providerSubtitle(const AiProviderConfig& provider, bool hasKey) {
  // The first entry of modelsOf is shown as the default model; an empty list shows "未填写" instead.
  const auto models = modelsOf(provider);
  QString text = labelOf(provider.protocol) + QStringLiteral(" · ") + qs(provider.baseUrl) + QStringLiteral(" · 默认模型 ") +
                 (models.empty() ? QStringLiteral("未填写") : qs(models.front()));
  // The missing-key note appears only when the provider needs a key and none is stored; a provider
  // that needs no key never gets it.
  if (provider.needsKey && !hasKey) text += QStringLiteral(" · 未设置 Key");
  return text;
}

QString providerLeadingIcon(const AiProviderConfig& provider, bool hasKey) {
  // A stored key wins even when the provider needs none, so the order of these checks decides the
  // icon.
  if (hasKey) return QStringLiteral("key");
  if (!provider.needsKey) return QStringLiteral("computer");
  return QStringLiteral("key_off");
}

ProviderCard::ProviderCard(const AiProviderConfig& provider, bool hasKey, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("providerCard"));
  setProperty("role", "card");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 8, 10);
  row->setSpacing(12);
  icon_ = providerLeadingIcon(provider, hasKey);
  auto* lead = new QLabel(this);
  lead->setObjectName(QStringLiteral("leading"));
  // Only the missing-key icon is drawn in the error colour; "key" and "computer" both use the
  // muted colour.
  setIconPicture(lead, icon_, icon_ == QLatin1String("key_off") ? &ColorScheme::error : &ColorScheme::onSurfaceVariant, 24);
  row->addWidget(lead);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new QLabel(qs(provider.name), this);
  title->setObjectName(QStringLiteral("title"));
  title->setProperty("role", "titleMedium");
  // Plain text, so a provider name that contains markup characters is shown literally.
  title->setTextFormat(Qt::PlainText);
  subtitle_ = new QLabel(providerSubtitle(provider, hasKey), this);
  subtitle_->setObjectName(QStringLiteral("subtitle"));
  subtitle_->setProperty("role", "bodyMedium");
  subtitle_->setTextFormat(Qt::PlainText);
  subtitle_->setWordWrap(true);
  texts->addWidget(title);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  enabled_ = new QCheckBox(this);
  enabled_->setObjectName(QStringLiteral("enabledSwitch"));
  enabled_->setChecked(provider.enabled);
  enabled_->setAccessibleName(QStringLiteral("启用"));
  enabled_->setToolTip(QStringLiteral("启用"));
  connect(enabled_, &QCheckBox::toggled, this, &ProviderCard::enabledToggled);
  row->addWidget(enabled_);
  // Without this branch key_ stays null, which is the null that keyButton() documents.
  if (provider.needsKey) {
    key_ = iconButton(QStringLiteral("key"), QStringLiteral("设置 API Key"), "keyButton", this);
    connect(key_, &QToolButton::clicked, this, &ProviderCard::keyRequested);
    row->addWidget(key_);
  }
  edit_ = iconButton(QStringLiteral("edit"), QStringLiteral("编辑"), "editButton", this);
  connect(edit_, &QToolButton::clicked, this, &ProviderCard::editRequested);
  row->addWidget(edit_);
  delete_ = iconButton(QStringLiteral("delete_outline"), QStringLiteral("删除"), "deleteButton", this);
  connect(delete_, &QToolButton::clicked, this, &ProviderCard::deleteRequested);
  row->addWidget(delete_);
}

ProvidersTab::ProvidersTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("providersTab"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 12, 0, 0);
  col->setSpacing(12);
  auto* toolbar = new QHBoxLayout;
  auto* note = new QLabel(qs(kKeyStoreNote), this);
  note->setObjectName(QStringLiteral("keyStoreNote"));
  note->setProperty("role", "bodyMedium");
  note->setWordWrap(true);
  toolbar->addWidget(note, 1);
  auto* add = new QPushButton(materialIcon(QStringLiteral("add"), &ColorScheme::onPrimary, 18),
                              QStringLiteral("添加提供商"), this);
  add->setObjectName(QStringLiteral("addProvider"));
  add->setProperty("variant", "filled");
  // nullopt opens the editor for adding a new provider rather than editing one.
  connect(add, &QPushButton::clicked, this, [this] { showProviderEditor(this, state_, std::nullopt); });
  toolbar->addWidget(add);
  col->addLayout(toolbar);
  view_ = new CardList(this);
  view_->setEmptyHint(QStringLiteral("还没有 AI 提供商"), QStringLiteral("inbox"));
  col->addWidget(view_, 1);
  // Either source changing rebuilds every card; the direct call that follows draws the list once
  // right away.
  onProvidersChanged(this, {state_.get(aiProvidersProvider), state_.get(providerKeyStatusProvider)},
                     [this] { rebuild(); });
  rebuild();
}

QList<ProviderCard*> ProvidersTab::cards() const {
  QWidget* data = view_->dataView();
  // When the list has no data view, no cards are reported.
  return data ? data->findChildren<ProviderCard*>() : QList<ProviderCard*>{};
}

void ProvidersTab::rebuild() {
  // If the key status has no value yet, every card is built as if it had no key until the status
  // arrives and triggers another rebuild.
  const std::set<int64_t> keyed = state_.get(providerKeyStatusProvider)->valueOr({});
  view_->showList(state_.get(aiProvidersProvider), [this, &keyed](const AiProviderConfig& provider) {
    auto* card = new ProviderCard(provider, keyed.count(provider.id) > 0);
    connect(card, &ProviderCard::enabledToggled, this,
            [this, provider, card](bool on) { setProviderEnabled(provider, on, card->enabledSwitch()); });
    connect(card, &ProviderCard::keyRequested, this, [this, provider] { askKey(provider); });
    connect(card, &ProviderCard::editRequested, this, [this, provider] { showProviderEditor(this, state_, provider); });
    connect(card, &ProviderCard::deleteRequested, this, [this, provider] { remove(provider); });
    return card;
  });
}

void ProvidersTab::setProviderEnabled(const AiProviderConfig& provider, bool on, QCheckBox* toggle) {
  // Every other field stays as stored.
  ProviderDraft draft{provider.name, provider.protocol, provider.baseUrl, provider.models, provider.needsKey, on};
  std::shared_ptr<KeyStore> keys = *state_.get(keyStoreProvider)->value();  // the update touches no key
  // The failure handler may run after a rebuild has destroyed the card, so the switch is held
  // through a QPointer and skipped if it is gone.
  state_.write(this, [keys, id = provider.id, draft](AppDatabase& db) { ProviderRepository(db, *keys).update(id, draft); },
               {}, {.busy = {toggle}, .failed = [box = QPointer<QCheckBox>(toggle), on] {
                      if (!box) return;
                      // The blocker stops the reset from emitting toggled, which would otherwise
                      // start a new write with the reverted value.
                      const QSignalBlocker quiet(box.data());
                      box->setChecked(!on);
                    }});
}

// result is set only by the Save button; Cancel or closing the window leaves it empty, while Save
// with an empty field returns an empty string.
std::optional<QString> askApiKey(QWidget* parent) {
  FormDialog dlg(parent, QStringLiteral("设置 API Key"), 480);
  dlg.setObjectName(QStringLiteral("apiKeyDialog"));
  auto* field = dlg.add(new FormTextField(QStringLiteral("API Key"), QStringLiteral("留空则删除已保存的 Key")));
  field->edit()->setObjectName(QStringLiteral("apiKeyEdit"));
  field->edit()->setProperty("role", "secret");
  field->edit()->setEchoMode(QLineEdit::Password);  // the stored key is never shown, nor the one typed
  // A field reads the sheet's password character at a change of style only, by the rules it
  // matched before its role was set: styled anew and told now, it shows the sheet's from the
  // start, as it does after a switch of the theme.
  field->edit()->style()->polish(field->edit());
  QEvent restyled(QEvent::StyleChange);
  QCoreApplication::sendEvent(field->edit(), &restyled);
  dlg.addCancelButton();
  QPushButton* save = dlg.addButton(QStringLiteral("保存"), FormDialog::Primary, "saveButton");
  std::optional<QString> result;
  // The lambda captures result, field and dlg by reference; they live until exec() below returns,
  // which is after the dialog has closed.
  QObject::connect(save, &QPushButton::clicked, &dlg, [&] {
    result = field->text();
    dlg.accept();
  });
  dlg.setEnterButton(save);
  // The focus is set from the event loop that exec() starts, once the dialog is showing.
  QTimer::singleShot(0, field->edit(), [e = field->edit()] { e->setFocus(); });
  dlg.exec();
  return result;
}

void ProvidersTab::askKey(const AiProviderConfig& provider) {
  // askApiKey runs a nested event loop, and the tab can be destroyed during it; the guard is
  // checked once the dialog returns.
  QPointer<ProvidersTab> self(this);
  const std::optional<QString> text = askApiKey(this);
  if (!text || !self) return;
  const std::string key = str(*text);
  // Text made only of whitespace counts as a removal, and that choice only picks the success
  // message; the untrimmed text is what saveKey receives.
  const bool removing = text::trim(key, true).empty();
  std::shared_ptr<KeyStore> keys = *state_.get(keyStoreProvider)->value();
  const int64_t id = provider.id;
  // The completion handler ignores its flag and invalidates the key status after both success and
  // failure, so the cards show what the key store now holds.
  AppState* state = &state_;
  // The key store may wait for the desktop (an unlock prompt): never on the window's thread. The
  // key goes to the key store only; the worker's connection is never opened for it.
  state_.background().run(
      [keys, id, key](JobContext&) { keyStoreStep([&] { ProviderRepository::saveKey(*keys, id, key); }); },
      {.context = this, .success = removing ? QStringLiteral("已删除 Key") : QStringLiteral("已保存到系统钥匙串")},
      [state](bool) { invalidateKeyStatus(*state); });
}

// The key store handle is captured for the removal step, which deletes both the row and its key.
void ProvidersTab::remove(const AiProviderConfig& provider) {
  std::shared_ptr<KeyStore> keys = *state_.get(keyStoreProvider)->value();
  AppState* state = &state_;
  // The row goes on the worker's connection (replayed here), unless it changed since the card
  // showed it; then its key from the key store.
  confirmRemoveShown<AiProviderConfig>(
      this, state_, provider,
      {.title = QStringLiteral("删除提供商"),
       .question = [](const AiProviderConfig& p) { return QStringLiteral("确定删除「") + qs(p.name) + QStringLiteral("」？"); },
       .changedNote = QStringLiteral("这个提供商已被其他程序修改，现在如下。"),
       .remove =
           [keys](AppDatabase& db, const AiProviderConfig& p) {
             // Wrapped in keyStoreStep, so a key-store failure during removal reaches the user
             // with the same prefixed text as a key save.
             keyStoreStep([&] { ProviderRepository(db, *keys).removeShown(p); });
           },
       .removed = [state] { invalidateKeyStatus(*state); },
       .details =
           [](const AiProviderConfig& p) {
             // The confirmation lists the provider's address and its models beneath the question.
             return valueLines({{QStringLiteral("地址"), qs(p.baseUrl)}, {QStringLiteral("模型"), qs(p.models)}});
           }});
}

}  // namespace vellumar
