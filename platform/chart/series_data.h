#pragma once
// The storage behind a LineSeries, shared with the graph that draws it.

#include <qcustomplot.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "rtl.h"

namespace chart {

// The graph's own data container, filled with a growth policy that keeps spare capacity small:
// points removed at the front stay as unused room before the first point (no copying), and
// that room is reclaimed by one move when the end runs full.
class PointStore : public QCPGraphDataContainer {
  public:
    PointStore() { setAutoSqueeze(false); }

    const QCPGraphData& point(int index) const { return mData.at(mPreallocSize + index); }
    // Inserts after any points of equal key; returns the new point's index.
    int insert(double key, double value);
    void dropFirst() { ++mPreallocSize; }
    // Empties the store; large buffers are released.
    void reset();
    std::size_t bytesHeld() const {
        return static_cast<std::size_t>(mData.capacity()) * sizeof(QCPGraphData);
    }

  private:
    void makeRoomAtEnd();
};

// Colour marks, one byte a point (0: the series' colour, k: palette entry k-1), indexed like
// the store; empty until the first coloured point arrives.
class ColourMarks {
  public:
    bool any() const { return !marks_.empty(); }
    uint8_t at(int index) const { return marks_.empty() ? 0 : marks_[head_ + index]; }
    const uint8_t* data() const { return marks_.data() + head_; }
    QRgb colour(uint8_t mark) const { return palette_[mark - 1]; }
    // Records the mark of a point just inserted at @p index of @p count points.
    void inserted(int index, int count, const QColor& colour);
    void dropFirst();
    void clear();
    std::size_t bytesHeld() const { return marks_.capacity() + palette_.capacity() * sizeof(QRgb); }

  private:
    uint8_t markFor(const QColor& colour);

    std::vector<uint8_t> marks_;
    std::size_t head_ = 0;
    std::vector<QRgb> palette_;
};

struct SeriesData {
    rtl::AnsiString title;
    QColor colour;
    QSharedPointer<PointStore> store = QSharedPointer<PointStore>::create();
    ColourMarks marks;
    // Extremes of Y, recomputed only when a removed point was one of them.
    mutable double minY = 0;
    mutable double maxY = 0;
    mutable bool extremesValid = true;
    std::function<void()> changed;

    void notify() const {
        if (changed) changed();
    }
    void refreshExtremes() const;
};

}  // namespace chart
