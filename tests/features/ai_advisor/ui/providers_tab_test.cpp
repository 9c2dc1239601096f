// The models tab: the cards by key state, the switch, the key dialog (never showing a key), the
// editor's checks and start values, deleting, and the failures the user is told about.
#include "features/ai_advisor/ui/providers_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "features/ai_advisor/ui/advisor_ui_fixture.h"
#include "features/ai_advisor/ui/provider_editor.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_text_field.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::AdvisorUiTest;
using testing::buttonNamed;
using testing::onModal;
using testing::typeKeys;

class ProvidersTabTest : public AdvisorUiTest {
 protected:
  // Builds the tab over the fixture's shared state, parents it to the window and sizes it to
  // match, then shows the window and drains pending work. Once it returns, the tab's
  // asynchronously loaded provider list is in place, so tests can read its cards right away.
  ProvidersTab* open() {
    auto* tab = new ProvidersTab(*state, window.get());
    tab->resize(window->size());
    window->show();
    drain();
    return tab;
  }
  // Finds a card by the text of its "title" label, checking cards in list order. The first match
  // wins, and it returns nullptr when no title matches, so callers either check the result or
  // expect the card to exist.
  ProviderCard* card(ProvidersTab* tab, const QString& name) {
    for (ProviderCard* c : tab->cards())
      if (c->findChild<QLabel*>(QStringLiteral("title"))->text() == name) return c;
    return nullptr;
  }
  // Gives the text of the toast visible on the window, or an empty string when none is showing, so
  // "no message" checks compare against an empty string.
  QString toast() { return visibleToastText(window.get()).value_or(QString()); }
};

// With no rows the key-store note is still shown. The empty hint is looked up inside the async
// view's data view, because that is where the hint label lives rather than directly under the tab.
TEST_F(ProvidersTabTest, NoProvidersShowsTheHintUnderTheNote) {
  ProvidersTab* tab = open();
  EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("keyStoreNote"))->text(),
            QStringLiteral("API Key 只保存在系统钥匙串（Secret Service），不会写进数据库或日志。"));
  EXPECT_TRUE(tab->cards().isEmpty());
  auto* hint = tab->view()->dataView()->findChild<QLabel*>(QStringLiteral("emptyHintText"));
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(), QStringLiteral("还没有 AI 提供商"));
}

// Four rows cover the key combinations: needs a key and has one, needs a key and lacks one, a
// loopback service that needs none, and one that needs none but keeps an old key. The default base
// URL here is the example one seen in the subtitles.
TEST_F(ProvidersTabTest, CardsShowIconSubtitleAndKeyButtonByKeyState) {
  const int64_t keyed = addProvider("有 Key", true, "m-1,m-2");
  keys->write(keyed, "sk-1");
  // The models text holds only spaces around a full-width comma, so there is no first model: the
  // subtitle shows 未填写 and, with no key, ends with the missing-key suffix.
  addProvider("缺 Key", true, " ， ");
  addProvider("本机", false, "qwen2.5:14b", true, "http://127.0.0.1:11434/v1");
  const int64_t localKeyed = addProvider("本机留 Key", false, "a");
  keys->write(localKeyed, "sk-old");
  ProvidersTab* tab = open();
  ASSERT_EQ(tab->cards().size(), 4);

  struct Case {
    const char* name;
    const char* icon;
    bool keyButton;
    const char* subtitle;
  } cases[] = {
      {"有 Key", "key", true, "OpenAI 兼容 · https://api.example.com/v1 · 默认模型 m-1"},
      {"缺 Key", "key_off", true, "OpenAI 兼容 · https://api.example.com/v1 · 默认模型 未填写 · 未设置 Key"},
      {"本机", "computer", false, "OpenAI 兼容 · http://127.0.0.1:11434/v1 · 默认模型 qwen2.5:14b"},
      {"本机留 Key", "key", false, "OpenAI 兼容 · https://api.example.com/v1 · 默认模型 a"},
  };
  // The key button exists only on rows that need a key, while the edit and delete tooltips are
  // checked on every card. The first model in the comma list is the default one named in the
  // subtitle, so "m-1,m-2" gives m-1.
  for (const Case& c : cases) {
    ProviderCard* k = card(tab, QString::fromUtf8(c.name));
    ASSERT_NE(k, nullptr) << c.name;
    EXPECT_EQ(k->leadingIcon(), QString::fromUtf8(c.icon)) << c.name;
    EXPECT_EQ(k->keyButton() != nullptr, c.keyButton) << c.name;
    EXPECT_EQ(k->subtitleLabel()->text(), QString::fromUtf8(c.subtitle)) << c.name;
    EXPECT_EQ(k->editButton()->toolTip(), QStringLiteral("编辑"));
    EXPECT_EQ(k->deleteButton()->toolTip(), QStringLiteral("删除"));
    if (k->keyButton()) {
      EXPECT_EQ(k->keyButton()->toolTip(), QStringLiteral("设置 API Key"));
    }
  }
}

TEST_F(ProvidersTabTest, TheSwitchChangesOnlyEnabledAndLeavesTheKey) {
  // The fields are name, protocol, base URL, models, needs-key, enabled; the last flag is enabled,
  // as the update later in the send dialog tests shows by clearing it to disable a row.
  const int64_t id = providers().add({"Kimi", ProviderProtocol::anthropic, "https://k.example/v1", "a b", true, true});
  keys->write(id, "sk-k");
  ProvidersTab* tab = open();
  card(tab, QStringLiteral("Kimi"))->enabledSwitch()->click();
  drain();
  // Every column except enabled is read back unchanged, and the stored key is still present, so
  // the switch writes that one column and leaves the key store alone.
  AiProviderConfig row = providerRow(id);
  EXPECT_FALSE(row.enabled);
  EXPECT_EQ(row.name, "Kimi");
  EXPECT_EQ(row.protocol, ProviderProtocol::anthropic);
  EXPECT_EQ(row.baseUrl, "https://k.example/v1");
  EXPECT_EQ(row.models, "a b");
  EXPECT_TRUE(row.needsKey);
  EXPECT_EQ(keys->read(id), "sk-k") << "disabling leaves the key";
  EXPECT_FALSE(card(tab, QStringLiteral("Kimi"))->enabledSwitch()->isChecked());
  EXPECT_TRUE(toast().isEmpty()) << "no message";
}

// A flip the ledger refuses is told, and the switch shows the stored state again.
TEST_F(ProvidersTabTest, ARefusedSwitchShowsTheStoredStateAgain) {
  const int64_t id = addProvider("Kimi");
  ProvidersTab* tab = open();
  // The trigger aborts every UPDATE on the providers table, so the worker's write of the flipped
  // flag fails.
  testing::stateDb(*state).exec(
      "CREATE TRIGGER refuse_flips BEFORE UPDATE ON ai_providers BEGIN SELECT RAISE(ABORT, '拒绝写入'); END");
  QCheckBox* toggle = card(tab, QStringLiteral("Kimi"))->enabledSwitch();
  toggle->click();
  // Right after the click and before settleWrites runs the worker's write, the switch is disabled,
  // so a second flip cannot start while the first is pending.
  EXPECT_FALSE(toggle->isEnabled()) << "held while its write runs";
  state->settleWrites();
  EXPECT_FALSE(toast().isEmpty());
  // Once the refusal arrives the switch goes back to checked, the stored value, and becomes usable
  // again, with a toast telling the user.
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_TRUE(toggle->isEnabled());
  testing::stateDb(*state).exec("DROP TRIGGER refuse_flips");
  // Reading the row after dropping the trigger confirms the refused write left enabled as true.
  EXPECT_TRUE(providerRow(id).enabled);
}

TEST_F(ProvidersTabTest, TheKeyDialogSavesTrimmedShowsNothingStoredAndBlankDeletes) {
  const int64_t id = addProvider("DeepSeek");
  keys->write(id, "sk-old-secret");
  ProvidersTab* tab = open();
  QString startText;
  bool hidden = false;
  // The modal handler is registered before the click that opens the dialog, because the click runs
  // the dialog modally and only returns once the handler has closed it.
  onModal([&](QWidget* dlg) {
    auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("apiKeyEdit"));
    startText = edit->text();
    hidden = edit->echoMode() == QLineEdit::Password;
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("留空则删除已保存的 Key"));
    // Leading spaces, a trailing space and a newline are typed, and "sk-new" is what gets stored,
    // so the dialog trims whitespace before saving.
    typeKeys(edit, QStringLiteral("  sk-new \n"));
    buttonNamed(dlg, "saveButton")->click();
  });
  card(tab, QStringLiteral("DeepSeek"))->keyButton()->click();
  drain();
  // The field starts empty even though a key is stored, and it uses password echo, so the existing
  // key never appears in the widget.
  EXPECT_TRUE(startText.isEmpty()) << "the stored key is never shown";
  EXPECT_TRUE(hidden);
  EXPECT_EQ(keys->read(id), "sk-new");
  EXPECT_EQ(toast(), QStringLiteral("已保存到系统钥匙串"));
  EXPECT_EQ(card(tab, QStringLiteral("DeepSeek"))->leadingIcon(), QStringLiteral("key"));

  onModal([&](QWidget* dlg) {
    // Input of spaces only trims to blank, and saving a blank value deletes the stored key instead
    // of writing an empty one.
    typeKeys(dlg->findChild<QLineEdit*>(QStringLiteral("apiKeyEdit")), QStringLiteral("   "));
    buttonNamed(dlg, "saveButton")->click();
  });
  card(tab, QStringLiteral("DeepSeek"))->keyButton()->click();
  drain();
  EXPECT_FALSE(keys->read(id).has_value());
  EXPECT_EQ(toast(), QStringLiteral("已删除 Key"));
  ProviderCard* k = card(tab, QStringLiteral("DeepSeek"));
  // After the delete the card refreshes to the no-key icon and the subtitle gains the missing-key
  // suffix, just like a row that never had a key.
  EXPECT_EQ(k->leadingIcon(), QStringLiteral("key_off"));
  EXPECT_TRUE(k->subtitleLabel()->text().endsWith(QStringLiteral(" · 未设置 Key")));
}

TEST_F(ProvidersTabTest, CancellingTheKeyDialogChangesNothing) {
  const int64_t id = addProvider("DeepSeek");
  keys->write(id, "sk-keep");
  ProvidersTab* tab = open();
  onModal([](QWidget* dlg) { buttonNamed(dlg, "cancelButton")->click(); });
  card(tab, QStringLiteral("DeepSeek"))->keyButton()->click();
  drain();
  EXPECT_EQ(keys->read(id), "sk-keep");
  EXPECT_TRUE(toast().isEmpty());
}

TEST_F(ProvidersTabTest, AKeyStoreFailureIsToldAndTheKeyIsNotEchoed) {
  const int64_t id = addProvider("DeepSeek");
  ProvidersTab* tab = open();
  // From here on, key-store access fails with this message. The toast is the fixed prefix followed
  // by that message alone, and none of the typed key text is echoed.
  keys->breakWith("No keychain service available");
  onModal([](QWidget* dlg) {
    typeKeys(dlg->findChild<QLineEdit*>(QStringLiteral("apiKeyEdit")), QStringLiteral("sk-secret-value"));
    buttonNamed(dlg, "saveButton")->click();
  });
  card(tab, QStringLiteral("DeepSeek"))->keyButton()->click();
  drain();
  EXPECT_EQ(toast(), QStringLiteral("无法访问系统钥匙串：No keychain service available"));
  EXPECT_FALSE(toast().contains(QStringLiteral("sk-secret")));
  // A message that already carries the prefix comes back unchanged, so the prefix is never
  // doubled.
  EXPECT_EQ(keyStoreFailureText(QStringLiteral("无法访问系统钥匙串：锁定")), QStringLiteral("无法访问系统钥匙串：锁定"));
  (void)id;
}

TEST_F(ProvidersTabTest, DeletingAsksThenRemovesTheRowAndItsKey) {
  const int64_t id = addProvider("DeepSeek");
  keys->write(id, "sk-1");
  ProvidersTab* tab = open();
  QString message;
  // Before confirming, the handler captures the confirmation text so the provider's name can be
  // checked in it.
  onModal([&](QWidget* dlg) {
    message = dlg->findChild<QLabel*>(QStringLiteral("confirmMessage"))->text();
    buttonNamed(dlg, "confirmButton")->click();
  });
  card(tab, QStringLiteral("DeepSeek"))->deleteButton()->click();
  drain();
  EXPECT_EQ(message, QStringLiteral("确定删除「DeepSeek」？"));
  // Confirming removes both the database row and its stored key, and the tab drops the card.
  EXPECT_FALSE(providers().byId(id).has_value());
  EXPECT_FALSE(keys->read(id).has_value());
  EXPECT_TRUE(tab->cards().isEmpty());
}

// ---- the editor ---------------------------------------------------------------------------------

TEST_F(ProvidersTabTest, TheEditorStartsEmptyWhenAddingAndWithTheValuesWhenEditing) {
  // With no config the editor is in add mode: empty fields, the first of two protocol entries
  // selected, and needs-key switched on.
  ProviderEditorDialog add(*state, std::nullopt, window.get());
  EXPECT_EQ(add.titleLabel()->text(), QStringLiteral("添加提供商"));
  EXPECT_TRUE(add.nameField()->text().isEmpty());
  EXPECT_EQ(add.protocolCombo()->currentText(), QStringLiteral("OpenAI 兼容"));
  EXPECT_EQ(add.protocolCombo()->count(), 2);
  EXPECT_EQ(add.protocolCombo()->itemText(1), QStringLiteral("Anthropic"));
  EXPECT_TRUE(add.baseUrlField()->text().isEmpty());
  EXPECT_TRUE(add.modelsField()->text().isEmpty());
  EXPECT_TRUE(add.needsKeySwitch()->isChecked());
  EXPECT_EQ(add.baseUrlHint()->text(), QStringLiteral("OpenAI 兼容填到 /v1，如 https://api.deepseek.com/v1；Claude 填 "
                                                      "https://api.anthropic.com"));

  const int64_t id = providers().add({"Claude", ProviderProtocol::anthropic, "https://c.example", "x,y", false, false});
  // In edit mode each field is filled from the row, including a needs-key flag of false.
  ProviderEditorDialog edit(*state, providerRow(id), window.get());
  EXPECT_EQ(edit.titleLabel()->text(), QStringLiteral("编辑提供商"));
  EXPECT_EQ(edit.nameField()->text(), QStringLiteral("Claude"));
  EXPECT_EQ(edit.protocolCombo()->currentText(), QStringLiteral("Anthropic"));
  EXPECT_EQ(edit.baseUrlField()->text(), QStringLiteral("https://c.example"));
  EXPECT_EQ(edit.modelsField()->text(), QStringLiteral("x,y"));
  EXPECT_FALSE(edit.needsKeySwitch()->isChecked());
}

TEST_F(ProvidersTabTest, TheEditorsChecksKeepItOpen) {
  struct Case {
    const char* name;
    const char* url;
    const char* models;
    const char* nameError;
    const char* urlError;
    const char* modelsError;
  } cases[] = {
      {"", "", "", "请填写", "请填写", "请填写"},
      {"  ", "ftp://x.example", "   ", "请填写", "须以 http:// 或 https:// 开头", "请填写"},
      {"A", "api.example.com/v1", "m", nullptr, "须以 http:// 或 https:// 开头", nullptr},
      {"A", "HTTPS://api.example.com", "m", nullptr, "须以 http:// 或 https:// 开头", nullptr},
  };
  for (const Case& c : cases) {
    ProviderEditorDialog dlg(*state, std::nullopt, window.get());
    dlg.nameField()->setText(QString::fromUtf8(c.name));
    dlg.baseUrlField()->setText(QString::fromUtf8(c.url));
    dlg.modelsField()->setText(QString::fromUtf8(c.models));
    EXPECT_FALSE(dlg.save()) << c.url;
    auto expect = [&](FormTextField* f, const char* m) {
      // A nullptr expectation becomes an empty QString, which matches value_or(QString()) on a
      // field that has no error.
      EXPECT_EQ(f->errorText().value_or(QString()), m ? QString::fromUtf8(m) : QString()) << c.url;
    };
    expect(dlg.nameField(), c.nameError);
    expect(dlg.baseUrlField(), c.urlError);
    expect(dlg.modelsField(), c.modelsError);
  }
  // None of the refused saves wrote a row.
  EXPECT_TRUE(providers().listAll().empty());
}

TEST_F(ProvidersTabTest, SavingTrimsTheFieldsANewProviderIsEnabledAndAnEditedOneKeepsItsState) {
  ProviderEditorDialog add(*state, std::nullopt, window.get());
  // The name, URL and models carry surrounding spaces, which are trimmed on save, while the
  // full-width comma inside the models text is kept as typed.
  add.nameField()->setText(QStringLiteral(" 自建 "));
  add.baseUrlField()->setText(QStringLiteral("   https://llm.example.com/v1  "));
  add.modelsField()->setText(QStringLiteral(" a，b "));
  add.needsKeySwitch()->setChecked(false);
  ASSERT_TRUE(add.save());
  // save() returns true once the write is queued. The dialog is accepted only after settleWrites
  // lets the worker finish the insert.
  state->settleWrites();
  EXPECT_EQ(add.result(), QDialog::Accepted);
  const auto all = providers().listAll();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "自建");
  EXPECT_EQ(all[0].baseUrl, "https://llm.example.com/v1");
  EXPECT_EQ(all[0].models, "a，b");
  EXPECT_FALSE(all[0].needsKey);
  // A new provider is stored enabled even though the editor has no control for that flag.
  EXPECT_TRUE(all[0].enabled);

  // The row is disabled directly through the repository before it is edited, so the check below
  // can show that editing preserves the flag.
  providers().update(all[0].id, {"自建", ProviderProtocol::openai, "https://llm.example.com/v1", "a", false, false});
  ProviderEditorDialog edit(*state, providerRow(all[0].id), window.get());
  edit.protocolCombo()->setCurrentIndex(1);  // another protocol changes no other field
  EXPECT_EQ(edit.baseUrlField()->text(), QStringLiteral("https://llm.example.com/v1"));
  ASSERT_TRUE(edit.save());
  state->settleWrites();
  EXPECT_EQ(edit.result(), QDialog::Accepted);
  const AiProviderConfig row = providerRow(all[0].id);
  EXPECT_FALSE(row.enabled) << "editing a disabled provider keeps it disabled";
  // Switching the protocol combo to index 1 stores the second protocol, while the base URL text is
  // left as it was.
  EXPECT_EQ(row.protocol, ProviderProtocol::anthropic);
}

TEST_F(ProvidersTabTest, ARefusedSaveStaysOpenWithTheReason) {
  ProviderEditorDialog dlg(*state, std::nullopt, window.get());
  dlg.baseUrlField()->setText(QStringLiteral("https://a.example"));
  dlg.modelsField()->setText(QStringLiteral("m"));
  // A name past the column's 40 characters is told at its field, in words, before any write.
  dlg.nameField()->setText(QString(41, QChar(u'名')));
  EXPECT_FALSE(dlg.save());
  EXPECT_EQ(dlg.nameField()->errorText().value_or(""), QStringLiteral("名称最多 40 个字"));
  EXPECT_TRUE(dlg.saveError()->isHidden());
  dlg.nameField()->setText(QString(40, QChar(u'名')));
  // Setting a valid 40-character name clears the field error, so the optional error text is empty
  // and converts to false.
  EXPECT_FALSE(dlg.nameField()->errorText());

  // A write the database refuses (on the worker that stores it): the reason under the form, which
  // stays open, and no toast besides.
  testing::stateDb(*state).exec(
      "CREATE TRIGGER refuse_providers BEFORE INSERT ON ai_providers BEGIN SELECT RAISE(ABORT, '拒绝写入'); END");
  // The local checks pass, so save() returns true. The INSERT trigger makes the worker's write
  // fail, and that failure only arrives after settleWrites.
  EXPECT_TRUE(dlg.save());
  state->settleWrites();
  testing::stateDb(*state).exec("DROP TRIGGER refuse_providers");
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  EXPECT_FALSE(dlg.saveError()->isHidden());
  EXPECT_TRUE(dlg.saveError()->text().startsWith(QStringLiteral("保存失败："))) << dlg.saveError()->text().toStdString();
  // The prefix is five characters long, so a length above five means a reason follows it.
  EXPECT_GT(dlg.saveError()->text().size(), 5);
  EXPECT_FALSE(visibleToastText(&dlg).has_value());
  // The save button is usable again and no row exists, so the user can retry from the same open
  // form.
  EXPECT_TRUE(buttonNamed(&dlg, "saveButton")->isEnabled());
  EXPECT_TRUE(providers().listAll().empty());
  // With the trigger dropped, the same dialog saves successfully on retry.
  EXPECT_TRUE(dlg.save());
  state->settleWrites();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(providers().listAll().size(), 1u);
}

TEST_F(ProvidersTabTest, AddingFromTheTabListsTheNewCard) {
  ProvidersTab* tab = open();
  onModal([](QWidget* dlg) {
    // The cast relies on the add button opening a ProviderEditorDialog as the next modal.
    auto* e = static_cast<ProviderEditorDialog*>(dlg);
    e->nameField()->setText(QStringLiteral("Ollama"));
    e->baseUrlField()->setText(QStringLiteral("http://127.0.0.1:11434/v1"));
    e->modelsField()->setText(QStringLiteral("qwen2.5:14b"));
    e->needsKeySwitch()->setChecked(false);
    buttonNamed(dlg, "saveButton")->click();
  });
  tab->findChild<QPushButton*>(QStringLiteral("addProvider"))->click();
  drain();
  ASSERT_EQ(tab->cards().size(), 1);
  // The new card gets the computer icon, matching the loopback row in the card-state test.
  EXPECT_EQ(tab->cards()[0]->leadingIcon(), QStringLiteral("computer"));
}

}  // namespace
}  // namespace vellumar
