#include "kvnui/iconfont.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cstddef>
#include <iterator>

extern const unsigned char kvnui_icon_font[];
extern const std::size_t kvnui_icon_font_size;

namespace kvn {

namespace {

struct TIconPair {
    char32_t segoe;     // Segoe MDL2 Assets, as the callers name the icon
    char32_t material;  // Material Icons
};

// Sorted by the Segoe code point; the names are the two fonts' own.
constexpr TIconPair kSegoeToMaterial[] = {
    {0xE70B, 0xF1FC},  // QuickNote -> sticky_note_2
    {0xE70F, 0xE3C9},  // Edit -> edit
    {0xE710, 0xE145},  // Add -> add
    {0xE711, 0xE5CD},  // Cancel -> close
    {0xE713, 0xE8B8},  // Settings -> settings
    {0xE716, 0xE7EF},  // People -> group
    {0xE71B, 0xE157},  // Link -> link
    {0xE72E, 0xE897},  // Lock -> lock
    {0xE74D, 0xE872},  // Delete -> delete
    {0xE774, 0xE894},  // Globe -> language
    {0xE77B, 0xE7FD},  // Contact -> person
    {0xE785, 0xE898},  // Unlock -> lock_open
    {0xE81C, 0xE889},  // History -> history
    {0xE895, 0xE627},  // Sync -> sync
    {0xE896, 0xF090},  // Download -> download
    {0xE898, 0xF09B},  // Upload -> upload
    {0xE8AB, 0xE8D4},  // Switch -> swap_horiz
    {0xE8D7, 0xE0DA},  // Permissions -> vpn_key
    {0xE8EA, 0xE32C},  // CellPhone -> smartphone
    {0xE8FB, 0xE5CA},  // Accept -> check
    {0xEA18, 0xE9E0},  // Shield -> shield
};

static_assert(std::is_sorted(std::begin(kSegoeToMaterial), std::end(kSegoeToMaterial),
                             [](const TIconPair& a, const TIconPair& b) { return a.segoe < b.segoe; }));

}  // namespace

QString IconFontName() {
    static const QString name = [] {
        const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(kvnui_icon_font),
                                                        static_cast<qsizetype>(kvnui_icon_font_size));
        const int id = QFontDatabase::addApplicationFontFromData(data);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.front();
    }();
    return name;
}

char32_t IconCodePoint(char32_t glyph) {
    const auto* end = std::end(kSegoeToMaterial);
    const auto* found =
        std::lower_bound(std::begin(kSegoeToMaterial), end, glyph,
                         [](const TIconPair& pair, char32_t key) { return pair.segoe < key; });
    return found != end && found->segoe == glyph ? found->material : 0;
}

QString GlyphText(char32_t glyph) {
    const char32_t codePoint = IconCodePoint(glyph);
    if (codePoint == 0 || IconFontName().isEmpty()) return {};
    return QString::fromUcs4(&codePoint, 1);
}

std::vector<char32_t> GlyphsWithIcons() {
    std::vector<char32_t> glyphs;
    for (const TIconPair& pair : kSegoeToMaterial) glyphs.push_back(pair.segoe);
    return glyphs;
}

QFont IconFont(int pixelSize) {
    QFont font(IconFontName());
    font.setPixelSize(pixelSize);
    return font;
}

bool DrawIcon(QPainter& painter, const QRect& box, char32_t glyph, int pixelSize) {
    const QString text = GlyphText(glyph);
    if (text.isEmpty()) return false;
    // The font's em square is the icon's frame, so centring the line centres the icon.
    painter.setFont(IconFont(pixelSize));
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
    return true;
}

}  // namespace kvn
