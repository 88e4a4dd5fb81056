#include "Options.h"

#include <cmath>

juce::String usage()
{
    return "Usage: whirlcut-render [options] INPUT OUTPUT.wav\n"
           "\n"
           "Plays a WAV or AIFF file (mono or stereo) through the Whirlcut VST3 plug-in\n"
           "with a running transport and writes the result as a 32-bit float WAV file,\n"
           "plus a PNG picture of the input and output (waveforms or spectrograms) with\n"
           "the cycles and slices marked: orange where a cycle starts on the song's grid,\n"
           "dashed where playback joined a cycle part way, blue spans for the slices.\n"
           "\n"
           "Options:\n"
           "  --bpm N            host tempo in beats per minute (default 120)\n"
           "  --start BEATS      the song position playback starts at, in quarter notes from\n"
           "                     the song's start, up to 1000000 either side (default 0;\n"
           "                     negative is a pre-roll); the effect's cycles fall on\n"
           "                     whole multiples of Refresh in it\n"
           "  --loop A:B         loop the transport from quarter note A to B: on reaching B\n"
           "                     the song position jumps back to A (on the exact sample) and\n"
           "                     plays on; the file itself runs straight through\n"
           "  --block N          samples per processing block, 1 to 65536 (default 512)\n"
           "  --set NAME=TEXT    set a parameter by name from text, as a host would,\n"
           "                     e.g. --set speed=\"1/8 D\" --set mix=60 --set on=Off\n"
           "  --preset FILE      load a VST3 preset file (.vstpreset) first, as a host\n"
           "                     does; --set options apply after it. A damaged preset or\n"
           "                     one of another plug-in is refused\n"
           "  --picture FILE     where to write the PNG (default: OUTPUT with .png)\n"
           "  --view KIND        what the picture shows: waveform (default) or spectrogram\n"
           "                     (log frequency axis, levels in dB)\n"
           "  --window FROM:TO   draw only this part of the file, in seconds (waveform view;\n"
           "                     under 4 samples a column the samples are joined by lines,\n"
           "                     the time axis in ms), e.g. --window 1.058:1.067\n"
           "  --title TEXT       the picture's caption (default: tempo and every parameter)\n"
           "  --columns N        picture width in columns of samples, 200 to 4000 (default 1600)\n"
           "  --analysis FILE    also write the spectrogram's strongest frequency per\n"
           "                     picture column as CSV (time, Hz, in a slice, position in it)\n"
           "  --plugin PATH      the VST3 bundle to load (default: the one this build made)\n"
           "  --quiet            no progress output\n"
           "  --help             this text\n";
}

namespace
{
bool parseNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.+-eE"))
        return false;
    value = trimmed.getDoubleValue();
    return std::isfinite (value);
}

/** A whole number from `lowest` to `highest`, or nothing with `error` set. */
std::optional<int> parseWholeNumber (const juce::String& option, const juce::String& text, int lowest, int highest, juce::String& error)
{
    double value = 0.0;
    if (parseNumber (text, value) && value == std::floor (value) && value >= lowest && value <= highest)
        return (int) value;

    error = option + " must be a whole number from " + juce::String (lowest) + " to " + juce::String (highest) + ", not \"" + text + "\"";
    return std::nullopt;
}
/** Two numbers written A:B with A < B, or nothing with `error` set. */
std::optional<std::pair<double, double>> parseRange (const juce::String& option, const juce::String& text, const juce::String& unit, double lowest, double highest, juce::String& error)
{
    double a = 0.0, b = 0.0;
    const auto parts = juce::StringArray::fromTokens (text, ":", "");

    if (parts.size() != 2 || ! parseNumber (parts[0], a) || ! parseNumber (parts[1], b))
        error = option + " takes two numbers as FROM:TO, not \"" + text + "\"";
    else if (a < lowest || b > highest)
        error = option + " must lie within " + juce::String (lowest) + " to " + juce::String (highest) + " " + unit + ", not \"" + text + "\"";
    else if (! (a < b))
        error = option + " must end after it starts, not \"" + text + "\"";
    else
        return std::make_pair (a, b);

    return std::nullopt;
}
} // namespace

std::optional<RenderOptions> parseOptions (const juce::StringArray& args, juce::String& error)
{
    RenderOptions options;
    options.plugin = juce::File (WHIRLCUT_BUILT_BUNDLE);
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto needsValue = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= args.size() || args[i + 1].startsWith ("--"))
            {
                error = arg + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };

        if (arg == "--bpm")
        {
            const auto v = needsValue();
            double bpm = 0.0;
            if (! v)
                return std::nullopt;
            if (! parseNumber (*v, bpm) || bpm <= 0.0)
            {
                error = "--bpm must be a positive number, not \"" + *v + "\"";
                return std::nullopt;
            }
            options.bpm = bpm;
        }
        else if (arg == "--start")
        {
            const auto v = needsValue();
            double start = 0.0;
            if (! v)
                return std::nullopt;
            if (! parseNumber (*v, start) || std::abs (start) > maximumSongPosition)
            {
                error = "--start must be a number of quarter notes within -" + juce::String (maximumSongPosition) + " to " + juce::String (maximumSongPosition) + ", not \"" + *v + "\"";
                return std::nullopt;
            }
            options.start = start;
        }
        else if (arg == "--loop" || arg == "--window")
        {
            const auto v = needsValue();
            if (! v)
                return std::nullopt;
            const auto loop = arg == "--loop";
            const auto range = loop ? parseRange (arg, *v, "quarter notes", -maximumSongPosition, maximumSongPosition, error)
                                    : parseRange (arg, *v, "seconds", 0.0, 1.0e6, error);
            if (! range)
                return std::nullopt;
            (loop ? options.loop : options.window) = range;
        }
        else if (arg == "--block" || arg == "--columns")
        {
            const auto v = needsValue();
            if (! v)
                return std::nullopt;
            const auto block = arg == "--block";
            const auto number = block ? parseWholeNumber (arg, *v, 1, 65536, error) : parseWholeNumber (arg, *v, 200, 4000, error);
            if (! number)
                return std::nullopt;
            (block ? options.blockSize : options.columns) = *number;
        }
        else if (arg == "--title")
        {
            const auto v = needsValue();
            if (! v)
                return std::nullopt;
            options.title = *v;
        }
        else if (arg == "--set")
        {
            const auto v = needsValue();
            if (! v)
                return std::nullopt;
            if (! v->contains ("=") || v->upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
            {
                error = "--set takes NAME=TEXT, not \"" + *v + "\"";
                return std::nullopt;
            }
            options.settings.emplace_back (v->upToFirstOccurrenceOf ("=", false, false).trim(),
                                           v->fromFirstOccurrenceOf ("=", false, false));
        }
        else if (arg == "--picture" || arg == "--plugin" || arg == "--analysis" || arg == "--preset")
        {
            const auto v = needsValue();
            if (! v)
                return std::nullopt;
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (*v);
            if (arg == "--picture")
                options.picture = file;
            else if (arg == "--analysis")
                options.analysis = file;
            else if (arg == "--preset")
                options.preset = file;
            else
                options.plugin = file;
        }
        else if (arg == "--view")
        {
            const auto v = needsValue();
            if (! v)
                return std::nullopt;
            if (*v != "waveform" && *v != "spectrogram")
            {
                error = "--view must be waveform or spectrogram, not \"" + *v + "\"";
                return std::nullopt;
            }
            options.spectrogram = *v == "spectrogram";
        }
        else if (arg == "--quiet")
        {
            options.quiet = true;
        }
        else if (arg.length() > 1 && arg[0] == '-' && ! juce::CharacterFunctions::isDigit (arg[1]))
        {
            error = "unknown option " + arg;
            return std::nullopt;
        }
        else
        {
            positional.add (arg);
        }
    }

    if (positional.size() != 2)
    {
        error = "expected an input file and an output file";
        return std::nullopt;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    options.input = cwd.getChildFile (positional[0]);
    options.output = cwd.getChildFile (positional[1]);

    if (options.window && options.spectrogram)
    {
        error = "--window draws the waveform view only";
        return std::nullopt;
    }

    if (options.picture == juce::File())
        options.picture = options.output.withFileExtension ("png");

    return options;
}
