#include "features/report/ui/asset_record_charts.h"

#include <QFrame>
#include <QVBoxLayout>

#include "features/report/ui/chart_kit.h"

namespace vellumar {

namespace {

// The detail block's charts are the reports' own components (the same axis labels, "26-01" and
// "23", the same 12-pixel bars), each in a card 260 high with a margin of 16.
constexpr int kCardHeight = 260;

QWidget* chartCard(QWidget* chart, const QString& objectName) {
  auto* card = new QFrame;
  card->setObjectName(objectName);
  card->setProperty("role", "card");
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(16, 16, 16, 16);
  chart->setParent(card);
  col->addWidget(chart, 1);
  card->setFixedHeight(kCardHeight);
  return card;
}

}  // namespace

QWidget* assetNetWorthChart(const QString& title, const QStringList& labels, const std::vector<int64_t>& amounts) {
  return chartCard(makeMonthlyLine(labels, amounts, title, 1, true), QStringLiteral("assetNetWorthChart"));
}

QWidget* assetSurplusChart(const QString& title, const QStringList& labels, const std::vector<int64_t>& amounts) {
  return chartCard(makeSurplusBars(labels, amounts, title), QStringLiteral("assetSurplusChart"));
}

}  // namespace vellumar
