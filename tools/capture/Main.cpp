// whirlcut-capture: pictures of the built VST3 bundle's editor, On and Off, as
// a host shows it on the X display (run it under xvfb-run; see
// scripts/screenshots.sh).
//   whirlcut-capture OUTPUT_FOLDER [BUNDLE]

#include "PluginHost.h"
#include "ScreenGrab.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "Usage: whirlcut-capture OUTPUT_FOLDER [BUNDLE]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    ScreenGrab::ignoreXErrors();

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto folder = cwd.getChildFile (argv[1]);
    const auto bundle = argc == 3 ? cwd.getChildFile (argv[2]) : juce::File (WHIRLCUT_BUILT_BUNDLE);

    if (! folder.createDirectory())
    {
        std::cerr << "whirlcut-capture: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    try
    {
        auto instance = PluginHost::loadVST3 (bundle, 44100.0, 512);
        auto* on = PluginHost::parameterNamed (*instance, "On");
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());

        if (on == nullptr || editor == nullptr)
            throw PluginHost::Failure ("the plug-in has no On parameter or no editor");

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        PluginHost::runMessageLoop (600);

        for (const auto state : { true, false })
        {
            on->setValueNotifyingHost (state ? 1.0f : 0.0f);
            PluginHost::runMessageLoop (300);

            const auto image = ScreenGrab::capture (editor->getPeer() != nullptr ? editor->getPeer()->getNativeHandle() : nullptr,
                                                    editor->getWidth(),
                                                    editor->getHeight());

            if (! image.isValid())
                throw PluginHost::Failure ("could not read the editor back from the X display (run under xvfb-run)");

            const auto file = folder.getChildFile (state ? "editor-on.png" : "editor-off.png");
            const auto temporary = file.getSiblingFile (file.getFileName() + ".part");
            {
                juce::FileOutputStream out (temporary);
                juce::PNGImageFormat png;

                if (! out.openedOk() || ! png.writeImageToStream (image, out))
                    throw PluginHost::Failure (("cannot write " + file.getFullPathName()).toStdString());
            }

            if (! temporary.moveFileTo (file))
                throw PluginHost::Failure (("cannot write " + file.getFullPathName()).toStdString());

            std::cout << file.getFullPathName() << "\n";
        }
    }
    catch (const PluginHost::Failure& failure)
    {
        std::cerr << "whirlcut-capture: " << failure.what() << "\n";
        return 1;
    }

    return 0;
}
