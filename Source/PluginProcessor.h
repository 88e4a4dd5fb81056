#pragma once

#include "Whirlcut.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

class KRWhirlcutAudioProcessor final : public juce::AudioProcessor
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

    /** Copies all ten parameter values into the engine. Lock-free and
        allocation-free: safe on the audio thread. */
    void updateParameters();

    /** Copies one parameter's value (by host index) into its engine field, and
        again until the value read after the write is the one written: a change
        of the same parameter on another thread can then never leave an older
        value behind. Lock-free and allocation-free. */
    void updateParameter (size_t index);

    juce::AudioProcessorValueTreeState parameterTree;
    Whirlcut<float> engine;

private:
    /** Listens to one parameter and copies only that parameter into the engine,
        so that changes of different parameters on different threads cannot
        undo each other. */
    struct FieldWriter final : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override { owner->updateParameter (index); }

        KRWhirlcutAudioProcessor* owner = nullptr;
        size_t index = 0;
    };

    static const std::array<const juce::String*, 10>& parameterIDs();
    void writeField (size_t index, float value) noexcept;

    /** The host's transport for this block (audio thread). */
    Whirlcut<float>::Transport takeTransport() noexcept;
    void render (juce::AudioBuffer<float>& buffer, bool bypass) noexcept;

    // The parameters' published values, looked up once so that copying them
    // never searches by name.
    std::array<std::atomic<float>*, 10> rawValues {};
    std::array<FieldWriter, 10> fieldWriters;

    // The host's last position, for blocks that come without one (audio thread);
    // the song position runs on from it as the blocks are played.
    double heldTempo = 120.0;
    bool heldPlaying = false;
    std::optional<double> heldPosition;

    // The engine's input while it runs on a copy (bypassed, and around a
    // switch of bypass), and the 10 ms crossfades at each switch.
    juce::AudioBuffer<float> copyBuffer;
    std::array<CrossFader, 2> bypassFade;
    std::optional<bool> bypassed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRWhirlcutAudioProcessor)
};
