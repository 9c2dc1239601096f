// The icons are drawn from the TrueType file of the Material Icons font, which FreeType maps as
// it is, and not from one of the system's other copies of the same font (a WOFF2 file is
// decompressed into memory first, at every start, before the first icon can be drawn). On a screen
// of one pixel per point an icon holds its 1x picture alone, and draws exactly as one that also
// holds the 2x picture. An icon drawn from the glyph its name makes is the picture the name drawn as
// centred text gives. A name reserved for a start-up thread is shaped there alone: a thread that
// asks for it meanwhile waits for that thread's result. A picture reserved for a start-up thread is
// drawn there alone, pixel for pixel the one the asking thread would have drawn, and kept.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "shared/theme/icons.h"

namespace vellumar {
namespace {

const char* const kTrueTypeFile = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

std::string mappedFiles() {
  std::ifstream maps("/proc/self/maps");
  return {std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
}

TEST(IconFontTest, IconsAreDrawnFromTheTrueTypeFileOfTheFont) {
  if (!std::filesystem::exists(kTrueTypeFile)) GTEST_SKIP() << kTrueTypeFile << " is not installed";
  if (!std::filesystem::exists("/proc/self/maps")) GTEST_SKIP() << "no /proc/self/maps to read the mapped files from";
  ASSERT_TRUE(loadIconFont());
  const QImage drawn = iconPixmap(QStringLiteral("visibility"), QColor(Qt::black), 24).toImage();
  int inked = 0;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) inked += qAlpha(drawn.pixel(x, y)) > 0 ? 1 : 0;
  EXPECT_GT(inked, 24) << "the icon drew (almost) nothing";
  const std::string maps = mappedFiles();
  EXPECT_NE(maps.find(kTrueTypeFile), std::string::npos) << "the icon's glyph came from another file than " << kTrueTypeFile;
}

TEST(IconFontTest, OnAOneToOneScreenAnIconDrawsItsOnePictureAsTheTwoWouldDraw) {
  if (qApp->devicePixelRatio() > 1.0) GTEST_SKIP() << "the screen has more than one pixel per point";
  const QString name = QStringLiteral("visibility_outlined");
  const QColor colour(0x44, 0x47, 0x4e);
  const QIcon icon = materialIcon(name, colour, 24);
  ASSERT_EQ(icon.availableSizes(), QList<QSize>{QSize(24, 24)});
  QIcon both;
  both.addPixmap(iconPixmap(name, colour, 24, 1.0));
  both.addPixmap(iconPixmap(name, colour, 24, 2.0));
  for (const int size : {12, 16, 18, 20, 24, 32, 48})
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
      SCOPED_TRACE(testing::Message() << size << " px, mode " << int(mode));
      EXPECT_EQ(icon.actualSize(QSize(size, size), mode), both.actualSize(QSize(size, size), mode));
      EXPECT_EQ(icon.pixmap(QSize(size, size), 1.0, mode).toImage(), both.pixmap(QSize(size, size), 1.0, mode).toImage());
      QImage painted(64, 64, QImage::Format_ARGB32_Premultiplied), reference(64, 64, QImage::Format_ARGB32_Premultiplied);
      painted.fill(Qt::white);
      reference.fill(Qt::white);
      {
        QPainter p(&painted);
        icon.paint(&p, QRect(5, 3, size, size), Qt::AlignCenter, mode);
      }
      {
        QPainter p(&reference);
        both.paint(&p, QRect(5, 3, size, size), Qt::AlignCenter, mode);
      }
      EXPECT_EQ(painted, reference);
    }
}

// Where two pictures differ: how many pixels, and the box each one's ink fills.
std::string differences(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  auto inkBox = [](const QImage& img) {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qAlpha(img.pixel(x, y)) > 0) box |= QRect(x, y, 1, 1);
    return box;
  };
  int differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  const QRect ba = inkBox(a), bb = inkBox(b);
  return std::to_string(differing) + " pixels differ; ink at " + std::to_string(ba.x()) + "," + std::to_string(ba.y()) +
         " " + std::to_string(ba.width()) + "x" + std::to_string(ba.height()) + " against " + std::to_string(bb.x()) +
         "," + std::to_string(bb.y()) + " " + std::to_string(bb.width()) + "x" + std::to_string(bb.height());
}

// The name drawn as centred text on this thread: the picture an icon of it is.
QImage centredText(const QString& name, const QColor& colour, int size, qreal dpr) {
  QPixmap shaped(QSize(size, size) * dpr);
  shaped.setDevicePixelRatio(dpr);
  shaped.fill(Qt::transparent);
  QPainter p(&shaped);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(iconFont(size));
  p.setPen(colour);
  p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, iconGlyph(name));
  p.end();
  return shaped.toImage();
}

// A known name is drawn from its glyph, shaped once; the picture is the one its text draws centred.
TEST(IconFontTest, AnIconDrawsAsItsNameShapedAndCentredWould) {
  if (!loadIconFont()) GTEST_SKIP() << "the icon font is not installed";
  const QColor colour(0x1b, 0x5e, 0x20);
  const QStringList names = {QStringLiteral("visibility"),      QStringLiteral("visibility_off"),
                             QStringLiteral("account_balance_wallet"), QStringLiteral("receipt_long"),
                             QStringLiteral("bar_chart"),       QStringLiteral("settings"),
                             QStringLiteral("add"),             QStringLiteral("chevron_right"),
                             QStringLiteral("smart_toy"),       QStringLiteral("savings_outlined"),
                             QStringLiteral("no_such_icon_name")};
  for (const QString& name : names)
    for (const int size : {14, 16, 18, 20, 24, 32, 40})
      for (const qreal dpr : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(testing::Message() << name.toStdString() << " at " << size << " px, ratio " << dpr);
        const QImage shaped = centredText(name, colour, size, dpr);
        const QImage drawn = iconPixmap(name, colour, size, dpr).toImage();
        EXPECT_TRUE(drawn == shaped) << differences(drawn, shaped);
      }
}

// Names no other test asks for: the glyphs are kept for the whole process.
TEST(IconFontTest, AReservedNameIsShapedOnlyByTheThreadItIsReservedFor) {
  const QStringList names = {QStringLiteral("sailing_outlined"), QStringLiteral("kayaking_outlined"),
                             QStringLiteral("sailing")};
  reserveIconGlyphs(names);
  int startChecks = -1;
  QStringList startGlyphs;
  std::thread start([&] {
    // Most likely the window's thread asks first and waits; asked later, it finds the glyphs kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    workOutIconGlyphs(names);
    startChecks = iconLigatureChecksOnThisThread();
    for (const QString& name : names) startGlyphs << iconGlyph(name);
  });
  const int before = iconLigatureChecksOnThisThread();
  QStringList glyphs;
  for (const QString& name : names) glyphs << iconGlyph(name);
  start.join();
  EXPECT_EQ(iconLigatureChecksOnThisThread(), before) << "the window's thread shaped a reserved name";
  EXPECT_EQ(startChecks, 4) << "the start-up thread shapes each name once (a name the font lacks once more, in its "
                               "filled form, which it keeps as well), then keeps it";
  EXPECT_EQ(glyphs, startGlyphs);
  // The font has no outlined forms: each falls back to the filled one (drawn, not spelt out).
  EXPECT_EQ(glyphs, (QStringList{QStringLiteral("sailing"), QStringLiteral("kayaking"), QStringLiteral("sailing")}));
}

TEST(IconFontTest, AReleasedNameIsShapedByWhoeverAsks) {
  const QString name = QStringLiteral("rowing_outlined");
  reserveIconGlyphs({name});
  releaseIconGlyphs({name});
  const int before = iconLigatureChecksOnThisThread();
  EXPECT_EQ(iconGlyph(name), QStringLiteral("rowing"));
  EXPECT_EQ(iconLigatureChecksOnThisThread(), before + 2);  // the name, then its filled form
}

// The pictures drawn ahead on another thread are those the asking thread would draw, handed over
// even when it asks before they are drawn, and kept for the next ask. A colour no other test uses:
// the pictures are kept for the whole process.
TEST(IconFontTest, APictureReservedForAStartUpThreadIsDrawnThereAsTheAskingThreadWould) {
  if (!loadIconFont()) GTEST_SKIP() << "the icon font is not installed";
  const QColor colour(0x12, 0x34, 0x56);
  QList<IconPicture> pictures;
  for (const QString& name : {QStringLiteral("visibility_outlined"), QStringLiteral("add"), QStringLiteral("receipt_long"),
                              QStringLiteral("no_such_icon_name")})
    for (const int size : {18, 24})
      for (const qreal dpr : {1.0, 1.25, 2.0}) pictures << IconPicture{name, colour, size, dpr};
  reserveIconPictures(pictures);
  std::thread start([&] {
    // Most likely the asking thread waits for the first one; the later ones it finds drawn.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    drawIconPictures(pictures);
  });
  const int before = iconPicturesDrawnOnThisThread();
  QList<QImage> handed;
  for (const IconPicture& pic : pictures) handed << iconPixmap(pic.name, pic.color, pic.pixelSize, pic.dpr).toImage();
  start.join();
  EXPECT_EQ(iconPicturesDrawnOnThisThread(), before) << "the asking thread drew a reserved picture";
  for (qsizetype i = 0; i < pictures.size(); ++i) {
    const IconPicture& pic = pictures[i];
    SCOPED_TRACE(testing::Message() << pic.name.toStdString() << " at " << pic.pixelSize << " px, ratio " << pic.dpr);
    const QImage expected = centredText(pic.name, pic.color, pic.pixelSize, pic.dpr);
    EXPECT_TRUE(handed[i] == expected) << differences(handed[i], expected);
    EXPECT_EQ(handed[i].devicePixelRatio(), pic.dpr);
    EXPECT_TRUE(iconPixmap(pic.name, pic.color, pic.pixelSize, pic.dpr).toImage() == handed[i]);
  }
  EXPECT_EQ(iconPicturesDrawnOnThisThread(), before) << "a picture drawn ahead is kept";
}

TEST(IconFontTest, AReleasedOrUnreservedPictureIsDrawnByWhoeverAsks) {
  const IconPicture released{QStringLiteral("add"), QColor(0x65, 0x43, 0x21), 20, 1.0};
  reserveIconPictures({released});
  releaseIconPictures({released});
  const int before = iconPicturesDrawnOnThisThread();
  (void)iconPixmap(released.name, released.color, released.pixelSize, released.dpr);
  (void)iconPixmap(released.name, released.color, released.pixelSize, released.dpr);
  (void)iconPixmap(QStringLiteral("add"), released.color, 22, 1.0);
  EXPECT_EQ(iconPicturesDrawnOnThisThread(), before + 3) << "only a picture drawn ahead is kept";
}

}  // namespace
}  // namespace vellumar
