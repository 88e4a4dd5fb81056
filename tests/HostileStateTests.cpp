// State blocks built to exhaust the stack or the patience of the reader: deep
// nesting, very long names and values, huge documents. Each is restored on a
// thread with a 1 MB stack, the main thread's stack on Windows, where a reader
// that recurses once per level runs out a few thousand levels down.

#include "Parameters.h"
#include "PluginProcessor.h"
#include "StateText.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
constexpr size_t hostMainThreadStack = 1 << 20;

/** Runs a function on a thread of its own with a 1 MB stack and waits for it. */
void runOnSmallStack (std::function<void()> body)
{
    struct Runner final : juce::Thread
    {
        explicit Runner (std::function<void()> f)
            : juce::Thread ("small stack", hostMainThreadStack), function (std::move (f)) {}
        void run() override { function(); }
        std::function<void()> function;
    };

    Runner runner (std::move (body));
    ASSERT_TRUE (runner.startThread());
    ASSERT_TRUE (runner.waitForThreadToExit (-1));
}

juce::MemoryBlock blockOf (const std::string& xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.size());
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    return block;
}

std::string repeated (const std::string& s, size_t times)
{
    std::string r;
    r.reserve (s.size() * times);
    for (size_t i = 0; i < times; ++i)
        r += s;
    return r;
}

/** A document that sets Mix to 25 and is `depth` elements deep: the root, the
    mix element and elements nested inside it. Unclosed, it ends there. */
std::string nested (size_t depth, bool closed)
{
    const auto inner = depth - 2;
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS><PARAM id="mix" value="25.0">)";
    xml += repeated ("<a>", inner);
    if (closed)
        xml += repeated ("</a>", inner) + "</PARAM></PARAMETERS>";
    return xml;
}

/** Restores a block on a 1 MB stack; returns Mix afterwards (70 before). */
float mixAfterRestoring (const juce::MemoryBlock& block)
{
    KRWhirlcutAudioProcessor processor;
    setPlainValue (processor.parameterTree, Parameters::mix.id, 70.0f);

    runOnSmallStack ([&]
                     { processor.setStateInformation (block.getData(), (int) block.getSize()); });

    return processor.parameterTree.getParameter (Parameters::mix.id)->convertFrom0to1 (processor.parameterTree.getParameter (Parameters::mix.id)->getValue());
}
} // namespace

TEST (HostileState, NestingIsBoundedOnAHostsSmallStack)
{
    constexpr auto limit = (size_t) StateText::maximumNestingDepth;

    struct Row
    {
        size_t depth;
        bool closed, accepted;
    };
    const Row rows[] {
        { 2, true, true },
        { limit, true, true },
        { limit + 1, true, false },
        { limit + 1, false, false },
        { 5'000, false, false }, // crashed a 1 MB stack in the guard before it was bounded
        { 100'000, true, false },
        { 1'000'000, true, false },
        { 1'000'000, false, false },
    };

    for (const auto& row : rows)
    {
        const auto block = blockOf (nested (row.depth, row.closed));
        EXPECT_EQ (StateText::isSafeForXmlReader (block.getData(), (int) block.getSize()), row.accepted)
            << row.depth << (row.closed ? " closed" : " unclosed");
        EXPECT_EQ (mixAfterRestoring (block), row.accepted ? 25.0f : 70.0f)
            << row.depth << (row.closed ? " closed" : " unclosed");
    }
}

TEST (HostileState, DeepNestingAnywhereIsRefused)
{
    // Where the depth is reached must not matter: in the middle of the
    // document, after closed siblings, or below a self-closed element.
    constexpr auto limit = (size_t) StateText::maximumNestingDepth;
    const std::string head = R"(<PARAMETERS><PARAM id="mix" value="25.0"/>)";

    struct Row
    {
        const char* name;
        std::string xml;
        bool accepted;
    };
    const Row rows[] {
        { "siblings each at the limit", head + repeated (repeated ("<a>", limit - 1) + repeated ("</a>", limit - 1), 1000) + "</PARAMETERS>", true },
        { "self-closed at the limit", head + repeated ("<a>", limit - 2) + "<b/>" + repeated ("</a>", limit - 2) + "</PARAMETERS>", true },
        { "self-closed one below", head + repeated ("<a>", limit - 1) + "<b/>" + repeated ("</a>", limit - 1) + "</PARAMETERS>", false },
        { "with attributes and text", head + repeated ("<a x='1'>t", limit) + repeated ("</a>", limit) + "</PARAMETERS>", false },
        { "behind comments", head + repeated ("<!-- c --><a>", limit) + "</PARAMETERS>", false },
    };

    for (const auto& row : rows)
    {
        const auto block = blockOf (row.xml);
        EXPECT_EQ (StateText::isSafeForXmlReader (block.getData(), (int) block.getSize()), row.accepted) << row.name;
        EXPECT_EQ (mixAfterRestoring (block), row.accepted ? 25.0f : 70.0f) << row.name;
    }
}

TEST (HostileState, LongNamesValuesAndHugeDocumentsRestore)
{
    // Nothing here is deep: the guard lets each through, and the reader reads
    // it in one pass without recursing on its length.
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS)";
    const std::string mix = R"(<PARAM id="mix" value="25.0"/>)";

    struct Row
    {
        const char* name;
        std::string xml;
    };
    const Row rows[] {
        { "8 MB attribute value", head + " note=\"" + repeated ("x", 8 << 20) + "\">" + mix + "</PARAMETERS>" },
        { "8 MB attribute name", head + " " + repeated ("n", 8 << 20) + "=\"1\">" + mix + "</PARAMETERS>" },
        { "8 MB element name", head + "><" + repeated ("e", 8 << 20) + "/>" + mix + "</PARAMETERS>" },
        { "8 MB of text", head + ">" + repeated ("t", 8 << 20) + mix + "</PARAMETERS>" },
        { "100,000 elements", head + ">" + repeated (R"(<PARAM id="other" value="1.0"/>)", 100'000) + mix + "</PARAMETERS>" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (mixAfterRestoring (blockOf (row.xml)), 25.0f) << row.name;
}
