#pragma once

#include <QWidget>
#include <array>

namespace kvn {

class TKvnTile;

// What the four count tiles show.
struct TTileCounts {
    int connected = 0;
    int waitingPairings = 0;
    int technicians = 0;
    int olderApp = 0;
};

// The count tiles under the header: customers connected, pairings waiting, technicians logged in,
// customers with an older app. Three of them toggle a filter of the customers list.
class TTileBar : public QWidget {
    Q_OBJECT
  public:
    explicit TTileBar(QWidget* parent);

    void ShowCounts(const TTileCounts& counts);
    // Marks the tile of the filter as selected (none for cfNone).
    void ShowFilter(int tileFilter);
    // The filter a tile toggles; 0 for the technicians tile, which opens the accounts tab instead.
    static int FilterOf(int tile);

  signals:
    void TileClicked(int tile);

  private:
    std::array<TKvnTile*, 4> tiles_{};
};

}  // namespace kvn
