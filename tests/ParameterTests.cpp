/*
 * Checks the processor's parameters as a host sees them: ten in a fixed order with their
 * identifiers, names and default texts, then the ranges and defaults, the text shown for a value,
 * the number read from typed text and its clamping to the range, and the note-value list of the
 * two choice parameters. Each test builds its own processor, so no value set in one test carries
 * into another, and tables of expected rows drive the checks.
 */
#include "Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One expected host-visible parameter; the first test reads this table and the processor's list
// with the same index, so rows must stay in host order.
struct ParameterRow
{
    const char* id;
    const char* name;
    const char* defaultText;
};

// Host order, identifiers, names and the text a fresh instance shows.
constexpr ParameterRow parameterTable[] {
    { "on", "On", "On" },
    { "speed", "Speed", "1/16" },
    { "refresh", "Refresh", "1/2" },
    { "depth", "Depth", "100.00" },
    { "shape", "Shape", "50.00" },
    { "offset", "Offset", "0 %" },
    { "slice", "Slice", "0 %" },
    { "input", "Input", "0 dB" },
    { "mix", "Mix", "100.00 %" },
    { "output", "Output", "0 dB" },
};

// Looks the identifier up in the processor's parameter tree; the check names the identifier in its
// message when the lookup finds nothing.
juce::RangedAudioParameter& parameter (KRWhirlcutAudioProcessor& p, const juce::String& id)
{
    auto* param = p.parameterTree.getParameter (id);
    EXPECT_NE (param, nullptr) << id;
    return *param;
}
} // namespace

TEST (Parameters, HostSeesTenParametersInOrderWithNamesAndDefaultTexts)
{
    KRWhirlcutAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Asserting the count first stops the test before the loop indexes ten entries of both the
    // list and the table.
    ASSERT_EQ (params.size(), 10);

    for (int i = 0; i < 10; ++i)
    {
        const auto& row = parameterTable[i];
        // The bool and choice parameters derive from the ranged type too, so all ten pass through
        // the same checks.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), row.id);
        // A length of 100 leaves room for each whole name, so no shortening enters the comparison.
        EXPECT_EQ (param->getName (100), row.name);
        EXPECT_EQ (param->getCurrentValueAsText(), row.defaultText) << row.id;
        EXPECT_EQ (param->getLabel(), "");
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_EQ (param->getVersionHint(), 1);
    }
}

TEST (Parameters, RangesDefaultsAndInterval)
{
    struct Row
    {
        const char* id;
        float start, end, defaultValue;
    };
    constexpr Row rows[] { { "depth", 0, 100, 100 }, { "shape", 0, 100, 50 }, { "offset", 0, 100, 0 }, { "slice", -100, 100, 0 }, { "input", -24, 24, 0 }, { "mix", 0, 100, 100 }, { "output", -24, 24, 0 } };

    KRWhirlcutAudioProcessor processor;

    for (const auto& row : rows)
    {
        auto& param = parameter (processor, row.id);
        const auto& range = param.getNormalisableRange();
        EXPECT_EQ (range.start, row.start) << row.id;
        EXPECT_EQ (range.end, row.end) << row.id;
        // A step of 0.01 on every float range is why typed "12.345 %" for Slice later reads back
        // as 12.35.
        EXPECT_EQ (range.interval, 0.01f) << row.id;
        EXPECT_EQ (range.skew, 1.0f) << row.id;
        // The default is stored normalised, so it is turned back into a plain number before the
        // comparison.
        EXPECT_EQ (param.convertFrom0to1 (param.getDefaultValue()), row.defaultValue) << row.id;
    }

    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&parameter (processor, "on")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (&parameter (processor, "speed")), nullptr);
}

TEST (Parameters, ValueTexts)
{
    struct Row
    {
        const char* id;
        float value;
        int maximumLength;
        const char* text;
    };
    // Near zero the text drops its decimals: Slice at -0.004 shows "0 %" and Output at 0.004 shows
    // "0 dB", while 0.01 already shows two decimals; a maximum length of 3 cuts Depth's "12.50" to
    // "12." but leaves Output's "-1.25 dB" whole.
    constexpr Row rows[] {
        { "offset", 0.0f, 0, "0 %" },
        { "offset", 2.5f, 0, "2.50 %" },
        { "mix", 100.0f, 0, "100.00 %" },
        { "slice", -100.0f, 0, "-100.00 %" },
        { "slice", -0.004f, 0, "0 %" },
        { "slice", 0.004f, 0, "0 %" },
        { "slice", -0.01f, 0, "-0.01 %" },
        { "input", -24.0f, 0, "-24.00 dB" },
        { "output", 0.0f, 0, "0 dB" },
        { "output", 0.004f, 0, "0 dB" },
        { "output", 0.01f, 0, "0.01 dB" },
        { "output", -1.25f, 3, "-1.25 dB" },
        { "output", 6.5f, 0, "6.50 dB" },
        { "depth", 100.0f, 0, "100.00" },
        { "shape", 50.0f, 0, "50.00" },
        { "depth", 12.5f, 3, "12." },
    };

    KRWhirlcutAudioProcessor processor;

    for (const auto& row : rows)
    {
        auto& param = parameter (processor, row.id);
        // The text is asked for by normalised value, so each plain value goes through the
        // parameter's own range first.
        EXPECT_EQ (param.getText (param.convertTo0to1 (row.value), row.maximumLength), row.text)
            << row.id << " " << row.value;
    }
}

TEST (Parameters, LeadingNumberParsing)
{
    struct Row
    {
        const char* text;
        float value;
    };
    // Leading spaces are skipped and trailing units ignored ("  4.25dB" gives 4.25); text with no
    // number gives 0, and nothing is clamped here ("150" stays 150).
    constexpr Row rows[] { { "12.5 %", 12.5f }, { "-3 dB", -3.0f }, { "7", 7.0f }, { "abc", 0.0f }, { "150", 150.0f }, { "  4.25dB", 4.25f }, { "", 0.0f } };

    for (const auto& row : rows)
        EXPECT_EQ (Parameters::leadingNumber (row.text), row.value) << row.text;

    EXPECT_TRUE (std::isnan (Parameters::leadingNumber ("nan"))); // which the parameters refuse
}

TEST (Parameters, TypedTextIsLimitedToTheRange)
{
    KRWhirlcutAudioProcessor processor;

    struct Row
    {
        const char* id;
        const char* text;
        float value;
    };
    // "nan" leaves the value as it was (Mix from the first row; Depth reads
    // text through JUCE's own parsing).
    constexpr Row rows[] { { "mix", "150", 100.0f }, { "output", "-30 dB", -24.0f }, { "slice", "12.345 %", 12.35f }, { "mix", "nan", 100.0f }, { "depth", "40", 40.0f }, { "depth", "nan", 40.0f }, { "input", "inf", 24.0f } };

    for (const auto& row : rows)
    {
        auto& param = parameter (processor, row.id);
        // Going through the normalised value clamps typed text to the range: "150" for Mix gives
        // 100, "-30 dB" for Output gives -24 and "inf" for Input gives 24.
        param.setValueNotifyingHost (param.getValueForText (row.text));
        EXPECT_NEAR (param.convertFrom0to1 (param.getValue()), row.value, 1e-4f) << row.id << " " << row.text;
    }
}

TEST (Parameters, ChoicesShareTheNoteValueList)
{
    // Triplet, straight and dotted for each note from 1/64 to 1/2, then the bar lengths; index 7
    // is "1/16" and index 16 is "1/2", the defaults the host table expects for Speed and Refresh.
    const juce::StringArray expected { "1/64 T", "1/64", "1/64 D", "1/32 T", "1/32", "1/32 D", "1/16 T", "1/16", "1/16 D", "1/8 T", "1/8", "1/8 D", "1/4 T", "1/4", "1/4 D", "1/2 T", "1/2", "1/2 D", "1 BAR", "2 BARS" };
    KRWhirlcutAudioProcessor processor;

    for (const auto* id : { "speed", "refresh" })
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter (processor, id));
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->choices, expected) << id;
    }
}
