#include "Parameters.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using Set = juce::AudioChannelSet;

TEST (Processor, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    struct Row
    {
        Set in, out;
        bool accepted;
    };
    const Row rows[] {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::discreteChannels (4), Set::discreteChannels (4), false },
        { Set::stereo(), Set::disabled(), false },
    };

    KRWhirlcutAudioProcessor processor;

    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), row.accepted)
            << row.in.getDescription() << " -> " << row.out.getDescription();
    }

    juce::AudioProcessor::BusesLayout noInputBus;
    noInputBus.outputBuses.add (Set::stereo());
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noInputBus));
}

TEST (Processor, PreparedEngineHoldsTheParameterDefaults)
{
    KRWhirlcutAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const auto& e = processor.engine;

    EXPECT_TRUE (e.on);
    EXPECT_EQ ((int) e.speed, 7);
    EXPECT_EQ ((int) e.refresh, 16);
    EXPECT_EQ ((float) e.depth, 100.0f);
    EXPECT_EQ ((float) e.shape, 50.0f);
    EXPECT_EQ ((float) e.offset, 0.0f);
    EXPECT_EQ ((float) e.slice, 0.0f);
    EXPECT_EQ ((float) e.input, 0.0f);
    EXPECT_EQ ((float) e.mix, 100.0f);
    EXPECT_EQ ((float) e.output, 0.0f);
    EXPECT_EQ (e.sampleRate, 48000.0f);
    EXPECT_EQ (e.numChannels, 2);
}

TEST (Processor, AnyParameterChangeRewritesAllTenEngineFields)
{
    KRWhirlcutAudioProcessor processor;
    auto& tree = processor.parameterTree;
    setPlainValue (tree, speedID, 12.0f);
    setPlainValue (tree, sliceID, -40.0f);
    setPlainValue (tree, outputID, 3.5f);

    // Scribble over the engine, then change Mix alone.
    auto& e = processor.engine;
    e.on = false;
    e.speed = 0;
    e.refresh = 0;
    for (auto* field : { &e.depth, &e.shape, &e.offset, &e.slice, &e.input, &e.output })
        *field = -1.0f;

    setPlainValue (tree, mixID, 25.0f);

    EXPECT_TRUE (e.on);
    EXPECT_EQ ((int) e.speed, 12);
    EXPECT_EQ ((int) e.refresh, 16);
    EXPECT_EQ ((float) e.depth, 100.0f);
    EXPECT_EQ ((float) e.shape, 50.0f);
    EXPECT_EQ ((float) e.offset, 0.0f);
    EXPECT_EQ ((float) e.slice, -40.0f);
    EXPECT_EQ ((float) e.input, 0.0f);
    EXPECT_EQ ((float) e.mix, 25.0f);
    EXPECT_EQ ((float) e.output, 3.5f);

    setPlainValue (tree, onID, 0.0f);
    EXPECT_FALSE (e.on);
    setPlainValue (tree, onID, 1.0f);
    EXPECT_TRUE (e.on);
}

TEST (Processor, TempoFromThePlayHeadWith120AsFallback)
{
    KRWhirlcutAudioProcessor processor;
    processor.prepareToPlay (44100.0, 64);
    TestPlayHead head;
    processor.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    head.position = TestPlayHead::playing (90.0);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.engine.bpm, 90.0f);

    head.position = TestPlayHead::playing ({}); // playing, but no tempo
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.engine.bpm, 120.0f);
}

TEST (Processor, WithoutPlayHeadTheTransportCountsAsStopped)
{
    KRWhirlcutAudioProcessor processor;
    processor.prepareToPlay (44100.0, 64);
    setPlainValue (processor.parameterTree, inputID, 6.0f);

    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample (0, i, 0.01f * (float) (i % 7));
        buffer.setSample (1, i, -0.02f);
    }

    auto expected = buffer;
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // Stopped: only the two gain stages act.
    using E = Whirlcut<float>;
    const auto gain = E::decibelsToGain (6.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
        {
            const auto dry = E::softClip (expected.getSample (ch, i) * gain);
            EXPECT_FLOAT_EQ (buffer.getSample (ch, i), E::softClip (dry * 0.7079458f));
        }
}

TEST (Processor, MidiPassesThroughUntouched)
{
    KRWhirlcutAudioProcessor processor;
    processor.prepareToPlay (44100.0, 32);
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 64), 17);
    const auto before = midi;

    processor.processBlock (buffer, midi);

    ASSERT_EQ (midi.getNumEvents(), before.getNumEvents());
    auto a = midi.begin();
    for (const auto b : before)
    {
        const auto ma = (*a).getMessage();
        EXPECT_EQ ((*a).samplePosition, b.samplePosition);
        EXPECT_EQ (juce::MemoryBlock (ma.getRawData(), (size_t) ma.getRawDataSize()),
                   juce::MemoryBlock (b.data, (size_t) b.numBytes));
        ++a;
    }
}

TEST (Processor, ReportingOperations)
{
    KRWhirlcutAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Whirlcut");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (5), "");
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
}
