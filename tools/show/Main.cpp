// whirlcut-show: opens a VST3 bundle's editor as a host does, as a window at
// the top left of the screen, and keeps it up for a while. With a screen
// reader of the platform's own (under Xvfb: whirlcut-capture --grab), this
// takes pictures of a build that the capture tool cannot host itself, such as
// the Windows build under wine.
//   whirlcut-show BUNDLE SECONDS [READY_FILE]

#include "../host/CommandLine.h"
#include "PluginHost.h"

#if JUCE_LINUX
    #include "ScreenGrab.h"
#endif

#include <iostream>

int main (int argc, char* argv[])
{
    const auto* usage = "Usage: whirlcut-show BUNDLE SECONDS [READY_FILE]   SECONDS from 0 to 600; READY_FILE is\n"
                        "                                                  written once the editor shows\n"
                        "       whirlcut-show --help\n";
    constexpr auto tool = "whirlcut-show";

    if (const auto stop = CommandLine::screen (argc, argv, tool, usage, {}))
        return *stop;

    if (argc < 3 || argc > 4)
        return CommandLine::refuse (tool, argc < 3 ? "missing arguments" : "too many arguments", usage);

    const auto seconds = CommandLine::wholeNumber (argv[2]);
    if (! seconds || *seconds < 0 || *seconds > 600)
        return CommandLine::refuse (tool, juce::String ("not a whole number of seconds from 0 to 600: ") + juce::String (argv[2]), usage);

    juce::ScopedJuceInitialiser_GUI juce;
#if JUCE_LINUX
    ScreenGrab::ignoreXErrors(); // no window manager under Xvfb
#endif
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    try
    {
        auto instance = PluginHost::loadVST3 (cwd.getChildFile (argv[1]), 44100.0, 512);
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());

        if (editor == nullptr)
            throw PluginHost::Failure ("the plug-in has no editor");

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        PluginHost::runMessageLoop (1000);

        std::cout << "shown " << editor->getWidth() << " x " << editor->getHeight()
                  << (editor->isResizable() ? ", resizable" : ", fixed size") << std::endl;
        if (argc == 4)
            cwd.getChildFile (argv[3]).replaceWithText ("shown\n");

        PluginHost::runMessageLoop (*seconds * 1000);
    }
    catch (const PluginHost::Failure& failure)
    {
        std::cerr << "whirlcut-show: " << failure.what() << "\n";
        return 1;
    }

    return 0;
}
