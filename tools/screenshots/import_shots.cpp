// The bill import's shots: a generic bill file of this month, written into the temporary folder.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QStandardPaths>

#include "core/utils/clock.h"
#include "core/utils/date_time.h"
#include "core/utils/month.h"
#include "features/import/ui/import_dialog.h"
#include "shots.h"
#include "window_state.h"

namespace shots {

using namespace vellumar;

namespace {

// Twelve bills of this month, one of them already booked by the sample data (a duplicate).
QString writeBillFile() {
  const DateTime now = clock::now();
  auto day = [&](int back, const char* hm) {
    const int d = std::max(1, now.day() - back);
    return QString::fromStdString(formatDate(DateTime::local(now.year(), now.month(), d))) + " " + hm;
  };
  QString csv = QStringLiteral("日期,类型,金额,对方,分类,备注\n");
  const struct {
    int back;
    const char* hm;
    const char* type;
    const char* amount;
    const char* who;
    const char* category;
    const char* note;
  } rows[] = {
      {0, "12:10", "支出", "23.50", "沙县小吃", "餐饮", "午饭"},
      {0, "08:05", "支出", "6.00", "地铁", "交通", "上班"},
      {1, "19:40", "支出", "128.00", "海底捞", "餐饮", "聚餐"},
      {1, "10:00", "收入", "18500.00", "公司", "工资", "本月工资"},
      {2, "21:15", "支出", "59.90", "京东", "购物", "数据线"},
      {2, "07:45", "支出", "6.50", "早餐铺", "餐饮", "早餐"},
      {3, "18:30", "支出", "35.00", "美团外卖", "餐饮", "晚饭"},
      {3, "14:00", "收入", "300.00", "闲鱼", "二手", "旧耳机"},
      {4, "09:20", "支出", "15.00", "滴滴出行", "交通", "打车"},
      {5, "20:00", "支出", "45.00", "电影院", "娱乐", "电影票"},
      {6, "11:30", "支出", "12.00", "便利店", "日用", "纸巾"},
      {6, "16:45", "支出", "88.00", "药房", "医疗", "感冒药"},
  };
  for (const auto& r : rows)
    csv += day(r.back, r.hm) + "," + r.type + "," + r.amount + "," + r.who + "," + r.category + "," + r.note + "\n";
  const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                           .filePath(QStringLiteral("vellumar-shots-bills.csv"));
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(csv.toUtf8());
  return path;
}

// The same kind of file saved as a spreadsheet's "Unicode text": UTF-16 with its byte-order mark.
QString writeUtf16BillFile() {
  const QString text = QStringLiteral("日期\t类型\t金额\t对方\n2024-03-05 12:10\t支出\t23.50\t沙县小吃\n");
  QByteArray bytes("\xFF\xFE", 2);
  for (const QChar c : text) {
    bytes.append(static_cast<char>(c.unicode() & 0xFF));
    bytes.append(static_cast<char>(c.unicode() >> 8));
  }
  const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                           .filePath(QStringLiteral("vellumar-shots-unicode-text.txt"));
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
  return path;
}

}  // namespace

std::vector<DialogShot> importDialogShots() {
  auto open = [](QWidget* w, AppState& s) {
    ImportDialog dlg(s, writeBillFile(), w);
    dlg.exec();
  };
  return {
      // Rows ticked and unticked, one row selected, an account chosen; the button counts the ticks.
      {"dialog-import", open,
       [](QWidget* d) {
         auto* dlg = qobject_cast<ImportDialog*>(d);
         if (dlg->isLoading()) return false;
         if (auto* model = dlg->rowsModel(); model && model->rowCount() > 4) {
           model->toggle(1);
           model->toggle(4);
           dlg->listView()->setCurrentIndex(model->index(2));
         }
         if (dlg->accountPicker()->count() > 1) dlg->accountPicker()->setCurrentIndex(1);
         return true;
       }},
      // Nothing ticked: "导入 0 笔" is visibly disabled.
      {"dialog-import-none-ticked", open,
       [](QWidget* d) {
         auto* dlg = qobject_cast<ImportDialog*>(d);
         if (dlg->isLoading()) return false;
         if (auto* model = dlg->rowsModel())
           for (int i = 0; i < model->rowCount(); ++i)
             if (model->data(model->index(i), Qt::CheckStateRole).toInt() == Qt::Checked) model->toggle(i);
         return true;
       }},
      // A UTF-16 file: the dialog says to save it as UTF-8 or GBK CSV.
      {"dialog-import-unicode-text",
       [](QWidget* w, AppState& s) {
         ImportDialog dlg(s, writeUtf16BillFile(), w);
         dlg.exec();
       },
       [](QWidget* d) { return !qobject_cast<ImportDialog*>(d)->isLoading(); }},
  };
}

}  // namespace shots
