// Feeds many damaged and random state blocks to setStateInformation: none may
// crash or leak (the sanitizer build runs this too), none may leave a value a
// parameter cannot hold, and a refused block must change nothing.

#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace
{
// Serialises the current state, so before and after can be compared byte for byte.
juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Text between the 8-byte header and the closing zero. It is only used in a failure message, after
// acceptable() has passed, so the block has at least 9 bytes.
juce::String xmlOf (const juce::MemoryBlock& b) { return juce::String::fromUTF8 ((const char*) b.getData() + 8, (int) b.getSize() - 9); }

juce::MemoryBlock loadSeed (const char* name)
{
    juce::MemoryBlock block;
    // The read's result is not checked; the test asserts that the first seed is not empty.
    juce::File (juce::String (WHIRLCUT_TEST_DATA) + "/" + name).loadFileAsData (block);
    return block;
}

/** What the reading rules accept: the framework's wrapper and a root of the current type. */
bool acceptable (const juce::MemoryBlock& block, const juce::Identifier& type)
{
    // Fewer than 9 bytes cannot hold the header and the closing zero, so the block is refused
    // before any parsing.
    if (block.getSize() < 9)
        return false;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    // The root's tag is compared with the tree's current type regardless of case, as the restore
    // does for a lower-case root.
    return xml != nullptr && xml->getTagName().equalsIgnoreCase (type.toString());
}

// Derives damaged blocks from a seed block, deterministically from its seed, so a failing
// iteration can be reproduced.
class Mutator
{
public:
    explicit Mutator (std::uint32_t seed)
        : rng (seed) {}

    // The block is taken by value, so the seeds themselves are never changed.
    juce::MemoryBlock mutate (juce::MemoryBlock block)
    {
        const auto rounds = 1 + pick (3);
        for (int r = 0; r < rounds; ++r)
        {
            // Pointer and size are read again each round, because an earlier round may have
            // resized or replaced the block.
            auto* bytes = static_cast<juce::uint8*> (block.getData());
            const auto size = (int) block.getSize();

            switch (pick (8))
            {
                case 0: // bit flips
                    // The size check skips empty blocks, where pick (0) would give index 0 of
                    // nothing.
                    for (int i = 0, n = 1 + pick (8); i < n && size > 0; ++i)
                        bytes[pick (size)] ^= (juce::uint8) (1u << pick (8));
                    break;
                case 1: // truncation
                    // pick (size + 1) gives 0 to size, so the block may stay whole or become
                    // empty.
                    block.setSize ((size_t) pick (size + 1));
                    break;
                case 2: // a length field that lies
                    if (size >= 8)
                    {
                        const juce::uint32 lies[] { 0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu, (juce::uint32) size, (juce::uint32) size * 2, (juce::uint32) pick (1 << 16) };
                        const auto v = lies[pick (8)];
                        // Written low byte first into bytes 4 to 7, the length field's place in
                        // the header.
                        for (int i = 0; i < 4; ++i)
                            bytes[4 + i] = (juce::uint8) (v >> (8 * i));
                    }
                    break;
                case 3: // XML damage: structural characters replaced
                {
                    const char specials[] = "<>/=\"'&;! ?\0x";
                    for (int i = 0, n = 1 + pick (4); i < n && size > 8; ++i)
                        bytes[8 + pick (size - 8)] = (juce::uint8) specials[pick ((int) sizeof (specials) - 1)];
                    break;
                }
                case 4: // a run of bytes removed
                    if (size > 9)
                    {
                        // at lies in 8..size-1 and n in 1..min (40, size - at), so the removed run
                        // never reaches past the end.
                        const auto at = 8 + pick (size - 8), n = 1 + pick (std::min (40, size - at));
                        block.removeSection ((size_t) at, (size_t) n);
                    }
                    break;
                case 5: // a run of bytes duplicated
                    if (size > 9)
                    {
                        const auto at = 8 + pick (size - 8), n = 1 + pick (std::min (60, size - at));
                        // The run is copied first, because inserting into the block may move the
                        // bytes it would otherwise be read from.
                        juce::MemoryBlock copy (bytes + at, (size_t) n);
                        block.insert (copy.getData(), copy.getSize(), (size_t) (at + pick (size - at)));
                    }
                    break;
                case 6: // interesting values in attribute text
                {
                    const char* values[] { "nan", "inf", "-inf", "1e39", "-1e39", "", "abc", "0x10", "7.6", "250", "-0", "1e-45" };
                    // Plain bytes: the block need not be text, nor end in a zero.
                    const auto* begin = static_cast<const char*> (block.getData());
                    // Text from byte 8 up to, but not including, the last byte. The max keeps the
                    // end from falling before the start: a 5-byte block gives an empty string.
                    std::string text (begin + std::min (8, size), begin + std::max (std::min (8, size), size - 1));
                    // The search starts at a random offset, so different value attributes get hit.
                    const auto at = text.find ("value=\"", (size_t) pick ((int) text.size() + 1));
                    if (at != std::string::npos)
                    {
                        const auto end = text.find ('"', at + 7);
                        if (end != std::string::npos)
                        {
                            text.replace (at + 7, end - at - 7, values[pick (12)]);
                            // The header is rebuilt with the new length, so these values reach the
                            // attribute reader instead of being refused at the header.
                            block = wrapBytes (text);
                        }
                    }
                    break;
                }
                default: // random bytes
                {
                    juce::MemoryBlock random ((size_t) pick (64));
                    for (size_t i = 0; i < random.getSize(); ++i)
                        static_cast<juce::uint8*> (random.getData())[i] = (juce::uint8) pick (256);
                    if (pick (2) == 0)
                        block.swapWith (random); // (assigning an empty block is undefined in JUCE 7)
                    else
                        block.append (random.getData(), random.getSize());
                    break;
                }
            }
        }
        return block;
    }

    // Gives 0 to n - 1; for n of zero or less it gives 0, which avoids a modulo by zero.
    int pick (int n) { return n <= 0 ? 0 : (int) (rng() % (std::uint32_t) n); }

    static juce::MemoryBlock wrap (const juce::String& xml) { return stateBlockFor (xml); }

    /** The framework's wrapper around bytes that need not be valid text. */
    static juce::MemoryBlock wrapBytes (const std::string& bytes)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) bytes.size());
        out.write (bytes.data(), bytes.size());
        out.writeByte (0);
        return block;
    }

private:
    // Seeded once in the constructor, so the same seed always yields the same sequence of blocks.
    std::mt19937 rng;
};
} // namespace

TEST (StateFuzz, HundredThousandDamagedBlocks)
{
    // Two stored blocks and a hand-built one with a lower-case root, an extra root attribute and
    // an unknown child.
    const juce::MemoryBlock seeds[] {
        loadSeed ("state-1.3.0-fresh.bin"),
        loadSeed ("state-1.3.0-project.bin"),
        Mutator::wrap (R"(<?xml version="1.0" encoding="UTF-8"?> <parameters a="1"><PARAM id="mix" value="25.0"/><X id="unknown"/></parameters>)"),
    };
    // Only the first seed is checked, because it is the one used to reset the processor.
    ASSERT_GT (seeds[0].getSize(), 0u);

    KRWhirlcutAudioProcessor processor;
    auto before = stateOf (processor);
    Mutator mutator (20261212);
    int accepted = 0;

    for (int i = 0; i < 100000; ++i)
    {
        const auto block = mutator.mutate (seeds[mutator.pick (3)]);
        // Read before each restore, because an accepted block can replace the tree's type, as the
        // lower-case seed does.
        const auto type = processor.parameterTree.state.getType();

        processor.setStateInformation (block.getData(), (int) block.getSize());
        const auto after = stateOf (processor);

        // Only a change in the saved bytes counts as accepted; an accepted block that leaves the
        // bytes the same is not counted.
        if (after != before)
        {
            ASSERT_TRUE (acceptable (block, type)) << "a refused block changed the state, iteration " << i;
            ++accepted;

            // Every parameter's normalised value must be finite and within 0 to 1.
            for (auto* param : processor.getParameters())
                ASSERT_TRUE (std::isfinite (param->getValue()) && param->getValue() >= 0.0f && param->getValue() <= 1.0f) << i << " " << param->getName (20) << " " << param->getValue() << " " << xmlOf (block);

            // Start the next round from a known state again.
            processor.setStateInformation (seeds[0].getData(), (int) seeds[0].getSize());
            // The baseline is taken again after the reset, so the next comparison starts from the
            // first seed's state.
            before = stateOf (processor);
        }
    }

    // The mutations must exercise both outcomes.
    EXPECT_GT (accepted, 1000);
    // The upper bound makes sure refused blocks are frequent too, not only accepted ones.
    EXPECT_LT (accepted, 99000);
}
