// The icons are drawn from the TrueType file of the Material Icons font, which FreeType maps as
// it is, and not from one of the system's other copies of the same font (a WOFF2 file is
// decompressed into memory first, at every start, before the first icon can be drawn).
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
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

}  // namespace
}  // namespace vellumar
