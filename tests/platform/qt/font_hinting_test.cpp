// Each font is hinted as the system's font configuration says for its family and size, and the
// window's text font follows it: Qt would read only the hint style and hint every font.
#include "platform/qt/font_hinting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include "app/ledger_app.h"

namespace vellumar {
namespace {

TEST(FontHinting, EachFamilyAndSizeAsTheConfigurationSays) {
  struct Case {
    const char* family;
    double pixelSize;
    bool hinted;
  };
  // The rules the fonts' own packages install: the Chinese text font is never hinted, DejaVu Sans
  // is below 7.5 px only, the icon font keeps the default.
  const Case cases[] = {
      {"WenQuanYi Micro Hei", 14, false}, {"WenQuanYi Micro Hei", 28, false}, {"Material Icons", 24, true},
      {"DejaVu Sans", 14, true},          {"DejaVu Sans", 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.pixelSize));
    EXPECT_EQ(platform::configuredHinting(c.family, c.pixelSize), c.hinted);
  }
}

TEST(FontHinting, TheWindowsTextFontIsLeftUnhintedAsConfigured) {
  const QFont font = QApplication::font();
  EXPECT_EQ(font.family(), QString::fromLatin1(LedgerApp::kTextFamily));
  EXPECT_EQ(font.pixelSize(), LedgerApp::kTextPixelSize);
  EXPECT_EQ(font.hintingPreference(), QFont::PreferNoHinting);
}

}  // namespace
}  // namespace vellumar
