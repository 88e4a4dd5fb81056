#pragma once

// What every tool does with its command line before it touches anything:
// --help (or -h) prints the usage on standard output and exits 0; an option
// the tool does not know, missing or extra arguments, or a number that is not
// one print a message and the usage on standard error and exit 2, and nothing
// is written. The files named on it are looked at before they are opened:
// only regular files are read or replaced, and a read stops at its limit.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <utility>

namespace CommandLine
{
constexpr int badArguments = 2;

/** What the file system holds at this path, asked without opening anything
    (opening a pipe waits for a writer for ever). Links are followed. */
inline std::filesystem::file_status statusOf (const juce::File& path)
{
    std::error_code error;
    return std::filesystem::status (std::filesystem::u8path (path.getFullPathName().toStdString()), error);
}

/** Whether something other than a file is at this path (a device such as
    /dev/null, a pipe, a folder). The tools write a new file and rename it over
    the old one, which would take such a thing away: they refuse it instead. */
inline bool isSomethingElseThanAFile (const juce::File& target)
{
    const auto status = statusOf (target);
    return std::filesystem::exists (status) && ! std::filesystem::is_regular_file (status);
}

/** Whether a device, a pipe or a socket is at this path: neither a file nor a
    folder. Such a thing is never opened (loaded as a library, a pipe would
    keep the host waiting for ever). */
inline bool isNeitherFileNorFolder (const juce::File& path)
{
    const auto status = statusOf (path);
    return std::filesystem::exists (status) && ! std::filesystem::is_regular_file (status) && ! std::filesystem::is_directory (status);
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

/** "-x" or "--word"; a negative number ("-3", "-.5") is not an option. */
inline bool isOption (const juce::String& arg)
{
    return arg.length() > 1 && arg[0] == '-' && ! juce::CharacterFunctions::isDigit (arg[1]) && arg[1] != '.';
}

/** Returns the exit code when the tool must stop here: 0 after --help, 2 after
    an option not in `known`. Otherwise returns nothing. */
inline std::optional<int> screen (int argc, char* argv[], const char* tool, const char* usage, std::initializer_list<const char*> known)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }
    }

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        auto isKnown = false;
        for (const auto* option : known)
            isKnown = isKnown || arg == option;

        if (isOption (arg) && ! isKnown)
        {
            std::cerr << tool << ": unknown option " << argv[i] << "\n"
                      << usage;
            return badArguments;
        }
    }

    return std::nullopt;
}

/** Prints why the arguments are refused and the usage; returns 2. */
inline int refuse (const char* tool, const juce::String& why, const char* usage)
{
    std::cerr << tool << ": " << why << "\n"
              << usage;
    return badArguments;
}

/** The whole argument read as a finite number, or nothing. */
inline std::optional<double> number (const char* text)
{
    char* end = nullptr;
    const auto value = std::strtod (text, &end);

    if (end == text || *end != 0 || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

/** The whole argument read as a whole number, or nothing. */
inline std::optional<int> wholeNumber (const char* text)
{
    const auto value = number (text);

    if (! value || *value != std::floor (*value) || std::abs (*value) > 1.0e9)
        return std::nullopt;

    return (int) *value;
}

/** Whether none of the arguments from `first` on is an option (a file name
    where an option was mistyped). */
inline bool noOptionsFrom (int first, int argc, char* argv[])
{
    for (int i = first; i < argc; ++i)
        if (isOption (juce::String (argv[i])))
            return false;
    return true;
}
} // namespace CommandLine
