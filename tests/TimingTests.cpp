/*
 * Runs the shared Timing scenarios on fresh KRWhirlcutAudioProcessor instances and adds two tests
 * of their own. One compares a host that gives its position with one that does not. The other
 * feeds the engine positions it cannot use.
 */
#include "EngineTestHelpers.h"
#include "PluginProcessor.h"
#include "TransportEvents.h"

#include <limits>
#include <optional>

namespace
{
// Each scenario calls this for every instance it needs, so no state carries over between runs.
std::unique_ptr<juce::AudioProcessor> makeProcessor() { return std::make_unique<KRWhirlcutAudioProcessor>(); }

// Bypassed blocks go through JUCE's processBlockBypassed, not through a bypass parameter. So the
// bypass scenario checks timing across that path alone.
void processBypassable (juce::AudioProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
{
    if (bypassed)
        p.processBlockBypassed (buffer, midi);
    else
        p.processBlock (buffer, midi);
}
} // namespace

TEST (Timing, FirstPlayAtTheHostTempo) { Timing::firstPlayAtTheHostTempo (makeProcessor); }
TEST (Timing, StartInsideABarAndLoops) { Timing::startInsideABarAndLoops (makeProcessor); }
TEST (Timing, TempoRamp) { Timing::tempoRamp (makeProcessor); }
TEST (Timing, BypassKeepsTime) { Timing::bypassKeepsTime (makeProcessor, processBypassable); }
TEST (Timing, OffAcrossTransportStartAndStop) { Timing::offAcrossTransportStartAndStop (makeProcessor); }
TEST (Timing, WithoutAPlayHeadTheFirstCycleHasTheFirstBlocksSettings) { Timing::withoutAPlayHeadTheFirstCycleHasTheFirstBlocksSettings (makeProcessor); }
TEST (Timing, TransportEventsAreSeamless) { Timing::transportEventsAreSeamless (makeProcessor); }

TEST (Timing, FromTheStartAtTheHeldTempoThePositionChangesNoSample)
{
    // Where counting from the start of play was right (whole-sample cycles at
    // the tempo held), following the host's position gives the same samples.
    struct Row
    {
        const char *speed, *refresh, *offset;
        double rate, bpm;
    };
    const Row rows[] { { "1/16", "1/2", "0", 44100.0, 120.0 }, { "1/8 D", "1 BAR", "30", 48000.0, 120.0 }, { "2 BARS", "1/4", "0", 96000.0, 150.0 } };

    for (const auto& row : rows)
    {
        // Index 0 holds the run without a host position and index 1 the run with it, so one row's
        // two outputs can be compared.
        std::vector<float> outputs[2];
        for (auto givesPosition : { false, true })
        {
            KRWhirlcutAudioProcessor processor;
            Timing::set (processor, "Speed", row.speed);
            Timing::set (processor, "Refresh", row.refresh);
            Timing::set (processor, "Offset", row.offset);
            Timing::Session s (processor, row.rate, 500);
            s.transport.bpm = row.bpm;
            s.transport.givesPosition = givesPosition;
            s.input = [] (size_t i) { return 0.4f * std::sin (0.037f * (float) i) + 0.2f * std::sin (0.0031f * (float) i); };
            // The 0.01 s played before the transport starts are stopped blocks, so both runs start
            // playing from the same state.
            s.play (0.01);
            s.transport.playing = true;
            s.play (5.0);
            outputs[givesPosition ? 1 : 0] = s.output;
        }

        // Exact float equality: every sample must match, not just come close.
        EXPECT_TRUE (outputs[0] == outputs[1]) << row.speed << " " << row.refresh << " at " << row.rate;
    }
}

TEST (Timing, PositionsThatAreNotUsableCountAsNone)
{
    // A host's position that is not a number, infinite or beyond years of
    // music plays as if the host gave none; a finite odd one still joins the grid.
    const auto render = [] (std::optional<double> position)
    {
        // Drives the Engine directly at 48 kHz in stereo: 400 blocks of 480 samples, 4 seconds in
        // all.
        Engine engine;
        engine.prepare (48000.0f, 2);
        juce::AudioBuffer<float> buffer (2, 480);
        std::vector<float> out;
        for (int b = 0; b < 400; ++b)
        {
            for (int i = 0; i < 480; ++i)
                buffer.setSample (0, i, 0.3f * std::sin (0.05f * (float) (b * 480 + i))), buffer.setSample (1, i, buffer.getSample (0, i));
            // The same position is passed unchanged in every block, at 120 BPM with the transport
            // playing.
            engine.process (buffer, Engine::Transport { 120.0, true, position });
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 480);
        }
        return out;
    };

    const auto none = render (std::nullopt);
    // NaN, both infinities, 1e300 and -2e9 must each give output identical to the run without a
    // position.
    for (auto bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1.0e300, -2.0e9 })
        EXPECT_TRUE (render (bad) == none) << bad;

    // A finite negative position must stay finite and must differ from the no-position run, since
    // it moves the grid.
    const auto odd = render (-12345.678);
    EXPECT_TRUE (std::all_of (odd.begin(), odd.end(), [] (float x) { return std::isfinite (x); }));
    EXPECT_FALSE (odd == none);
}
