#pragma once
/// @file
/// The print margins of the graph, from the chart's own margins.

#include "margins.h"

namespace plotwick {

/// The print margins for a chart with the given margins (percent of its width, left and right,
/// and of its height, top and bottom): 100/11 less the side margins and 200/17 less the top and
/// bottom ones, each truncated toward zero.
constexpr chart::Margins PrintMarginsFor(const chart::Margins& design) {
    constexpr double sides = 100.0 / 11.0;
    constexpr double ends = 200.0 / 17.0;
    return {static_cast<int>(sides - design.left), static_cast<int>(ends - design.top),
            static_cast<int>(sides - design.right), static_cast<int>(ends - design.bottom)};
}

}  // namespace plotwick
