// whirlcut-screenshot: pictures of the plug-in's editor, On and Off, as the
// window shows them (the plug-in's own code, rendered without a display).
//   whirlcut-screenshot OUTPUT_FOLDER [SCALE]

#include "Parameters.h"
#include "PluginProcessor.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "Usage: whirlcut-screenshot OUTPUT_FOLDER [SCALE]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto scale = argc == 3 ? juce::String (argv[2]).getFloatValue() : 1.0f;

    if (! (scale >= 1.0f && scale <= 4.0f) || ! folder.createDirectory())
    {
        std::cerr << "whirlcut-screenshot: bad scale or folder\n";
        return 2;
    }

    KRWhirlcutAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* on = processor.parameterTree.getParameter (onID);

    for (const auto state : { true, false })
    {
        on->setValueNotifyingHost (state ? 1.0f : 0.0f);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
        const auto file = folder.getChildFile (state ? "editor-on.png" : "editor-off.png");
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
