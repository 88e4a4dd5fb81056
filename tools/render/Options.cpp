#include "Options.h"

#include <cmath>

juce::String usage()
{
    return "Usage: whirlcut-render [options] INPUT OUTPUT.wav\n"
           "\n"
           "Plays a WAV or AIFF file (mono or stereo) through the Whirlcut VST3 plug-in\n"
           "with a running transport and writes the result as a 32-bit float WAV file,\n"
           "plus a PNG picture of the input and output (waveforms or spectrograms) with\n"
           "the cycle and slice boundaries marked.\n"
           "\n"
           "Options:\n"
           "  --bpm N            host tempo in beats per minute (default 120)\n"
           "  --block N          samples per processing block, 1 to 65536 (default 512)\n"
           "  --set NAME=TEXT    set a parameter by name from text, as a host would,\n"
           "                     e.g. --set speed=\"1/8 D\" --set mix=60 --set on=Off\n"
           "  --picture FILE     where to write the PNG (default: OUTPUT with .png)\n"
           "  --view KIND        what the picture shows: waveform (default) or spectrogram\n"
           "                     (log frequency axis, levels in dB)\n"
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
} // namespace

std::optional<RenderOptions> parseOptions (const juce::StringArray& args, juce::String& error)
{
    RenderOptions options;
    options.plugin = juce::File (WHIRLCUT_BUILT_BUNDLE);
    juce::StringArray positional;
    juce::String picture;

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
        else if (arg == "--picture" || arg == "--plugin" || arg == "--analysis")
        {
            const auto v = needsValue();
            if (! v)
                return std::nullopt;
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (*v);
            if (arg == "--picture")
                options.picture = file;
            else if (arg == "--analysis")
                options.analysis = file;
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

    if (options.picture == juce::File())
        options.picture = options.output.withFileExtension ("png");

    return options;
}
