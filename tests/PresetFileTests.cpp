// The preset file reader against files written to break it: every refusal a
// Refusal with a reason, never a read outside the file or an allocation
// larger than it. The tools (whirlcut-render --preset, whirlcut-presets) read
// preset files through it only.

#include "FactoryPresets.h"
#include "PluginProcessor.h"
#include "PresetFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#if ! JUCE_WINDOWS
    #include <sys/stat.h>
#endif

namespace
{
using juce::uint64;
constexpr auto ourClass = FactoryPresets::processorClassId;
constexpr uint64 bigOffset = 0x7ffffffffffffffcull; // near 2^63: offset + size overflows a signed 64-bit sum

struct Entry
{
    const char* id;
    uint64 offset, size;
};

/** A preset file: the header (its chunk list offset as given, or where the
    list really is), the body, then the list with these entries. */
juce::MemoryBlock presetFile (const juce::MemoryBlock& body, std::vector<Entry> entries, std::optional<uint64> listOffset = {}, const char* classId = ourClass)
{
    // Header, body and list are written in that order; the header is 4 + 4 + 32 + 8 = 48 bytes, so
    // a body of b bytes puts the list at 48 + b.
    juce::MemoryBlock file;
    juce::MemoryOutputStream out (file, false);
    out.write ("VST3", 4);
    out.writeInt (1);
    // Exactly 32 bytes are taken from classId, so callers pass 32-character hex strings.
    out.write (classId, 32);
    // By default the offset is where the list really lands, headerSize plus the body's size; a
    // case can point it anywhere, up to 2^64 - 1 after the cast.
    out.writeInt64 ((juce::int64) listOffset.value_or (PresetFile::headerSize + body.getSize()));
    out.write (body.getData(), body.getSize());
    out.write ("List", 4);
    // The count is a 32-bit field right after the 4-byte 'List' tag, which is why cases overwrite
    // it at list + 4.
    out.writeInt ((int) entries.size());
    for (const auto& e : entries)
    {
        // Each entry is 4 + 8 + 8 = 20 bytes; nothing checks offset or size, so cases can point a
        // chunk anywhere.
        out.write (e.id, 4);
        out.writeInt64 ((juce::int64) e.offset);
        out.writeInt64 ((juce::int64) e.size);
    }
    // flush trims the block to the bytes written; the block is copied out before the stream is
    // destroyed, so without it the copy could carry space the stream reserved ahead.
    out.flush();
    return file;
}

// A real state at the parameters' defaults, which every well-formed file here wraps and must give
// back byte for byte.
juce::MemoryBlock stateOfAFreshProcessor()
{
    KRWhirlcutAudioProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// Takes the block by value, so the caller's file stays untouched and can seed many cases.
juce::MemoryBlock withBytes (juce::MemoryBlock data, size_t at, std::initializer_list<juce::uint8> bytes)
{
    for (auto b : bytes)
        data[at++] = (char) b;
    return data;
}

juce::MemoryBlock withUInt32 (juce::MemoryBlock data, size_t at, juce::uint32 value)
{
    // presetFile's 32-bit fields are little-endian (writeInt), so the value is put in that order
    // before its four bytes are copied in.
    const auto le = juce::ByteOrder::swapIfBigEndian (value);
    data.copyFrom (&le, (int) at, 4);
    return data;
}

/** Refused, with a reason that contains `reason`. */
::testing::AssertionResult refused (const juce::MemoryBlock& file, const char* reason)
{
    // Passes only when processorState throws a Refusal whose message contains reason; a return
    // counts as accepted, and an exception of another type is not caught here and leaves the test.
    try
    {
        PresetFile::processorState (file, ourClass);
        return ::testing::AssertionFailure() << "accepted";
    }
    catch (const PresetFile::Refusal& r)
    {
        if (std::string (r.what()).find (reason) == std::string::npos)
            return ::testing::AssertionFailure() << "refused, but \"" << r.what() << "\" does not say \"" << reason << "\"";
        return ::testing::AssertionSuccess();
    }
}
} // namespace

TEST (PresetFile, WellFormedFilesGiveTheProcessorsBlock)
{
    const auto state = stateOfAFreshProcessor();
    // body is the state then 10 controller bytes, so Comp covers [h, h + n) and Cont covers [h +
    // n, h + n + 10).
    const auto h = PresetFile::headerSize, n = (uint64) state.getSize();
    juce::MemoryBlock body (state);
    body.append ("controller", 10);

    // The component first or second in the list, with the controller's chunk beside it.
    for (const auto& file : { presetFile (body, { { "Comp", h, n }, { "Cont", h + n, 10 } }),
                              presetFile (body, { { "Cont", h + n, 10 }, { "Comp", h, n } }) })
    {
        // Whichever order the entries come in, Comp gives the state, both chunks are listed and
        // Cont gives its 10 bytes.
        EXPECT_EQ (PresetFile::processorState (file, ourClass), state);
        EXPECT_EQ (PresetFile::read (file).chunks.size(), 2u);
        EXPECT_EQ (PresetFile::chunkOf (file, "Cont"), juce::MemoryBlock ("controller", 10));
    }

    // JUCE's trailer after the processor's block: n private bytes, n, the tag.
    juce::MemoryBlock component (state);
    // true appends, so the trailer follows the state: an 8-byte zero, 7 private bytes, their
    // length 7 as 8 bytes, then the 15-byte tag.
    juce::MemoryOutputStream trailer (component, true);
    trailer.writeInt64 (0);
    trailer.write ("private", 7);
    trailer.writeInt64 (7);
    trailer.write ("JUCEPrivateData", 15);
    trailer.flush();
    // All 8 + 7 + 8 + 15 = 38 appended bytes come off, leaving the state exactly.
    EXPECT_EQ (PresetFile::withoutTrailer (component), state);
    EXPECT_EQ (PresetFile::processorState (presetFile (component, { { "Comp", h, component.getSize() } }), ourClass), state);

    // A trailer whose length is larger than the block, up to 2^64 - 1, is no trailer.
    for (const uint64 length : { (uint64) component.getSize(), bigOffset, ~(uint64) 0, ~(uint64) 0 - 22 })
    {
        auto damaged (component);
        const auto le = juce::ByteOrder::swapIfBigEndian (length);
        // The length field sits 8 + 15 = 23 bytes from the end, just before the tag. With ~0 - 22,
        // that length plus those 23 bytes wraps to 0; every length here must leave the block
        // unchanged.
        damaged.copyFrom (&le, (int) damaged.getSize() - 23, 8);
        EXPECT_EQ (PresetFile::withoutTrailer (damaged), damaged) << length;
    }
}

TEST (PresetFile, CraftedFilesAreRefusedWithAReason)
{
    const auto state = stateOfAFreshProcessor();
    const auto h = PresetFile::headerSize, n = (uint64) state.getSize();
    // good holds the state as its one Comp chunk: header, state, then a 28-byte list.
    const auto good = presetFile (state, { { "Comp", h, n } });
    const auto list = h + n;

    juce::MemoryBlock twoChunks (state);
    twoChunks.append ("controller", 10);
    // 100,000 opening tags that never close, which the reader must refuse with a Refusal.
    std::string nested = "<PARAMETERS>";
    for (int i = 0; i < 100'000; ++i)
        nested += "<a>";
    juce::MemoryBlock nestedState;
    {
        // Framed as JUCE's AudioProcessor::copyXmlToBinary frames XML (its marker, the text's
        // length, the text, a zero byte), so the framing looks like a saved state.
        juce::MemoryOutputStream out (nestedState, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) nested.size());
        out.write (nested.data(), nested.size());
        out.writeByte (0);
    }

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        const char* reason;
    };
    // Overwriting the count at list + 4 gives 129 or 2^32 - 1 chunks, or claims 2 where one entry
    // follows; n + 8 runs 8 bytes into the list; Cont at h + n - 1 shares one byte with Comp; byte
    // 8 is the first byte of the class ID.
    const Case cases[] {
        // The three files that crashed the reader this one replaced.
        { "112 bytes, chunk list near 2^63", presetFile (juce::MemoryBlock (56, true), {}, bigOffset), "chunk list's offset" },
        { "76 bytes, chunk near 2^63", presetFile ({}, { { "Comp", bigOffset, 16 } }), "runs past the end" },
        { "76 bytes, chunk of 2^63 - 1 bytes", presetFile ({}, { { "Comp", h, 0x7fffffffffffffffull } }), "runs past the end" },
        // The header and the list.
        { "empty", {}, "not a VST3 preset" },
        { "a text file", juce::MemoryBlock ("[Quick Stop]\nSpeed = 1/16\n", 26), "not a VST3 preset" },
        { "format version 0", withUInt32 (good, 4, 0), "format version" },
        { "class ID not hex", withBytes (good, 8, { 'g' }), "class ID" },
        { "another plug-in's class", presetFile (state, { { "Comp", h, n } }, {}, "ABCDEF019182FAEB4B74726E576C6375"), "another plug-in (class ABCDEF019182FAEB4B74726E576C6375)" },
        { "chunk list inside the header", presetFile (state, { { "Comp", h, n } }, 8), "chunk list's offset" },
        { "chunk list one byte past the end", presetFile (state, { { "Comp", h, n } }, good.getSize() + 1), "chunk list's offset" },
        { "chunk list offset 2^64 - 1", presetFile (state, { { "Comp", h, n } }, ~(uint64) 0), "chunk list's offset" },
        { "chunk list pointing into the state", presetFile (state, { { "Comp", h, n } }, h + 4), "no chunk list where" },
        { "no chunks", presetFile (state, {}), "0 chunks" },
        { "129 chunks", withUInt32 (good, (size_t) list + 4, 129), "129 chunks" },
        { "2^32 - 1 chunks", withUInt32 (good, (size_t) list + 4, 0xffffffffu), "4294967295 chunks" },
        { "more chunks than the list holds", withUInt32 (good, (size_t) list + 4, 2), "cut short" },
        // The chunks.
        { "chunk inside the header", presetFile (state, { { "Comp", 8, n } }), "inside the header" },
        { "chunk past the end", presetFile (state, { { "Comp", h, n + 100 } }), "runs past the end" },
        { "chunk of 2^64 - 1 bytes", presetFile (state, { { "Comp", h, ~(uint64) 0 } }), "runs past the end" },
        { "chunk starting at 2^64 - 1", presetFile (state, { { "Comp", ~(uint64) 0, 1 } }), "runs past the end" },
        { "chunk over the list", presetFile (state, { { "Comp", h, n + 8 } }), "overlaps the chunk list" },
        { "chunk that is the list", presetFile (state, { { "Comp", list, 8 } }), "overlaps the chunk list" },
        { "two chunks overlapping", presetFile (twoChunks, { { "Comp", h, n }, { "Cont", h + n - 1, 11 } }), "overlap" },
        { "a chunk inside another", presetFile (twoChunks, { { "Cont", h + 4, 4 }, { "Comp", h, n } }), "overlap" },
        { "two component chunks", presetFile (twoChunks, { { "Comp", h, n }, { "Comp", h + n, 10 } }), "two chunks \"Comp\"" },
        { "no component chunk", presetFile (state, { { "Cont", h, n } }), "no chunk \"Comp\"" },
        // The state in the component chunk.
        { "state's magic damaged", withBytes (good, (size_t) h, { 'X' }), "no state the plug-in can read" },
        { "state cut short", presetFile (juce::MemoryBlock (state.getData(), 100), { { "Comp", h, 100 } }), "no state the plug-in can read" },
        { "state nested 100,000 levels", presetFile (nestedState, { { "Comp", h, nestedState.getSize() } }), "no state the plug-in can read" },
    };

    // 48 header bytes, the state, then the list: 4 tag + 4 count + one 20-byte entry = 28.
    EXPECT_EQ (good.getSize(), 48 + n + 28);
    EXPECT_EQ (PresetFile::processorState (good, ourClass), state);
    // 48 + 56 zero bytes + an empty 8-byte list = 112; the next two have no body, 48 + 28 = 76.
    EXPECT_EQ (cases[0].file.getSize(), 112u);
    EXPECT_EQ (cases[1].file.getSize(), 76u);
    EXPECT_EQ (cases[2].file.getSize(), 76u);

    for (const auto& c : cases)
        EXPECT_TRUE (refused (c.file, c.reason)) << c.what;

    // Cut anywhere, the good file is refused: every field of the header, the
    // state and the list (which comes last).
    for (size_t length = 0; length < good.getSize(); ++length)
        ASSERT_THROW (PresetFile::read (juce::MemoryBlock (good.getData(), length)), PresetFile::Refusal) << length;
}

TEST (PresetFile, OnlyRegularFilesWithinTheLimitAreRead)
{
    juce::TemporaryFile large (".vstpreset");
    {
        // The inner scope closes the stream, so the file has its full size on disk before load
        // sees it.
        juce::FileOutputStream out (large.getFile());
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (PresetFile::maximumFileSize)); // one byte too many, sparse
        out.writeByte (0);
    }

    struct Case
    {
        juce::File file;
        const char* reason;
    };
    // A file one byte over the limit, a sibling that does not exist, and the temporary folder
    // itself.
    std::vector<Case> cases { { large.getFile(), "larger than 64 MB" },
                              { large.getFile().getSiblingFile ("none.vstpreset"), "no such file" },
                              { large.getFile().getParentDirectory(), "a folder" } };

#if ! JUCE_WINDOWS
    // A device gives no size and /dev/zero never ends; opening a pipe would
    // wait here for a writer for ever.
    juce::TemporaryFile pipe (".vstpreset");
    // A named pipe, readable and writable by the owner only, at the temporary file's path.
    ASSERT_EQ (mkfifo (pipe.getFile().getFullPathName().toRawUTF8(), 0600), 0);
    cases.push_back ({ juce::File ("/dev/zero"), "not a regular file" });
    cases.push_back ({ pipe.getFile(), "not a regular file" });
#endif

    for (const auto& c : cases)
    {
        try
        {
            // Any return is a failure; each case must throw a Refusal that names its reason.
            PresetFile::load (c.file);
            ADD_FAILURE() << c.file.getFullPathName() << " was read";
        }
        catch (const PresetFile::Refusal& r)
        {
            EXPECT_NE (std::string (r.what()).find (c.reason), std::string::npos) << r.what();
        }
    }
}
