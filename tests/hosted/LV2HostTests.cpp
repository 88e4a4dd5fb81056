// The LV2 bundle run by a small lilv host that sends the transport position
// once, when playback starts, and never again: LV2 lets hosts send a position
// only when it changes, and some do. The effect must go on playing (braking
// slices), not fall back to a stopped transport after the first block.

#include "LilvHost.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** What a run of the plug-in sends beyond the audio. */
struct HostRun
{
    float on = 1.0f;
    float speed = 7.0f, refresh = 16.0f; // note-value rows: 1/16, 1/2
    double startBeat = -1.0; // the song position of the first block, if sent
    bool sendBeat = true; // as time:beat; else only as the song's frame and bar (as Ardour 7 does)
    float constantInput = 0.0f; // a sine if 0
    float transportSpeed = 1.0f; // time:speed, 0 for a stopped transport
    bool sendTempo = true; // else only frame and speed (jalv with JACK's transport without a tempo)
    double laterBpm = 120.0, tempoChangeBeat = 1.0e9; // a tempo map: 120 BPM, then laterBpm from that beat

    double bpmAt (double beat) const { return beat < tempoChangeBeat ? 120.0 : laterBpm; }

    /** The song position at a sample of the song, through the tempo map. */
    double beatAt (double songFrame) const
    {
        const auto changeFrame = tempoChangeBeat * sampleRate / 2.0;
        return songFrame < changeFrame ? songFrame * 2.0 / sampleRate : tempoChangeBeat + (songFrame - changeFrame) * laterBpm / 60.0 / sampleRate;
    }
};

/** Runs the plug-in for `blocks` blocks of audio; the position (playing at
    120 BPM) is sent with the blocks `positionAt` says, and with the first
    block, before it, the settings of `run` are set as a host restoring a
    session does. Returns the left output. */
std::vector<float> render (int blocks, bool (*positionAt) (int block), const HostRun& run = {})
{
    LilvHost host (blockSize, (float) sampleRate);
    auto& urids = host.urids;
    const auto* plugin = host.plugin;
    const auto* const* features = host.features;
    auto* world = host.world;
    std::vector<float> result;

    if (plugin == nullptr)
    {
        ADD_FAILURE() << "lilv does not find " << pluginUri << " (LV2_PATH=" << (std::getenv ("LV2_PATH") ? std::getenv ("LV2_PATH") : "") << ")";
        return result;
    }

    auto* instance = lilv_plugin_instantiate (plugin, sampleRate, features);
    if (instance == nullptr)
    {
        ADD_FAILURE() << "the plug-in does not instantiate";
        return result;
    }

    auto* audioPort = lilv_new_uri (world, LV2_CORE__AudioPort);
    auto* atomPort = lilv_new_uri (world, LV2_ATOM__AtomPort);
    auto* inputPort = lilv_new_uri (world, LV2_CORE__InputPort);

    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<float> controls (lilv_plugin_get_num_ports (plugin), 0.0f);
    alignas (8) static uint8_t eventsIn[8192], eventsOut[8192];

    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        const auto isInput = lilv_port_is_a (plugin, port, inputPort);

        if (lilv_port_is_a (plugin, port, audioPort))
        {
            // Moving the inner vectors as the list grows keeps their storage.
            auto& list = isInput ? audioIn : audioOut;
            list.emplace_back (blockSize, 0.0f);
            lilv_instance_connect_port (instance, i, list.back().data());
        }
        else if (lilv_port_is_a (plugin, port, atomPort))
            lilv_instance_connect_port (instance, i, isInput ? eventsIn : eventsOut);
        else
        {
            // Control ports at their defaults ("enabled" is 1: not bypassed).
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
            controls[i] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
            lilv_node_free (defaultValue);
            lilv_instance_connect_port (instance, i, &controls[i]);
        }
    }

    lilv_node_free (audioPort);
    lilv_node_free (atomPort);
    lilv_node_free (inputPort);

    lilv_instance_activate (instance);

    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.feature);
    long frame = 0;

    for (int block = 0; block < blocks; ++block)
    {
        lv2_atom_forge_set_buffer (&forge, eventsIn, sizeof (eventsIn));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        if (block == 0)
        {
            for (const auto& [name, value] : { std::pair { ":on", run.on }, std::pair { ":speed", run.speed }, std::pair { ":refresh", run.refresh } })
            {
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_object (&forge, &object, 0, urids (LV2_PATCH__Set));
                lv2_atom_forge_key (&forge, urids (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, urids ((std::string (pluginUri) + name).c_str()));
                lv2_atom_forge_key (&forge, urids (LV2_PATCH__value));
                lv2_atom_forge_float (&forge, value);
                lv2_atom_forge_pop (&forge, &object);
            }
        }

        if (positionAt (block))
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids (LV2_TIME__Position));
            // The song's frame: the render's own count, from the start beat on.
            const auto songFrame = run.startBeat >= 0.0 ? std::lround (run.startBeat * sampleRate / 2.0) + frame : frame;
            const auto beat = run.beatAt ((double) songFrame);
            lv2_atom_forge_key (&forge, urids (LV2_TIME__frame));
            lv2_atom_forge_long (&forge, songFrame);
            lv2_atom_forge_key (&forge, urids (LV2_TIME__speed));
            lv2_atom_forge_float (&forge, run.transportSpeed);
            if (run.sendTempo)
            {
                lv2_atom_forge_key (&forge, urids (LV2_TIME__beatsPerMinute));
                lv2_atom_forge_float (&forge, (float) run.bpmAt (beat));
                lv2_atom_forge_key (&forge, urids (LV2_TIME__beatsPerBar));
                lv2_atom_forge_float (&forge, 4.0f);
                lv2_atom_forge_key (&forge, urids (LV2_TIME__beatUnit));
                lv2_atom_forge_int (&forge, 4);
            }
            if (run.startBeat >= 0.0)
            {
                if (run.sendBeat)
                {
                    lv2_atom_forge_key (&forge, urids (LV2_TIME__beat));
                    lv2_atom_forge_double (&forge, beat);
                }
                lv2_atom_forge_key (&forge, urids (LV2_TIME__bar));
                lv2_atom_forge_long (&forge, (long) std::floor (beat / 4.0));
            }
            lv2_atom_forge_pop (&forge, &object);
        }

        lv2_atom_forge_pop (&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom*> (eventsOut);
        out->type = urids (LV2_ATOM__Chunk);
        out->size = sizeof (eventsOut) - sizeof (LV2_Atom);

        for (size_t ch = 0; ch < audioIn.size(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                audioIn[ch][(size_t) i] = run.constantInput != 0.0f ? run.constantInput : 0.5f * std::sin (0.05f * (float) (frame + i));

        lilv_instance_run (instance, blockSize);
        result.insert (result.end(), audioOut[0].begin(), audioOut[0].end());
        frame += blockSize;
    }

    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    return result;
}
} // namespace

TEST (HostedLV2, PositionSentOnceKeepsTheEffectPlayingAndNoneAtAllPlaysFromTheStart)
{
    // Defaults: a cycle of 1/2 (one second at 120 BPM), a slice of 1/16 at its
    // start. Two seconds: the second cycle starts at sample 48000. A host that
    // sent the position once sounds like one that sends it every block; one
    // that never sends any (a file processor) plays the gesture from its first
    // block the same way; one whose transport is stopped does not, whether it
    // gives a tempo or not.
    constexpr int blocks = 2 * (int) sampleRate / blockSize;
    const auto once = render (blocks, [] (int block)
                              { return block == 0; });
    const auto always = render (blocks, [] (int)
                                { return true; });
    const auto never = render (blocks, [] (int)
                               { return false; });
    HostRun stoppedRun;
    stoppedRun.transportSpeed = 0.0f;
    const auto stopped = render (
        blocks, [] (int)
        { return true; },
        stoppedRun);
    ASSERT_EQ (once.size(), (size_t) blocks * blockSize);
    ASSERT_EQ (always.size(), once.size());
    ASSERT_EQ (never.size(), once.size());
    ASSERT_EQ (stopped.size(), once.size());
    stoppedRun.sendTempo = false;
    EXPECT_TRUE (stopped == render (
                     blocks, [] (int)
                     { return true; },
                     stoppedRun));

    EXPECT_TRUE (once == always);
    EXPECT_TRUE (never == always);

    double fromStopped = 0.0;
    for (size_t i = 48000; i < 48000 + 6000; ++i)
        fromStopped = std::max (fromStopped, (double) std::abs (once[i] - stopped[i]));
    EXPECT_GT (fromStopped, 0.05);
}

TEST (HostedLV2, SessionWithOnOffIsSilentFromTheFirstSample)
{
    // At Mix 100 the output is the wet path, which On off silences.
    const auto off = render (
        4,
        [] (int)
        { return true; },
        HostRun { 0.0f });
    ASSERT_EQ (off.size(), (size_t) 4 * blockSize);
    for (size_t i = 0; i < off.size(); ++i)
        ASSERT_EQ (off[i], 0.0f) << i;

    const auto on = render (
        4,
        [] (int)
        { return true; },
        HostRun { 1.0f });
    EXPECT_NE (on[1000], 0.0f);
}

TEST (HostedLV2, PatchSetsThatAreNotNumbersChangeNothing)
{
    // On, Speed and Refresh set to NaN before the first block play as their
    // defaults; JUCE's own switch would read the NaN as Off, silencing the wet path.
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto refused = render (
        8,
        [] (int)
        { return true; },
        HostRun { nan, nan, nan });
    const auto defaults = render (
        8,
        [] (int)
        { return true; },
        HostRun {});
    ASSERT_EQ (refused.size(), (size_t) 8 * blockSize);
    EXPECT_EQ (refused, defaults);
    EXPECT_NE (refused[3000], 0.0f);
}

TEST (HostedLV2, PositionSentOnceAtAStartMidBarKeepsTheSlicesOnTheBars)
{
    // Play from 1.37 bars with the position sent once: a slice of 1/4 on every
    // bar line from bar 3 on (quarter notes 8, 12, ...), read from the sound of
    // a constant input, which leaves its dry level from a slice's second sample.
    // The same where the host sends the song's frame and bar but no beat.
    for (auto sendBeat : { true, false })
    {
        HostRun run;
        run.speed = 13.0f; // 1/4
        run.refresh = 18.0f; // 1 BAR
        run.startBeat = 1.37 * 4.0;
        run.sendBeat = sendBeat;
        run.constantInput = 0.25f;
        constexpr int blocks = 9 * (int) sampleRate / blockSize;
        const auto out = render (
            blocks,
            [] (int block)
            { return block == 0; },
            run);
        ASSERT_EQ (out.size(), (size_t) blocks * blockSize);

        const auto dry = out[(size_t) sampleRate / 10]; // between slices
        std::vector<int> starts;
        for (size_t i = (size_t) sampleRate / 10; i < out.size(); ++i)
            if (out[i - 1] == dry && out[i] != dry)
                starts.push_back ((int) i - 1);

        const auto perBeat = sampleRate / 2.0;
        std::vector<int> grid;
        for (auto beat = 8.0; (beat - run.startBeat) * perBeat < (double) out.size(); beat += 4.0)
            grid.push_back ((int) std::lround ((beat - run.startBeat) * perBeat));
        ASSERT_EQ (starts.size(), grid.size()) << sendBeat;
        for (size_t k = 0; k < grid.size(); ++k)
            EXPECT_NEAR (starts[k], grid[k], 1) << k << " " << sendBeat;
    }
}

TEST (HostedLV2, TimeAndBarOnlyWithATempoChangeNeitherCutsNorMovesTheSlices)
{
    // As Ardour 7 sends it: the song's frame, bar and tempo, no beat, every
    // block; the tempo goes from 120 to 121 BPM at bar 9. The position worked
    // out from the frame is right up to the change and wrong after it: the
    // slices stay on the bars until then, and the change cuts none.
    HostRun run;
    run.speed = 13.0f; // 1/4
    run.refresh = 18.0f; // 1 BAR
    run.startBeat = 0.0;
    run.sendBeat = false;
    run.constantInput = 0.25f;
    run.tempoChangeBeat = 32.0;
    run.laterBpm = 121.0;
    constexpr int blocks = 24 * (int) sampleRate / blockSize;
    const auto out = render (
        blocks,
        [] (int)
        { return true; },
        run);
    ASSERT_EQ (out.size(), (size_t) blocks * blockSize);

    const auto dry = out[(size_t) sampleRate]; // between slices
    std::vector<int> starts;
    float step = 0.0f;
    for (size_t i = 1; i < out.size(); ++i)
    {
        step = std::max (step, std::abs (out[i] - out[i - 1]));
        if (out[i - 1] == dry && out[i] != dry)
            starts.push_back ((int) i - 1);
    }

    // A fade moves a constant input by well under 0.002 a sample, a cut by 0.1.
    EXPECT_LT (step, 0.002f);
    // The first slice is inside the fade-in of the first play: seen from bar 2.
    ASSERT_GE (starts.size(), 7u);
    const auto perBar = 4.0 * sampleRate / 2.0;
    for (size_t k = 0; k < 7; ++k) // bars 2 to 8, before the change
        EXPECT_NEAR (starts[k], (double) (k + 1) * perBar, 1) << k;
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
