// libFuzzer target: any bytes as a saved state block. Build and run with
// scripts/fuzz.sh (clang, AddressSanitizer).

#include "PluginProcessor.h"
#include "StateText.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{
/** The deepest element nesting of a parsed document, counted without recursion.
    Text and CDATA become text elements in the parsed tree, but the reader never
    recurses for them, so they add no level. */
int depthOf (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> open { { &root, 1 } };

    while (! open.empty())
    {
        const auto [element, depth] = open.back();
        open.pop_back();
        deepest = std::max (deepest, depth);

        for (auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (! child->isTextElement())
                open.emplace_back (child, depth + 1);
    }

    return deepest;
}
} // namespace

// Both live until the process ends: libFuzzer leaves through exit(), and
// tearing JUCE down from exit handlers in an unknown order is not what is tested.
// Static pointers keep them reachable, so the leak check at exit passes.
static juce::ScopedJuceInitialiser_GUI* juceInitialiser = nullptr;

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto& processor = *new KRWhirlcutAudioProcessor();
    static const juce::MemoryBlock fresh = []
    {
        juce::MemoryBlock b;
        processor.getStateInformation (b);
        return b;
    }();

    const auto sizeInBytes = (int) std::min<size_t> (size, 1 << 20);

    // What the guard lets through is never nested deeper than its limit.
    if (StateText::isSafeForXmlReader (data, sizeInBytes))
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes))
            if (depthOf (*xml) > StateText::maximumNestingDepth)
                __builtin_trap();

    processor.setStateInformation (data, sizeInBytes);

    for (auto* param : processor.getParameters())
        if (! std::isfinite (param->getValue()) || param->getValue() < 0.0f || param->getValue() > 1.0f)
            __builtin_trap();

    processor.setStateInformation (fresh.getData(), (int) fresh.getSize());
    return 0;
}
