#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A play head whose position the test sets directly. */
struct TestPlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    static juce::Optional<PositionInfo> playing (juce::Optional<double> bpm, bool isPlaying = true)
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (isPlaying);
        return info;
    }

    juce::Optional<PositionInfo> position;
};

/** Sets a parameter from its plain value, as a host or the editor does. */
inline void setPlainValue (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value)
{
    auto* param = tree.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

/** A saved-state block around XML text, laid out as the framework writes one. */
inline juce::MemoryBlock stateBlockFor (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    return block;
}

namespace juce
{
// The message loop's single step, which JUCE's Linux and Windows back ends
// define; tests use it to deliver messages posted to the message thread.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** Delivers every message already posted to the message thread (this thread). */
inline void dispatchPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Runs the message thread (this thread) for a while: posted messages and
    the timers that fall due. */
inline void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        dispatchPendingMessages();
        juce::Thread::sleep (1);
    }

    dispatchPendingMessages();
}
