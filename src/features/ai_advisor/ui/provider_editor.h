#pragma once
// The dialog that adds ("添加提供商") or edits ("编辑提供商") a model provider: name, protocol,
// base address and models, checked only when "保存" is pressed; whether it needs a key. The save
// runs on a worker; one the database refuses keeps the dialog open with "保存失败：" and the reason.
#include <optional>

#include "core/db/tables/all.h"
#include "features/ai_advisor/domain/provider_form.h"
#include "shared/widgets/form_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace vellumar {

class AppState;
class FormTextField;

class ProviderEditorDialog : public FormDialog {
  Q_OBJECT
 public:
  ProviderEditorDialog(AppState& state, std::optional<AiProviderConfig> provider, QWidget* parent = nullptr);

  // Checks, then adds or updates on a worker and closes when that lands (a refused write keeps the
  // dialog open with the reason); false when a check failed and nothing was started.
  bool save();
  ProviderForm form() const;

  FormTextField* nameField() const { return name_; }
  QComboBox* protocolCombo() const { return protocol_; }
  FormTextField* baseUrlField() const { return baseUrl_; }
  QLabel* baseUrlHint() const { return hint_; }
  FormTextField* modelsField() const { return models_; }
  QCheckBox* needsKeySwitch() const { return needsKey_; }
  QLabel* saveError() const { return saveError_; }

 private:
  AppState& state_;
  std::optional<AiProviderConfig> provider_;
  FormTextField* name_;
  QComboBox* protocol_;
  FormTextField* baseUrl_;
  QLabel* hint_;
  FormTextField* models_;
  QCheckBox* needsKey_;
  QLabel* saveError_;
};

// The hint under "接口地址", naming the addresses of the "DeepSeek" and "Claude" presets.
QString baseUrlHintText();

// Opens the editor modally; completes when it closes.
void showProviderEditor(QWidget* parent, AppState& state, std::optional<AiProviderConfig> provider);

}  // namespace vellumar
