/*
 * Checks the saved-state format and the rules for restoring it: the exact block a fresh instance
 * writes, a round trip of every parameter, which damaged blocks are refused with no change and no
 * listener callback, how accepted attribute text becomes plain values, and that stored blocks
 * still load and save back unchanged. The helpers serialise a processor, read back its XML text
 * and plain values, and count parameter callbacks. Each test builds its own processors, so no
 * state carries from one check to the next.
 */
#include "Parameters.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
// The text a fresh instance writes, with its parameter children in alphabetical id order; it is
// compared for exact equality, so that order is part of the format.
constexpr auto freshXml = R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS>)"
                          R"(<PARAM id="depth" value="100.0"/><PARAM id="input" value="0.0"/>)"
                          R"(<PARAM id="mix" value="100.0"/><PARAM id="offset" value="0.0"/>)"
                          R"(<PARAM id="on" value="1.0"/><PARAM id="output" value="0.0"/>)"
                          R"(<PARAM id="refresh" value="16.0"/><PARAM id="shape" value="50.0"/>)"
                          R"(<PARAM id="slice" value="0.0"/><PARAM id="speed" value="7.0"/></PARAMETERS>)";

// Serialises the current state into a new block, so two calls can be compared byte for byte.
juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Skips the 8 header bytes (two ints, as stateBlockFor writes them) and the closing zero byte.
juce::String xmlText (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

juce::MemoryBlock blockFor (const juce::String& xml) { return stateBlockFor (xml); }

// Plain values keyed by parameter ID; parameters that are not ranged are skipped. Tests compare
// these maps with exact float equality unless they use EXPECT_NEAR.
std::map<juce::String, float> valuesOf (KRWhirlcutAudioProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

/** Counts parameterChanged callbacks as the processor sees them. */
struct ChangeCounter final : juce::AudioProcessorValueTreeState::Listener
{
    // Listens to every parameter of the processor, so every parameter must be a
    // RangedAudioParameter for the cast to give an ID.
    explicit ChangeCounter (juce::AudioProcessorValueTreeState& t)
        : tree (t)
    {
        for (auto* p : tree.processor.getParameters())
            tree.addParameterListener (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID(), this);
    }
    // Removes the same listeners, so the tree keeps no pointer to a counter that no longer exists.
    ~ChangeCounter() override
    {
        for (auto* p : tree.processor.getParameters())
            tree.removeParameterListener (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID(), this);
    }
    // Counts every callback, whatever the parameter or value.
    void parameterChanged (const juce::String&, float) override { ++count; }

    juce::AudioProcessorValueTreeState& tree;
    int count = 0;
};
} // namespace

TEST (State, FreshInstanceWritesTheKnownBlock)
{
    KRWhirlcutAudioProcessor processor;
    const auto block = stateOf (processor);
    ASSERT_EQ (block.getSize(), 388u);

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    const juce::uint8 head[] { 0x56, 0x43, 0x32, 0x21, 0x7B, 0x01, 0x00, 0x00 };
    EXPECT_TRUE (std::equal (std::begin (head), std::end (head), bytes));
    // The closing zero byte after the text.
    EXPECT_EQ (bytes[387], 0);
    EXPECT_EQ (xmlText (block), freshXml);
}

/** A value other than the default for a parameter, found from its definition,
    so that every parameter there is takes part in the round trip. */
static float movedValue (const Parameters::Definition& p)
{
    using Parameters::Kind;

    // A toggle flips to its other state.
    if (p.kind == Kind::toggle)
        return p.defaultValue >= 0.5f ? 0.0f : 1.0f;

    // A note value moves four choices on, wrapping past the last one: speed's default 7 gives 11,
    // which the round-trip test later reads back as the engine's speed.
    if (p.kind == Kind::noteValue)
        return std::fmod (p.defaultValue + 4.0f, p.maximum + 1.0f);

    // Anything else goes to 37.19% of its range, rounded to hundredths: a range of 0 to 100 gives
    // 37.19.
    return std::round ((p.minimum + 0.3719f * (p.maximum - p.minimum)) * 100.0f) / 100.0f;
}

TEST (State, RoundTripBringsBackEveryValue)
{
    KRWhirlcutAudioProcessor processor;
    auto& tree = processor.parameterTree;
    std::map<juce::String, float> changed;
    for (const auto* p : Parameters::all)
    {
        changed[p->id] = movedValue (*p);
        // A moved value equal to the default could not show a value lost in the round trip.
        ASSERT_NE (changed[p->id], p->defaultValue) << p->id;
    }
    for (const auto& [id, v] : changed)
        setPlainValue (tree, id, v);

    const auto saved = stateOf (processor);
    // A separate instance, so restored values cannot be left over from the one that saved them.
    KRWhirlcutAudioProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    for (const auto& [id, v] : changed)
        EXPECT_NEAR (valuesOf (other)[id], v, 1e-4f) << id;

    // Moving every value again before restoring shows that a restore overwrites current values,
    // not only defaults.
    for (const auto& [id, v] : changed)
        setPlainValue (tree, id, v + 1.0f);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (valuesOf (processor), valuesOf (other));
    // After this call the restored toggle (off) and speed choice (11) are expected in the engine.
    processor.updateParameters(); // as the next block starts
    EXPECT_FALSE (processor.engine.on);
    EXPECT_EQ (processor.engine.speed, 11); // 1/8 D

    // Values are written as the doubles closest to the floats they hold.
    setPlainValue (tree, Parameters::depth.id, 12.34f);
    setPlainValue (tree, Parameters::offset.id, 37.5f);
    // 12.34f has no exact binary form, so the text holds the double nearest that float; 37.5 is
    // exact and stays short.
    EXPECT_TRUE (xmlText (stateOf (processor)).contains (R"(<PARAM id="depth" value="12.34000015258789"/>)"));
    EXPECT_TRUE (xmlText (stateOf (processor)).contains (R"(<PARAM id="offset" value="37.5"/>)"));
}

TEST (State, RefusedBlocksChangeNothing)
{
    const auto valid = blockFor (R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS><PARAM id="mix" value="25.0"/></PARAMETERS>)");

    // Overwrites the length field, bytes 4 to 7, low byte first, and keeps the body.
    auto withLength = [&] (juce::uint32 length)
    {
        auto b = valid;
        auto* p = static_cast<juce::uint8*> (b.getData());
        for (int i = 0; i < 4; ++i)
            p[4 + i] = (juce::uint8) (length >> (8 * i));
        return b;
    };

    auto swappedMagic = valid;
    // Swaps the first and fourth header bytes, so the magic value no longer matches.
    std::swap (static_cast<char*> (swappedMagic.getData())[0], static_cast<char*> (swappedMagic.getData())[3]);

    struct Row
    {
        const char* name;
        juce::MemoryBlock block;
    };
    // Every row must be refused: faults in the header, XML the reader rejects, constructs the
    // reading rules exclude, and a root of another type.
    const Row rows[] {
        { "8 bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "empty", {} },
        { "swapped magic", swappedMagic },
        { "length 0", withLength (0) },
        { "length 2 GiB", withLength (0x80000000u) },
        { "length 4 GiB - 1", withLength (0xffffffffu) },
        { "unterminated attribute", blockFor ("<PARAMETERS><PARAM id=\"mix value=\"25.0\"/></PARAMETERS>") },
        { "truncated tag", blockFor ("<PARAMETERS") },
        { "no element", blockFor ("<?xml version=\"1.0\"?> ") },
        { "not XML", blockFor ("hello") },
        { "instruction inside an element", blockFor (R"(<PARAMETERS><PARAM id="mix" value="25.0"/><?x?>text</PARAMETERS>)") },
        { "instruction, comment, then text", blockFor (R"(<PARAMETERS><PARAM id="mix" value="25.0"/><?x?> <!-- c --> text</PARAMETERS>)") },
        { "hex reference at the end", blockFor (R"(<PARAMETERS><PARAM id="mix" value="25.0"/>&#x4)") },
        { "entity from the document type", blockFor (R"(<!DOCTYPE P [<!ENTITY e "<PARAM id='mix' value='25'/>">]><PARAMETERS>&e;</PARAMETERS>)") },
        { "invalid UTF-8", []
          { juce::MemoryOutputStream b; juce::Base64::convertFromBase64 (b, "VkMyIYwBAAA8P3htbCB2ZXJzaW9uPSIxLjAiIGVuY29kaf////////////////////////////////////////////////////////////////////////////////////////9uZz0iVVRGLTgiPz4gPFBBUkFNRVZDMiF7AQAAPD94bWwgdmVyVHM="); return b.getMemoryBlock(); }() },
        { "malformed entity", blockFor (R"(<PARAMETERS><PARAM id="mix" value="25.0"/>&#x;</PARAMETERS>)") },
        { "bare ampersand", blockFor (R"(<PARAMETERS><PARAM id="mix" value="2&5"/></PARAMETERS>)") },
        { "other root", blockFor (R"(<SETTINGS><PARAM id="mix" value="25.0"/></SETTINGS>)") },
        { "text starts with zero", [&]
          { auto b = valid; static_cast<char*> (b.getData())[8] = 0; return b; }() },
    };

    for (const auto& row : rows)
    {
        KRWhirlcutAudioProcessor processor;
        // With mix at 70, a restore that applied the block's 25 or fell back to defaults would
        // show in the saved bytes.
        setPlainValue (processor.parameterTree, Parameters::mix.id, 70.0f);
        const auto before = stateOf (processor);
        // Attached after the setup, so only callbacks caused by the restore are counted.
        ChangeCounter counter (processor.parameterTree);

        processor.setStateInformation (row.block.getData(), (int) row.block.getSize());

        // No callback at all: a refused block may not set a value and then put it back.
        EXPECT_EQ (counter.count, 0) << row.name;
        EXPECT_EQ (stateOf (processor), before) << row.name;
    }

    KRWhirlcutAudioProcessor processor;
    // Null data with a nonzero size is refused as well, and the instance still writes a block of
    // the fresh size.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (stateOf (processor).getSize(), 388u);
}

TEST (State, AcceptedDocumentsAndTheirValues)
{
    struct Row
    {
        const char* name;
        const char* xml;
        // Only these IDs may differ from the values before the restore; every other parameter must
        // keep its value.
        std::map<juce::String, float> expected; // parameters that must change
        // Ten parameter children by default; documents with an extra element keep it, giving 11.
        int children = 10;
    };
    // Worked cases: 250 clamps to the top of mix's range (100); 7.6 rounds to speed choice 8; 0.3
    // sets the toggle off; "-3.5 dB" reads its leading number; "abc" gives 0; a PARAM without a
    // value restores speed's default 7 over the 3 set before; nan leaves the value as it was.
    const Row rows[] {
        { "only mix", R"(<PARAMETERS><PARAM id="mix" value="25.0"/></PARAMETERS>)", { { "mix", 25 } } },
        { "speed without value", R"(<PARAMETERS><PARAM id="speed"/></PARAMETERS>)", { { "speed", 7 } } },
        { "mix out of range", R"(<PARAMETERS><PARAM id="mix" value="250"/></PARAMETERS>)", { { "mix", 100 } } },
        { "speed between choices", R"(<PARAMETERS><PARAM id="speed" value="7.6"/></PARAMETERS>)", { { "speed", 8 } } },
        { "on below half", R"(<PARAMETERS><PARAM id="on" value="0.3"/></PARAMETERS>)", { { "on", 0 } } },
        { "value with units", R"(<PARAMETERS><PARAM id="output" value="-3.5 dB"/></PARAMETERS>)", { { "output", -3.5f } } },
        { "value not a number", R"(<PARAMETERS><PARAM id="mix" value="abc"/></PARAMETERS>)", { { "mix", 0 } } },
        { "value nan keeps the value", R"(<PARAMETERS><PARAM id="speed" value="nan"/></PARAMETERS>)", {} },
        { "lower-case root", R"(<parameters><PARAM id="depth" value="10.0"/></parameters>)", { { "depth", 10 } } },
        { "last of two children wins", R"(<PARAMETERS><PARAM id="mix" value="25"/><P id="mix" value="40"/></PARAMETERS>)", { { "mix", 40 } }, 11 },
        { "nan in a second child keeps the value", R"(<PARAMETERS><PARAM id="speed" value="5"/><P id="speed" value="nan"/></PARAMETERS>)", {}, 11 },
        { "entity references", R"(<PARAMETERS><PARAM id="mix" value="&#50;&#x35;.0"/><X note="&lt;&amp;&gt;&quot;&apos;"/></PARAMETERS>)", { { "mix", 25 } }, 11 },
        { "any element name", R"(<PARAMETERS><KNOB id="shape" value="20.0"/></PARAMETERS>)", { { "shape", 20 } } },
        // Ampersands and instructions where the XML reader does no harm with them.
        { "ampersand in a comment", R"(<PARAMETERS><!-- a & b --><PARAM id="mix" value="25.0"/></PARAMETERS>)", { { "mix", 25 } } },
        { "ampersand in CDATA", R"(<PARAMETERS><![CDATA[x&y]]><PARAM id="mix" value="25.0"/></PARAMETERS>)", { { "mix", 25 } } },
        { "instruction after the root", R"(<PARAMETERS><PARAM id="mix" value="25.0"/></PARAMETERS><?pi x?>)", { { "mix", 25 } } },
        { "instruction and comment before the root", R"(<?xml version="1.0"?><?pi & ?><!-- & --><PARAMETERS><PARAM id="mix" value="25.0"/></PARAMETERS>)", { { "mix", 25 } } },
        { "instruction before a child", R"(<PARAMETERS><?pi x?> <PARAM id="mix" value="25.0"/></PARAMETERS>)", { { "mix", 25 } } },
        { "document type without entities", R"(<!DOCTYPE PARAMETERS [<!ELEMENT PARAM ANY>]><PARAMETERS><PARAM id="mix" value="25.0"/></PARAMETERS>)", { { "mix", 25 } } },
    };

    for (const auto& row : rows)
    {
        KRWhirlcutAudioProcessor processor;
        // Speed starts at 3, so a row that restores its default of 7 is visible.
        setPlainValue (processor.parameterTree, Parameters::speed.id, 3.0f); // so that a default is visible
        auto expected = valuesOf (processor);
        for (const auto& [id, v] : row.expected)
            expected[id] = v;

        const auto block = blockFor (row.xml);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (valuesOf (processor), expected) << row.name;
        // Unknown children stay in the tree, so the count shows whether an element was kept or
        // dropped.
        EXPECT_EQ (processor.parameterTree.state.getNumChildren(), row.children) << row.name;
        // Whatever the input, nan must never be written back out.
        EXPECT_FALSE (xmlText (stateOf (processor)).containsIgnoreCase ("nan")) << row.name;
    }
}

TEST (State, RestoredDocumentShapesTheNextSave)
{
    KRWhirlcutAudioProcessor processor;
    // The restored root keeps its lower-case name, its extra attribute and its unknown child;
    // parameters the document lacks are appended after them in id order.
    const auto block = blockFor (R"(<parameters theme="dark"><PARAM id="mix" value="25.0"/><EXTRA id="unknown" colour="red"/></parameters>)");
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (xmlText (stateOf (processor)),
               R"(<?xml version="1.0" encoding="UTF-8"?> <parameters theme="dark"><PARAM id="mix" value="25.0"/>)"
               R"(<EXTRA id="unknown" colour="red"/><PARAM id="depth" value="100.0"/><PARAM id="input" value="0.0"/>)"
               R"(<PARAM id="offset" value="0.0"/><PARAM id="on" value="1.0"/><PARAM id="output" value="0.0"/>)"
               R"(<PARAM id="refresh" value="16.0"/><PARAM id="shape" value="50.0"/><PARAM id="slice" value="0.0"/>)"
               R"(<PARAM id="speed" value="7.0"/></parameters>)");

    // The lower-case root stays the type a further restore is compared with.
    const auto again = blockFor (R"(<PARAMETERS><PARAM id="mix" value="30.0"/></PARAMETERS>)");
    // An upper-case root is still accepted, because the root name is compared with the tree's type
    // regardless of case.
    processor.setStateInformation (again.getData(), (int) again.getSize());
    EXPECT_EQ (valuesOf (processor)["mix"], 30.0f);
}

TEST (State, RestoringEqualValuesNotifiesNobody)
{
    KRWhirlcutAudioProcessor processor;
    // The state saved here holds exactly the current values, so restoring it changes nothing.
    setPlainValue (processor.parameterTree, Parameters::slice.id, 12.0f);
    const auto saved = stateOf (processor);
    ChangeCounter counter (processor.parameterTree);

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    // Restoring values equal to the current ones raises no parameterChanged callback.
    EXPECT_EQ (counter.count, 0);
}

TEST (State, ProjectsSavedByVersion130StillLoad)
{
    // Blocks written by version 1.3.0 and kept as they were: a fresh instance's
    // block, and one of a project with every parameter moved.
    juce::MemoryBlock fresh, project;
    // The macro joins the path by string-literal concatenation.
    ASSERT_TRUE (juce::File (WHIRLCUT_TEST_DATA "/state-1.3.0-fresh.bin").loadFileAsData (fresh));
    ASSERT_TRUE (juce::File (WHIRLCUT_TEST_DATA "/state-1.3.0-project.bin").loadFileAsData (project));

    KRWhirlcutAudioProcessor processor;
    // A fresh instance must write the stored fresh block byte for byte.
    EXPECT_EQ (stateOf (processor), fresh);

    processor.setStateInformation (project.getData(), (int) project.getSize());
    const std::map<juce::String, float> expected { { "on", 0 }, { "speed", 11 }, { "refresh", 18 }, { "depth", 12.34f }, { "shape", 80 }, { "offset", 37.5f }, { "slice", -50 }, { "input", -6 }, { "mix", 60 }, { "output", 3.25f } };
    for (const auto& [id, v] : expected)
        EXPECT_NEAR (valuesOf (processor)[id], v, 1e-4f) << id;
    // Saving again reproduces the stored project block exactly, so loading and saving lose
    // nothing.
    EXPECT_EQ (stateOf (processor), project);
}
