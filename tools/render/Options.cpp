/*
 * Turns the command-line words into RenderOptions, and holds the usage text. parseOptions walks
 * the arguments once, and each option takes its value through needsValue. Numbers, whole numbers,
 * ranges and signature lists are checked by the helpers above it. Repeating an option replaces the
 * earlier value, except --set, which collects every occurrence. Conflicts between options, the two
 * file arguments, path resolution and the picture's default name are handled after the loop. Every
 * failure returns nothing with `error` holding a sentence for the user.
 */
#include "Options.h"

#include <cmath>

// main prints this for --help or -h, and again after any parse error.
juce::String usage()
{
    return "Usage: whirlcut-render [options] INPUT OUTPUT.wav\n"
           "\n"
           "Plays a WAV or AIFF file (mono or stereo) through the Whirlcut VST3 plug-in\n"
           "with a running transport and writes the result as a 32-bit float WAV file,\n"
           "plus a PNG picture of the input and output (waveforms or spectrograms) with\n"
           "the cycles and slices marked: orange where a cycle starts on the song's grid,\n"
           "dashed where playback joined a cycle part way, blue spans for the slices, and\n"
           "the host's bar lines faint.\n"
           "\n"
           "Options:\n"
           "  --bpm N            host tempo in beats per minute (default 120); --bpm A:B\n"
           "                     moves it in a straight line from A at the file's first\n"
           "                     sample to B at its last (in time: a loop does not bring\n"
           "                     it back), e.g. --bpm 120:90 for a ritardando\n"
           "  --signature LIST   the host's time signature, N/D with N from 1 to 32 and D\n"
           "                     one of 1, 2, 4, 8, 16, 32 (default 4/4), e.g. 3/4 or 7/8;\n"
           "                     then changes at bars, counted from 1 (the bar that starts\n"
           "                     at the song's start), as N/D@BAR after commas, e.g.\n"
           "                     --signature 4/4,3/4@5 (3/4 from bar 5, quarter note 16 on);\n"
           "                     a bar at most 16 whole notes long. The transport gives the\n"
           "                     signature, the bar's start and its number, as a DAW does\n"
           "  --start BEATS      the song position playback starts at, in quarter notes from\n"
           "                     the song's start, up to 1000000 either side (default 0;\n"
           "                     negative is a pre-roll); the effect's cycles fall on\n"
           "                     whole multiples of Refresh in it, or for 1 BAR and\n"
           "                     2 BARS on the bar lines\n"
           "  --loop A:B         loop the transport from quarter note A to B: on reaching B\n"
           "                     the song position jumps back to A (on the exact sample) and\n"
           "                     plays on; the file itself runs straight through\n"
           "  --block N          samples per processing block, 1 to 65536 (default 512)\n"
           "  --set NAME=TEXT    set a parameter by name from text, as a host would,\n"
           "                     e.g. --set speed=\"1/8 D\" --set mix=60 --set on=Off\n"
           "  --preset FILE      load a VST3 preset file (.vstpreset) first, as a host\n"
           "                     does; --set options apply after it. A damaged preset or\n"
           "                     one of another plug-in is refused\n"
           "  --preset-name NAME load a preset by name (any case) as the plug-in's window\n"
           "                     finds it: Init (the defaults), a factory preset or one the\n"
           "                     user saved (~/.vst3/presets/Kestrune/Whirlcut on Linux);\n"
           "                     --set options apply after it. Not with --preset\n"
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
           "  --no-transport     play as a host without any transport does (an audio editor\n"
           "                     applying the effect to a file): no tempo, position or\n"
           "                     play state at all, so the effect runs from the file's\n"
           "                     first sample at 120 BPM; not with --bpm, --start,\n"
           "                     --loop or --signature\n"
           "  --quiet            no progress output\n"
           "  --help             this text\n";
}

namespace
{
bool parseNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();
    // Any character outside digits, signs, a point and an exponent is refused. So "12abc" fails
    // instead of yielding its numeric prefix.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.+-eE"))
        return false;
    value = trimmed.getDoubleValue();
    // Infinity and NaN are refused, for example "1e999". `value` is written even on failure, so
    // callers must not use it when this returns false.
    return std::isfinite (value);
}

/** A whole number from `lowest` to `highest`, or nothing with `error` set. */
std::optional<int> parseWholeNumber (const juce::String& option, const juce::String& text, int lowest, int highest, juce::String& error)
{
    double value = 0.0;
    // Comparing with the floor refuses fractions. "512" and "512.0" both give 512, but "2.5" is
    // refused.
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

    // "1:2:3" splits into three parts, so it is refused here.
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

/** One time signature, N/D, or nothing with `error` set. */
std::optional<juce::AudioPlayHead::TimeSignature> parseSignature (const juce::String& text, juce::String& error)
{
    const auto parts = juce::StringArray::fromTokens (text, "/", "");
    double numerator = 0.0, denominator = 0.0;

    // A text with no slash or more than one, such as "3/4/2", splits into a count other than two
    // and is refused.
    if (parts.size() != 2 || ! parseNumber (parts[0], numerator) || ! parseNumber (parts[1], denominator))
        error = "--signature takes time signatures as N/D, not \"" + text + "\"";
    else if (numerator != std::floor (numerator) || numerator < 1 || numerator > largestNumerator)
        error = "--signature: the numerator must be a whole number from 1 to " + juce::String (largestNumerator) + ", not \"" + text + "\"";
    else if (denominator != std::floor (denominator) || denominator < 1 || denominator > largestDenominator
             || ! juce::isPowerOfTwo ((int) denominator))
        error = "--signature: the denominator must be 1, 2, 4, 8, 16 or 32, not \"" + text + "\"";
    else if (numerator * 4.0 / denominator > longestBar)
        error = "--signature: a bar can be at most 16 whole notes long (the plug-in counts a longer one as 4/4), not \"" + text + "\"";
    else
        return juce::AudioPlayHead::TimeSignature { (int) numerator, (int) denominator };

    return std::nullopt;
}

/** A signature and the signatures that follow at bars: N/D[,N/D@BAR...],
    bars counted from 1 and rising; or nothing with `error` set. */
std::optional<PluginHost::BarMap> parseSignatures (const juce::String& text, juce::String& error)
{
    PluginHost::BarMap bars;
    // Whatever a BarMap starts with is dropped, so the list holds only what the text gives.
    bars.changes.clear();

    for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
    {
        const auto first = bars.changes.empty();
        const auto at = item.indexOfChar ('@');

        // A blank item, such as the space in "4/4, ", is refused.
        if (item.trim().isEmpty())
        {
            error = "--signature takes time signatures as N/D, separated by commas, not \"" + text + "\"";
            return std::nullopt;
        }

        // Only the first item may leave out the bar, and it then holds from bar 1.
        if (at < 0 && ! first)
        {
            error = "--signature: a change needs the bar it starts at, as N/D@BAR, not \"" + item + "\"";
            return std::nullopt;
        }

        const auto signature = parseSignature (at < 0 ? item : item.substring (0, at), error);
        if (! signature)
            return std::nullopt;

        auto bar = (juce::int64) 1;
        if (at >= 0)
        {
            double number = 0.0;
            const auto barText = item.substring (at + 1);
            // This is the previous change's bar counted from 1. "4/4,3/4@5,6/8@5" is refused at
            // the third item because 5 is not later than 5.
            const auto after = first ? (juce::int64) 0 : bars.changes.back().fromBar + 1;

            if (! parseNumber (barText, number) || number != std::floor (number) || number < 1.0 || number > (double) largestBar)
            {
                error = "--signature: the bar after @ must be a whole number from 1 to " + juce::String (largestBar) + ", not \"" + item + "\"";
                return std::nullopt;
            }

            bar = (juce::int64) number;

            // The first item may name a bar only if that bar is 1, so "4/4@1" passes and "4/4@2"
            // is refused.
            if (first ? bar != 1 : bar <= after)
            {
                error = first ? "--signature: the first signature holds from bar 1, not \"" + item + "\""
                              : "--signature: each change must come at a later bar than the one before, not \"" + item + "\"";
                return std::nullopt;
            }
        }

        // Bars are stored counted from 0. "3/4@5" is stored with fromBar 4, and the tool adds 1
        // back when it prints the signatures.
        bars.changes.push_back ({ *signature, bar - 1 });
    }

    // An empty text gives no items, so the list is still empty here.
    if (bars.changes.empty())
    {
        error = "--signature takes time signatures as N/D, not \"" + text + "\"";
        return std::nullopt;
    }

    return bars;
}
} // namespace

std::optional<RenderOptions> parseOptions (const juce::StringArray& args, juce::String& error)
{
    RenderOptions options;
    // The bundle path comes from a build-time macro, and --plugin replaces it.
    options.plugin = juce::File (WHIRLCUT_BUILT_BUNDLE);
    juce::StringArray positional;
    // This only names the culprit in the --no-transport conflict error after the loop. Since later
    // options overwrite it, the last one given is named.
    juce::String transportOption; // the last option that sets the transport

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto needsValue = [&]() -> std::optional<juce::String>
        {
            // A following word that starts with "--" is not taken as a value. "--title --quiet" is
            // an error, not a title. Values with a single dash, such as "--start -4", pass.
            if (i + 1 >= args.size() || args[i + 1].startsWith ("--"))
            {
                error = arg + " needs a value";
                return std::nullopt;
            }
            // Advancing i here makes the outer loop skip the value that was just taken.
            return args[++i];
        };

        if (arg == "--bpm" || arg == "--start" || arg == "--loop" || arg == "--signature")
            transportOption = arg;

        if (arg == "--bpm")
        {
            const auto v = needsValue();
            if (! v)
                return std::nullopt;
            const auto parts = juce::StringArray::fromTokens (*v, ":", "");
            // "120:90" gives a tempo of 120 with a ramp to 90. A single value resets endBpm, so a
            // later plain --bpm cancels an earlier ramp. Zero and negative tempi are refused
            // below.
            double tempi[2] {};
            auto good = parts.size() == 1 || parts.size() == 2;
            for (int p = 0; good && p < parts.size(); ++p)
                good = parseNumber (parts[p], tempi[p]) && tempi[p] > 0.0;
            if (! good)
            {
                error = "--bpm must be a positive number, or two as A:B for a ramp, not \"" + *v + "\"";
                return std::nullopt;
            }
            options.bpm = tempi[0];
            options.endBpm.reset();
            if (parts.size() == 2)
                options.endBpm = tempi[1];
        }
        else if (arg == "--signature")
        {
            const auto v = needsValue();
            if (! v)
                return std::nullopt;
            const auto bars = parseSignatures (*v, error);
            if (! bars)
                return std::nullopt;
            options.bars = *bars;
        }
        else if (arg == "--start")
        {
            const auto v = needsValue();
            double start = 0.0;
            if (! v)
                return std::nullopt;
            // The same bound applies on both sides, so negative starts, which are a pre-roll, are
            // allowed down to minus the bound.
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
            // The loop is in quarter notes around the song's start, and the window is in seconds
            // from 0. The window's end is checked against the file's length only later, once the
            // file has been read.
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
            // Blocks may be 1 to 65536 samples, and the picture may be 200 to 4000 columns wide.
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
            // The name before the first "=" must not be blank. The text after it may be empty and
            // keeps its spaces. For example, "mix = 60" gives the name "mix" and the text " 60",
            // which is trimmed when the parameter is set.
            if (! v->contains ("=") || v->upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
            {
                error = "--set takes NAME=TEXT, not \"" + *v + "\"";
                return std::nullopt;
            }
            // Settings are kept in command-line order and applied in that order, so a later --set
            // of the same name wins.
            options.settings.emplace_back (v->upToFirstOccurrenceOf ("=", false, false).trim(),
                                           v->fromFirstOccurrenceOf ("=", false, false));
        }
        else if (arg == "--picture" || arg == "--plugin" || arg == "--analysis" || arg == "--preset")
        {
            const auto v = needsValue();
            if (! v)
                return std::nullopt;
            // Relative paths are resolved against the working directory at parse time, and
            // absolute paths are kept as given.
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
        else if (arg == "--preset-name")
        {
            const auto v = needsValue();
            if (! v)
                return std::nullopt;
            if (v->trim().isEmpty())
            {
                error = "--preset-name needs the name of a preset";
                return std::nullopt;
            }
            options.presetName = *v;
        }
        else if (arg == "--view")
        {
            const auto v = needsValue();
            if (! v)
                return std::nullopt;
            // The match is case-sensitive, so "Spectrogram" is refused.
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
        else if (arg == "--no-transport")
        {
            options.noTransport = true;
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

    // These conflicts are checked after the loop, so the order of the options on the command line
    // does not matter.
    if (options.noTransport && transportOption.isNotEmpty())
    {
        error = "--no-transport plays without a transport, so it takes no " + transportOption;
        return std::nullopt;
    }

    if (options.preset != juce::File() && options.presetName)
    {
        error = "--preset and --preset-name both choose the preset: give one of them";
        return std::nullopt;
    }

    // Extra or missing file arguments are refused together. The first argument is read as the
    // input and the second as the output.
    if (positional.size() != 2)
    {
        error = "expected an input file and an output file";
        return std::nullopt;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    options.input = cwd.getChildFile (positional[0]);
    options.output = cwd.getChildFile (positional[1]);

    // --window and --view spectrogram may appear in either order, so this check also waits until
    // the loop has finished.
    if (options.window && options.spectrogram)
    {
        error = "--window draws the waveform view only";
        return std::nullopt;
    }

    // Without --picture, the picture sits beside the output with the extension replaced. For
    // example, out.wav gives out.png.
    if (options.picture == juce::File())
        options.picture = options.output.withFileExtension ("png");

    return options;
}
