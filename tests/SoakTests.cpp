// Several instances at once, as in a busy project: audio threads process them
// while other threads automate parameters, and the message thread (this one)
// and a helper thread under the message-manager lock save and restore state
// and open and close editors, as JUCE's wrappers do. Run under
// ThreadSanitizer in CI; on its own it checks finite output and state that
// comes back byte for byte. WHIRLCUT_SOAK_SECONDS sets the duration.

#include "Parameters.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
struct Instance
{
    Instance (double bpm, bool isAutomated)
        : automated (isAutomated)
    {
        head.position = TestPlayHead::playing (bpm);
        processor.setPlayHead (&head);
        processor.prepareToPlay (48000.0, 256);
    }

    KRWhirlcutAudioProcessor processor;
    TestPlayHead head;
    const bool automated;
};

/** A state round trip: what comes back must be saved again byte for byte. */
bool roundTripIsExact (KRWhirlcutAudioProcessor& p)
{
    juce::MemoryBlock first, second;
    p.getStateInformation (first);
    p.setStateInformation (first.getData(), (int) first.getSize());
    p.getStateInformation (second);
    return first == second;
}
} // namespace

TEST (Soak, InstancesProcessedAutomatedSavedAndShownAtOnce)
{
    const auto seconds = juce::jlimit (1, 600, juce::SystemStats::getEnvironmentVariable ("WHIRLCUT_SOAK_SECONDS", "2").getIntValue());
    constexpr int instances = 8, audioThreads = 2, automationThreads = 2;

    // Even instances are automated; odd ones take the state round trips, whose
    // bytes another thread's automation would change in between.
    std::vector<std::unique_ptr<Instance>> list;
    for (int i = 0; i < instances; ++i)
        list.push_back (std::make_unique<Instance> (60.0 + 20.0 * i, i % 2 == 0));

    std::atomic<bool> running { true };
    std::atomic<bool> helperDone { false };
    std::atomic<int> nonFinite { 0 }, stateMismatches { 0 }, helperRoundTrips { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < audioThreads; ++t)
    {
        threads.emplace_back ([&, t]
                              {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (int block = 0; running; ++block)
            {
                for (int i = t; i < instances; i += audioThreads)
                {
                    for (int ch = 0; ch < 2; ++ch)
                        for (int s = 0; s < 256; ++s)
                            buffer.setSample (ch, s, 0.4f * std::sin (0.02f * (float) (block * 256 + s) + (float) ch));

                    auto& p = list[(size_t) i]->processor;
                    const juce::ScopedLock lock (p.getCallbackLock()); // as the wrappers hold it
                    p.processBlock (buffer, midi);

                    for (int ch = 0; ch < 2; ++ch)
                        for (int s = 0; s < 256; ++s)
                            if (! std::isfinite (buffer.getSample (ch, s)))
                                ++nonFinite;
                }
            } });
    }

    for (int t = 0; t < automationThreads; ++t)
    {
        threads.emplace_back ([&, t]
                              {
            juce::Random random (t);
            while (running)
            {
                for (int i = 0; i < instances; i += 2)
                    list[(size_t) i]->processor.parameterTree.getParameter (Parameters::all[(size_t) random.nextInt ((int) Parameters::all.size())]->id)->setValueNotifyingHost (random.nextFloat());
                std::this_thread::yield();
            } });
    }

    // Another thread that, under the message-manager lock, saves and restores
    // state and opens and closes an editor.
    threads.emplace_back ([&]
                          {
        for (int round = 0; running; ++round)
        {
            const juce::MessageManagerLock lock (juce::Thread::getCurrentThread());
            if (! lock.lockWasGained())
                continue;
            for (int i = 1; i < instances; i += 2)
                if (! roundTripIsExact (list[(size_t) i]->processor))
                    ++stateMismatches;
            std::unique_ptr<juce::AudioProcessorEditor> editor (list[(size_t) (round % instances)]->processor.createEditor());
            editor->createComponentSnapshot (editor->getLocalBounds());
            ++helperRoundTrips;
        }
        helperDone = true; });

    // The message thread: editors open and close, state round trips, and the
    // messages the other threads wait for.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);
    int editors = 0;
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round)
    {
        auto& p = list[(size_t) (round % instances)]->processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        editor->createComponentSnapshot (editor->getLocalBounds());
        ++editors;

        if (! list[(size_t) (round % instances)]->automated && ! roundTripIsExact (p))
            ++stateMismatches;

        editor.reset();
        dispatchPendingMessages();
    }

    running = false;
    // The helper may be waiting for the lock: keep delivering messages until it
    // has finished.
    while (! helperDone.load())
    {
        dispatchPendingMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_EQ (stateMismatches.load(), 0);
    EXPECT_GT (editors, 0);
    EXPECT_GT (helperRoundTrips.load(), 0);
}
