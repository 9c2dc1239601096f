#include "shared/theme/icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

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

// The glyph the font's ligatures turn `text` into; 0 (the font's missing glyph) when they do not
// make it one glyph. The same at every size: a ligature substitutes glyphs, it does not scale them.
quint32 ligatureGlyph(const QString& text) {
  ++ligatureChecks;
  QTextLayout layout(text, iconFont(24));
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  const QList<QGlyphRun> runs = layout.glyphRuns();
  if (runs.size() != 1 || runs.first().glyphIndexes().size() != 1) return 0;
  return runs.first().glyphIndexes().first();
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

// What an icon's name is drawn as: the text the font shapes (the name, or its filled form) and,
// when that text is one of its ligatures, the glyph itself, drawn without shaping it again.
struct IconShape {
  QString text;
  quint32 glyph = 0;
};

struct GlyphCache {
  std::mutex mutex;
  std::condition_variable workedOut;
  QHash<QString, IconShape> glyphs;
  QSet<QString> reserved;  // names a start-up thread is to work out
};

GlyphCache& glyphCache() {
  static GlyphCache cache;
  return cache;
}

IconShape workOutGlyph(const QString& name) {
  const quint32 glyph = ligatureGlyph(name);
  if (glyph != 0) return {name, glyph};
  for (const QString& suffix : {QStringLiteral("_outlined"), QStringLiteral("_outline")}) {
    if (!name.endsWith(suffix)) continue;
    const QString filled = name.left(name.size() - suffix.size());
    return {filled, ligatureGlyph(filled)};
  }
  return {name, 0};
}

// Keeps what `name` is drawn as; a filled form it fell back to is kept as well (an outlined icon
// and its filled one are often both in view), and no thread waits for it any more. Under the lock.
void keepShape(GlyphCache& cache, const QString& name, const IconShape& shape) {
  cache.glyphs.insert(name, shape);
  cache.reserved.remove(name);
  if (shape.text != name && !cache.glyphs.contains(shape.text)) {
    cache.glyphs.insert(shape.text, {shape.text, shape.glyph});
    cache.reserved.remove(shape.text);
  }
}

IconShape iconShape(const QString& name) {
  GlyphCache& cache = glyphCache();
  {
    std::unique_lock lock(cache.mutex);
    cache.workedOut.wait(lock, [&] { return !cache.reserved.contains(name); });
    auto it = cache.glyphs.constFind(name);
    if (it != cache.glyphs.cend()) return *it;
  }
  // Worked out unlocked: two threads asking for one name at once shape it twice, to one result.
  const IconShape shape = workOutGlyph(name);
  {
    const std::lock_guard lock(cache.mutex);
    keepShape(cache, name, shape);
  }
  cache.workedOut.notify_all();
  return shape;
}

}  // namespace

QString iconGlyph(const QString& name) { return iconShape(name).text; }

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
    const IconShape shape = workOutGlyph(name);
    {
      const std::lock_guard lock(cache.mutex);
      keepShape(cache, name, shape);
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

namespace {

thread_local int picturesDrawn = 0;

// Draws the icon on a transparent `device` of `pixelSize` points square.
void paintIcon(QPaintDevice* device, const QString& name, const QColor& color, int pixelSize) {
  QPainter p(device);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(iconFont(pixelSize));
  p.setPen(color);
  const IconShape shape = iconShape(name);
  // The painter's font is the one fitted to the picture (as text drawn on it would be).
  const QRawFont raw = shape.glyph != 0 ? QRawFont::fromFont(p.font(), QFontDatabase::Latin) : QRawFont();
  if (!raw.isValid()) {
    p.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, shape.text);
    return;
  }
  // Where the name drawn as centred text would put it: its advance and its line's height centred
  // in the square.
  const QList<QPointF> advances = raw.advancesForGlyphIndexes(QList<quint32>{shape.glyph});
  const qreal advance = advances.isEmpty() ? 0 : advances.first().x();
  const qreal x = (pixelSize - advance) / 2;
  const qreal y = (pixelSize - (raw.ascent() + raw.descent())) / 2 + raw.ascent();
  QGlyphRun run;
  run.setRawFont(raw);
  run.setGlyphIndexes({shape.glyph});
  run.setPositions({QPointF(x, y)});
  p.drawGlyphRun(QPointF(0, 0), run);
}

using PictureKey = std::tuple<QString, quint64, int, qreal>;

PictureKey pictureKey(const QString& name, const QColor& color, int pixelSize, qreal dpr) {
  return {name, color.rgba64(), pixelSize, dpr};
}

// Pictures a start-up thread draws ahead: an entry without a picture is still to be drawn. The
// pictures are kept, so the entries' repaints take them as well.
struct PictureCache {
  std::mutex mutex;
  std::condition_variable drawn;
  std::map<PictureKey, std::optional<QImage>> pictures;
};

PictureCache& pictureCache() {
  static PictureCache cache;
  return cache;
}

// The picture drawn ahead for `key`, waited for while it is reserved; none when it is not.
std::optional<QImage> drawnAhead(const PictureKey& key) {
  PictureCache& cache = pictureCache();
  std::unique_lock lock(cache.mutex);
  auto it = cache.pictures.find(key);
  while (it != cache.pictures.end() && !it->second) {
    cache.drawn.wait(lock);
    it = cache.pictures.find(key);
  }
  if (it == cache.pictures.end()) return std::nullopt;
  return it->second;
}

}  // namespace

void reserveIconPictures(const QList<IconPicture>& pictures) {
  PictureCache& cache = pictureCache();
  const std::lock_guard lock(cache.mutex);
  for (const IconPicture& pic : pictures) cache.pictures.try_emplace(pictureKey(pic.name, pic.color, pic.pixelSize, pic.dpr));
}

void drawIconPictures(const QList<IconPicture>& pictures) {
  PictureCache& cache = pictureCache();
  for (const IconPicture& pic : pictures) {
    const PictureKey key = pictureKey(pic.name, pic.color, pic.pixelSize, pic.dpr);
    {
      const std::lock_guard lock(cache.mutex);
      const auto it = cache.pictures.find(key);
      if (it == cache.pictures.end() || it->second) continue;
    }
    // A picture of the size and ratio the asking thread's would have, drawn the same way.
    QImage image(QSize(pic.pixelSize, pic.pixelSize) * pic.dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pic.dpr);
    image.fill(Qt::transparent);
    paintIcon(&image, pic.name, pic.color, pic.pixelSize);
    {
      const std::lock_guard lock(cache.mutex);
      const auto it = cache.pictures.find(key);
      if (it != cache.pictures.end()) it->second = std::move(image);
    }
    cache.drawn.notify_all();
  }
}

void releaseIconPictures(const QList<IconPicture>& pictures) {
  PictureCache& cache = pictureCache();
  {
    const std::lock_guard lock(cache.mutex);
    for (const IconPicture& pic : pictures) {
      const auto it = cache.pictures.find(pictureKey(pic.name, pic.color, pic.pixelSize, pic.dpr));
      if (it != cache.pictures.end() && !it->second) cache.pictures.erase(it);
    }
  }
  cache.drawn.notify_all();
}

int iconPicturesDrawnOnThisThread() { return picturesDrawn; }

QPixmap iconPixmap(const QString& name, const QColor& color, int pixelSize, qreal dpr) {
  if (const std::optional<QImage> ahead = drawnAhead(pictureKey(name, color, pixelSize, dpr)))
    return QPixmap::fromImage(*ahead);
  ++picturesDrawn;
  QPixmap pm(QSize(pixelSize, pixelSize) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  paintIcon(&pm, name, color, pixelSize);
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
