#pragma once

#include <QFont>
#include <QString>
#include <vector>

class QPainter;
class QRect;

namespace kvn {

// The client's icons come from the Material Icons font compiled into the program, so they look the
// same on every PC whatever fonts it has. Callers name an icon by its Segoe MDL2 Assets code point
// (the names the layouts were drawn with); the font's own code point for it is looked up here.

// The family of the compiled-in icon font, loaded on the first call; empty when it could not be
// loaded (the controls then show their letters instead).
QString IconFontName();

// The icon font's code point for a Segoe MDL2 Assets code point; 0 for 0 or one without an icon.
char32_t IconCodePoint(char32_t glyph);

// The icon as text in the icon font; empty for 0, a glyph without an icon, or without the font.
QString GlyphText(char32_t glyph);

// The Segoe MDL2 Assets code points that have an icon.
std::vector<char32_t> GlyphsWithIcons();

// The icon font at the given pixel size.
QFont IconFont(int pixelSize);

// Draws the icon centred in box, in the painter's pen colour; false (nothing drawn) when the glyph
// has no icon or the font is missing.
bool DrawIcon(QPainter& painter, const QRect& box, char32_t glyph, int pixelSize);

}  // namespace kvn
