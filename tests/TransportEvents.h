#pragma once

// What sessions do to the transport while the effect plays: tempo ramps,
// positions rounded to ticks, stops, loops and locates in and out of slices,
// parameters moved mid-slice, time signatures and their changes, a host that
// gives only its time and bar. For each, the largest step between output
// samples, on a constant input (where every fade moves the output by well
// under 0.002 a sample and a cut by 0.1) and on a tone (against the tone's own
// largest step through the wet path), and where it applies the slices against
// the host's grid. Run in process and through the built bundle.

#include "TimingScenarios.h"

#include <iostream>
#include <string>
#include <vector>

namespace Timing
{
struct TransportEvent
{
    std::string name;
    /** Settings and transport before play. */
    std::function<void (juce::AudioProcessor&, Session&)> setUp;
    /** The session, from the first playing block. */
    std::function<void (juce::AudioProcessor&, Session&)> play;
    /** Slices checked against the grid: every slice heard starts on it, and
        with `everyBoundary` every boundary has one. */
    bool onGrid = false, everyBoundary = true;
    double tolerance = 1.0;
    /** Where not 0, at least this many slices are heard (every pass of a loop). */
    size_t slicesAtLeast = 0;
    /** Seconds of play after which the slices are checked against the grid. */
    double checkFrom = 0.0;
    /** A host only an LV2 plug-in meets (it names the bar by number): not
        for a VST3 bundle, whose wrapper hands on no bar number. */
    bool lv2Host = false;
    /** A host that gives the bar's start, which LV2 cannot: not for an LV2 bundle. */
    bool vst3Host = false;
};

inline void ramp (Session& s, double from, double to, double seconds)
{
    const auto blocks = (int) std::ceil (seconds * s.sampleRate / s.blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        s.transport.bpm = from + (to - from) * b / blocks;
        s.block();
    }
}

/** Has the session switch the host's bypass as hosts do: through the
    plug-in's bypass parameter where it has one (a VST3 through its wrapper),
    else through JUCE's bypassed processing. */
inline void bypassAsHostsDo (juce::AudioProcessor& p, Session& s)
{
    s.process = [&p] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
    {
        if (auto* bypass = p.getBypassParameter())
        {
            if ((bypass->getValue() >= 0.5f) != bypassed)
                bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
            p.processBlock (buffer, midi);
        }
        else if (bypassed)
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);
    };
}

/** Plays until the host's position reaches `position` (quarter notes). */
inline void playTo (Session& s, double position)
{
    while (s.transport.ppq < position)
        s.block();
}

inline std::vector<TransportEvent> transportEvents()
{
    std::vector<TransportEvent> events;
    const auto slices = [] (const char* speed, const char* refresh, const char* offset = "0")
    {
        return [=] (juce::AudioProcessor& p, Session&)
        {
            set (p, "Speed", speed);
            set (p, "Refresh", refresh);
            set (p, "Offset", offset);
        };
    };

    // Ramps, with the host's tempo right and with it stuck at the ramp's
    // opening tempo (as Ardour 7.3 gives it): the slices start where the
    // position reaches the cycle's Offset share, within a block.
    for (auto offset : { 0, 50, 75 })
        for (auto stuck : { false, true })
            for (auto tempi : { std::pair { 120.0, 90.0 }, std::pair { 90.0, 128.0 } })
            {
                if (stuck && offset == 0)
                    continue;

                events.push_back ({ std::string (tempi.first > tempi.second ? "ritardando " : "accelerando ") + std::to_string ((int) tempi.first) + " to "
                                        + std::to_string ((int) tempi.second) + " BPM, Offset " + std::to_string (offset) + (stuck ? ", the tempo reported stuck at the start" : ""),
                                    [offset, stuck, tempi, slices] (auto& p, Session& s)
                                    {
                                        slices ("1/4", "1 BAR", std::to_string (offset).c_str()) (p, s);
                                        s.barCycles = 1;
                                        s.gridOffsetShare = offset / 100.0;
                                        s.transport.bpm = tempi.first;
                                        if (stuck)
                                            s.transport.reportedBpm = tempi.first;
                                    },
                                    [tempi] (auto&, Session& s) { ramp (s, tempi.first, tempi.second, 12.0); }, true, true, 480.0 });
            }

    for (auto ticks : { 960.0, 1920.0 })
        events.push_back ({ "positions in ticks of 1/" + std::to_string ((int) ticks) + ", Offset 50", slices ("1/8", "1/2", "50"),
                            [ticks] (auto&, Session& s)
                            {
                                s.transport.ticks = ticks;
                                s.play (8.0);
                            } });

    // Loops at tempi whose quarter note is no whole number of samples: the
    // jump lands a fraction of a sample, or (a host that reports the wrap a
    // block late, or in ticks) up to a block, after the slice's start, and
    // every pass plays its slice: the bars at 0 and 4, then one a pass.
    struct Loop
    {
        double bpm, ticks;
        bool split, timeAndBarOnly;
    };
    for (auto loop : { Loop { 93.0, 0.0, true, false }, Loop { 93.0, 0.0, false, false }, Loop { 137.0, 0.0, true, false }, Loop { 137.0, 960.0, false, false },
                       Loop { 93.0, 0.0, true, true }, Loop { 93.0, 0.0, false, true } })
    {
        const auto name = "loop 4:8 at " + std::to_string ((int) loop.bpm) + " BPM, "
                          + (loop.split ? "the block split at the loop's end" : "the jump a block late")
                          + (loop.ticks > 0.0 ? ", positions in ticks of 1/960" : "")
                          + (loop.timeAndBarOnly ? ", the host giving time and bar only" : "");
        TransportEvent event { name, [loop, slices] (auto& p, Session& s)
                               {
                                   slices ("1/4", "1 BAR") (p, s);
                                   s.transport.bpm = loop.bpm;
                                   s.transport.ticks = loop.ticks;
                                   s.transport.givesPosition = ! loop.timeAndBarOnly;
                                   s.transport.givesTime = loop.timeAndBarOnly;
                               },
                               [loop] (auto&, Session& s)
                               {
                                   s.loopStart = 4.0;
                                   s.loopEnd = 8.0;
                                   s.splitAtLoopEnd = loop.split;
                                   s.play (8 * 4 * 60.0 / loop.bpm - 0.1); // 2 bars, then 6 passes
                               },
                               loop.split && loop.ticks == 0.0 };
        event.slicesAtLeast = 8;
        event.lv2Host = loop.timeAndBarOnly;
        events.push_back (event);
    }

    // As Ardour 7.3 plays a loop from bar 2 to half a quarter note past bar 4
    // to a VST3 (bar starts in fours, positions in ticks of 1/1920, blocks of
    // 1024, the block split at the loop's end): every pass has bar 2's slice.
    // (Speed 1/16, so that bar 4's slice has ended before the jump: a slice
    // the jump cuts fades out over the next one's start, and no dry sample
    // then marks where that one starts.)
    {
        TransportEvent event { "Ardour's loop from bar 2 to half a quarter past bar 4 at 93 BPM", [slices] (auto& p, Session& s)
                               {
                                   slices ("1/16", "1 BAR") (p, s);
                                   s.transport.bpm = 93.0;
                                   s.transport.ticks = 1920.0;
                                   s.transport.givesBarStart = true;
                                   s.transport.barStartsInFours = 1;
                                   s.blockSize = 1024;
                               },
                               [] (auto&, Session& s)
                               {
                                   s.loopStart = 4.0;
                                   s.loopEnd = 12.5;
                                   s.splitAtLoopEnd = true;
                                   s.play ((12.5 + 3 * 8.5) * 60.0 / 93.0); // to the loop's end, then three passes
                               } };
        event.slicesAtLeast = 4 + 3 * 3; // bars 1 to 4, then bars 2 to 4 in each pass
        event.vst3Host = true;
        events.push_back (event);
    }

    // The same loop as Ardour 7.3 plays it to an LV2 (time and bar only) and
    // to a VST3 with Speed 1/4, blocks of 1024 split at the loop's end or not
    // (then the jump lands up to a block after the loop's start): the jump
    // cuts bar 4's slice, which fades out over bar 2's.
    for (auto split : { false, true })
    for (auto timeAndBar : { false, true })
    {
        TransportEvent event { std::string ("Ardour's loop, blocks of 1024 ") + (split ? "split" : "not split") + ", Speed 1/4, " + (timeAndBar ? "time and bar only" : "bars in fours"), [slices, timeAndBar] (auto& p, Session& s)
                               {
                                   slices ("1/4", "1 BAR") (p, s);
                                   s.transport.bpm = 93.0;
                                   s.transport.ticks = timeAndBar ? 0.0 : 1920.0;
                                   s.transport.givesBarStart = ! timeAndBar;
                                   s.transport.barStartsInFours = 1;
                                   s.transport.givesPosition = ! timeAndBar;
                                   s.transport.givesTime = timeAndBar;
                                   s.blockSize = 1024;
                               },
                               [split] (auto&, Session& s)
                               {
                                   s.loopStart = 4.0;
                                   s.loopEnd = 12.5;
                                   s.splitAtLoopEnd = split;
                                   s.play ((12.5 + 3 * 8.5) * 60.0 / 93.0);
                               } };
        event.lv2Host = timeAndBar;
        event.vst3Host = ! timeAndBar;
        events.push_back (event);
    }

    // Blocks of 1024 not split at the loop's end, with the loop's end 24
    // samples into a block: the jump is reported 1000 samples (21 ms at 48
    // kHz) after the loop's start in the first pass, other lateness in the
    // others, and every pass still plays bar 2's slice.
    {
        TransportEvent event { "loop 4:7.47 at 120 BPM, blocks of 1024 not split, the jump up to a block (21 ms) late", [slices] (auto& p, Session& s)
                               {
                                   slices ("1/4", "1 BAR") (p, s);
                                   s.blockSize = 1024;
                               },
                               [] (auto&, Session& s)
                               {
                                   s.loopStart = 4.0;
                                   s.loopEnd = (175.0 * 1024.0 + 24.0) / 24000.0;
                                   s.play (2.0 + 6 * 1.734 + 0.3);
                               } };
        event.slicesAtLeast = 8;
        events.push_back (event);
    }

    events.push_back ({ "transport stopped mid-slice, then played on", slices ("1/2", "1 BAR"), [] (auto&, Session& s)
                        {
                            playTo (s, 4.6);
                            s.transport.playing = false;
                            s.play (0.3);
                            s.transport.playing = true;
                            s.play (4.0);
                        } });
    events.push_back ({ "loop 0:3 out of a slice into the next", slices ("1 BAR", "1 BAR"), [] (auto&, Session& s)
                        {
                            s.loopEnd = 3.0;
                            s.play (8.0);
                        } });
    events.push_back ({ "loop 0.5:3.5 jumping into a slice", slices ("1 BAR", "1 BAR"), [] (auto&, Session& s)
                        {
                            s.loopStart = 0.5;
                            s.loopEnd = 3.5;
                            s.play (8.0);
                        } });
    events.push_back ({ "locate while playing, out of a slice and into one", slices ("1/2", "1 BAR"), [] (auto&, Session& s)
                        {
                            playTo (s, 4.7);
                            s.transport.ppq = 13.3;
                            playTo (s, 17.2);
                            s.transport.ppq = 8.0;
                            s.play (3.0);
                        },
                        true, false });
    events.push_back ({ "Refresh moved mid-slice", slices ("1/2", "1 BAR"), [] (auto& p, Session& s)
                        {
                            playTo (s, 4.5);
                            set (p, "Refresh", "1/8"); // its next multiple after the cycle's start is behind
                            s.play (6.0);
                        } });
    events.push_back ({ "Slice moved from -100 to 0 mid-slice", slices ("1/2", "1 BAR"), [] (auto& p, Session& s)
                        {
                            set (p, "Slice", "-100");
                            playTo (s, 5.6);
                            set (p, "Slice", "0");
                            s.play (3.0);
                        } });

    // Slices ended early within 10 ms of each other, in blocks of 1 ms: each
    // tail fades out in full beside the newer ones.
    struct Locates
    {
        const char* name;
        std::vector<double> to;
        double apart; // seconds
    };
    for (const auto& locates : { Locates { "two locates 3 ms apart", { 8.0, 12.0 }, 0.003 }, Locates { "three locates 2 ms apart", { 8.0, 12.0, 16.0 }, 0.002 } })
        events.push_back ({ std::string (locates.name) + ", each to a slice's start", slices ("1/2", "1 BAR"), [locates] (auto&, Session& s)
                            {
                                playTo (s, 4.7);
                                s.blockSize = 48;
                                for (auto to : locates.to)
                                {
                                    s.transport.ppq = to;
                                    s.play (locates.apart);
                                }
                                s.play (0.05);
                                s.blockSize = 480;
                                s.play (1.0);
                            } });
    events.push_back ({ "stop, play and stop within 6 ms in a slice", slices ("1/2", "1 BAR"), [] (auto&, Session& s)
                        {
                            playTo (s, 4.7);
                            s.blockSize = 48;
                            for (auto playing : { false, true, false })
                            {
                                s.transport.playing = playing;
                                s.play (0.003);
                            }
                            s.play (0.05);
                            s.transport.playing = true;
                            s.blockSize = 480;
                            s.play (1.0);
                        } });
    events.push_back ({ "a loop's jump into a slice, then a stop 5 ms later", slices ("1/2", "1 BAR"), [] (auto&, Session& s)
                        {
                            s.loopStart = 4.0;
                            s.loopEnd = 8.7;
                            playTo (s, 8.6);
                            s.blockSize = 48;
                            while (s.transport.ppq > 8.0) // to the jump
                                s.block();
                            s.play (0.005);
                            s.transport.playing = false;
                            s.play (0.05);
                            s.transport.playing = true;
                            s.blockSize = 480;
                            s.play (1.0);
                        } });

    // Switches turned back within 10 ms, in short blocks: On, and the host's
    // bypass, in a slice and (On) between slices.
    for (auto milliseconds : { 2, 4, 8 })
        for (auto what : { "On off", "bypass on" })
            for (auto at : { 4.5, 6.5 })
            {
                if (what[0] == 'b' && at > 5.0)
                    continue;

                events.push_back ({ std::string (what) + " for " + std::to_string (milliseconds) + " ms " + (at < 5.0 ? "in a slice" : "between slices"),
                                    slices ("1/2", "1 BAR"),
                                    [milliseconds, what, at] (auto& p, Session& s)
                                    {
                                        const auto onSwitch = what[0] == 'O';
                                        bypassAsHostsDo (p, s);
                                        playTo (s, at);
                                        const auto blockSize = s.blockSize;
                                        s.blockSize = 48; // 1 ms
                                        if (onSwitch)
                                            set (p, "On", "Off");
                                        s.play (milliseconds / 1000.0, ! onSwitch);
                                        if (onSwitch)
                                            set (p, "On", "On");
                                        s.play (0.05);
                                        s.blockSize = blockSize;
                                        s.play (1.0);
                                    } });
            }

    // Settings moved in one step mid-slice, as a preset, a typed value or an
    // automation point moves them.
    struct Move
    {
        const char *parameter, *from, *to;
    };
    for (auto move : { Move { "Mix", "100", "0" }, Move { "Output", "0", "12" }, Move { "Input", "0", "12" }, Move { "Input", "0", "-24" },
                       Move { "Depth", "100", "0" }, Move { "Depth", "0", "100" }, Move { "Shape", "0", "100" }, Move { "Shape", "100", "0" }, Move { "Offset", "0", "60" } })
        events.push_back ({ std::string (move.parameter) + " from " + move.from + " to " + move.to + " mid-slice", slices ("1/2", "1 BAR"),
                            [move] (auto& p, Session& s)
                            {
                                set (p, move.parameter, move.from);
                                playTo (s, 4.7);
                                set (p, move.parameter, move.to);
                                s.play (3.0);
                            } });

    for (auto gate : { "-100", "100" })
        events.push_back ({ std::string ("Speed 1/64 T at 200 BPM, Slice ") + gate, [gate] (auto& p, Session& s)
                            {
                                set (p, "Speed", "1/64 T");
                                set (p, "Refresh", "1/16");
                                set (p, "Slice", gate);
                                s.transport.bpm = 200.0;
                            },
                            [] (auto&, Session& s) { s.play (3.0); } });

    struct Meter
    {
        int numerator, denominator;
    };

    for (auto meter : { Meter { 3, 4 }, Meter { 6, 8 }, Meter { 7, 8 } })
        events.push_back ({ "Refresh 1 BAR in " + std::to_string (meter.numerator) + "/" + std::to_string (meter.denominator),
                            [meter, slices] (auto& p, Session& s)
                            {
                                slices ("1/4", "1 BAR") (p, s);
                                s.transport.first = { meter.numerator, meter.denominator };
                                s.transport.givesBarStart = true;
                                s.barCycles = 1;
                            },
                            [] (auto&, Session& s) { s.play (10.0); }, true });

    for (auto fours : { 0, 1 })
        events.push_back ({ "Refresh 1 BAR in 3/4, the host's bar start counted in fours from bar " + std::to_string (fours),
                            [fours, slices] (auto& p, Session& s)
                            {
                                slices ("1/4", "1 BAR") (p, s);
                                s.transport.first = { 3, 4 };
                                s.transport.givesBarStart = true;
                                s.transport.barStartsInFours = fours;
                                s.barCycles = 1;
                            },
                            [] (auto&, Session& s) { s.play (10.0); }, true });

    for (auto bars : { 1, 2 })
        events.push_back ({ "Refresh " + std::to_string (bars) + " BAR, 4/4 then 3/4 from bar 5",
                            [bars, slices] (auto& p, Session& s)
                            {
                                slices ("1/4", bars == 1 ? "1 BAR" : "2 BARS") (p, s);
                                s.transport.later = { 3, 4 };
                                s.transport.signatureChange = 16.0;
                                s.transport.givesBarStart = true;
                                s.barCycles = bars;
                            },
                            [] (auto&, Session& s) { s.play (16.0); }, true });

    // 4/4, then 3/4 from bar 5, at 93 BPM, with each way hosts give the bar:
    // its start (a VST3 host), its start as four quarter notes a bar (Ardour
    // 7.3 to a VST3), the beat and the bar's number (an LV2 host), the time
    // and the bar's number only (Ardour 7.3 to an LV2). Played through the
    // change: every bar on its line. Started past it, inside bar 6: where the
    // host gives no bar start, on the lines from the first one the host's bar
    // passes (before it, counted from the song's start).
    struct Bars
    {
        const char* name;
        bool barStart;
        int inFours;
        bool position, time;
    };
    for (auto bars : { Bars { "its bar start", true, -1, true, false }, Bars { "its bar start in fours", true, 1, true, false },
                       Bars { "the beat and the bar's number", false, -1, true, true }, Bars { "time and the bar's number only", false, -1, false, true } })
        for (auto past : { false, true })
        {
            TransportEvent event { std::string ("4/4 then 3/4 from bar 5 at 93 BPM, the host giving ") + bars.name + (past ? ", started in bar 6" : ""),
                                   [bars, past, slices] (auto& p, Session& s)
                                   {
                                       slices ("1/4", "1 BAR") (p, s);
                                       s.transport.bpm = 93.0;
                                       s.transport.later = { 3, 4 };
                                       s.transport.signatureChange = 16.0;
                                       s.transport.givesBarStart = bars.barStart;
                                       s.transport.barStartsInFours = bars.inFours;
                                       s.transport.givesPosition = bars.position;
                                       s.transport.givesTime = bars.time;
                                       s.barCycles = 1;
                                       if (past)
                                       {
                                           s.transport.ppq = 20.0;
                                           s.transport.samples = (juce::int64) std::llround (20.0 * 60.0 / 93.0 * s.sampleRate);
                                       }
                                   },
                                   [] (auto&, Session& s) { s.play (30.0 * 60.0 / 93.0); }, true };
            event.lv2Host = bars.time;
            event.vst3Host = bars.barStart;
            // Time and bar only, started past the change: neither says where
            // the bars lie (the time counts from the song's start, the bars
            // had two lengths), so the cycles count from the start of play.
            event.onGrid = ! (past && ! bars.position);
            if (past && (! bars.barStart || bars.inFours >= 0))
                event.checkFrom = 5.0 * 60.0 / 93.0; // from the line at 25, after the first the host's bar passes
            events.push_back (event);
        }

    // Qtractor 0.9.31's LV2 time: once a beat, the beat counted within the
    // bar from 1, the bar's number and the time right; at its periods.
    for (auto numerator : { 4, 3 })
        for (auto period : { 256, 1024, 2048 })
        {
            TransportEvent event { "Qtractor's time in " + std::to_string (numerator) + "/4 at 93 BPM, periods of " + std::to_string (period),
                                   [numerator, period, slices] (auto& p, Session& s)
                                   {
                                       slices ("1/4", "1 BAR") (p, s);
                                       s.blockSize = period;
                                       s.transport.bpm = 93.0;
                                       s.transport.first = s.transport.later = { numerator, 4 };
                                       s.transport.oncePerBeat = s.transport.beatInBar = true;
                                       s.transport.givesTime = true;
                                       s.barCycles = 1;
                                   },
                                   [] (auto&, Session& s) { s.play (24.0 * 60.0 / 93.0); }, true, true, 1.0 };
            event.lv2Host = true;
            // Told apart from the first block: every bar on its line.
            events.push_back (event);
        }

    events.push_back ({ "a host giving time and bar only, tempo 120 to 121 BPM at bar 9",
                        [slices] (auto& p, Session& s)
                        {
                            slices ("1/4", "1 BAR") (p, s);
                            s.transport.givesPosition = false;
                            s.transport.givesTime = true;
                        },
                        [] (auto&, Session& s)
                        {
                            playTo (s, 32.0);
                            s.transport.bpm = 121.0;
                            s.play (12.0);
                        } });
    return events;
}

/** Runs an event on a fresh instance with an input and returns the largest
    step between output samples; with `checkGrid`, checks the slices too. */
inline float runEvent (const MakePlugin& make, const TransportEvent& event, std::function<float (size_t)> input, float mix, bool checkGrid)
{
    auto plugin = make();
    Session s (*plugin, 48000.0, 480, 2048); // some events play blocks of up to 2048
    set (*plugin, "Mix", juce::String (mix));
    event.setUp (*plugin, s);
    s.input = std::move (input);
    s.play (0.05);
    s.transport.playing = true;
    event.play (*plugin, s);

    if (checkGrid)
    {
        const auto starts = s.sliceStarts();
        EXPECT_GE (starts.size(), std::max<size_t> (3, event.slicesAtLeast)) << event.name;

        const auto from = (size_t) ((0.05 + event.checkFrom) * s.sampleRate);

        if (event.onGrid && event.everyBoundary)
            expectSlicesOnTheGrid (s, event.tolerance, from, event.name.c_str());
        else if (event.onGrid)
            for (auto start : starts)
                EXPECT_TRUE (std::any_of (s.grid.begin(), s.grid.end(), [&] (double g) { return std::abs (g - start) <= event.tolerance; }))
                    << event.name << ": a slice starts off the grid at " << start;
    }

    return s.largestStep (0, s.output.size());
}

inline void transportEventsAreSeamless (const MakePlugin& make, bool barNumbersReach = true, bool barStartsReach = true)
{
    const auto tone = [] (size_t i) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) i / 48000.0); };
    constexpr float drive = 1.4125375f; // the wet path's gain into its saturation

    for (const auto& event : transportEvents())
    {
        if ((event.lv2Host && ! barNumbersReach) || (event.vst3Host && ! barStartsReach))
            continue;

        const auto constantStep = runEvent (make, event, nullptr, 100.0f, event.onGrid || event.slicesAtLeast > 0);
        EXPECT_LT (constantStep, 0.002f) << event.name << ": on a constant input";

        const auto own = runEvent (make, event, tone, 0.0f, false);
        const auto ratio = runEvent (make, event, tone, 100.0f, false) / (own * drive);
        EXPECT_LE (ratio, 3.0f) << event.name << ": on a tone";
        std::cout << event.name << ": largest step " << constantStep << " on a constant input, " << ratio << " x the tone's own\n";
    }
}
} // namespace Timing
