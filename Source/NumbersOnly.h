#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <utility>

/** A parameter that refuses values that are not numbers, and tells its
    listeners of the value it kept later, on the message thread. */
class KeepsNumbers
{
public:
    virtual ~KeepsNumbers() = default;

    /** On the message thread: tells the listeners of the kept value where a
        value was refused since the last call. Lock-free until then. */
    virtual void tellOfRefusal() = 0;

protected:
    std::atomic<bool> refused { false };
};

/** One of JUCE's parameter classes that keeps no value that is not a number.
    Hosts can send one (VST3 automation and edits, LV2 patch:Set) and JUCE 7's
    wrappers hand it to the parameter unchecked; JUCE's own classes would keep
    it (a float, a choice, even the switch, which then reads as Off).

    JUCE 7 keeps setValue private in these classes, so the check sits in the
    hook they call from it once the value is stored (valueChanged): a value that
    is not a number is put back at once to the last one the parameter had (its
    default before any), before setValue returns to the host's call and before
    any listener hears of the change. The parameter's range is the base class's
    except that it leaves a value that is not a number as it is (a choice's
    would round it to its first entry, which the hook could not tell apart). The wrappers then tell the listeners of
    the value they handed over, so the parameter tells them again of the value it
    kept, from the message thread: the editor's controls move back, and the
    VST3 wrapper passes the kept value on to the host (it ignores changes while
    it is itself setting the parameter, so this cannot happen within the host's
    call). The refusal may come on the audio thread, which must not post a
    message (that locks and calls the system): it only raises a flag, which the
    processor's timer reads on the message thread (KeepsNumbers). Value is the
    type the hook takes (float, int or bool). */
template <typename Base, typename Value>
class NumbersOnly final : public Base
    , public KeepsNumbers
{
public:
    template <typename... Args>
    explicit NumbersOnly (Args&&... args)
        : Base (std::forward<Args> (args)...)
        , numbersRange (keepingNaN (Base::getNormalisableRange()))
    {
        kept = normalised();
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return numbersRange; }

private:
    static juce::NormalisableRange<float> keepingNaN (const juce::NormalisableRange<float>& base)
    {
        juce::NormalisableRange<float> r { base.start,
                                           base.end,
                                           [base] (float, float, float v) { return base.convertFrom0to1 (v); },
                                           [base] (float, float, float v) { return base.convertTo0to1 (v); },
                                           [base] (float, float, float v) { return std::isnan (v) ? v : base.snapToLegalValue (v); } };
        r.interval = base.interval;
        r.skew = base.skew;
        r.symmetricSkew = base.symmetricSkew;
        return r;
    }

    float normalised() const { return static_cast<const juce::AudioProcessorParameter&> (*this).getValue(); }

    void valueChanged (Value) override
    {
        const auto now = normalised();

        if (! std::isnan (now))
        {
            kept = now;
            return;
        }

        // The base class's own setValue, reached through the public interface:
        // it stores the kept value and calls this hook again with it.
        static_cast<juce::AudioProcessorParameter&> (*this).setValue (kept);
        refused.store (true, std::memory_order_release);
    }

public:
    void tellOfRefusal() override
    {
        if (refused.exchange (false, std::memory_order_acquire))
            this->sendValueChangedMessageToListeners (normalised());
    }

private:

    const juce::NormalisableRange<float> numbersRange;
    std::atomic<float> kept { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NumbersOnly)
};

using NumberParameter = NumbersOnly<juce::AudioParameterFloat, float>;
using ChoiceParameter = NumbersOnly<juce::AudioParameterChoice, int>;
using SwitchParameter = NumbersOnly<juce::AudioParameterBool, bool>;
