#pragma once
/// @file
/// The total span of the graph: how far back the live series reaches.

namespace plotwick {

/// Deletes the oldest points of @p series (ascending X in days, with count(), firstX(), lastX()
/// and deleteFirst()) while its first and last X lie more than @p maxSpanHours apart. A span
/// exactly equal to the limit stays. The newest point always stays, whatever the limit.
template <class Series>
void TrimToSpan(Series& series, double maxSpanHours) {
    const double limitDays = maxSpanHours / 24.0;
    while (series.count() > 1 && series.lastX() - series.firstX() > limitDays) {
        series.deleteFirst();
    }
}

}  // namespace plotwick
