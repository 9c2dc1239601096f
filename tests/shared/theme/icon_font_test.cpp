// The icons are drawn from the TrueType file of the Material Icons font, which FreeType maps as
// it is, and not from one of the system's other copies of the same font (a WOFF2 file is
// decompressed into memory first, at every start, before the first icon can be drawn). On a screen
// of one pixel per point an icon holds its 1x picture alone, and draws exactly as one that also
// holds the 2x picture.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace
}  // namespace vellumar
