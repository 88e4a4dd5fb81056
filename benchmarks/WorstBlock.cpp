// The slowest blocks, not the average: each case drives the processor through
// processBlock one block at a time, from prepareToPlay on, over several whole
// cycles, and reports per-block times as a share of the block's own duration.
// A host has to finish every block before the sound card needs it and plays
// each block once, so the slowest block of each single run is what counts;
// beside it, the median, 99.9th percentile and maximum of each block's fastest
// of the runs, which leave out what interrupted one run only, and the page
// faults each run took inside processBlock.
//
//   WhirlcutWorstBlock              every case, three runs each
//   WhirlcutWorstBlock --runs N     every case, N runs each
//   WhirlcutWorstBlock --memory     resident memory per instance instead
//   WhirlcutWorstBlock --runs N --only TEXT   the cases whose name has TEXT
//
// Run it on one core with real-time scheduling where allowed, e.g.
//   chrt -f 80 taskset -c 1 build/benchmarks/WhirlcutWorstBlock

#include "Parameters.h"
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
struct Head final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
        return info;
    }

    /** Moves the song position on by one block, as a DAW does while it plays. */
    void advance (int samples, double sampleRate)
    {
        if (! playing)
            return;

        ppq += samples * bpm / 60.0 / sampleRate;
        if (loopEnd > loopStart && ppq >= loopEnd)
            ppq -= loopEnd - loopStart;
    }

    double bpm = 120.0, ppq = 0.0;
    double loopStart = 0.0, loopEnd = 0.0; // in quarter notes; no loop if equal
    bool playing = true, bypassed = false;
};

/** What happens at a point in time (seconds from the start of playback). */
struct Event
{
    double at;
    std::function<void (KRWhirlcutAudioProcessor&, Head&)> apply;
};

struct Case
{
    const char* name;
    double sampleRate;
    int blockSize;
    int speed, refresh;
    double bpm;
    double seconds;
    std::vector<Event> events;
    /** A control of the machine: no plug-in, each block a spin of this many
        seconds (the plug-in's typical block) under the same clock readings. */
    double spin = 0.0;
};

void set (KRWhirlcutAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameterTree.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

Event tempo (double at, double bpm)
{
    return { at, [bpm] (KRWhirlcutAudioProcessor&, Head& h)
             { h.bpm = bpm; } };
}

Event parameter (double at, const juce::String& id, float value)
{
    return { at, [id, value] (KRWhirlcutAudioProcessor& p, Head&)
             { set (p, id, value); } };
}

Event transport (double at, bool playing)
{
    return { at, [playing] (KRWhirlcutAudioProcessor&, Head& h)
             { h.playing = playing; } };
}

Event bypass (double at, bool bypassed)
{
    return { at, [bypassed] (KRWhirlcutAudioProcessor&, Head& h)
             { h.bypassed = bypassed; } };
}

Event loop (double at, double from, double to)
{
    return { at, [from, to] (KRWhirlcutAudioProcessor&, Head& h)
             { h.loopStart = from, h.loopEnd = to; } };
}

/** Page faults of the calling thread so far. */
long threadPageFaults()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

struct Run
{
    std::vector<double> times; // per block, in seconds
    long pageFaults = 0;
};

struct Result
{
    double median, p999, max, maxAt;
    std::vector<double> singleRunMax; // per run
    std::vector<long> pageFaults; // per run
};

/** Per-block times of one run. */
Run blockTimes (const Case& c)
{
    KRWhirlcutAudioProcessor processor;
    Head head;
    head.bpm = 120.0; // the host's tempo arrives with the first block
    processor.setPlayHead (&head);
    set (processor, Parameters::speed.id, (float) c.speed);
    set (processor, Parameters::refresh.id, (float) c.refresh);
    processor.prepareToPlay (c.sampleRate, c.blockSize);
    head.bpm = c.bpm;

    juce::AudioBuffer<float> block (2, c.blockSize);
    juce::MidiBuffer midi;
    const auto blocks = (long) (c.seconds * c.sampleRate / c.blockSize);
    Run run;
    run.times.reserve ((size_t) blocks);

    auto next = c.events.begin();
    float phase = 0.0f;
    auto lastPause = std::chrono::steady_clock::now();

    for (long b = 0; b < blocks; ++b)
    {
        const auto now = (double) b * c.blockSize / c.sampleRate;
        for (; next != c.events.end() && next->at <= now; ++next)
            next->apply (processor, head);

        for (int i = 0; i < c.blockSize; ++i)
        {
            phase += 0.0571f;
            if (phase > 6.2831853f)
                phase -= 6.2831853f;
            block.setSample (0, i, 0.5f * std::sin (phase));
            block.setSample (1, i, 0.5f * std::cos (phase));
        }

        const auto faults = threadPageFaults();
        const auto start = std::chrono::steady_clock::now();
        if (c.spin > 0.0)
            while (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() < c.spin) {}
        else if (head.bypassed)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);
        const auto end = std::chrono::steady_clock::now();
        run.pageFaults += threadPageFaults() - faults;
        head.advance (c.blockSize, c.sampleRate);
        run.times.push_back (std::chrono::duration<double> (end - start).count());

        // A host's audio thread waits for the sound card between blocks. Never
        // waiting, a thread at real-time priority would use up the system's
        // real-time budget (95 % of each second on Linux) and be stopped for
        // the rest of the second, inside some block.
        if (end - lastPause > std::chrono::milliseconds (100))
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
            lastPause = std::chrono::steady_clock::now();
        }
    }

    return run;
}

/** A block that is slow because of what the plug-in does is slow in every run;
    one that was interrupted by the machine (another process, the hypervisor)
    is not. The slowest block of each run is what a host meets; the other
    figures are taken from each block's fastest of `runs` runs. */
Result run (const Case& c, int runs)
{
    const auto duration = c.blockSize / c.sampleRate;
    std::vector<double> times;
    Result result {};

    for (int r = 0; r < runs; ++r)
    {
        const auto again = blockTimes (c);
        result.singleRunMax.push_back (*std::max_element (again.times.begin(), again.times.end()) / duration);
        result.pageFaults.push_back (again.pageFaults);

        if (times.empty())
            times = again.times;

        for (size_t i = 0; i < times.size(); ++i)
            times[i] = std::min (times[i], again.times[i]);
    }

    const auto worst = std::max_element (times.begin(), times.end());
    result.maxAt = (double) (worst - times.begin()) * duration;
    result.max = *worst / duration;

    std::sort (times.begin(), times.end());
    const auto at = [&] (double q)
    { return times[std::min (times.size() - 1, (size_t) (q * (double) times.size()))] / duration; };

    result.median = at (0.5);
    result.p999 = at (0.999);
    return result;
}

std::vector<Case> cases()
{
    constexpr int twoBars = 19, halfDotted = 15, defaultSpeed = 7, defaultRefresh = 16;
    std::vector<Case> list;

    // The longest slice at the slowest reserved tempo: four cycles of 16 s
    // after the first one at the tempo held before the host's arrived.
    for (const auto rate : { 44100.0, 96000.0, 192000.0 })
        for (const auto size : { 32, 64, 512 })
            list.push_back ({ "2 BARS / 2 BARS, 30 BPM", rate, size, twoBars, twoBars, 30.0, 4.0 + 3 * 16.0, {} });

    list.push_back ({ "1/2 D / 2 BARS, 60 BPM", 48000.0, 32, halfDotted, twoBars, 60.0, 4.0 + 3 * 8.0, {} });
    list.push_back ({ "defaults, 120 BPM", 48000.0, 64, defaultSpeed, defaultRefresh, 120.0, 20.0, {} });

    for (const auto rate : { 44100.0, 192000.0 })
    {
        list.push_back ({ "tempo 120 -> 30 -> 200 -> 30", rate, 32, twoBars, twoBars, 120.0, 60.0, { tempo (9.0, 30.0), tempo (30.0, 200.0), tempo (40.0, 30.0) } });
        list.push_back ({ "Speed/Refresh changes, 30 BPM", rate, 32, defaultSpeed, defaultRefresh, 30.0, 60.0, { parameter (5.0, Parameters::speed.id, twoBars), parameter (7.0, Parameters::refresh.id, twoBars), parameter (30.0, Parameters::speed.id, 0.0f), parameter (40.0, Parameters::refresh.id, 0.0f), parameter (41.0, Parameters::speed.id, twoBars), parameter (42.0, Parameters::refresh.id, twoBars) } });
        list.push_back ({ "On toggles, stop/start, 30 BPM", rate, 32, twoBars, twoBars, 30.0, 60.0, { parameter (6.0, Parameters::on.id, 0.0f), parameter (9.0, Parameters::on.id, 1.0f), transport (21.0, false), transport (22.0, true), parameter (30.0, Parameters::on.id, 0.0f), transport (31.0, false), parameter (32.0, Parameters::on.id, 1.0f), transport (33.0, true) } });
        list.push_back ({ "loops of 6 and 3 quarter notes, bypass in and out, 30 BPM", rate, 32, twoBars, twoBars, 30.0, 60.0, { loop (0.0, 2.0, 8.0), bypass (13.0, true), bypass (17.5, false), loop (30.0, 9.5, 12.5), bypass (41.0, true), bypass (41.3, false) } });
    }

    // The machine alone: what a block of the plug-in's typical length meets at
    // 96 and 192 kHz without any plug-in. Stalls here are the machine's.
    list.push_back ({ "control: a 0.5 us spin per block", 96000.0, 32, 0, 0, 30.0, 52.0, {}, 0.5e-6 });
    list.push_back ({ "control: a 1 us spin per block", 192000.0, 32, 0, 0, 30.0, 52.0, {}, 1.0e-6 });
    list.push_back ({ "control: a 1.6 us spin per block", 192000.0, 64, 0, 0, 30.0, 52.0, {}, 1.6e-6 });

    return list;
}

long residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

/** Resident memory that one instance adds, prepared and played for a while. */
void memory()
{
    struct Row
    {
        const char* name;
        double sampleRate;
        int speed, refresh;
        double bpm, seconds;
    };
    const Row rows[] { { "defaults, 120 BPM, 48 kHz, after 4 s", 48000.0, 7, 16, 120.0, 4.0 },
                       { "defaults, 120 BPM, 96 kHz, after 4 s", 96000.0, 7, 16, 120.0, 4.0 },
                       { "defaults, 120 BPM, 192 kHz, after 4 s", 192000.0, 7, 16, 120.0, 4.0 },
                       { "2 BARS / 2 BARS, 30 BPM, 48 kHz, after 24 s", 48000.0, 19, 19, 30.0, 24.0 },
                       { "2 BARS / 2 BARS, 30 BPM, 96 kHz, after 24 s", 96000.0, 19, 19, 30.0, 24.0 },
                       { "2 BARS / 2 BARS, 30 BPM, 192 kHz, after 24 s", 192000.0, 19, 19, 30.0, 24.0 } };

    constexpr int instances = 8;
    std::printf ("%-46s %s\n", "case", "resident MiB per instance");

    for (const auto& row : rows)
    {
        std::vector<std::unique_ptr<KRWhirlcutAudioProcessor>> processors;
        Head head;
        head.bpm = row.bpm;
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        // One instance first, so that what every instance shares is not counted.
        const auto warmUp = [&]
        {
            auto p = std::make_unique<KRWhirlcutAudioProcessor>();
            head.ppq = 0.0;
            p->setPlayHead (&head);
            set (*p, Parameters::speed.id, (float) row.speed);
            set (*p, Parameters::refresh.id, (float) row.refresh);
            p->prepareToPlay (row.sampleRate, 512);
            for (long b = 0; b < (long) (row.seconds * row.sampleRate / 512); ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        block.setSample (ch, i, 0.25f * std::sin (0.01f * (float) (b * 512 + i)));
                p->processBlock (block, midi);
                head.advance (512, row.sampleRate);
            }
            return p;
        };

        processors.push_back (warmUp());
        const auto before = residentBytes();
        for (int i = 0; i < instances; ++i)
            processors.push_back (warmUp());
        const auto after = residentBytes();

        std::printf ("%-46s %.2f\n", row.name, (double) (after - before) / instances / (1024.0 * 1024.0));
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc > 1 && juce::String (argv[1]) == "--memory")
    {
        memory();
        return 0;
    }

    const auto runs = argc > 2 && juce::String (argv[1]) == "--runs" ? juce::jmax (1, juce::String (argv[2]).getIntValue()) : 3;
    std::printf ("Share of each block's duration: the slowest block of each single run; per block the fastest of %d runs.\n", runs);
    std::printf ("%-32s %7s %6s  %-23s %9s %9s %9s %9s  %s\n", "case", "rate", "block", "single runs: max %", "median %", "99.9 %", "max %", "max at s", "page faults per run");

    const auto only = argc > 4 && juce::String (argv[3]) == "--only" ? juce::String (argv[4]) : juce::String();

    for (const auto& c : cases())
    {
        if (only.isNotEmpty() && ! juce::String (c.name).contains (only))
            continue;

        const auto r = run (c, runs);
        juce::String singleRuns, faults;

        for (const auto max : r.singleRunMax)
            singleRuns << juce::String (100.0 * max, 2) << " ";
        for (const auto count : r.pageFaults)
            faults << juce::String (count) << " ";

        std::printf ("%-32s %7.0f %6d  %-23s %9.2f %9.2f %9.2f %9.2f  %s\n", c.name, c.sampleRate, c.blockSize, singleRuns.toRawUTF8(), 100.0 * r.median, 100.0 * r.p999, 100.0 * r.max, r.maxAt, faults.toRawUTF8());
        std::fflush (stdout);
    }

    return 0;
}
