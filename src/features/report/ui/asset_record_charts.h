#pragma once
// The two charts of the asset records' detail block: the net worth of each period as a line with
// dots, and the effective surplus of each period as bars. Amounts in hundredths; axis labels by
// shortAmountLabel ("***" in privacy mode).
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace vellumar {

QWidget* assetNetWorthChart(const QString& title, const QStringList& labels, const std::vector<int64_t>& amounts);
QWidget* assetSurplusChart(const QString& title, const QStringList& labels, const std::vector<int64_t>& amounts);

}  // namespace vellumar
