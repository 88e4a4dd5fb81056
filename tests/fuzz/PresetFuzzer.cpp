// libFuzzer target: any bytes as a .vstpreset file, through the reader the
// window and the tools use (Source/PresetFile). Build and run with scripts/fuzz.sh
// (clang, AddressSanitizer), from the factory presets as seeds.

#include "FactoryPresets.h"
#include "PresetFile.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock file (data, size);

    try
    {
        // What the reader accepts lies inside the file, chunk by chunk, and
        // the chunks together are no larger than it.
        juce::uint64 total = 0;
        for (const auto& chunk : PresetFile::read (file).chunks)
        {
            if (chunk.offset < PresetFile::headerSize || chunk.offset > size || chunk.size > size - chunk.offset)
                __builtin_trap();
            total += chunk.size;
        }
        if (total > size)
            __builtin_trap();

        const auto block = PresetFile::processorState (file, FactoryPresets::processorClassId);
        if (block.getSize() > size)
            __builtin_trap();
    }
    catch (const PresetFile::Refusal&)
    {
    }

    return 0;
}
