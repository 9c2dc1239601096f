#include "shared/theme/icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QFontDatabase>
#include <QHash>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <QTextLayout>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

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

// Values worked out once and kept, some reserved for a start-up thread to work out ahead: a thread
// that asks for a reserved one waits for it rather than working it out as well.
template <typename Key, typename Value>
class KeptValues {
 public:
  // The value kept for `key`, waited for while it is reserved; none when it is neither.
  std::optional<Value> find(const Key& key) {
    std::unique_lock lock(mutex_);
    for (;;) {
      const auto it = entries_.find(key);
      if (it == entries_.end()) return std::nullopt;
      if (it->second) return it->second;
      known_.wait(lock);
    }
  }
  bool isReserved(const Key& key) {
    const std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    return it != entries_.end() && !it->second;
  }
  // Reserves each of `keys` not kept yet.
  template <typename Keys>
  void reserve(const Keys& keys) {
    const std::lock_guard lock(mutex_);
    for (const Key& key : keys) entries_.try_emplace(key);
  }
  // Keeps `value` for `key` unless one is kept already (two threads that work one out at once
  // come to the same value); whoever waits for it is woken.
  void keep(const Key& key, Value value) {
    {
      const std::lock_guard lock(mutex_);
      auto& entry = entries_[key];
      if (!entry) entry = std::move(value);
    }
    known_.notify_all();
  }
  // Gives up the reservation of each of `keys` not worked out yet: whoever asks works it out.
  template <typename Keys>
  void release(const Keys& keys) {
    {
      const std::lock_guard lock(mutex_);
      for (const Key& key : keys)
        if (const auto it = entries_.find(key); it != entries_.end() && !it->second) entries_.erase(it);
    }
    known_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable known_;
  std::map<Key, std::optional<Value>> entries_;  // an entry without a value is reserved
};

// What an icon's name is drawn as: the text the font shapes (the name, or its filled form) and,
// when that text is one of its ligatures, the glyph itself, drawn without shaping it again.
struct IconShape {
  QString text;
  quint32 glyph = 0;
};

// Every name's shape, kept for the whole process.
KeptValues<QString, IconShape>& keptShapes() {
  static KeptValues<QString, IconShape> kept;
  return kept;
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

// Works out and keeps what `name` is drawn as; a filled form it fell back to is kept as well (an
// outlined icon and its filled one are often both in view).
IconShape workOutAndKeep(const QString& name) {
  const IconShape shape = workOutGlyph(name);
  if (shape.text != name) keptShapes().keep(shape.text, {shape.text, shape.glyph});
  keptShapes().keep(name, shape);
  return shape;
}

IconShape iconShape(const QString& name) {
  if (std::optional<IconShape> kept = keptShapes().find(name)) return *kept;
  // Worked out unlocked: two threads asking for one name at once shape it twice, to one result.
  return workOutAndKeep(name);
}

}  // namespace

QString iconGlyph(const QString& name) { return iconShape(name).text; }

void reserveIconGlyphs(const QStringList& names) { keptShapes().reserve(names); }

void workOutIconGlyphs(const QStringList& names) {
  for (const QString& name : names)
    if (keptShapes().isReserved(name)) workOutAndKeep(name);
}

void releaseIconGlyphs(const QStringList& names) { keptShapes().release(names); }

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

PictureKey pictureKey(const IconPicture& pic) { return {pic.name, pic.color.rgba64(), pic.pixelSize, pic.dpr}; }

std::vector<PictureKey> pictureKeys(const QList<IconPicture>& pictures) {
  std::vector<PictureKey> keys;
  keys.reserve(static_cast<std::size_t>(pictures.size()));
  for (const IconPicture& pic : pictures) keys.push_back(pictureKey(pic));
  return keys;
}

// Pictures drawn ahead by a start-up thread, the only ones kept: the entries' repaints take them
// as well.
KeptValues<PictureKey, QImage>& keptPictures() {
  static KeptValues<PictureKey, QImage> kept;
  return kept;
}

}  // namespace

void reserveIconPictures(const QList<IconPicture>& pictures) { keptPictures().reserve(pictureKeys(pictures)); }

void drawIconPictures(const QList<IconPicture>& pictures) {
  for (const IconPicture& pic : pictures) {
    const PictureKey key = pictureKey(pic);
    if (!keptPictures().isReserved(key)) continue;
    // A picture of the size and ratio the asking thread's would have, drawn the same way.
    QImage image(QSize(pic.pixelSize, pic.pixelSize) * pic.dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pic.dpr);
    image.fill(Qt::transparent);
    paintIcon(&image, pic.name, pic.color, pic.pixelSize);
    keptPictures().keep(key, std::move(image));
  }
}

void releaseIconPictures(const QList<IconPicture>& pictures) { keptPictures().release(pictureKeys(pictures)); }

int iconPicturesDrawnOnThisThread() { return picturesDrawn; }

QPixmap iconPixmap(const QString& name, const QColor& color, int pixelSize, qreal dpr) {
  if (const std::optional<QImage> ahead = keptPictures().find(pictureKey({name, color, pixelSize, dpr})))
    return QPixmap::fromImage(*ahead);
  ++picturesDrawn;
  QPixmap pm(QSize(pixelSize, pixelSize) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  paintIcon(&pm, name, color, pixelSize);
  return pm;
}

QList<IconPicture> materialIconPictures(const QString& name, const QColor& color, int pixelSize) {
  QList<IconPicture> pictures{{name, color, pixelSize, 1.0}};
  // The sharper copy only where a screen shows more than one pixel per point: at a ratio of 1, Qt
  // draws an icon from its 1x picture at every size and in every mode, so the 2x one would only
  // be drawn for nothing (at every start, for every icon made).
  if (qApp && qApp->devicePixelRatio() > 1.0) pictures.append({name, color, pixelSize, 2.0});
  return pictures;
}

QIcon materialIcon(const QString& name, const QColor& color, int pixelSize) {
  // Made once per name, colour, size and screen sharpness: a page shows the same few icons on
  // many rows, and a switch of the theme and back asks for the same ones again. (Icons are made
  // on the window's thread only, as pixmaps are.)
  const bool sharp = qApp && qApp->devicePixelRatio() > 1.0;
  const QString key = name + QLatin1Char('/') + QString::number(color.rgba64(), 16) + QLatin1Char('/') +
                      QString::number(pixelSize) + (sharp ? QLatin1String("/2") : QLatin1String("/1"));
  static QHash<QString, QIcon>* made = [] {
    auto* icons = new QHash<QString, QIcon>;
    // Their pictures go with the application, not after it.
    qAddPostRoutine([] { made->clear(); });
    return icons;
  }();
  if (const auto it = made->constFind(key); it != made->constEnd()) return *it;
  QIcon icon;
  for (const IconPicture& pic : materialIconPictures(name, color, pixelSize))
    icon.addPixmap(iconPixmap(pic.name, pic.color, pic.pixelSize, pic.dpr));
  made->insert(key, icon);
  return icon;
}

namespace {

// An icon whose colour is a role of the scheme: each use draws the picture of that colour in the
// theme in force (made once per colour, as every icon is), so a kept icon follows the theme.
class SchemeIconEngine final : public QIconEngine {
 public:
  SchemeIconEngine(QString name, SchemeColor color, int pixelSize)
      : name_(std::move(name)), color_(color), pixelSize_(pixelSize) {}
  QIconEngine* clone() const override { return new SchemeIconEngine(name_, color_, pixelSize_); }
  QString key() const override { return QStringLiteral("vellumar.schemeIcon"); }
  bool isNull() override { return false; }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    now().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return now().pixmap(size, 1.0, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return now().pixmap((QSizeF(size) / scale).toSize(), scale, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return now().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return now().availableSizes(mode, state);
  }

 private:
  QIcon now() const { return materialIcon(name_, currentTheme().scheme.*color_, pixelSize_); }

  QString name_;
  SchemeColor color_;
  int pixelSize_;
};

}  // namespace

QIcon materialIcon(const QString& name, SchemeColor color, int pixelSize) {
  return QIcon(new SchemeIconEngine(name, color, pixelSize));
}

void setIconPicture(QLabel* label, const QString& name, SchemeColor color, int pixelSize) {
  const auto draw = [label, name, color, pixelSize] {
    label->setPixmap(iconPixmap(name, currentTheme().scheme.*color, pixelSize, label->devicePixelRatioF()));
  };
  draw();
  // One follower per label, the last icon given: an earlier one goes with its object.
  static const char* const kFollower = "vellumarIconFollower";
  if (auto* old = label->findChild<QObject*>(QLatin1String(kFollower), Qt::FindDirectChildrenOnly)) delete old;
  auto* follower = new QObject(label);
  follower->setObjectName(QLatin1String(kFollower));
  onThemeChange(follower, draw);
}

}  // namespace vellumar
