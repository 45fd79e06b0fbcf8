#pragma once
/// @file
/// A line series of the chart: points with a date-time X, a value Y and an optional colour of
/// their own, kept in ascending X order; and the average function that computes a two-point
/// series from another one.

#include <QColor>
#include <memory>

#include "rtl.h"

namespace chart {

class Chart;
struct SeriesData;

/// Points (X a date-time, Y a value) held in ascending X order whatever order they are added in;
/// index 0 is the point with the smallest X. Points of equal X keep the order they were added in.
///
/// Position errors (an index outside 0..count()-1, the first or last point of an empty series)
/// throw rtl::EListError.
class LineSeries {
  public:
    explicit LineSeries(rtl::AnsiString title = {}, QColor colour = QColor(0, 0, 255));
    ~LineSeries();
    LineSeries(const LineSeries&) = delete;
    LineSeries& operator=(const LineSeries&) = delete;

    const rtl::AnsiString& title() const;
    /// The text of the series' legend entry.
    void setTitle(const rtl::AnsiString& title);
    QColor colour() const;
    /// The line colour, used for every point without a colour of its own.
    void setColour(const QColor& colour);

    /// Adds a point and returns its index. A valid @p colour paints the line segment that ends at
    /// this point; an invalid QColor (the default) leaves the point in the series' colour.
    /// Adding at the end (X not below the last X) is the fast path.
    int add(rtl::TDateTime x, double y, const QColor& colour = QColor());
    int count() const;
    bool isEmpty() const { return count() == 0; }
    rtl::TDateTime x(int index) const;
    double y(int index) const;
    rtl::TDateTime firstX() const;
    rtl::TDateTime lastX() const;
    /// Smallest and largest Y of all points; 0 while the series is empty.
    double minY() const;
    double maxY() const;
    /// The mean of all Y: their exact sum rounded once, divided by the count; 0 while the series
    /// is empty. Kept up to date as points come and go, at the same cost for any count.
    double meanY() const;
    /// The point's own colour, or an invalid QColor when it takes the series' colour.
    QColor colourOf(int index) const;
    /// The point's label: the time of day of its X in the user's long time format.
    rtl::AnsiString labelOf(int index) const;

    /// Removes the point with the smallest X.
    void deleteFirst();
    /// Removes all points with their colours.
    void clear();

    /// Makes room for @p count points in all, for a known number of points to come; the room
    /// that they leave unused stays until releaseSpare() or clear(), and being never written it
    /// stays address space rather than resident memory. Points beyond @p count grow the store
    /// in its own block (reallocated, not copied into a second one) until clear().
    void reserve(int count);
    /// Gives back the spare room where it is larger than the room the points take; the points
    /// are then copied once into a store of their own size. Less spare room stays, so a store
    /// sized close to its points is never copied.
    void releaseSpare();

    /// Bytes held for the points and their colour marks, including spare capacity.
    std::size_t memoryBytes() const;

  private:
    friend class Chart;
    friend class AverageFunction;
    std::unique_ptr<SeriesData> d_;
};

/// Sets @p target to the mean of all Y values of @p source (LineSeries::meanY): two points at that
/// mean, one at the first and one at the last X of @p source; no points while @p source is empty.
/// The target changes only when recalculate() is called.
class AverageFunction {
  public:
    AverageFunction(const LineSeries& source, LineSeries& target)
        : source_(source), target_(target) {}
    void recalculate();

  private:
    const LineSeries& source_;
    LineSeries& target_;
};

}  // namespace chart
