#include "PluginProcessor.h"
#include "TimingScenarios.h"

namespace
{
std::unique_ptr<juce::AudioProcessor> makeProcessor() { return std::make_unique<KRWhirlcutAudioProcessor>(); }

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
