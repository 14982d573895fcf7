/*
 * Builds four count tiles from one table, where a tile's index ties together its caption, colour,
 * count and filter. A click only emits TileClicked with that index and changes no selection here.
 * The receiver can look up the filter with FilterOf and mark the active one through ShowFilter.
 */
#include "clientform/window/tilebar.h"

#include "clientform/customers/customerlist.h"
#include "kvnui/kvnstyle.h"
#include "kvnui/kvntile.h"

namespace kvn {

namespace {

struct TileSpec {
    const char* caption;
    QColor accent;
    int filter;
};
// ShowCounts and ShowFilter address tiles by fixed index, so reordering these rows means changing
// both.
const TileSpec kTiles[4] = {
    {"Kunden verbunden", QColor(0x2E, 0x9E, 0x5B), cfConnected},
    {"Kopplung wartet", QColor(0xF0, 0x8A, 0x24), cfWaiting},
    {"Techniker angemeldet", QColor(0x3B, 0x82, 0xC4), 0},
    {"Kunden mit älterer App", QColor(0xB4, 0xBA, 0xC2), cfOlderApp},
};

}  // namespace

TTileBar::TTileBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnlTiles"));
    setFixedHeight(76);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors::kBarBackground);
    setPalette(pal);
    for (int i = 0; i < 4; ++i) {
        auto* tile = new TKvnTile(this);
        tile->setObjectName(QStringLiteral("tile%1").arg(i));
        // The step of 252 is the width of 240 plus a gap of 12, so the last tile starts at 772.
        tile->setGeometry(16 + 252 * i, 12, 240, 52);
        tile->SetCaption(QString::fromUtf8(kTiles[i].caption));
        tile->SetAccentColor(kTiles[i].accent);
        connect(tile, &TKvnTile::clicked, this, [this, i] { emit TileClicked(i); });
        tiles_[static_cast<size_t>(i)] = tile;
    }
}

void TTileBar::ShowCounts(const TTileCounts& counts) {
    tiles_[0]->SetValue(QString::number(counts.connected));
    tiles_[1]->SetValue(QString::number(counts.waitingPairings));
    tiles_[1]->SetPulsing(counts.waitingPairings > 0);
    tiles_[2]->SetValue(QString::number(counts.technicians));
    tiles_[3]->SetValue(QString::number(counts.olderApp));
}

void TTileBar::ShowFilter(int tileFilter) {
    // Tile 2 is left out: its filter is 0, so a tileFilter of 0 would mark it as selected.
    for (int i : {0, 1, 3}) tiles_[static_cast<size_t>(i)]->SetSelected(tileFilter == kTiles[i].filter);
}

int TTileBar::FilterOf(int tile) {
    return kTiles[tile].filter;
}

}  // namespace kvn
