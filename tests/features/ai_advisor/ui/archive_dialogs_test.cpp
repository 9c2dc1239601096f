// The two standalone dialogs of the archive: what they hand back, and what they refuse.
#include "features/ai_advisor/ui/archive_dialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "features/ai_advisor/ui/advisor_ui_fixture.h"

namespace vellumar {
namespace {

using testing::AdvisorUiTest;

using ArchiveDialogsTest = AdvisorUiTest;

// A blank reply, even one of only spaces, newlines and tabs, is refused. When a reply is accepted,
// it is trimmed and a cleared source falls back to the default source label.
TEST_F(ArchiveDialogsTest, TheArchiveDialogStartsWithTheWebSourceAndRefusesABlankReply) {
  StandaloneArchiveDialog dlg(window.get());
  EXPECT_EQ(dlg.titleLabel()->text(), QStringLiteral("新建存档"));
  EXPECT_TRUE(dlg.titleEdit()->text().isEmpty());
  EXPECT_EQ(dlg.sourceEdit()->text(), QStringLiteral("网页版 AI"));
  EXPECT_TRUE(dlg.replyEdit()->toPlainText().isEmpty());
  EXPECT_EQ(dlg.replyEdit()->placeholderText(),
            QStringLiteral("把 AI 的完整回复粘贴到这里；其中「- [ ] 」开头的行会自动变成行动项"));
  QStringList labels;
  for (auto* l : dlg.findChildren<QLabel*>()) labels << l->text();
  EXPECT_TRUE(labels.contains(QStringLiteral("标题（留空自动用「来源 · 日期」）")));
  EXPECT_TRUE(labels.contains(QStringLiteral("来自哪个 AI（如 DeepSeek 网页版）")));

  // `archive()` with a whitespace-only reply sets no record and does not accept the dialog.
  dlg.replyEdit()->setPlainText(QStringLiteral(" \n\t "));
  dlg.archive();
  EXPECT_FALSE(dlg.record().has_value()) << "only blanks: the dialog stays";
  EXPECT_NE(dlg.result(), QDialog::Accepted);

  // The source and title are set to spaces only, and the reply has blank padding around real text.
  dlg.sourceEdit()->setText(QStringLiteral("   "));
  dlg.titleEdit()->setText(QStringLiteral("  "));
  dlg.replyEdit()->setPlainText(QStringLiteral("\n 先存应急金 \n"));
  dlg.archive();
  ASSERT_TRUE(dlg.record().has_value());
  EXPECT_EQ(dlg.record()->modelLabel, QStringLiteral("网页版 AI")) << "a cleared source falls back";
  EXPECT_EQ(dlg.record()->reply, QStringLiteral("先存应急金"));
  // A title of spaces only comes back as an empty QString, not as the spaces typed.
  EXPECT_EQ(dlg.record()->title, QString());
}

// Unlike the archive dialog, this dialog trims nothing in the text it hands back. Its only check
// is that the text is not entirely blank.
TEST_F(ArchiveDialogsTest, TheEditDialogKeepsTheTextAsTypedAndRefusesBlanks) {
  MessageEditDialog dlg(QStringLiteral("原文"), window.get());
  EXPECT_EQ(dlg.titleLabel()->text(), QStringLiteral("编辑"));
  EXPECT_EQ(dlg.textEdit()->toPlainText(), QStringLiteral("原文"));
  EXPECT_FALSE(dlg.reextractBox()->isChecked());
  EXPECT_EQ(dlg.reextractBox()->text(), QStringLiteral("重新提取行动项（只追加新的）"));
  EXPECT_EQ(dlg.textEdit()->font().pixelSize(), 13);

  // Text made only of spaces and newlines gives no record when saved.
  dlg.textEdit()->setPlainText(QStringLiteral("  \n \n"));
  dlg.save();
  EXPECT_FALSE(dlg.record().has_value());

  // The leading newlines and trailing spaces must reach `content` unchanged.
  const QString typed = QStringLiteral("\n\n## 新的回复\n- [ ] 甲\n\n  ");
  dlg.textEdit()->setPlainText(typed);
  // The checkbox state is copied into the record's `reextract` flag on save.
  dlg.reextractBox()->setChecked(true);
  dlg.save();
  ASSERT_TRUE(dlg.record().has_value());
  EXPECT_EQ(dlg.record()->content, typed) << "surrounding blank lines stay";
  EXPECT_TRUE(dlg.record()->reextract);
}

}  // namespace
}  // namespace vellumar
