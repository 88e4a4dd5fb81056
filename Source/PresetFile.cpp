/*
 * Parses and checks VST3 preset files held in memory, refusing anything damaged by throwing a
 * Refusal. read walks the header and the chunk list, checking each offset, count and size against
 * the file's size before using it. chunkOf and processorState call read again themselves, so every
 * chunk they return comes from a fully checked layout. withoutTrailer strips the framework's
 * trailer from a component state, and processorState accepts the result only when the plug-in's
 * guard and the XML reader find a "PARAMETERS" root. load reads a file's bytes under a size limit
 * and usually comes first, before processorState.
 */
#include "PresetFile.h"

#include "InputFile.h"
#include "StateText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace PresetFile
{
namespace
{
    // Every damage message begins "is damaged: " so that it reads on from the file's name; the
    // function never returns.
    [[noreturn]] void damaged (const juce::String& why) { throw Refusal (("is damaged: " + why).toStdString()); }

    const char* bytesOf (const juce::MemoryBlock& data) { return static_cast<const char*> (data.getData()); }

    // Callers check bounds before reading, so the assertion only flags a missed check in a debug
    // build; the 8 bytes are read little-endian.
    juce::uint64 uint64At (const juce::MemoryBlock& data, juce::uint64 offset)
    {
        jassert (offset <= data.getSize() && data.getSize() - offset >= 8);
        return juce::ByteOrder::littleEndianInt64 (bytesOf (data) + offset);
    }

    juce::uint32 uint32At (const juce::MemoryBlock& data, juce::uint64 offset)
    {
        jassert (offset <= data.getSize() && data.getSize() - offset >= 4);
        return juce::ByteOrder::littleEndianInt (bytesOf (data) + offset);
    }

    // Makes a chunk ID printable for messages: any byte outside 0x20 to 0x7e becomes "?", so the
    // bytes 'C', 'o', 0x01, 'p' show as "Co?p" in quotes.
    juce::String idText (const std::array<char, 4>& id)
    {
        juce::String text;
        for (auto c : id)
            text << (c >= 0x20 && c < 0x7f ? juce::String::charToString ((juce::juce_wchar) (unsigned char) c) : juce::String ("?"));
        return "\"" + text + "\"";
    }
} // namespace

Layout read (const juce::MemoryBlock& file)
{
    const juce::uint64 size = file.getSize();

    // The magic is checked before the header's length, so a short file that is not a preset at all
    // gets the plainer refusal.
    if (size < 4 || std::memcmp (bytesOf (file), "VST3", 4) != 0)
        throw Refusal ("is not a VST3 preset");
    if (size < headerSize)
        damaged ("its header is cut short (" + juce::String (size) + " of " + juce::String (headerSize) + " bytes)");
    // The version is read as signed, so a word of 0x80000000 or more counts as negative and is
    // refused along with 0.
    if ((juce::int32) uint32At (file, 4) < 1)
        damaged ("its format version is " + juce::String ((juce::int32) uint32At (file, 4)));

    Layout layout;
    // Bytes 8 to 39 must all be hex digits before they are kept as the class ID; their case is
    // kept as written.
    for (juce::uint64 i = 8; i < 40; ++i)
        if (juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) bytesOf (file)[i]) < 0)
            damaged ("its class ID is not 32 hex digits");
    layout.classId = juce::String (bytesOf (file) + 8, 32);

    // The list starts after the header, and its "List" and count fit in the file.
    const auto list = uint64At (file, 40);
    // Testing list > size first keeps size - list from wrapping in unsigned arithmetic; the last
    // test leaves room for "List" and the 32-bit count.
    if (list < headerSize || list > size || size - list < 8)
        damaged ("its chunk list's offset (" + juce::String (list) + ") is not inside the file");
    if (std::memcmp (bytesOf (file) + list, "List", 4) != 0)
        damaged ("there is no chunk list where the header says");

    const auto count = uint32At (file, list + 4);
    if (count == 0 || count > maximumChunks)
        damaged ("its chunk list has " + juce::String (count) + " chunks (1 to " + juce::String (maximumChunks) + " are possible)");
    // Dividing the bytes left by the 20-byte entry size avoids multiplying the count: 47 bytes
    // after the count hold 2 entries, so a count of 3 is refused.
    if ((size - list - 8) / 20 < count)
        damaged ("its chunk list is cut short");

    for (juce::uint32 i = 0; i < count; ++i)
    {
        const auto entry = list + 8 + (juce::uint64) i * 20;
        Chunk chunk;
        std::memcpy (chunk.id.data(), bytesOf (file) + entry, 4);
        chunk.offset = uint64At (file, entry + 4);
        chunk.size = uint64At (file, entry + 12);

        if (chunk.offset < headerSize)
            damaged ("chunk " + idText (chunk.id) + " starts inside the header");
        // Checking offset > size first keeps size - offset from wrapping.
        if (chunk.offset > size || chunk.size > size - chunk.offset)
            damaged ("chunk " + idText (chunk.id) + " runs past the end of the file");
        // A chunk must end at or before the list, so an empty chunk at the list's own offset
        // passes, as the empty "Cont" chunk that presetFileFor writes does.
        if (chunk.offset > list || chunk.size > list - chunk.offset)
            damaged ("chunk " + idText (chunk.id) + " overlaps the chunk list");

        for (const auto& other : layout.chunks)
        {
            // Each new chunk is compared with every chunk kept so far; at most 128 chunks bound
            // the work. The overlap test treats the ranges as half-open, so an empty chunk never
            // overlaps another.
            if (other.id == chunk.id)
                damaged ("it has two chunks " + idText (chunk.id));
            // Both lie inside the file, so neither end can overflow.
            if (chunk.offset < other.offset + other.size && other.offset < chunk.offset + chunk.size)
                damaged ("chunks " + idText (other.id) + " and " + idText (chunk.id) + " overlap");
        }

        layout.chunks.push_back (chunk);
    }

    return layout;
}

juce::MemoryBlock chunkOf (const juce::MemoryBlock& file, const char* id)
{
    // Reads and checks the whole layout again before taking a chunk. Since IDs are unique, the
    // first match is the only one; its bytes are copied out.
    for (const auto& chunk : read (file).chunks)
        if (std::memcmp (chunk.id.data(), id, 4) == 0)
            return { bytesOf (file) + chunk.offset, (size_t) chunk.size };

    damaged (juce::String ("it has no chunk \"") + id + "\"");
}

juce::MemoryBlock withoutTrailer (const juce::MemoryBlock& componentState)
{
    // The framework's trailer: a zero word, its private data (n bytes), n as a
    // 64-bit number and "JUCEPrivateData": n + 31 bytes in all.
    const auto* bytes = bytesOf (componentState);
    const juce::uint64 size = componentState.getSize();

    // With 10 private bytes, a 100-byte state keeps bytes 0 to 58, then has the zero word at 59,
    // the private data at 67, n at 77 (size - 23) and the name at 85. That is 100 - 31 - 10 = 59
    // bytes kept.
    if (size >= 31 && std::memcmp (bytes + size - 15, "JUCEPrivateData", 15) == 0)
    {
        const auto n = uint64At (componentState, size - 23);
        // When n claims more bytes than come before it, the block is returned whole rather than
        // refused.
        if (n <= size - 31)
            return { bytes, (size_t) (size - 31 - n) };
    }
    return componentState;
}

juce::MemoryBlock processorState (const juce::MemoryBlock& file, const char* classId)
{
    const auto layout = read (file);
    // Compared ignoring case, since the hex digits may be written in either case.
    if (! layout.classId.equalsIgnoreCase (classId))
        throw Refusal (("is a preset of another plug-in (class " + layout.classId + ")").toStdString());

    const auto block = withoutTrailer (chunkOf (file, "Comp"));
    // Clamped to int because the guard and the XML reader take an int size.
    const auto size = (int) std::min<size_t> (block.getSize(), std::numeric_limits<int>::max());

    if (StateText::isSafeForXmlReader (block.getData(), size))
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), size))
            if (xml->getTagName().equalsIgnoreCase ("PARAMETERS"))
                return block;

    damaged ("it holds no state the plug-in can read");
}

juce::MemoryBlock load (const juce::File& file, juce::int64 limit)
{
    juce::String why;
    // The reason readInput gives becomes part of the refusal's text.
    auto data = InputFile::readInput (file, limit, why);
    if (! data)
        throw Refusal (("cannot be read as a preset: " + why).toStdString());
    return std::move (*data);
}
} // namespace PresetFile
