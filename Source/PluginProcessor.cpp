#include "PluginProcessor.h"

#include "NumbersOnly.h"
#include "Parameters.h"
#include "PluginEditor.h"
#include "StateText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

struct KRWhirlcutAudioProcessor::Poller final : juce::Timer
{
    explicit Poller (KRWhirlcutAudioProcessor& p) : owner (&p) {}

    void timerCallback() override
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (owner != nullptr)
            owner->poll();
    }

    void letGo()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        owner = nullptr;
    }

    std::mutex mutex;
    KRWhirlcutAudioProcessor* owner;
};

KRWhirlcutAudioProcessor::KRWhirlcutAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameterTree (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    for (size_t i = 0; i < Parameters::all.size(); ++i)
    {
        rawValues[i] = parameterTree.getRawParameterValue (Parameters::all[i]->id);
        jassert (rawValues[i] != nullptr);
    }

    parameterTree.addParameterListener (Parameters::speed.id, this);
    poller = std::make_shared<Poller> (*this);
    poller->startTimer (timerInterval);
}

KRWhirlcutAudioProcessor::~KRWhirlcutAudioProcessor()
{
    poller->letGo();
    poller->stopTimer();

    // A call already on its way runs on the message thread: the timer is
    // deleted there, after it.
    if (auto* messages = juce::MessageManager::getInstanceWithoutCreating(); messages != nullptr && ! messages->isThisTheMessageThread())
        juce::MessageManager::callAsync ([p = std::move (poller)] {});

    parameterTree.removeParameterListener (Parameters::speed.id, this);
}

void KRWhirlcutAudioProcessor::poll()
{
    engine.turntable.storage.populateRequested();

    for (auto* param : getParameters())
        if (auto* keeper = dynamic_cast<KeepsNumbers*> (param))
            keeper->tellOfRefusal();
}

juce::AudioProcessorValueTreeState::ParameterLayout KRWhirlcutAudioProcessor::createParameterLayout()
{
    using Parameters::Kind;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto* p : Parameters::all)
    {
        const juce::ParameterID id { p->id, 1 };

        if (p->kind == Kind::toggle)
        {
            layout.add (std::make_unique<SwitchParameter> (id, p->name, p->defaultValue >= 0.5f));
        }
        else if (p->kind == Kind::noteValue)
        {
            layout.add (std::make_unique<ChoiceParameter> (id, p->name, Parameters::noteValueNames(), static_cast<int> (p->defaultValue)));
        }
        else
        {
            auto attributes = juce::AudioParameterFloatAttributes();

            if (p->hostTextHasUnit)
                attributes = attributes.withStringFromValueFunction (p->unit == Parameters::Unit::decibels ? Parameters::decibels : Parameters::percent)
                                 .withValueFromStringFunction (Parameters::leadingNumber);

            layout.add (std::make_unique<NumberParameter> (id, p->name, juce::NormalisableRange<float> (p->minimum, p->maximum, 0.01f), p->defaultValue, attributes));
        }
    }

    return layout;
}

void KRWhirlcutAudioProcessor::updateParameters() noexcept
{
    for (size_t i = 0; i < Parameters::all.size(); ++i)
    {
        // The parameters refuse values that are not numbers (NumbersOnly) and
        // limit the others to their ranges; the engine takes finite values only
        // all the same.
        const auto value = rawValues[i]->load (std::memory_order_relaxed);

        if (std::isfinite (value))
            Parameters::all[i]->feed (engine, value);
    }
}

const juce::String KRWhirlcutAudioProcessor::getName() const { return JucePlugin_Name; }

void KRWhirlcutAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    engine.prepare (static_cast<float> (sampleRate), getTotalNumOutputChannels());
    updateParameters();
    engine.populateStorage(); // for the Speed just given

    for (size_t i = 0; i < slowestSlices.size(); ++i)
        slowestSlices[i] = engine.slowestSlice ((int) i);

    // Blocks longer than this are run through the copy in parts. Written now,
    // so that the audio thread finds its memory there.
    copyBuffer.setSize (std::max (getTotalNumInputChannels(), getTotalNumOutputChannels()), juce::jlimit (256, 8192, samplesPerBlock));
    copyBuffer.clear();

    for (auto& fader : bypassFade)
        fader.sampleRate = engine.sampleRate;

    bypassed.reset();
    announceParametersToLV2Host();
}

void KRWhirlcutAudioProcessor::announceParametersToLV2Host()
{
    // JUCE's LV2 wrapper tells the host a parameter's value (a patch:Set on
    // its output port) only when the value changes, and answers no patch:Get:
    // until then a host shows each parameter at 0. Announcing every value
    // through the wrapper's own listener sends all ten with the next block.
    if (wrapperType != wrapperType_LV2)
        return;

    for (auto* param : getParameters())
        param->sendValueChangedMessageToListeners (param->getValue());
}

void KRWhirlcutAudioProcessor::releaseResources() {}

void KRWhirlcutAudioProcessor::parameterChanged (const juce::String&, float newValue)
{
    // On the audio thread (automation) the pages are left to the slice that
    // writes them: backing them all at once there would hold up one block.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    const auto row = (size_t) juce::jlimit (0, (int) slowestSlices.size() - 1, (int) newValue);
    engine.turntable.storage.populateWhilePlaying (slowestSlices[row]);
}

namespace
{
/** Whether a song position lies in the bar the host names: on the bar lines
    the engine has taken so far, or counted from the song's start. */
bool inNamedBar (double position, const juce::AudioPlayHead::PositionInfo& info, const CycleClock& clock)
{
    const auto bar = info.getBarCount();
    const auto signature = info.getTimeSignature();

    if (! (bar && signature) || signature->numerator <= 0 || signature->denominator <= 0)
        return false;

    const auto length = signature->numerator * 4.0 / signature->denominator;
    constexpr auto tolerance = 1.0e-3; // quarter notes
    const auto inSpan = [position] (std::pair<double, double> span)
    { return position >= span.first - tolerance && position <= span.second + tolerance; };

    return inSpan (clock.barSpan (*bar, length)) || inSpan ({ (double) *bar * length, (double) (*bar + 1) * length });
}

/** Whether a host's song position is in fact the beat within the bar,
    counted from 1 (as Qtractor 0.9.31 sends it), where its time gives the
    song's position: then, from the first block on, it is told apart. */
bool isBeatOfTheBar (double ppq, double fromTime, const juce::AudioPlayHead::PositionInfo& info, const CycleClock& clock)
{
    const auto bar = info.getBarCount();
    const auto signature = info.getTimeSignature();

    if (! (bar && signature) || signature->numerator <= 0 || signature->denominator <= 0)
        return false;

    // Qtractor sends the beat in the first period after it.
    constexpr auto withinAPeriod = 0.1; // quarter notes
    const auto barStart = clock.barSpan (*bar, signature->numerator * 4.0 / signature->denominator).first;
    return std::abs (ppq - fromTime) > 0.5 && std::abs (ppq - (fromTime - barStart + 1.0)) < withinAPeriod;
}

/** The song position in quarter notes worked out from the transport's time
    and tempo, where a host gives them and a bar (Ardour 7 sends no
    `time:beat` to LV2 plug-ins; Qtractor sends one that is the beat within
    the bar). At a constant tempo the time gives it; the bar the host names
    must agree. */
std::optional<double> positionFromTime (const juce::AudioPlayHead::PositionInfo& info, double sampleRate, const CycleClock& clock)
{
    const auto samples = info.getTimeInSamples();
    const auto bpm = info.getBpm();

    if (! (samples && bpm) || ! (sampleRate > 0.0 && std::isfinite (*bpm) && *bpm > 0.0))
        return {};

    const auto position = (double) *samples / sampleRate * *bpm / 60.0;

    if (! inNamedBar (position, info, clock))
        return {};

    return position;
}

/** The host's bar, where it gives a time signature. */
std::optional<CycleClock::Meter> meterOf (const juce::AudioPlayHead::PositionInfo& info)
{
    const auto signature = info.getTimeSignature();

    if (! signature || signature->numerator <= 0 || signature->denominator <= 0)
        return {};

    CycleClock::Meter meter;
    meter.barLength = signature->numerator * 4.0 / signature->denominator;

    if (const auto barStart = info.getPpqPositionOfLastBarStart(); barStart && std::isfinite (*barStart))
        meter.barStart = *barStart;

    if (const auto bar = info.getBarCount())
        meter.barNumber = (std::int64_t) *bar;

    return meter;
}

/** Samples within which a position worked out from the host's time must agree
    with the one run on from the last block. */
constexpr double derivedTolerance = 4.0;
} // namespace

Whirlcut<float>::Transport KRWhirlcutAudioProcessor::takeTransport() noexcept
{
    Whirlcut<float>::Transport transport;
    auto* head = getPlayHead();
    const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    // A host that has never given a tempo, a position or a playing transport
    // has none (an audio editor applying the effect to a file, a file
    // processor): the effect plays as if from the song's start at the held
    // tempo. From the first block that gives any of them, the host's transport
    // rules. JUCE's LV2 wrapper gives a position only where the host sent
    // one, so there even a stopped transport without a tempo (JACK's, through
    // jalv) is one: stopped, the track passes dry. The VST3 wrapper gives one
    // for every block, from a host with a transport or without.
    if (position && (position->getBpm() || position->getPpqPosition() || position->getIsPlaying() || wrapperType == wrapperType_LV2))
        hostHasTransport = true;

    if (! hostHasTransport)
    {
        transport.bpm = heldTempo;
        transport.playing = true;
        return transport;
    }

    // A host may send its position only when the transport changes (LV2
    // hosts may, and JUCE's LV2 wrapper then gives no position): a block
    // without one keeps the last position's tempo, bar and playing state,
    // and its song position runs on from the last one.
    if (position)
    {
        const auto wasPlaying = heldPlaying;
        const auto runOn = heldPosition;
        heldTempo = position->getBpm().orFallback (120.0);
        heldPlaying = position->getIsPlaying();
        heldMeter = meterOf (*position);
        heldPosition.reset();

        if (! heldPlaying)
            timeRefused = beatRefused = false;

        // A song position that jumps while the host's time runs on, or that
        // is the beat within the bar counted from 1, is not the song's
        // (Qtractor's time:beat): where the time gives one in the bar the
        // host names, it is taken instead until the transport stops. A loop
        // or a locate moves the time too.
        auto ppq = position->getPpqPosition();
        const auto timeRanOn = position->getTimeInSamples().hasValue() && expectedTime.has_value() && *position->getTimeInSamples() == *expectedTime;
        const auto tenMilliseconds = 0.01 * heldTempo / 60.0;

        const auto fromTime = positionFromTime (*position, (double) engine.sampleRate, engine.clock);
        const auto jumped = wasPlaying && heldPlaying && timeRanOn && runOn.has_value() && ppq.hasValue() && std::abs (*ppq - *runOn) > tenMilliseconds;
        const auto refuseBeat = ppq.hasValue() && ! beatRefused && fromTime.has_value() && (jumped || isBeatOfTheBar (*ppq, *fromTime, *position, engine.clock));
        beatRefused = beatRefused || refuseBeat;

        if (beatRefused)
            ppq = {};

        if (ppq)
        {
            heldPosition = *ppq;
        }
        else if (! timeRefused)
        {
            // Worked out from the time at the host's tempo, which is right
            // only where the tempo has not changed since the song's start:
            // taken at the start of play, at a loop's jump or a locate (the
            // host's time jumps too), and while it agrees with the position
            // run on from the last block. Where it does not with the time
            // running on, the host has a tempo map: the cycles count from the
            // start of play until the transport stops, so that no slice is
            // cut for it.
            heldPosition = fromTime;
            const auto perBeat = 60.0 / heldTempo * (double) engine.sampleRate;
            const auto samples = position->getTimeInSamples();
            const auto timeJumped = samples.hasValue() && expectedTime.has_value() && *samples != *expectedTime;

            // (Where the beat was refused just now, the position run on was the beat's.)
            if (wasPlaying && heldPlaying && ! refuseBeat && ! (timeJumped && heldPosition.has_value())
                && ! (heldPosition.has_value() && runOn.has_value() && std::abs (*heldPosition - *runOn) * perBeat <= derivedTolerance))
            {
                heldPosition.reset();
                timeRefused = true;
            }
        }

        if (const auto samples = position->getTimeInSamples())
            expectedTime = *samples;
        else
            expectedTime.reset();
    }

    transport.bpm = heldTempo;
    transport.playing = heldPlaying;
    transport.position = heldPosition;
    transport.meter = heldMeter;

    return transport;
}

void KRWhirlcutAudioProcessor::render (juce::AudioBuffer<float>& buffer, bool bypass) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    updateParameters();
    auto transport = takeTransport();

    // A switch of bypass crossfades; the first block after prepare has
    // nothing to fade from.
    if (! bypassed.has_value())
        for (auto& fader : bypassFade)
            fader.jumpTo (! bypass);

    bypassed = bypass;

    const auto settled = [&] (const LevelFade& f)
    { return bypass ? f.isOff() : f.isOn(); };
    const auto fading = ! (settled (bypassFade[0]) && (buffer.getNumChannels() < 2 || settled (bypassFade[1])));

    if (! bypass && ! fading)
    {
        engine.process (buffer, transport);
    }
    else if (copyBuffer.getNumSamples() > 0)
    {
        // The engine plays a copy of the input; the output is the input while
        // bypassed, the engine's output otherwise, crossfaded at each switch.
        const auto channels = std::min (buffer.getNumChannels(), copyBuffer.getNumChannels());

        for (int start = 0; start < buffer.getNumSamples();)
        {
            const auto count = std::min (copyBuffer.getNumSamples(), buffer.getNumSamples() - start);

            for (int ch = 0; ch < channels; ++ch)
                copyBuffer.copyFrom (ch, 0, buffer, ch, start, count);

            juce::AudioBuffer<float> part (copyBuffer.getArrayOfWritePointers(), channels, count);
            engine.process (part, transport);

            if (transport.position.has_value())
                *transport.position += count * runOnBeatsPerSample();

            for (int ch = 0; ch < channels; ++ch)
            {
                auto& fader = bypassFade[(size_t) (ch & 1)];
                const auto* processed = copyBuffer.getReadPointer (ch);
                auto* out = buffer.getWritePointer (ch, start);

                for (int i = 0; i < count; ++i)
                    out[i] = fader.process (! bypass, out[i], processed[i]);
            }

            start += count;
        }
    }

    // Where the host gives its position only now and then, it runs on.
    if (heldPosition.has_value() && heldPlaying && engine.sampleRate > 0.0f)
        *heldPosition += buffer.getNumSamples() * runOnBeatsPerSample();

    if (expectedTime.has_value() && heldPlaying)
        *expectedTime += buffer.getNumSamples();
}

double KRWhirlcutAudioProcessor::runOnBeatsPerSample() const noexcept
{
    // At the host's tempo as given: the engine's, held to a hundredth of a
    // beat per minute, would drift.
    const auto tempo = std::isfinite (heldTempo) && heldTempo > 0.0 ? heldTempo : (double) engine.clock.bpm;
    return engine.sampleRate > 0.0f ? tempo / 60.0 / (double) engine.sampleRate : 0.0;
}

void KRWhirlcutAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    render (buffer, false);
}

void KRWhirlcutAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    render (buffer, true);
}

double KRWhirlcutAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool KRWhirlcutAudioProcessor::acceptsMidi() const { return false; }
bool KRWhirlcutAudioProcessor::producesMidi() const { return false; }
bool KRWhirlcutAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* KRWhirlcutAudioProcessor::createEditor()
{
    return new KRWhirlcutAudioProcessorEditor (*this, parameterTree);
}

bool KRWhirlcutAudioProcessor::hasEditor() const { return true; }

int KRWhirlcutAudioProcessor::getNumPrograms() { return 1; }
int KRWhirlcutAudioProcessor::getCurrentProgram() { return 0; }
void KRWhirlcutAudioProcessor::setCurrentProgram (int) {}
const juce::String KRWhirlcutAudioProcessor::getProgramName (int index)
{
    // Hosts list the one program by this name (JUCE 7's VST3 wrapper publishes
    // a program list even for one program, and an unnamed entry fails
    // validation; the LV2 preset takes its label from it too).
    return juce::isPositiveAndBelow (index, getNumPrograms()) ? "Default" : juce::String();
}
void KRWhirlcutAudioProcessor::changeProgramName (int, const juce::String&) {}

void KRWhirlcutAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (const auto xml = parameterTree.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
/** The parameter tree a saved state asks for, with every parameter's child
    carrying a value, or an invalid tree for a state that is refused. */
juce::ValueTree stateTree (const void* data, int sizeInBytes, const juce::AudioProcessorValueTreeState& parameterTree)
{
    if (! StateText::isSafeForXmlReader (data, sizeInBytes))
        return {};

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameterTree.state.getType().toString()))
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);

    // Every parameter's child carries a value from the start: children appended
    // for missing parameters (in identifier byte order, as the framework would
    // append them) hold the current value, a child without a value holds the
    // default, and one whose value is not a number ("nan" reads as one) holds
    // the current value, which the parameter keeps.
    auto ids = Parameters::all;
    std::sort (ids.begin(), ids.end(), [] (auto* a, auto* b)
               { return juce::String (a->id).compare (b->id) < 0; });

    for (auto child : tree)
    {
        if (auto* param = parameterTree.getParameter (child["id"].toString()))
        {
            if (! child.hasProperty ("value"))
                child.setProperty ("value", (double) param->convertFrom0to1 (param->getDefaultValue()), nullptr);
            else if (std::isnan (child["value"].toString().getDoubleValue()))
                child.setProperty ("value", (double) param->convertFrom0to1 (param->getValue()), nullptr);
        }
    }

    for (const auto* definition : ids)
    {
        const juce::String id (definition->id);

        if (! tree.getChildWithProperty ("id", id).isValid())
        {
            auto* param = parameterTree.getParameter (id);
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", id, nullptr);
            child.setProperty ("value", (double) param->convertFrom0to1 (param->getValue()), nullptr);
            tree.appendChild (child, nullptr);
        }
    }

    return tree;
}
} // namespace

void KRWhirlcutAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto tree = stateTree (data, sizeInBytes, parameterTree);

    if (! tree.isValid())
        return;

    parameterTree.replaceState (tree);
    announceParametersToLV2Host();
}

PresetLibrary::Values KRWhirlcutAudioProcessor::currentValues() const
{
    PresetLibrary::Values values {};
    for (size_t i = 0; i < Parameters::all.size(); ++i)
        values[i] = parameterTree.getParameter (Parameters::all[i]->id)->getValue();
    return values;
}

std::optional<PresetLibrary::Values> KRWhirlcutAudioProcessor::valuesInState (const juce::MemoryBlock& state) const
{
    const auto size = (int) std::min<size_t> (state.getSize(), (size_t) std::numeric_limits<int>::max());
    const auto tree = stateTree (state.getData(), size, parameterTree);

    if (! tree.isValid())
        return std::nullopt;

    // As the framework reads the tree: the first child of a parameter's ID,
    // its value limited to the range.
    auto values = currentValues();
    for (size_t i = 0; i < Parameters::all.size(); ++i)
    {
        auto* param = parameterTree.getParameter (Parameters::all[i]->id);
        const auto plain = (float) (double) tree.getChildWithProperty ("id", Parameters::all[i]->id)["value"];
        values[i] = juce::jlimit (0.0f, 1.0f, param->convertTo0to1 (plain));
    }
    return values;
}

std::optional<PresetLibrary::Values> KRWhirlcutAudioProcessor::valuesOf (const PresetLibrary::Factory& preset) const
{
    PresetLibrary::Values values {};
    for (size_t i = 0; i < Parameters::all.size(); ++i)
    {
        const auto value = PresetLibrary::valueForText (*parameterTree.getParameter (Parameters::all[i]->id), preset.values[i].second);
        if (! value)
            return std::nullopt;
        values[i] = *value;
    }
    return values;
}

void KRWhirlcutAudioProcessor::setValues (const PresetLibrary::Values& values)
{
    JUCE_ASSERT_MESSAGE_THREAD

    std::array<juce::RangedAudioParameter*, Parameters::all.size()> params {};
    for (size_t i = 0; i < params.size(); ++i)
        params[i] = parameterTree.getParameter (Parameters::all[i]->id);

    for (auto* param : params)
        param->beginChangeGesture();
    for (size_t i = 0; i < params.size(); ++i)
        params[i]->setValueNotifyingHost (values[i]);
    for (auto* param : params)
        param->endChangeGesture();
}

bool KRWhirlcutAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new KRWhirlcutAudioProcessor(); }
