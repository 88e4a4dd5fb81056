// whirlcut-capture --drive: a bundle's editor driven by the steps of a file.

#include "Drive.h"

#include "../host/CommandLine.h"
#include "FactoryPresets.h"
#include "Pictures.h"
#include "PluginHost.h"
#include "ScreenGrab.h"

#include <iostream>
#include <map>
#include <mutex>
#include <set>

namespace
{
using namespace CapturePictures;

/** Runs one xdotool command line; the events it sends queue up at the X server
    and reach the editor as the message loop runs. */
void xdotool (const juce::String& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command { "xdotool" };
    command.addTokens (arguments, " ", "\"");
    command.removeEmptyStrings();

    if (! process.start (command, 0) || ! process.waitForProcessToFinish (10000) || process.getExitCode() != 0)
        throw PluginHost::Failure (("xdotool " + arguments + " failed (is xdotool installed?)").toStdString());
}

juce::String parameterTexts (juce::AudioPluginInstance& instance)
{
    juce::StringArray texts;
    for (auto* p : instance.getParameters())
        texts.add (p->getName (32) + "=" + p->getCurrentValueAsText());
    return texts.joinIntoString (", ");
}

/** The steps, one a line ('#' starts a comment):
      key KEYS...              xdotool key (e.g. Tab, shift+Tab, Up, Prior, Return)
      type TEXT                xdotool type (TEXT without spaces or quotes)
      click BUTTON X Y         move to X Y and click (1 left, 3 right, 4/5 wheel)
      doubleclick X Y          a double click of the left button
      drag X Y DY [MODIFIER]   press at X Y, move by DY in 10 moves, release,
                               with the modifier (shift, ctrl) held throughout
      move X Y                 move the pointer
      wait MS                  run the message loop
      expect NAME=TEXT         the parameter's text must be TEXT
      same X Y W H FILE        this screen rectangle must equal the picture FILE
                               taken before (in the output folder), within 24
                               per channel
      changed X Y W H FILE     ... must differ from it in at least 20 pixels
                               (a FILE of the whole window is compared over
                               the same rectangle)
      grab X Y W H FILE        a picture of that screen rectangle
      set NAME=TEXT            the host sets a parameter from text
      gestures N               since the last such step, N parameters changed,
                               each in one gesture, and every gesture began
                               before any ended (one change for the host; an
                               LV2 window reports no gestures, only values)
      file PATH present|absent a file under the home folder (~/...) is there or not
      matches NAME             the ten parameters show the factory preset's
                               texts (Init: the defaults)
      gestures clear           forgets the changes so far
      reload                   a session reloaded: the state saved, the window
                               and the instance closed, a new instance given
                               the state, its window opened
   A BUNDLE ending in .lv2 is hosted as an LV2 plug-in (with its own window). */
struct GestureLog final : juce::AudioProcessorListener
{
    // A host may tell of changes on its audio thread.
    std::mutex lock;
    std::vector<std::pair<char, int>> events; // 'b'egin, 'v'alue, 'e'nd; parameter index

    // JUCE 7's LV2 window tells the host of no gesture (it never calls the
    // host's touch): there only the values are counted.
    bool withGestures = true;

    void add (char kind, int index)
    {
        const std::scoped_lock l (lock);
        events.push_back ({ kind, index });
    }
    void clear()
    {
        const std::scoped_lock l (lock);
        events.clear();
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { add ('v', index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ('b', index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ('e', index); }

    /** Empty when `count` parameters changed in one gesture each, all begun
        before the first ended; otherwise what is wrong. */
    juce::String check (int count)
    {
        const std::scoped_lock l (lock);
        std::map<int, int> open, gestures;
        std::set<int> changed;
        bool ended = false;
        for (const auto& [kind, index] : events)
        {
            if (kind == 'b')
            {
                if (ended)
                    return "a gesture began after another ended";
                if (open[index]++ > 0)
                    return "a gesture inside a gesture";
                ++gestures[index];
            }
            else if (kind == 'e')
            {
                ended = true;
                if (--open[index] < 0)
                    return "an end without a begin";
            }
            else if (withGestures && open[index] == 0)
                return "a value outside a gesture (parameter " + juce::String (index) + ")";
            else
                changed.insert (index);
        }
        if (! withGestures)
            return (int) changed.size() == count ? juce::String() : juce::String ((int) changed.size()) + " parameters changed";

        for (const auto& [index, n] : gestures)
            if (n != 1 || open[index] != 0)
                return "parameter " + juce::String (index) + " had " + juce::String (n) + " gestures";
        if ((int) gestures.size() != count)
            return juce::String ((int) gestures.size()) + " parameters changed";
        return {};
    }
};

/** How the parameters differ from a factory preset's texts (Init: the
    defaults), or empty when they show it. */
juce::String differencesFrom (juce::AudioPluginInstance& instance, const juce::String& name)
{
    juce::StringArray differences;
    if (name == PresetLibrary::initName)
    {
        for (auto* p : instance.getParameters())
            if (std::abs (p->getValue() - p->getDefaultValue()) > 1.0e-6f)
                differences.add (p->getName (32) + " is " + p->getCurrentValueAsText());
        return differences.joinIntoString (", ");
    }

    for (const auto& preset : PresetLibrary::factory())
        if (preset.name == name)
        {
            for (const auto& [parameter, text] : preset.values)
            {
                auto* p = PluginHost::parameterNamed (instance, parameter);
                if (p == nullptr || ! FactoryPresets::showsValue (*p, text))
                    differences.add (parameter + " is " + (p != nullptr ? p->getCurrentValueAsText() : juce::String ("missing")) + ", not " + text);
            }
            return differences.joinIntoString (", ");
        }

    return "no factory preset of that name";
}

/** A host's audio thread: silent blocks, one every 10 ms, while it lives (an
    LV2 plug-in hears its window's changes with the next block). */
struct AudioThread final : juce::Thread
{
    explicit AudioThread (juce::AudioPluginInstance& p)
        : Thread ("audio"), plugin (p)
    {
        plugin.prepareToPlay (44100.0, 512);
        startThread();
    }

    ~AudioThread() override
    {
        stopThread (2000);
        plugin.releaseResources();
    }

    void run() override
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        while (! threadShouldExit())
        {
            buffer.clear();
            plugin.processBlock (buffer, midi);
            wait (10);
        }
    }

    juce::AudioPluginInstance& plugin;
};

std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle)
{
#if JUCE_PLUGINHOST_LV2
    if (bundle.hasFileExtension (".lv2"))
        return PluginHost::loadLV2 (bundle.getParentDirectory(), "https://kestrune.com/plugins/whirlcut", 44100.0, 512);
#endif
    return PluginHost::loadVST3 (bundle, 44100.0, 512);
}
} // namespace

int drive (const juce::File& steps, const juce::File& folder, const juce::File& bundle)
{
    juce::String why;
    const auto script = CommandLine::readInput (steps, maximumInputSize, why);
    if (! script)
        throw PluginHost::Failure (("cannot read " + steps.getFullPathName() + ": " + why).toStdString());

    auto instance = load (bundle);
    if (! folder.createDirectory())
        throw PluginHost::Failure (("cannot create " + folder.getFullPathName()).toStdString());

    GestureLog gestures;
    gestures.withGestures = ! bundle.hasFileExtension (".lv2");
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<AudioThread> audio;
    const auto open = [&]
    {
        audio = std::make_unique<AudioThread> (*instance);
        instance->addListener (&gestures);
        editor.reset (instance->createEditorIfNeeded());
        if (editor == nullptr)
            throw PluginHost::Failure ("the plug-in has no editor");

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        PluginHost::runMessageLoop (800);
    };
    open();

    const auto settle = []
    { PluginHost::runMessageLoop (250); };
    int failures = 0, lineNumber = 0;

    for (auto line : juce::StringArray::fromLines (juce::String::createStringFromData (script->getData(), (int) script->getSize())))
    {
        ++lineNumber;
        line = line.upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty())
            continue;

        const auto verb = line.upToFirstOccurrenceOf (" ", false, false);
        const auto rest = line.fromFirstOccurrenceOf (" ", false, false).trim();
        auto words = juce::StringArray::fromTokens (rest, " ", "");
        const auto number = [&] (int i)
        { return words[i].getIntValue(); };

        if (verb == "key")
            xdotool ("key --delay 60 " + rest);
        else if (verb == "type")
            xdotool ("type --delay 60 " + rest);
        else if (verb == "click")
            xdotool ("mousemove " + words[1] + " " + words[2] + " sleep 0.1 click " + words[0]);
        else if (verb == "doubleclick")
            xdotool ("mousemove " + words[0] + " " + words[1] + " sleep 0.1 click --repeat 2 --delay 80 1");
        else if (verb == "move")
            xdotool ("mousemove " + words[0] + " " + words[1]);
        else if (verb == "drag")
        {
            const auto x = number (0), y = number (1), dy = number (2);
            juce::String command = "mousemove " + juce::String (x) + " " + juce::String (y) + " sleep 0.1 ";
            if (words[3].isNotEmpty())
                command << "keydown " << words[3] << " sleep 0.1 ";
            command << "mousedown 1 sleep 0.1 ";
            for (int i = 1; i <= 10; ++i)
                command << "mousemove " << x << " " << (y + dy * i / 10) << " sleep 0.03 ";
            command << "mouseup 1";
            if (words[3].isNotEmpty())
                command << " sleep 0.1 keyup " << words[3];
            xdotool (command);
        }
        else if (verb == "wait")
        {
            PluginHost::runMessageLoop (number (0));
            continue;
        }
        else if (verb == "set")
        {
            auto* p = PluginHost::parameterNamed (*instance, rest.upToFirstOccurrenceOf ("=", false, false));
            if (p == nullptr)
                throw PluginHost::Failure (("no parameter in: " + line).toStdString());
            p->setValueNotifyingHost (p->getValueForText (rest.fromFirstOccurrenceOf ("=", false, false)));
        }
        else if (verb == "matches")
        {
            if (const auto problem = differencesFrom (*instance, rest); problem.isNotEmpty())
            {
                ++failures;
                std::cout << "line " << lineNumber << ": not " << rest << ": " << problem << "\n";
            }
            continue;
        }
        else if (verb == "gestures")
        {
            if (rest == "clear")
            {
                gestures.clear();
                continue;
            }
            if (const auto problem = gestures.check (number (0)); problem.isNotEmpty())
            {
                ++failures;
                std::cout << "line " << lineNumber << ": " << problem << "\n";
            }
            gestures.clear();
            continue;
        }
        else if (verb == "file")
        {
            const auto file = juce::File ("~").getChildFile (words[0].fromFirstOccurrenceOf ("~/", false, false));
            if (file.existsAsFile() != (words[1] == "present"))
            {
                ++failures;
                std::cout << "line " << lineNumber << ": " << file.getFullPathName() << (file.existsAsFile() ? " is there" : " is not there") << "\n";
            }
            continue;
        }
        else if (verb == "reload")
        {
            juce::MemoryBlock state;
            instance->getStateInformation (state);
            editor.reset();
            audio.reset();
            instance->removeListener (&gestures);
            instance.reset();
            PluginHost::runMessageLoop (200);
            instance = load (bundle);
            instance->setStateInformation (state.getData(), (int) state.getSize());
            open();
            gestures.clear();
        }
        else if (verb == "expect")
        {
            const auto name = rest.upToFirstOccurrenceOf ("=", false, false);
            const auto expected = rest.fromFirstOccurrenceOf ("=", false, false);
            auto* p = PluginHost::parameterNamed (*instance, name);
            const auto actual = p != nullptr ? p->getCurrentValueAsText() : juce::String ("(no such parameter)");

            // An LV2 host shows numbers without their units or fixed decimals.
            const auto plainNumber = actual.isNotEmpty() && actual.containsOnly ("0123456789.-");
            if (actual != expected && ! (plainNumber && std::abs (actual.getDoubleValue() - expected.getDoubleValue()) < 0.005))
            {
                ++failures;
                std::cout << "line " << lineNumber << ": " << name << " is " << actual << ", expected " << expected << "\n";
            }
            continue;
        }
        else if (verb == "grab" || verb == "same" || verb == "changed")
        {
            const auto image = ScreenGrab::captureScreen (number (0), number (1), number (2), number (3));
            if (! image.isValid())
                throw PluginHost::Failure ("could not read the X display");

            const auto file = folder.getChildFile (words[4]);
            if (verb == "grab")
            {
                writePng (image, file);
                std::cout << file.getFullPathName() << "\n";
                continue;
            }

            // A picture of the whole window (taken at the screen's corner) is
            // compared over the same rectangle.
            juce::Image before;
            if (const auto data = CommandLine::readInput (file, maximumInputSize, why))
                before = juce::ImageFileFormat::loadFrom (data->getData(), data->getSize());
            if (before.isValid() && before.getBounds() != image.getBounds())
                before = before.getClippedImage ({ number (0), number (1), number (2), number (3) });
            int differing = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    const auto p = image.getPixelAt (x, y), q = before.getPixelAt (x, y);
                    differing += std::abs (p.getRed() - q.getRed()) > 24 || std::abs (p.getGreen() - q.getGreen()) > 24 || std::abs (p.getBlue() - q.getBlue()) > 24 ? 1 : 0;
                }
            const auto expectSame = verb == "same";
            if (! before.isValid() || before.getBounds() != image.getBounds() || (expectSame ? differing > 0 : differing < 20))
            {
                ++failures;
                std::cout << "line " << lineNumber << ": the screen differs from " << words[4] << " in " << differing << " pixels\n";
            }
            continue;
        }
        else
            throw PluginHost::Failure (("unknown step: " + line).toStdString());

        settle();
        std::cout << line << "  ->  " << parameterTexts (*instance) << "\n";
    }

    editor.reset();
    audio.reset();
    instance->removeListener (&gestures);
    PluginHost::runMessageLoop (100);
    std::cout << (failures == 0 ? "all checks passed\n" : juce::String (failures) + " checks failed\n");
    return failures == 0 ? 0 : 1;
}
