#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QWidget>

#include "kvnui/kvngrid.h"

namespace kvntest {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A grid that counts the paints it receives (they arrive through its viewport).
class CountingGrid : public kvn::TKvnGrid {
  public:
    int paints = 0;
    QRegion painted;  // what the paints covered, in viewport coordinates

  protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        painted += event->region();
        kvn::TKvnGrid::paintEvent(event);
    }
};

}  // namespace kvntest
