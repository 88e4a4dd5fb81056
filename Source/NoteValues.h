#pragma once

#include <array>

namespace NoteValues
{
/** Length of each note value of the Speed and Refresh lists in quarter-note
    beats, in list order: per family (1/64 to 1/2) triplet, plain, dotted; then
    one bar and two bars. */
inline constexpr std::array<float, 20> beats {
    1.0f / 24.0f,
    1.0f / 16.0f,
    3.0f / 32.0f, // 1/64
    1.0f / 12.0f,
    1.0f / 8.0f,
    3.0f / 16.0f, // 1/32
    1.0f / 6.0f,
    1.0f / 4.0f,
    3.0f / 8.0f, // 1/16
    1.0f / 3.0f,
    1.0f / 2.0f,
    3.0f / 4.0f, // 1/8
    2.0f / 3.0f,
    1.0f,
    3.0f / 2.0f, // 1/4
    4.0f / 3.0f,
    2.0f,
    3.0f, // 1/2
    4.0f,
    8.0f // 1 BAR, 2 BARS
};
} // namespace NoteValues
