#pragma once

#include "Whirlcut.h"

#include <juce_core/juce_core.h>

#include <array>

/** The ten parameters. Each is defined once here; the processor's layout, the
    copy into the engine, the editor's value texts and help, and the saved
    state (which JUCE writes from the layout) all follow from this table. */
namespace Parameters
{
enum class Kind
{
    toggle, // off or on
    noteValue, // one of the twenty note values, by index
    number // a value in a range, in steps of 0.01
};

/** What a number measures: how the editor shows it and, where `hostTextHasUnit`
    is set, how hosts show and read it. */
enum class Unit
{
    none,
    percent,
    decibels
};

struct Definition
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum, maximum, defaultValue; // a note value's range and default are indices
    Unit unit;
    bool hostTextHasUnit;
    const char* help; // one line for tooltips and screen readers

    /** Writes a plain (not normalised) value into the engine field it controls. */
    void (*feed) (Whirlcut<float>&, float);
};

using Engine = Whirlcut<float>;

// clang-format off
inline constexpr Definition on { "on", "On", Kind::toggle, 0.0f, 1.0f, 1.0f, Unit::none, false,
    "Switches the turntable in and out with a short fade; the dry signal plays on.",
    [] (Engine& e, float v) { e.on = v >= 0.5f; } };
inline constexpr Definition speed { "speed", "Speed", Kind::noteValue, 0.0f, 19.0f, 7.0f, Unit::none, false,
    "How long each slice is: the brake and spin-up fill it, so longer is slower and deeper.",
    [] (Engine& e, float v) { e.speed = static_cast<int> (v); } };
inline constexpr Definition refresh { "refresh", "Refresh", Kind::noteValue, 0.0f, 19.0f, 16.0f, Unit::none, false,
    "How often the gesture comes round: the length of each cycle.",
    [] (Engine& e, float v) { e.refresh = static_cast<int> (v); } };
inline constexpr Definition depth { "depth", "Depth", Kind::number, 0.0f, 100.0f, 100.0f, Unit::percent, false,
    "How far the record slows: at 100 it nearly stops in the middle of the slice.",
    [] (Engine& e, float v) { e.depth = v; } };
inline constexpr Definition shape { "shape", "Shape", Kind::number, 0.0f, 100.0f, 50.0f, Unit::percent, false,
    "The brake's and the spin-up's curve: a late, steep stop at 0, an even slow-down at 100.",
    [] (Engine& e, float v) { e.shape = v; } };
inline constexpr Definition offset { "offset", "Offset", Kind::number, 0.0f, 100.0f, 0.0f, Unit::percent, true,
    "Where in the cycle the slice starts, as a share of the cycle.",
    [] (Engine& e, float v) { e.offset = v; } };
inline constexpr Definition slice { "slice", "Slice", Kind::number, -100.0f, 100.0f, 0.0f, Unit::percent, true,
    "Gates the slice: below 0 the track returns early, above 0 the turntable comes in late.",
    [] (Engine& e, float v) { e.slice = v; } };
inline constexpr Definition input { "input", "Input", Kind::number, -24.0f, 24.0f, 0.0f, Unit::decibels, true,
    "Level into the effect, before a soft clipper.",
    [] (Engine& e, float v) { e.input = v; } };
inline constexpr Definition mix { "mix", "Mix", Kind::number, 0.0f, 100.0f, 100.0f, Unit::percent, true,
    "Balance of the track (dry) and the turntable (wet).",
    [] (Engine& e, float v) { e.mix = v; } };
inline constexpr Definition output { "output", "Output", Kind::number, -24.0f, 24.0f, 0.0f, Unit::decibels, true,
    "Level after the mix, before the output's soft clipper.",
    [] (Engine& e, float v) { e.output = v; } };
// clang-format on

/** All ten, in the order hosts list them and the state stores them. */
inline constexpr std::array<const Definition*, 10> all { &on, &speed, &refresh, &depth, &shape, &offset, &slice, &input, &mix, &output };

/** The definition with this identifier, or nullptr. */
const Definition* find (const juce::String& id);

/** A value as the editor shows it: a note value's name, or the number with its unit. */
juce::String valueText (const Definition&, float value);

/** "0 %" near zero, otherwise the value with two decimals and " %". */
juce::String percent (float value, int maximumLength);

/** "0 dB" near zero, otherwise the value with two decimals and " dB". */
juce::String decibels (float value, int maximumLength);

/** Reads the number the text starts with (units or anything after it are
    ignored); text that does not start with a number reads as 0. "nan" reads as
    a value that is not a number, which the parameters refuse: they keep theirs. */
float leadingNumber (const juce::String& text);

/** The twenty note values that Speed and Refresh choose from, shortest family first. */
juce::StringArray noteValueNames();
} // namespace Parameters
