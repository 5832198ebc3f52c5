#pragma once
// Which way a level bar lies and grows: shared by the bar composer, which lays out its spots,
// and the meter and scale controls, which store them as one byte each.

#include <cstdint>

namespace ostrel {

enum TMMLevelKind : std::uint8_t { lkHorizontal, lkVertical };
enum TMMLevelDirection : std::uint8_t { dirNormal, dirReversed, dirSymetric };

}  // namespace ostrel
