#pragma once

#include <QWidget>
#include <vector>

#include "clientform/server/servertexts.h"

namespace kvn {

// One of the server tab's two history graphs: the processor load of the server process, or the
// traffic to and from the customers, one point per 30 s, the newest at the right edge.
class THistoryGraph : public QWidget {
  public:
    THistoryGraph(TGraphKind kind, QWidget* parent);

    // The processor graph draws the first series only; the traffic graph both (from, to the
    // customers). Repaints.
    void SetSeries(std::vector<double> first, std::vector<double> second = {});

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const TGraphKind kind_;
    std::vector<double> first_, second_;
};

}  // namespace kvn
