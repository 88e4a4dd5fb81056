#pragma once

// Files read whole from outside: a preset a user was sent, a tool's input.
// Each is looked at before it is opened (a device may never end, and opening
// a pipe waits for a writer for ever), and read no further than its limit,
// whatever size it reports.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

namespace InputFile
{
/** What the file system holds at this path, asked without opening anything
    (opening a pipe waits for a writer for ever). Links are followed. */
inline std::filesystem::file_status statusOf (const juce::File& path)
{
    std::error_code error;
    return std::filesystem::status (std::filesystem::u8path (path.getFullPathName().toStdString()), error);
}

/** Why an input cannot be read as a file, or nothing when it is a regular
    file: a device may never end (/dev/zero) or report no size, and opening a
    pipe waits for a writer for ever, so neither is opened. */
inline std::optional<juce::String> whyNotAFileToRead (const juce::File& input)
{
    const auto status = statusOf (input);

    if (! std::filesystem::exists (status))
        return juce::String ("no such file");
    if (std::filesystem::is_directory (status))
        return juce::String ("a folder, not a file");
    if (! std::filesystem::is_regular_file (status))
        return juce::String ("not a regular file");
    return std::nullopt;
}

/** The whole of an input file of at most `limit` bytes, or nothing with the
    reason in `why`. Whatever size the file gives, at most limit + 1 bytes are
    read, and the file is refused when more arrived than the limit. */
inline std::optional<juce::MemoryBlock> readInput (const juce::File& input, juce::int64 limit, juce::String& why)
{
    if (const auto reason = whyNotAFileToRead (input))
    {
        why = *reason;
        return std::nullopt;
    }

    juce::FileInputStream stream (input);
    if (! stream.openedOk())
    {
        why = "cannot be opened";
        return std::nullopt;
    }

    juce::MemoryBlock data;
    {
        juce::MemoryOutputStream out (data, false);
        juce::HeapBlock<char> buffer (1 << 16);

        for (auto left = limit + 1; left > 0;)
        {
            const auto got = stream.read (buffer, (int) std::min<juce::int64> (left, 1 << 16));
            if (got <= 0)
                break;
            out.write (buffer, (size_t) got);
            left -= got;
        }
    }

    if ((juce::int64) data.getSize() > limit)
        why = "larger than " + (limit % (1 << 20) == 0 ? juce::String (limit >> 20) + " MB" : juce::String (limit) + " bytes");
    else if (stream.getStatus().failed())
        why = "cannot be read (" + stream.getStatus().getErrorMessage() + ")";
    else
        return std::optional<juce::MemoryBlock> (std::move (data));

    return std::nullopt;
}

} // namespace InputFile
