#pragma once
// Material icons by name, drawn from the installed Material Icons font through its ligatures.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include "shared/theme/app_theme.h"

class QLabel;

namespace vellumar {

// Loads the icon font once; false when it is not installed (icons then draw nothing). Any thread
// may load it and ask for glyphs once the application object exists; the first load is the only one.
bool loadIconFont();
QFont iconFont(int pixelSize);
// The glyph text for an icon name. The font has only the filled style, so an "_outlined" name
// falls back to its filled form when the font lacks the outlined one.
// Worked out once per name, on whichever thread asks first, with the glyph the font's ligatures
// make of it: shaping a name with the icon font costs the window's thread a good part of a
// millisecond, so an icon is drawn from that glyph and its name is never shaped again.
QString iconGlyph(const QString& name);
// Names a start-up thread is to work out with workOutIconGlyphs(): until it has, a thread asking
// for one of them waits for its glyph rather than shaping the name as well. Reserved before the
// window's thread can ask; every reserved name is worked out or released.
void reserveIconGlyphs(const QStringList& names);
// Works out the reserved ones of `names`, in that order, each released as soon as it is known.
void workOutIconGlyphs(const QStringList& names);
// Gives up the reservation of `names`: whoever asks for one works it out.
void releaseIconGlyphs(const QStringList& names);
// How many names the calling thread has shaped to find their ligature.
int iconLigatureChecksOnThisThread();

// An icon's picture: its name, colour, size in points and pixels per point.
struct IconPicture {
  QString name;
  QColor color;
  int pixelSize = 24;
  qreal dpr = 1.0;
};
// Pictures a start-up thread is to draw with drawIconPictures(), as iconPixmap() would (making a
// font for each icon size costs the window's thread a millisecond or more): until it has, a thread
// asking for one of them waits for it; once drawn, each is kept for every later ask. Reserved
// before the window's thread can ask; every reserved picture is drawn or released.
void reserveIconPictures(const QList<IconPicture>& pictures);
// Draws the reserved ones of `pictures`, in that order, each given out as soon as it is drawn.
void drawIconPictures(const QList<IconPicture>& pictures);
// Gives up the reservation of those of `pictures` not drawn yet: whoever asks draws them.
void releaseIconPictures(const QList<IconPicture>& pictures);
// How many icon pictures the calling thread has drawn itself.
int iconPicturesDrawnOnThisThread();

QPixmap iconPixmap(const QString& name, const QColor& color, int pixelSize, qreal dpr = 1.0);
// The pictures materialIcon() makes of an icon: its 1x one, and a 2x one on a sharper screen.
QList<IconPicture> materialIconPictures(const QString& name, const QColor& color, int pixelSize = 24);
QIcon materialIcon(const QString& name, const QColor& color, int pixelSize = 24);
// The icon in a colour of the scheme: drawn in that colour of the theme in force whenever it is
// drawn, so it follows a switch of the theme wherever it is kept (a button, a model's data).
QIcon materialIcon(const QString& name, SchemeColor color, int pixelSize = 24);
// Shows the icon as `label`'s picture in that colour of the theme in force, drawn again after each
// switch of the theme (a later call replaces the icon).
void setIconPicture(QLabel* label, const QString& name, SchemeColor color, int pixelSize);

}  // namespace vellumar
