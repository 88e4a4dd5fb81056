#pragma once

// What every tool does with its command line before it touches anything:
// --help (or -h) prints the usage on standard output and exits 0; an option
// the tool does not know, missing or extra arguments, or a number that is not
// one print a message and the usage on standard error and exit 2, and nothing
// is written. The files named on it are looked at before they are opened:
// only regular files are read or replaced, and a read stops at its limit.

#include "InputFile.h"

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

using InputFile::statusOf;
using InputFile::whyNotAFileToRead;
using InputFile::readInput;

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
