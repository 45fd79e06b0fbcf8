#pragma once
/// @file
/// The margins of the chart on screen and on paper.

namespace chart {

/// Four whole percentages: left and right of a width, top and bottom of a height.
struct Margins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const Margins&, const Margins&) = default;
};

}  // namespace chart
