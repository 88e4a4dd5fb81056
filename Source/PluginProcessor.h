#pragma once

#include "Parameters.h"
#include "PresetLibrary.h"
#include "Whirlcut.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>

class KRWhirlcutAudioProcessor final : public juce::AudioProcessor, private juce::AudioProcessorValueTreeState::Listener
{
public:
    KRWhirlcutAudioProcessor();
    ~KRWhirlcutAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    /** The input passes unchanged, but the effect keeps time: the engine runs
        on a copy, so that after the bypass the gestures are on the beat. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The ten parameters' values now. Any thread. */
    PresetLibrary::Values currentValues() const;

    /** The values a saved state would give the ten parameters (as
        setStateInformation reads it), or nothing for a state it refuses. */
    std::optional<PresetLibrary::Values> valuesInState (const juce::MemoryBlock& state) const;

    /** The values of a factory preset, read through the parameters' own texts. */
    std::optional<PresetLibrary::Values> valuesOf (const PresetLibrary::Factory& preset) const;

    /** Sets the ten parameters as one change for the host: every gesture
        begins, every value is set, every gesture ends. Message thread, never
        from inside a call of the host. */
    void setValues (const PresetLibrary::Values& values);

    /** The preset the window last chose or recognised (message thread). It is
        not saved: a reopened session finds its preset by the values. */
    juce::String presetName { PresetLibrary::initName };

    /** Copies the ten parameters' published values into the engine. The audio
        thread does this at the start of every block (and prepareToPlay before
        the first): no other thread writes to the engine. Lock-free and
        allocation-free. */
    void updateParameters() noexcept;

    juce::AudioProcessorValueTreeState parameterTree;
    Whirlcut<float> engine;

    /** Milliseconds between the message thread's looks at what the audio
        thread asked for (timerCallback). */
    static constexpr int timerInterval = 20;

private:
    /** The host's transport for this block (audio thread). */
    Whirlcut<float>::Transport takeTransport() noexcept;
    void render (juce::AudioBuffer<float>& buffer, bool bypass) noexcept;
    /** How far the song position runs on in a sample. */
    double runOnBeatsPerSample() const noexcept;
    /** Has JUCE's LV2 wrapper send the host every parameter's value (LV2 only). */
    void announceParametersToLV2Host();

    /** On the message thread, every few milliseconds, what the audio thread
        asked for without a lock or a system call: the slice storage a longer
        bar or Speed needs backed before its slice, and parameters told again
        of a value they kept after refusing one that was not a number. */
    void poll();

    /** The timer that calls poll(). Hosts may delete the processor on
        another thread than the message thread, where the timer fires: it
        lets go of the processor first (waiting for a call in progress), and
        is itself deleted on the message thread. */
    struct Poller;
    std::shared_ptr<Poller> poller;

    /** A longer Speed chosen on the message thread (the editor, the host's
        own controls, a restored state) has the memory of its slice backed
        there, before the audio thread writes it. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The longest slice of each Speed as prepared, for the message thread.
    std::array<std::atomic<int>, Whirlcut<float>::noteBeats.size()> slowestSlices {};

    // The parameters' published values, looked up once so that copying them
    // never searches by name.
    std::array<std::atomic<float>*, Parameters::all.size()> rawValues {};

    // The host's last position, for blocks that come without one (audio thread);
    // the song position runs on from it as the blocks are played.
    double heldTempo = 120.0;
    bool heldPlaying = false;
    std::optional<double> heldPosition;
    std::optional<CycleClock::Meter> heldMeter;
    // The position worked out from the host's time disagreed with the one run
    // on: none until the transport stops.
    bool timeRefused = false;
    // The host's song position lay outside the bar it named: the time gives
    // the position until the transport stops.
    bool beatRefused = false;
    // The host's time (in samples) the next block starts at if it runs on.
    std::optional<juce::int64> expectedTime;
    // Whether the host has given a tempo, a position or a playing transport.
    bool hostHasTransport = false;

    // The engine's input while it runs on a copy (bypassed, and around a
    // switch of bypass), and the 10 ms fade between the effect (on) and the
    // input (off), which turns back where the bypass switches again.
    juce::AudioBuffer<float> copyBuffer;
    std::array<LevelFade, 2> bypassFade;
    std::optional<bool> bypassed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRWhirlcutAudioProcessor)
};
