// libFuzzer target: any bytes as a saved state block. Build and run with
// scripts/fuzz.sh (clang, AddressSanitizer).

#include "PluginProcessor.h"

#include <cmath>

// Both live until the process ends: libFuzzer leaves through exit(), and
// tearing JUCE down from exit handlers in an unknown order is not what is tested.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    new juce::ScopedJuceInitialiser_GUI();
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

    processor.setStateInformation (data, (int) std::min<size_t> (size, 1 << 20));

    for (auto* param : processor.getParameters())
        if (! std::isfinite (param->getValue()) || param->getValue() < 0.0f || param->getValue() > 1.0f)
            __builtin_trap();

    processor.setStateInformation (fresh.getData(), (int) fresh.getSize());
    return 0;
}
