// whirlcut-screenshot: pictures of the plug-in's editor, On and Off, as the
// window shows them (the plug-in's own code, rendered without a display).
//   whirlcut-screenshot OUTPUT_FOLDER [SCALE]

#include "../host/CommandLine.h"
#include "Parameters.h"
#include "PluginProcessor.h"

#include <iostream>

// Renders the editor into one PNG with the parameter on and one with it off, in a folder made
// under the working directory.
int main (int argc, char* argv[])
{
    const auto* usage = "Usage: whirlcut-screenshot OUTPUT_FOLDER [SCALE]   SCALE from 1 to 4, 1 if not given\n"
                        "       whirlcut-screenshot --help\n";
    constexpr auto tool = "whirlcut-screenshot";

    if (const auto stop = CommandLine::screen (argc, argv, tool, usage, {}))
        return *stop;

    if (argc < 2 || argc > 3)
        return CommandLine::refuse (tool, argc < 2 ? "missing arguments" : "too many arguments", usage);

    // With no scale argument the scale is 1.
    const auto scale = argc == 3 ? CommandLine::number (argv[2]) : std::optional<double> (1.0);
    // Written as a negated range test so a NaN scale is refused too.
    if (! scale || ! (*scale >= 1.0 && *scale <= 4.0))
        return CommandLine::refuse (tool, juce::String ("not a scale from 1 to 4: ") + juce::String (argv[2]), usage);

    // The GUI initialiser sets up JUCE's message and graphics support, which must exist before the
    // processor and editor are made.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! folder.createDirectory())
    {
        std::cerr << "whirlcut-screenshot: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    KRWhirlcutAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* on = processor.parameterTree.getParameter (Parameters::on.id);

    // The parameter is set before each snapshot, so the first picture shows On and the second Off.
    for (const auto state : { true, false })
    {
        on->setValueNotifyingHost (state ? 1.0f : 0.0f);
        // The scale multiplies the pixel size: an editor W pixels wide at scale 2 gives an image
        // 2W wide.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, (float) *scale);
        const auto file = folder.getChildFile (state ? "editor-on.png" : "editor-off.png");
        // JUCE's FileOutputStream appends to an existing file, so a picture from an earlier run is
        // removed first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;

        if (! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::cerr << "whirlcut-screenshot: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << "Wrote " << file.getFullPathName() << "\n";
    }
    return 0;
}
