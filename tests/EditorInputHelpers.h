#pragma once

// What the host hears of an editor's parameter changes, shared by the editor
// tests in process and in a window.

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

/** What the host hears of the parameters: gestures and values, in order. */
struct HostLog final : juce::AudioProcessorListener
{
    struct Event
    {
        char kind; // 'b'egin, 'v'alue, 'e'nd
        int index;
    };
    std::vector<Event> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.push_back ({ 'v', index }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ 'b', index }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ 'e', index }); }

    /** Empty when every value change of the parameter came inside exactly one
        begin/end pair, with no gesture inside another; otherwise what is wrong. */
    std::string oneGesture (int index) const
    {
        int depth = 0, gesturesWithValues = 0;
        bool valueInThisGesture = false;

        for (const auto& e : events)
        {
            if (e.index != index)
                return "an event of parameter " + std::to_string (e.index);
            if (e.kind == 'b' && depth++ > 0)
                return "a gesture inside a gesture";
            if (e.kind == 'e')
            {
                if (--depth < 0)
                    return "an end without a begin";
                gesturesWithValues += valueInThisGesture ? 1 : 0;
                valueInThisGesture = false;
            }
            if (e.kind == 'v')
            {
                if (depth == 0)
                    return "a value outside a gesture";
                valueInThisGesture = true;
            }
        }

        if (depth != 0)
            return "a gesture left open";
        return gesturesWithValues == 1 ? std::string() : std::to_string (gesturesWithValues) + " gestures with values";
    }
};
