#pragma once
/// @file
/// The print margins of the graph, from the chart's own margins.

namespace plotwick {

/// Four whole percentages: left and right of the page width, top and bottom of its height.
struct PrintMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const PrintMargins&, const PrintMargins&) = default;
};

/// The print margins for a chart with the given margins (percent of its width, left and right,
/// and of its height, top and bottom): 100/11 less the side margins and 200/17 less the top and
/// bottom ones, each truncated toward zero.
constexpr PrintMargins PrintMarginsFor(int marginLeft, int marginTop, int marginRight,
                                       int marginBottom) {
    constexpr double sides = 100.0 / 11.0;
    constexpr double ends = 200.0 / 17.0;
    return {static_cast<int>(sides - marginLeft), static_cast<int>(ends - marginTop),
            static_cast<int>(sides - marginRight), static_cast<int>(ends - marginBottom)};
}

}  // namespace plotwick
