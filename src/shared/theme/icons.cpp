#include "shared/theme/icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QFontMetrics>
#include <QHash>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vellumar {

namespace {

const char* const kFontPaths[] = {
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
    "/usr/share/fonts/woff/material-design-icons-iconfont/MaterialIcons-Regular.woff",
};

// The font may be loaded and names checked on a start-up thread while the window's thread builds
// the window (ui_entry): the family is written once, under the lock, before `familyLoaded` is set.
std::mutex& fontMutex() {
  static std::mutex m;
  return m;
}
std::atomic<bool> familyLoaded{false};

QString& familySlot() {
  static QString family;
  return family;
}

thread_local int ligatureChecks = 0;

// True when the font turns the name into one glyph (a known ligature): the shaped text is then
// about one em wide instead of a row of letters.
bool hasLigature(const QString& name) {
  ++ligatureChecks;
  const QFontMetrics fm(iconFont(24));
  return fm.horizontalAdvance(name) <= 36;
}

bool loadIconFontLocked() {
  if (familyLoaded.load(std::memory_order_acquire)) return true;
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
      familyLoaded.store(true, std::memory_order_release);
      return true;
    }
  }
  return false;
}

}  // namespace

bool loadIconFont() {
  if (familyLoaded.load(std::memory_order_acquire)) return true;
  const std::lock_guard lock(fontMutex());
  return loadIconFontLocked();
}

QFont iconFont(int pixelSize) {
  const bool loaded = loadIconFont();
  QFont f(loaded ? familySlot() : QStringLiteral("Material Icons"));
  f.setPixelSize(pixelSize);
  f.setStyleStrategy(QFont::NoFontMerging);
  return f;
}

namespace {

struct GlyphCache {
  std::mutex mutex;
  std::condition_variable workedOut;
  QHash<QString, QString> glyphs;
  QSet<QString> reserved;  // names a start-up thread is to work out
};

GlyphCache& glyphCache() {
  static GlyphCache cache;
  return cache;
}

QString workOutGlyph(const QString& name) {
  for (const QString& suffix : {QStringLiteral("_outlined"), QStringLiteral("_outline")})
    if (name.endsWith(suffix) && !hasLigature(name)) return name.left(name.size() - suffix.size());
  return name;
}

}  // namespace

QString iconGlyph(const QString& name) {
  GlyphCache& cache = glyphCache();
  {
    std::unique_lock lock(cache.mutex);
    cache.workedOut.wait(lock, [&] { return !cache.reserved.contains(name); });
    auto it = cache.glyphs.constFind(name);
    if (it != cache.glyphs.cend()) return *it;
  }
  // Worked out unlocked: two threads asking for one name at once shape it twice, to one result.
  const QString glyph = workOutGlyph(name);
  const std::lock_guard lock(cache.mutex);
  cache.glyphs.insert(name, glyph);
  return glyph;
}

void reserveIconGlyphs(const QStringList& names) {
  GlyphCache& cache = glyphCache();
  const std::lock_guard lock(cache.mutex);
  for (const QString& name : names)
    if (!cache.glyphs.contains(name)) cache.reserved.insert(name);
}

void workOutIconGlyphs(const QStringList& names) {
  GlyphCache& cache = glyphCache();
  for (const QString& name : names) {
    {
      const std::lock_guard lock(cache.mutex);
      if (!cache.reserved.contains(name)) continue;
    }
    const QString glyph = workOutGlyph(name);
    {
      const std::lock_guard lock(cache.mutex);
      cache.glyphs.insert(name, glyph);
      cache.reserved.remove(name);
    }
    cache.workedOut.notify_all();
  }
}

void releaseIconGlyphs(const QStringList& names) {
  GlyphCache& cache = glyphCache();
  {
    const std::lock_guard lock(cache.mutex);
    for (const QString& name : names) cache.reserved.remove(name);
  }
  cache.workedOut.notify_all();
}

int iconLigatureChecksOnThisThread() { return ligatureChecks; }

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
