#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <stdexcept>
#include <vector>

/** The one reader of VST3 preset files (.vstpreset), for the window's preset
    bar, the tools and the tests.
    Preset files are shared between users, so every file is read as an attacker
    may have written it: each offset and size is checked against the file's
    size in unsigned arithmetic before it is used, nothing is allocated beyond
    the file's size, and a file that is not exactly what it claims to be is
    refused as a whole.

    The format (the VST3 SDK's PresetFile, all numbers little-endian): "VST3",
    a 32-bit version, the class ID as 32 ASCII hex digits and the 64-bit offset
    of the chunk list; the chunks' data; the chunk list: "List", a 32-bit count
    and per chunk a 4-character ID, a 64-bit offset and a 64-bit size. */
namespace PresetFile
{
/** Why a file was refused, as words that follow its name ("is damaged: ..."). */
struct Refusal final : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

inline constexpr juce::uint64 headerSize = 4 + 4 + 32 + 8;

/** The SDK reads at most this many chunks. */
inline constexpr juce::uint32 maximumChunks = 128;

/** A preset holds a few kilobytes; no more than this is read of a file, and a
    longer one is refused. */
inline constexpr juce::int64 maximumFileSize = 64 << 20;

struct Chunk
{
    std::array<char, 4> id;
    juce::uint64 offset, size; // within the file, between the header and the chunk list
};

struct Layout
{
    juce::String classId; // 32 hex digits, as written
    std::vector<Chunk> chunks; // in the list's order; no two overlap or share an ID
};

/** Reads the header and the chunk list. Every chunk lies after the header and
    before the chunk list, and no two overlap. Throws Refusal. */
Layout read (const juce::MemoryBlock& file);

/** The data of the chunk with this ID ("Comp", "Cont", "Info"); throws Refusal
    when the file has none. */
juce::MemoryBlock chunkOf (const juce::MemoryBlock& file, const char* id);

/** The processor's own block: a VST3 component state without the framework's
    trailer (the state itself if it has none). */
juce::MemoryBlock withoutTrailer (const juce::MemoryBlock& componentState);

/** The processor's block in a preset for the processor class `classId`, checked
    as the plug-in checks a saved state (its guard, then JUCE's XML reader, a
    "PARAMETERS" root). Throws Refusal. */
juce::MemoryBlock processorState (const juce::MemoryBlock& file, const char* classId);

/** The bytes of a regular file of at most `limit` bytes, read through a
    bounded read (a device or a pipe is not opened); throws Refusal. */
juce::MemoryBlock load (const juce::File& file, juce::int64 limit = maximumFileSize);

/** The processor component's class ID of a VST3 preset for this plug-in. */
constexpr auto processorClassId = "ABCDEF019182FAEB4B74726E576C6374";
} // namespace PresetFile
