#include "shared/theme/icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QFontMetrics>
#include <QHash>

namespace vellumar {

namespace {

const char* const kFontPaths[] = {
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
    "/usr/share/fonts/woff/material-design-icons-iconfont/MaterialIcons-Regular.woff",
};

QString& familySlot() {
  static QString family;
  return family;
}

// True when the font turns the name into one glyph (a known ligature): the shaped text is then
// about one em wide instead of a row of letters.
bool hasLigature(const QString& name) {
  const QFontMetrics fm(iconFont(24));
  return fm.horizontalAdvance(name) <= 36;
}

}  // namespace

bool loadIconFont() {
  if (!familySlot().isEmpty()) return true;
  // The system's fonts are read in first: of several files of one family and style, the last one
  // read in is the one drawn, and a font added before them loses to the system's copies (among
  // them a WOFF2 file that FreeType must decompress, at every start, before the first icon).
  // Added after them, the TrueType file is the one drawn.
  (void)QFontDatabase::families();
  for (const char* path : kFontPaths) {
    if (!QFile::exists(QString::fromUtf8(path))) continue;
    const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(path));
    if (id < 0) continue;
    const auto families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) {
      familySlot() = families.first();
      return true;
    }
  }
  return false;
}

QFont iconFont(int pixelSize) {
  loadIconFont();
  QFont f(familySlot().isEmpty() ? QStringLiteral("Material Icons") : familySlot());
  f.setPixelSize(pixelSize);
  f.setStyleStrategy(QFont::NoFontMerging);
  return f;
}

QString iconGlyph(const QString& name) {
  static QHash<QString, QString> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return *it;
  QString glyph = name;
  for (const QString& suffix : {QStringLiteral("_outlined"), QStringLiteral("_outline")}) {
    if (name.endsWith(suffix) && !hasLigature(name)) {
      glyph = name.left(name.size() - suffix.size());
      break;
    }
  }
  cache.insert(name, glyph);
  return glyph;
}

QPixmap iconPixmap(const QString& name, const QColor& color, int pixelSize, qreal dpr) {
  QPixmap pm(QSize(pixelSize, pixelSize) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(iconFont(pixelSize));
  p.setPen(color);
  p.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, iconGlyph(name));
  return pm;
}

QIcon materialIcon(const QString& name, const QColor& color, int pixelSize) {
  QIcon icon;
  icon.addPixmap(iconPixmap(name, color, pixelSize, 1.0));
  // The sharper copy only where a screen shows more than one pixel per point: at a ratio of 1, Qt
  // draws an icon from its 1x picture at every size and in every mode, so the 2x one would only
  // be drawn for nothing (at every start, for every icon made).
  if (qApp && qApp->devicePixelRatio() > 1.0) icon.addPixmap(iconPixmap(name, color, pixelSize, 2.0));
  return icon;
}

}  // namespace vellumar
