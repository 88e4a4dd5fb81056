// whirlcut-demo-loop: writes a short synthesised drum-and-bass loop (stereo,
// 44.1 kHz, 120 BPM, four bars) to demonstrate the effect on, or a test
// signal: a steady tone or a logarithmic sweep.

#include "../host/CommandLine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
// Four bars of four beats at 120 BPM make 0.5 s per beat: 8 s in all, or 352,800 frames per
// channel.
constexpr double sampleRate = 44100.0;
constexpr double bpm = 120.0;
constexpr int bars = 4;

// t is the time since the beat began. The pitch falls from 160 Hz toward 50 Hz as e^-30t, and the
// level decays as e^-9t.
float kick (double t)
{
    const auto pitch = 50.0 + 110.0 * std::exp (-t * 30.0);
    return (float) (std::sin (2.0 * juce::MathConstants<double>::pi * pitch * t) * std::exp (-t * 9.0));
}

// Noise from -1 to 1, scaled to 0.35 and decaying as e^-60t. It draws from the same Random as the
// snare.
float hat (double t, juce::Random& random) { return (random.nextFloat() * 2.0f - 1.0f) * (float) std::exp (-t * 60.0) * 0.35f; }

// A 190 Hz tone at half level decaying as e^-20t, plus noise at 0.6 that decays more slowly, as
// e^-14t.
float snare (double t, juce::Random& random)
{
    const auto tone = std::sin (2.0 * juce::MathConstants<double>::pi * 190.0 * t) * std::exp (-t * 20.0);
    return (float) (0.5 * tone + 0.6 * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-t * 14.0));
}

/** A sine at `hz`, or swept from `from` to `to` Hz on a log scale, at -6 dBFS. */
juce::AudioBuffer<float> testSignal (double from, double to, double seconds)
{
    // length truncates seconds times 44100: 0.5 s gives 22,050 frames. Both channels carry the
    // same sample.
    const auto length = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> signal (2, length);
    auto phase = 0.0;

    for (int i = 0; i < length; ++i)
    {
        // The frequency at frame i is from·(to/from)^(i/(length-1)), so the last frame is exactly
        // `to`. For example, 100 to 1000 Hz over 1,001 frames gives about 316 Hz at frame 500. max
        // keeps a one-frame signal from dividing by zero. A tone passes from == to, which makes
        // the ratio 1.
        const auto f = from * std::pow (to / from, (double) i / (double) std::max (1, length - 1));
        const auto v = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * phase));
        signal.setSample (0, i, v);
        signal.setSample (1, i, v);
        // The phase accumulates in cycles and wraps into [0, 1), so the wave has no jump while the
        // frequency changes.
        phase = std::fmod (phase + f / sampleRate, 1.0);
    }

    return signal;
}

juce::AudioBuffer<float> drumLoop()
{
    const auto beat = 60.0 / bpm;
    const auto length = (int) (bars * 4 * beat * sampleRate);
    juce::AudioBuffer<float> loop (2, length);
    // The fixed seed makes every run produce the same noise, and so the same file.
    juce::Random random (20261212);

    // A bass line in eighth notes: A, A, C, A, G, A, E, G.
    const double bassNotes[] { 55.0, 55.0, 65.41, 55.0, 49.0, 55.0, 41.2, 49.0 };

    for (int i = 0; i < length; ++i)
    {
        // t = 1.3 s lies 0.3 s into beat 2 and 0.05 s into eighth 5.
        const auto t = i / sampleRate;
        const auto inBeat = std::fmod (t, beat);
        const auto beatIndex = (int) (t / beat);
        const auto inEighth = std::fmod (t, beat / 2);
        const auto eighth = (int) (t / (beat / 2));

        // The kick sounds on even beats and through the last eighth of each bar (eighth % 8 == 7,
        // the second half of the fourth beat). The snare fills the odd beats, so that half-beat
        // gets both.
        float drums = kick (inBeat) * (beatIndex % 2 == 0 || eighth % 8 == 7 ? 1.0f : 0.0f);
        drums += beatIndex % 2 == 1 ? snare (inBeat, random) : 0.0f;
        const auto hats = hat (inEighth, random);

        // The bass moves to the next note each eighth and cycles through all eight once a bar. It
        // is a sawtooth from -1 to 1 at 0.25, decaying as e^-4t within each eighth.
        const auto f = bassNotes[eighth % 8];
        const auto phase = std::fmod (f * t, 1.0);
        const auto bass = (float) ((2.0 * phase - 1.0) * 0.25 * std::exp (-inEighth * 4.0));

        // Drums and bass are equal in both channels, while the hats, 0.8 left against 0.5 right,
        // lean to the left.
        loop.setSample (0, i, 0.6f * (drums + bass) + 0.8f * hats);
        loop.setSample (1, i, 0.6f * (drums + bass) + 0.5f * hats);
    }

    return loop;
}
} // namespace

// Checks the mode and the count, reads the numbers, builds the signal, then writes 24-bit stereo
// WAV through a temporary file. The target is replaced only after a complete write.
int main (int argc, char* argv[])
{
    const auto* usage = "Usage: whirlcut-demo-loop OUTPUT.wav                 the drum loop\n"
                        "       whirlcut-demo-loop --tone HZ SECONDS OUTPUT.wav\n"
                        "       whirlcut-demo-loop --sweep FROM_HZ TO_HZ SECONDS OUTPUT.wav\n"
                        "       whirlcut-demo-loop --help\n"
                        "Frequencies are positive, SECONDS at most 600.\n";
    constexpr auto tool = "whirlcut-demo-loop";

    if (const auto stop = CommandLine::screen (argc, argv, tool, usage, { "--tone", "--sweep" }))
        return *stop;

    const auto mode = argc > 1 ? juce::String (argv[1]) : juce::String();
    // The count includes the program name: 2 for the file alone, 5 for --tone HZ SECONDS FILE, 6
    // for --sweep FROM TO SECONDS FILE.
    const auto expected = mode == "--tone" ? 5 : (mode == "--sweep" ? 6 : 2);

    // With no mode, argv[1] is the file and must not look like an option. More arguments than
    // expected are reported as wrong arguments.
    if (argc != expected || ! CommandLine::noOptionsFrom (mode.startsWith ("--") ? 2 : 1, argc, argv))
        return CommandLine::refuse (tool, argc < expected ? "missing arguments" : "wrong arguments", usage);

    // The numbers between the mode and the file name.
    std::vector<double> numbers;
    // In the drum-loop mode this loop does not run and numbers stays empty. Zero or negative
    // values exit with 2.
    for (int i = 2; i < argc - 1; ++i)
    {
        const auto value = CommandLine::number (argv[i]);
        if (! value || *value <= 0.0)
            return CommandLine::refuse (tool, juce::String ("not a positive number: ") + juce::String (argv[i]), usage);
        numbers.push_back (*value);
    }

    // SECONDS is the last number in both signal modes. 600 s is 26,460,000 frames per channel.
    if (! numbers.empty() && numbers.back() > 600.0)
        return CommandLine::refuse (tool, "at most 600 seconds", usage);

    juce::AudioBuffer<float> loop;
    if (mode == "--tone")
        loop = testSignal (numbers[0], numbers[0], numbers[1]);
    else if (mode == "--sweep")
        loop = testSignal (numbers[0], numbers[1], numbers[2]);
    else
        loop = drumLoop();

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[argc - 1]));
    const auto length = loop.getNumSamples();

    if (CommandLine::isSomethingElseThanAFile (file))
    {
        std::cerr << "whirlcut-demo-loop: cannot write " << file.getFullPathName() << ": not a regular file\n";
        return 1;
    }

    // The inner block must end, destroying the writer so that it finishes the file, before the
    // temporary replaces the target.
    juce::TemporaryFile temp (file);
    {
        std::unique_ptr<juce::OutputStream> stream (temp.getFile().createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0) : nullptr);

        if (writer == nullptr)
        {
            std::cerr << "whirlcut-demo-loop: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }

        // The writer now owns the stream. Releasing it keeps the unique_ptr from deleting it a
        // second time. If no writer was made, the unique_ptr still frees the stream.
        stream.release();
        if (! writer->writeFromAudioSampleBuffer (loop, 0, length))
        {
            std::cerr << "whirlcut-demo-loop: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    // On any failed write the early return leaves the target untouched, and TemporaryFile's
    // destructor deletes the temporary.
    if (! temp.overwriteTargetFileWithTemporary())
    {
        std::cerr << "whirlcut-demo-loop: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "Wrote " << file.getFullPathName() << "\n";
    return 0;
}
