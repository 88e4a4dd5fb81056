#include "Parameters.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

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

/** The engine's ten fields as plain values, in host order. */
static std::array<float, 10> engineFields (const Whirlcut<float>& e)
{
    return { e.on ? 1.0f : 0.0f, (float) (int) e.speed, (float) (int) e.refresh, e.depth, e.shape, e.offset, e.slice, e.input, e.mix, e.output };
}

/** Runs one short block, at whose start the audio thread copies the parameters. */
static void playOneBlock (KRWhirlcutAudioProcessor& p)
{
    juce::AudioBuffer<float> block (2, 16);
    block.clear();
    juce::MidiBuffer midi;
    p.processBlock (block, midi);
}

/** The ten parameters' values as the engine fields hold them, in host order. */
static std::array<float, 10> parameterValues (KRWhirlcutAudioProcessor& p)
{
    std::array<float, 10> values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = p.parameterTree.getRawParameterValue (Parameters::all[i]->id)->load();
    values[0] = values[0] >= 0.5f ? 1.0f : 0.0f;
    values[1] = (float) (int) values[1];
    values[2] = (float) (int) values[2];
    return values;
}

TEST (Processor, EachParameterChangeReachesItsOwnEngineField)
{
    struct Row
    {
        const Parameters::Definition* parameter;
        float value;
    };
    const Row rows[] { { &Parameters::on, 0.0f }, { &Parameters::speed, 12.0f }, { &Parameters::refresh, 3.0f }, { &Parameters::depth, 12.5f }, { &Parameters::shape, 80.0f }, { &Parameters::offset, 33.0f }, { &Parameters::slice, -40.0f }, { &Parameters::input, -6.0f }, { &Parameters::mix, 25.0f }, { &Parameters::output, 3.5f } };

    KRWhirlcutAudioProcessor processor;
    processor.prepareToPlay (48000.0, 16);
    auto& e = processor.engine;

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        // Change one parameter: at the next block only its own field changes.
        const auto before = engineFields (e);
        setPlainValue (processor.parameterTree, rows[i].parameter->id, rows[i].value);
        EXPECT_EQ (engineFields (e), before) << "written before the block " << i;
        playOneBlock (processor);
        const auto after = engineFields (e);

        for (size_t j = 0; j < after.size(); ++j)
            EXPECT_EQ (after[j], j == i ? rows[i].value : before[j]) << i << " " << j;
    }

    EXPECT_EQ (engineFields (e), parameterValues (processor));
    setPlainValue (processor.parameterTree, Parameters::on.id, 1.0f);
    playOneBlock (processor);
    EXPECT_TRUE (e.on);
}

TEST (Processor, HostValuesThatAreNotNumbersNeverEnterAParameter)
{
    // VST3 automation and edits and LV2 patch:Set messages reach the
    // parameters through setValueNotifyingHost, unchecked by JUCE's wrappers.
    // Every parameter keeps its value (the switch too, which JUCE's own class
    // turns off); the engine and the saved state keep theirs; the listeners,
    // told of the NaN by the framework, are told of the kept value once the
    // message thread runs (the VST3 wrapper passes that to the host).
    KRWhirlcutAudioProcessor processor;
    TestPlayHead head;
    head.position = TestPlayHead::playing (120.0);
    processor.setPlayHead (&head);
    processor.prepareToPlay (44100.0, 512);
    setPlainValue (processor.parameterTree, Parameters::mix.id, 60.0f);
    setPlainValue (processor.parameterTree, Parameters::speed.id, 12.0f);
    playOneBlock (processor);
    dispatchPendingMessages();
    const auto settled = engineFields (processor.engine);
    const auto values = parameterValues (processor);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    struct Told final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float v) override { values.push_back (v); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<float> values;
    };
    std::vector<Told> told (processor.getParameters().size());
    for (int i = 0; i < processor.getParameters().size(); ++i)
        processor.getParameters()[i]->addListener (&told[(size_t) i]);

    for (const auto notANumber : { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN() })
    {
        for (auto* param : processor.getParameters())
            param->setValueNotifyingHost (notANumber);
        playOneBlock (processor);

        EXPECT_EQ (parameterValues (processor), values);
        EXPECT_EQ (engineFields (processor.engine), settled);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        EXPECT_EQ (state, saved);

        runMessageLoopFor (5 * KRWhirlcutAudioProcessor::timerInterval);
        for (int i = 0; i < processor.getParameters().size(); ++i)
        {
            const auto& heard = told[(size_t) i].values;
            ASSERT_GE (heard.size(), 2u) << i;
            EXPECT_TRUE (std::isnan (heard[heard.size() - 2])) << i;
            EXPECT_EQ (heard.back(), processor.getParameters()[i]->getValue()) << i;
        }

        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < 100; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (b * 512 + i)));
            processor.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (block.getSample (ch, i))) << "block " << b;
        }
    }

    for (int i = 0; i < processor.getParameters().size(); ++i)
        processor.getParameters()[i]->removeListener (&told[(size_t) i]);
}

/** Lets a group of threads start and finish each round together. */
struct SpinBarrier
{
    explicit SpinBarrier (int threads)
        : size (threads) {}

    void wait()
    {
        const auto round = generation.load();
        if (arrived.fetch_add (1) + 1 == size)
        {
            arrived = 0;
            ++generation;
            return;
        }
        while (generation.load() == round)
            std::this_thread::yield();
    }

    const int size;
    std::atomic<int> arrived { 0 }, generation { 0 };
};

// Threads change different parameters at the same moment, as a host's
// automation, its own controls and the editor do, while one of them also plays
// blocks as the audio thread does; once they have stopped, the next block must
// leave every parameter's value in the engine. Short rounds that start together
// make the threads' last changes overlap as often as possible (an update that
// copied more than its own parameter, or copied without checking, lost a
// setting here within some thousands of rounds on two cores).
TEST (Processor, ConcurrentChangesOfDifferentParametersLoseNoSetting)
{
    constexpr int rounds = 100000, changes = 4;
    const Parameters::Definition* changed[] { &Parameters::depth, &Parameters::shape, &Parameters::offset, &Parameters::slice, &Parameters::mix, &Parameters::output };
    const auto threads = (int) juce::jlimit (2u, 6u, std::thread::hardware_concurrency());

    KRWhirlcutAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    SpinBarrier barrier (threads);
    std::atomic<int> lost { 0 };
    std::vector<std::thread> workers;

    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back ([&, t]
                              {
            auto* param = processor.parameterTree.getParameter (changed[t]->id);
            juce::Random random (t);

            for (int round = 1; round <= rounds && lost.load() == 0; ++round)
            {
                for (int c = 0; c < changes; ++c)
                {
                    param->setValueNotifyingHost (random.nextFloat());
                    if (t == 0)
                        playOneBlock (processor);
                }

                barrier.wait();
                if (t == 0)
                {
                    playOneBlock (processor);
                    if (engineFields (processor.engine) != parameterValues (processor))
                        lost = round;
                }
                barrier.wait();
            } });
    }

    for (auto& w : workers)
        w.join();

    EXPECT_EQ (lost.load(), 0) << "a setting was lost in round " << lost.load();
}

TEST (Processor, StateRestoredWhileAParameterChangesLosesNoSetting)
{
    KRWhirlcutAudioProcessor source;
    setPlainValue (source.parameterTree, Parameters::mix.id, 25.0f);
    setPlainValue (source.parameterTree, Parameters::shape.id, 10.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    for (int round = 0; round < 200; ++round)
    {
        KRWhirlcutAudioProcessor processor;
        std::atomic<bool> started { false };
        std::thread changer ([&]
                             {
            auto* param = processor.parameterTree.getParameter (Parameters::shape.id);
            juce::Random random (round);
            started = true;
            for (int c = 0; c < 50; ++c)
                param->setValueNotifyingHost (random.nextFloat()); });

        while (! started.load())
            std::this_thread::yield();
        processor.setStateInformation (state.getData(), (int) state.getSize());
        changer.join();
        processor.updateParameters(); // as the next block starts

        ASSERT_EQ (engineFields (processor.engine), parameterValues (processor)) << round;
        ASSERT_EQ ((float) processor.engine.mix, 25.0f);
    }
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
    EXPECT_EQ (processor.engine.clock.bpm, 90.0f);

    head.position = TestPlayHead::playing ({}); // playing, but no tempo
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.engine.clock.bpm, 120.0f);
}

// Some hosts send their position only when the transport changes; blocks in
// between come without one and must keep playing at the last tempo.
TEST (Processor, BlocksWithoutAPositionKeepTheLastPosition)
{
    KRWhirlcutAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    TestPlayHead head;
    processor.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    const auto play = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.5f);
        processor.processBlock (buffer, midi);
    };

    // Before any position the host has shown no transport: the effect runs
    // from the first block; the host's playing transport carries it on.
    head.position = {};
    play();
    EXPECT_EQ (processor.engine.clock.cycleCounter, 512);

    head.position = TestPlayHead::playing (90.0);
    play();
    head.position = {};
    for (int block = 0; block < 10; ++block)
        play();
    EXPECT_EQ (processor.engine.clock.bpm, 90.0f);
    EXPECT_EQ (processor.engine.clock.cycleCounter, 12 * 512);

    head.position = TestPlayHead::playing (90.0, false);
    play();
    head.position = {};
    play();
    EXPECT_EQ (processor.engine.clock.cycleCounter, 0);
}

TEST (Processor, WithoutAnyTransportTheGestureRunsFromTheFirstBlock)
{
    // A host with no transport at all (no play head, a play head that gives
    // nothing, or one that gives neither tempo, position nor play) hears the
    // gesture as a host playing from the song's start at 120 BPM would give it;
    // from the first block that gives any of them, the host's transport rules:
    // stopped, only the gain stages act.
    struct NothingHead final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            if (empty)
                return {};
            PositionInfo info;
            info.setTimeInSamples (0);
            return info;
        }
        bool empty = true;
    };

    const auto render = [] (juce::AudioPlayHead* head, int blocks)
    {
        KRWhirlcutAudioProcessor processor;
        processor.setPlayHead (head);
        processor.prepareToPlay (44100.0, 441);
        juce::AudioBuffer<float> buffer (2, 441);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 441; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.4f * std::sin (0.02f * (float) (b * 441 + i)));
            processor.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 441);
        }
        return out;
    };

    TestPlayHead playing;
    playing.position = TestPlayHead::playing (120.0);
    const auto reference = render (&playing, 300);

    NothingHead empty, timeOnly;
    timeOnly.empty = false;
    for (auto* head : { (juce::AudioPlayHead*) nullptr, (juce::AudioPlayHead*) &empty, (juce::AudioPlayHead*) &timeOnly })
        EXPECT_TRUE (render (head, 300) == reference) << head;

    // A host that then gives its stopped transport: dry from then on.
    TestPlayHead stopped;
    KRWhirlcutAudioProcessor processor;
    processor.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int b = 0; b < 10; ++b)
        processor.processBlock (buffer, midi);
    processor.setPlayHead (&stopped);
    stopped.position = TestPlayHead::playing (120.0, false);
    for (int b = 0; b < 20; ++b) // the slice that was playing fades out
        processor.processBlock (buffer, midi);

    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 0.01f * (float) (i % 7)), buffer.setSample (1, i, -0.02f);
    auto expected = buffer;
    processor.processBlock (buffer, midi);
    processor.setPlayHead (nullptr);

    using E = Whirlcut<float>;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            EXPECT_FLOAT_EQ (buffer.getSample (ch, i), E::softClip (E::softClip (expected.getSample (ch, i)) * 0.7079458f));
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
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getProgramName (-1), "");
    EXPECT_EQ (processor.getProgramName (5), "");
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
}
