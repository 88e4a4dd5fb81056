#pragma once

#include "Whirlcut.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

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

    juce::AudioProcessorValueTreeState parameterTree;
    Whirlcut<float> engine;

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static const std::array<const juce::String*, 10>& parameterIDs();

    // The parameters' published values, looked up once so that copying them
    // never searches by name.
    std::array<std::atomic<float>*, 10> rawValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRWhirlcutAudioProcessor)
};
