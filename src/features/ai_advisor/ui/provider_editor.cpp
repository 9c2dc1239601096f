/*
 * Adds or edits an AI provider in a form dialog. Each text field checks itself with a ProviderForm
 * rule, run on a form that holds only that field. save() checks all three fields, builds a draft
 * from form() and writes it through AppState with the key store. A failure comes back as a value
 * and is shown under the form, which stays open; success accepts the dialog.
 */
#include "features/ai_advisor/ui/provider_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <memory>

#include "core/db/app_database.h"
#include "features/ai_advisor/domain/model_provider.h"
#include "features/ai_advisor/providers/advisor_providers.h"
#include "shared/state/app_state.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/field_parts.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/switch_box.h"
#include "shared/state/screen_error.h"

namespace vellumar {

namespace {

// The base address of the preset with this name, or an empty string when no preset matches, which
// leaves a gap in the hint.
std::string presetAddress(const char* name) {
  for (const ProviderDraft& p : providerPresets())
    if (p.name == name) return p.baseUrl;
  return {};
}

// Builds a field validator from a rule and a member pointer. The text fills that one member of a
// default form, so a rule that reads other fields sees their default values. Example: typing "a,b"
// in the models field runs modelsError on a form whose models is "a,b" and whose other fields are
// defaults.
FormTextField::Validator check(std::optional<std::string> (*rule)(const ProviderForm&), std::string ProviderForm::*field) {
  return [rule, field](const QString& text) -> std::optional<QString> {
    ProviderForm form;
    form.*field = str(text);
    if (auto m = rule(form)) return qs(*m);
    return std::nullopt;
  };
}

}  // namespace

// The hint's examples are the DeepSeek and Claude preset addresses, so the hint follows any change
// to those presets.
QString baseUrlHintText() {
  return QStringLiteral("OpenAI 兼容填到 /v1，如 ") + qs(presetAddress("DeepSeek")) + QStringLiteral("；Claude 填 ") +
         qs(presetAddress("Claude"));
}

// A given provider means an edit: the title, the starting values, the enabled state kept on save,
// and the update by id all depend on it.
ProviderEditorDialog::ProviderEditorDialog(AppState& state, std::optional<AiProviderConfig> provider, QWidget* parent)
    : FormDialog(parent, provider ? QStringLiteral("编辑提供商") : QStringLiteral("添加提供商"), 480),
      state_(state),
      provider_(std::move(provider)) {
  setObjectName(QStringLiteral("providerEditor"));
  const ProviderForm start = provider_ ? ProviderForm::of(*provider_) : ProviderForm{};

  name_ = add(new FormTextField(QStringLiteral("名称"), {},
                                check([](const ProviderForm& f) { return f.nameError(); }, &ProviderForm::name)));
  name_->edit()->setObjectName(QStringLiteral("nameEdit"));
  name_->setText(qs(start.name));

  auto* protocolBox = new QWidget;
  auto* protocolCol = fieldColumn(protocolBox, QStringLiteral("协议"));
  protocol_ = new QComboBox(protocolBox);
  protocol_->setObjectName(QStringLiteral("protocolCombo"));
  configureDropdown(protocol_);
  for (ProviderProtocol p : {ProviderProtocol::openai, ProviderProtocol::anthropic})
    protocol_->addItem(labelOf(p), static_cast<int>(p));
  protocol_->setCurrentIndex(protocol_->findData(static_cast<int>(start.protocol)));
  protocolCol->addWidget(protocol_);
  add(protocolBox);

  baseUrl_ = add(new FormTextField(QStringLiteral("接口地址"), QStringLiteral("https://"),
                                   check([](const ProviderForm& f) { return f.baseUrlError(); }, &ProviderForm::baseUrl)));
  baseUrl_->edit()->setObjectName(QStringLiteral("baseUrlEdit"));
  baseUrl_->setText(qs(start.baseUrl));
  hint_ = add(new QLabel(baseUrlHintText()));
  hint_->setObjectName(QStringLiteral("baseUrlHint"));
  hint_->setProperty("role", "bodySmall");
  hint_->setWordWrap(true);
  hint_->setTextFormat(Qt::PlainText);
  hint_->setMaximumHeight(hint_->fontMetrics().lineSpacing() * 3 + 4);  // at most three lines

  models_ = add(new FormTextField(QStringLiteral("模型"), QStringLiteral("多个用逗号分隔，第一个为默认"),
                                  check([](const ProviderForm& f) { return f.modelsError(); }, &ProviderForm::models)));
  models_->edit()->setObjectName(QStringLiteral("modelsEdit"));
  models_->setText(qs(start.models));

  needsKey_ = add(new SwitchBox(QStringLiteral("需要 API Key")));
  needsKey_->setObjectName(QStringLiteral("needsKeySwitch"));
  needsKey_->setChecked(start.needsKey);
  auto* needsKeyNote = add(new QLabel(QStringLiteral("本机 Ollama 可关闭")));
  needsKeyNote->setProperty("role", "bodySmall");
  needsKeyNote->setContentsMargins(28, 0, 0, 0);  // under the switch's text, as its subtitle

  // Hidden until a write fails; a successful save hides it again before the dialog closes.
  saveError_ = add(new QLabel);
  saveError_->setObjectName(QStringLiteral("saveError"));
  saveError_->setProperty("role", "fieldError");
  saveError_->setWordWrap(true);
  saveError_->setTextFormat(Qt::PlainText);
  saveError_->hide();

  addCancelButton();
  QPushButton* ok = addButton(QStringLiteral("保存"), Primary, "saveButton");
  connect(ok, &QPushButton::clicked, this, [this] { save(); });
  // Focus is set once the event loop turns, after exec has shown the dialog.
  QTimer::singleShot(0, name_->edit(), [e = name_->edit()] { e->setFocus(); });
}

// Reads the current widgets into a ProviderForm; the protocol comes from the selected item's data.
ProviderForm ProviderEditorDialog::form() const {
  ProviderForm f;
  f.name = str(name_->text());
  f.protocol = static_cast<ProviderProtocol>(protocol_->currentData().toInt());
  f.baseUrl = str(baseUrl_->text());
  f.models = str(models_->text());
  f.needsKey = needsKey_->isChecked();
  return f;
}

// Every validator runs even after one fails, because `&& valid` comes after each call, so each
// field shows its own error. Returns false only for invalid input; true means the write was
// started, not that it succeeded.
bool ProviderEditorDialog::save() {
  bool valid = name_->validate();
  valid = baseUrl_->validate() && valid;
  valid = models_->validate() && valid;
  if (!valid) return false;
  // A new provider starts enabled; an edited one keeps its state.
  const ProviderDraft draft = form().toDraft(provider_ ? provider_->enabled : true);
  std::shared_ptr<KeyStore> keys = *state_.get(keyStoreProvider)->value();  // adding or updating touches no key
  const std::optional<int64_t> id = provider_ ? std::optional<int64_t>(provider_->id) : std::nullopt;
  // A refusal (a name the table refuses, a database failure) is said under the form, which stays
  // open: the work hands it back instead of throwing, so it is not a toast as well.
  state_.write<std::exception_ptr>(
      this,
      [keys, id, draft](AppDatabase& db) -> std::exception_ptr {
        // Any exception, whether a std::exception or not, is caught and returned, so the reply
        // handler decides how to show it.
        try {
          ProviderRepository repo(db, *keys);
          if (id) {
            repo.update(*id, draft);
          } else {
            repo.add(draft);
          }
          return nullptr;
        } catch (...) {
          return std::current_exception();
        }
      },
      [this](std::exception_ptr failure) {
        // A null pointer means the add or update went through.
        if (!failure) {
          saveError_->hide();
          accept();
          return;
        }
        // The exception is rethrown only to tell a std::exception, shown with its screenErrorText,
        // from anything else, which gets the bare message.
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& e) {
          saveError_->setText(QStringLiteral("保存失败：") + screenErrorText(e));
        } catch (...) {
          saveError_->setText(QStringLiteral("保存失败"));
        }
        saveError_->show();
      },
      {.busy = rowButtons()});
  return true;
}

// Modal. Whether the provider was saved is not passed back to the caller.
void showProviderEditor(QWidget* parent, AppState& state, std::optional<AiProviderConfig> provider) {
  ProviderEditorDialog dlg(state, std::move(provider), parent);
  dlg.exec();
}

}  // namespace vellumar
