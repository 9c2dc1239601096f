#include "features/transaction/ui/tx_form_fields.h"
#include "shared/widgets/field_parts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/money/money.h"

namespace vellumar {

namespace {

constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kIndentRole = Qt::UserRole + 2;
constexpr int kMenuMaxHeight = 420;
constexpr int kChildIndent = 24;

// Draws an entry moved right by its indent (the category tree's children).
class IndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    const int indent = index.data(kIndentRole).toInt();
    if (indent > 0) {
      // The selection background still spans the row; only the text moves.
      QStyleOptionViewItem background(option);
      background.text.clear();
      QStyledItemDelegate::paint(painter, background, index);
      initStyleOption(&opt, index);
      opt.rect.adjust(indent, 0, 0, 0);
      opt.backgroundBrush = Qt::NoBrush;
      opt.state &= ~QStyle::State_Selected;
      opt.state &= ~QStyle::State_MouseOver;
      if (option.state & QStyle::State_Selected) opt.palette.setColor(QPalette::Text, option.palette.highlightedText().color());
      QStyle* style = opt.widget ? opt.widget->style() : nullptr;
      if (style) {
        opt.text = opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, opt.rect.width() - 8);
        style->drawItemText(painter, opt.rect.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, opt.palette,
                            true, opt.text,
                            (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text);
      }
      return;
    }
    QStyledItemDelegate::paint(painter, opt, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(std::max(s.height(), 32));
    return s;
  }
};

QStandardItem* entry(const QString& text, std::optional<int64_t> id) {
  auto* item = new QStandardItem(text);
  item->setData(id ? QVariant::fromValue<qlonglong>(*id) : QVariant(), kIdRole);
  item->setToolTip(text);
  return item;
}

}  // namespace

PickerField::PickerField(const QString& label, QString requiredMessage, IdHandler onChanged, QWidget* parent)
    : QWidget(parent), requiredMessage_(std::move(requiredMessage)), onChanged_(std::move(onChanged)) {
  auto* col = fieldColumn(this, label);
  combo_ = new QComboBox(this);
  combo_->setAccessibleName(label);
  combo_->setPlaceholderText(label);
  combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Long entries end in an ellipsis instead of widening the form.
  combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo_->setMinimumContentsLength(12);
  combo_->setModel(new QStandardItemModel(combo_));
  combo_->setItemDelegate(new IndentDelegate(combo_));
  combo_->view()->setTextElideMode(Qt::ElideRight);
  combo_->setMaxVisibleItems(kMenuMaxHeight / 32);
  col->addWidget(combo_);
  error_ = addFieldError(this, col);
  connect(combo_, &QComboBox::activated, this, [this](int) {
    if (onChanged_) onChanged_(value());
  });
}

void PickerField::finishEntries(std::optional<int64_t> chosen) { setValue(chosen); }

std::optional<int64_t> PickerField::value() const {
  const int i = combo_->currentIndex();
  if (i < 0) return std::nullopt;
  const QVariant v = combo_->itemData(i, kIdRole);
  if (!v.isValid()) return std::nullopt;
  return v.toLongLong();
}

void PickerField::setValue(std::optional<int64_t> id) {
  int found = -1;
  for (int i = 0; i < combo_->count() && found < 0; ++i) {
    const QVariant v = combo_->itemData(i, kIdRole);
    if ((id && v.isValid() && v.toLongLong() == *id) || (!id && !v.isValid() && requiredMessage_.isEmpty()))
      found = i;
  }
  combo_->setCurrentIndex(found);
}

void PickerField::choose(std::optional<int64_t> id) {
  setValue(id);
  if (onChanged_) onChanged_(value());
}

std::vector<std::optional<int64_t>> PickerField::entryIds() const {
  std::vector<std::optional<int64_t>> ids;
  for (int i = 0; i < combo_->count(); ++i) {
    const QVariant v = combo_->itemData(i, kIdRole);
    ids.push_back(v.isValid() ? std::optional<int64_t>(v.toLongLong()) : std::nullopt);
  }
  return ids;
}

QStringList PickerField::entryTexts() const {
  QStringList texts;
  for (int i = 0; i < combo_->count(); ++i) texts << combo_->itemText(i);
  return texts;
}

std::optional<QString> PickerField::errorText() const {
  if (!requiredMessage_.isEmpty() && !value()) return requiredMessage_;
  return std::nullopt;
}

bool PickerField::validate() {
  const auto err = errorText();
  error_->setText(err.value_or(QString()));
  error_->setVisible(err.has_value());
  return !err;
}

CategoryDropdown::CategoryDropdown(const CategoryTree& tree, CategoryType type, std::optional<int64_t> chosen,
                                   IdHandler onChanged, const QString& label, QWidget* parent)
    : PickerField(label, QStringLiteral("请选择分类"), std::move(onChanged), parent) {
  setObjectName(QStringLiteral("categoryField"));
  auto* model = static_cast<QStandardItemModel*>(combo_->model());
  for (const LedgerCategory& c : tree.pickList(type)) {
    auto* item = entry(QString::fromStdString(c.name), c.id);
    if (!c.parentId) {
      QFont f = combo_->font();
      f.setWeight(QFont::DemiBold);
      item->setFont(f);
    } else {
      item->setData(kChildIndent, kIndentRole);
    }
    model->appendRow(item);
  }
  finishEntries(chosen);
}

QString accountEntryText(const Account& account) {
  std::string text = account.name + "（";
  if (account.institution && !account.institution->empty()) text += *account.institution + " · ";
  text += account.currency + "）  " + Money::format(account.balanceMinor);
  return QString::fromStdString(text);
}

AccountDropdown::AccountDropdown(const QString& label, const std::vector<Account>& accounts,
                                 std::optional<int64_t> chosen, IdHandler onChanged, bool optional, QWidget* parent)
    : PickerField(label, optional ? QString() : QStringLiteral("请选择账户"), std::move(onChanged), parent) {
  setObjectName(QStringLiteral("accountField"));
  auto* model = static_cast<QStandardItemModel*>(combo_->model());
  if (optional) model->appendRow(entry(QStringLiteral("不关联账户"), std::nullopt));
  for (const Account& a : accounts) model->appendRow(entry(accountEntryText(a), a.id));
  finishEntries(chosen);
}

}  // namespace vellumar
