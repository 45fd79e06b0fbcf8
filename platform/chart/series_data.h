#pragma once
// The storage behind a LineSeries, shared with the graph that draws it.

#include <qcustomplot.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "exact_sum.h"
#include "rtl.h"

namespace chart {

// The graph's own data container, filled with a growth policy that keeps spare capacity small:
// points removed at the front stay as unused room before the first point (no copying), and
// that room is reclaimed by one move when the end runs full, or the store grows by a quarter into
// a new block. A store given room for a known number of points grows past it in its own block.
class PointStore : public QCPGraphDataContainer {
  public:
    PointStore() { setAutoSqueeze(false); }

    const QCPGraphData& point(int index) const { return mData.at(mPreallocSize + index); }
    // Inserts after any points of equal key; returns the new point's index.
    int insert(double key, double value);
    void dropFirst() { ++mPreallocSize; }
    // Empties the store; large buffers are released.
    void reset();
    // Room for at least @p count points in all, so that adding them copies nothing; more points
    // than that grow the store in its own block until reset().
    void reserveFor(int count);
    // Gives back the spare room where it is larger than the points held, so that the copy this
    // costs is smaller than the room it frees.
    void releaseSpare();
    std::size_t bytesHeld() const {
        return static_cast<std::size_t>(mData.capacity()) * sizeof(QCPGraphData);
    }

  private:
    void makeRoomAtEnd();

    bool reserved_ = false;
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

// The smallest and largest Y while points come at the end and go at the front: two queues of
// the points that can still become the smallest or the largest, named by sequence number (the
// point at index i is number dropped + i). Built at the first drop, so a series that only grows
// keeps none; a point inserted before the end drops them until the next drop.
class Extremes {
  public:
    bool built() const { return built_; }
    std::size_t bytesHeld() const { return (lowest_.size() + highest_.size()) * sizeof(Number); }
    void build(const PointStore& store);
    // After a point was appended at index count - 1.
    void appended(const PointStore& store);
    // Before the point at index 0 is removed; then the extremes of the rest.
    void dropFirst(const PointStore& store, double& minY, double& maxY);
    void reset();

  private:
    using Number = std::int64_t;
    double valueOf(const PointStore& store, Number n) const {
        return store.point(static_cast<int>(n - dropped_)).value;
    }

    bool built_ = false;
    Number dropped_ = 0;
    std::deque<Number> lowest_;   // values rising from the front
    std::deque<Number> highest_;  // values falling from the front
};

struct SeriesData {
    rtl::AnsiString title;
    QColor colour;
    QSharedPointer<PointStore> store = QSharedPointer<PointStore>::create();
    ColourMarks marks;
    double minY = 0;
    double maxY = 0;
    Extremes extremes;
    ExactSum sumY;
    std::function<void()> changed;

    void notify() const {
        if (changed) changed();
    }
};

}  // namespace chart
