// whirlcut-capture: pictures of the built VST3 bundle's editor, On and Off, as
// a host shows it on the X display (run it under xvfb-run; see
// scripts/screenshots.sh).
//   whirlcut-capture OUTPUT_FOLDER [BUNDLE]
//   whirlcut-capture --grab X Y WIDTH HEIGHT FILE   a rectangle of the screen
//   whirlcut-capture --compare A.png B.png SHARE    succeeds when at least SHARE
//                    (0 to 1) of the pixels match within 24 per channel
//   whirlcut-capture --drive STEPS OUTPUT_FOLDER [BUNDLE]
//                    opens the editor at the screen's top-left corner and runs
//                    the steps: real X input through xdotool, checks of the
//                    parameters' texts, pictures of the screen (see
//                    tests/hosted/editor-input.steps)

#include "../host/CommandLine.h"
#include "Drive.h"
#include "Pictures.h"
#include "PluginHost.h"
#include "ScreenGrab.h"

#include <cstdlib>
#include <iostream>

namespace
{
using namespace CapturePictures;

// Reads X, Y, WIDTH and HEIGHT from argv[2] to argv[5] and writes that rectangle of the screen to
// argv[6], relative to the working directory. main has already checked that they are whole numbers
// and that the size is positive. Returns 0 or 1.
int grab (char* argv[])
{
    const auto number = [&] (int i)
    { return juce::String (argv[i]).getIntValue(); };
    const auto image = ScreenGrab::captureScreen (number (2), number (3), number (4), number (5));

    // An unreadable rectangle ends the run with exit code 1 before any file is created.
    if (! image.isValid() || number (4) <= 0 || number (5) <= 0)
    {
        std::cerr << "whirlcut-capture: could not read the X display\n";
        return 1;
    }

    try
    {
        // writePng writes NAME.part beside the target and renames it over the target, so a failure
        // never leaves a half-written PNG under the final name. Its errors arrive as
        // PluginHost::Failure.
        writePng (image, juce::File::getCurrentWorkingDirectory().getChildFile (argv[6]));
    }
    catch (const PluginHost::Failure& failure)
    {
        std::cerr << "whirlcut-capture: " << failure.what() << "\n";
        return 1;
    }

    return 0;
}
// Counts the pixels whose red, green and blue each differ by at most 24 between the two pictures,
// then prints the share. Returns 0 when that share is at least argv[4]. Alpha is not compared.
int compare (char* argv[])
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::Image a, b;

    try
    {
        // readPicture reads at most maximumInputSize (64 MiB) and throws when the file cannot be
        // read or decoded as a picture.
        a = readPicture (cwd.getChildFile (argv[2]));
        b = readPicture (cwd.getChildFile (argv[3]));
    }
    catch (const PluginHost::Failure& failure)
    {
        std::cerr << "whirlcut-capture: " << failure.what() << "\n";
        return 1;
    }

    // Pictures of different sizes fail outright instead of comparing only where they overlap.
    if (a.getBounds() != b.getBounds())
    {
        std::cerr << "whirlcut-capture: the pictures differ in size\n";
        return 1;
    }

    int matching = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            // Example: (100, 200, 30) against (124, 180, 0) differs by 24 in red and 20 in green,
            // but by 30 in blue, so this pixel does not count.
            matching += std::abs (p.getRed() - q.getRed()) <= 24 && std::abs (p.getGreen() - q.getGreen()) <= 24 && std::abs (p.getBlue() - q.getBlue()) <= 24 ? 1 : 0;
        }

    // Example: 9,600 matching pixels out of 10,000 give 0.96, which passes a SHARE of 0.95 and
    // fails one of 0.97.
    const auto share = (double) matching / (double) (a.getWidth() * a.getHeight());
    std::cout << "matching pixels: " << share << "\n";
    return share >= juce::String (argv[4]).getDoubleValue() ? 0 : 1;
}

} // namespace

// Screens the options first, then dispatches on argv[1]. --compare, --grab and --drive each check
// their own arguments. Anything else is the default run, which pictures the editor with On and
// then Off.
int main (int argc, char* argv[])
{
    const auto* usage = "Usage: whirlcut-capture OUTPUT_FOLDER [BUNDLE]          the bundle's editor, On and Off\n"
                        "       whirlcut-capture --grab X Y WIDTH HEIGHT OUTPUT.png   a rectangle of the screen\n"
                        "       whirlcut-capture --compare A.png B.png SHARE          at least SHARE (0 to 1) of the pixels match\n"
                        "       whirlcut-capture --drive STEPS OUTPUT_FOLDER [BUNDLE]  the bundle's editor driven by the steps of a file\n"
                        "       whirlcut-capture --help\n";
    constexpr auto tool = "whirlcut-capture";

    // --help anywhere on the line wins. An unknown option exits with 2 before JUCE is initialised.
    if (const auto stop = CommandLine::screen (argc, argv, tool, usage, { "--grab", "--compare", "--drive" }))
        return *stop;

    const auto mode = argc > 1 ? juce::String (argv[1]) : juce::String();

    if (mode == "--compare")
    {
        // A negative number is not treated as an option, so "-0.5" gets past here and is refused
        // by the range check below.
        if (argc != 5 || ! CommandLine::noOptionsFrom (2, argc, argv))
            return CommandLine::refuse (tool, "--compare takes two pictures and a share", usage);
        // number accepts only an argument that is entirely one finite number, so "0.5x" and "1.5"
        // both exit with 2.
        if (const auto share = CommandLine::number (argv[4]); ! share || *share < 0.0 || *share > 1.0)
            return CommandLine::refuse (tool, juce::String ("not a share from 0 to 1: ") + juce::String (argv[4]), usage);

        // The initialiser is created only once the arguments have passed, and it lives until
        // compare returns.
        juce::ScopedJuceInitialiser_GUI juce;
        return compare (argv);
    }

    if (mode == "--grab")
    {
        if (argc != 7 || ! CommandLine::noOptionsFrom (2, argc, argv))
            return CommandLine::refuse (tool, "--grab takes X Y WIDTH HEIGHT and a file", usage);
        // X and Y may be zero or negative, while WIDTH and HEIGHT must be positive. wholeNumber
        // caps the magnitude at 1e9, so the conversion to int cannot overflow.
        for (int i = 2; i < 6; ++i)
            if (const auto v = CommandLine::wholeNumber (argv[i]); ! v || (i >= 4 && *v <= 0))
                return CommandLine::refuse (tool, juce::String ("not a usable whole number: ") + juce::String (argv[i]), usage);

        juce::ScopedJuceInitialiser_GUI juce;
        ScreenGrab::ignoreXErrors();
        return grab (argv);
    }

    if (mode == "--drive")
    {
        if ((argc != 4 && argc != 5) || ! CommandLine::noOptionsFrom (2, argc, argv))
            return CommandLine::refuse (tool, "--drive takes a steps file, an output folder and optionally a bundle", usage);

        juce::ScopedJuceInitialiser_GUI juce;
        ScreenGrab::ignoreXErrors();
        const auto cwd = juce::File::getCurrentWorkingDirectory();

        try
        {
            // Without a fourth argument the bundle is the WHIRLCUT_BUILT_BUNDLE path. drive's
            // result, 0 when every check passed, becomes the exit code.
            return drive (cwd.getChildFile (argv[2]), cwd.getChildFile (argv[3]), argc == 5 ? cwd.getChildFile (argv[4]) : juce::File (WHIRLCUT_BUILT_BUNDLE));
        }
        catch (const PluginHost::Failure& failure)
        {
            std::cerr << "whirlcut-capture: " << failure.what() << "\n";
            return 1;
        }
    }

    // The default mode takes the folder and an optional bundle: two or three arguments, counting
    // the program name.
    if (argc < 2 || argc > 3)
        return CommandLine::refuse (tool, argc < 2 ? "missing arguments" : "too many arguments", usage);

    juce::ScopedJuceInitialiser_GUI juce;
    ScreenGrab::ignoreXErrors();

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto folder = cwd.getChildFile (argv[1]);
    const auto bundle = argc == 3 ? cwd.getChildFile (argv[2]) : juce::File (WHIRLCUT_BUILT_BUNDLE);

    try
    {
        // The plug-in is loaded at 44.1 kHz with 512-sample blocks before the folder is created,
        // so a load that throws leaves no new folder behind.
        auto instance = PluginHost::loadVST3 (bundle, 44100.0, 512);
        if (! folder.createDirectory())
            throw PluginHost::Failure (("cannot create " + folder.getFullPathName()).toStdString());

        auto* on = PluginHost::parameterNamed (*instance, "On");
        // editor is declared after instance, so it is destroyed first, while the plug-in still
        // exists.
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());

        if (on == nullptr || editor == nullptr)
            throw PluginHost::Failure ("the plug-in has no On parameter or no editor");

        // The editor is placed at the screen's top-left corner and given a native window. The
        // message loop then runs so that it can appear and paint before the first picture.
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        PluginHost::runMessageLoop (600);

        for (const auto state : { true, false })
        {
            // On is set through the host-notifying path, and a shorter run of the loop lets the
            // editor repaint. On is captured first, then Off, so the parameter ends off.
            on->setValueNotifyingHost (state ? 1.0f : 0.0f);
            PluginHost::runMessageLoop (300);

            // The editor's own window is read back at the editor's size. With no peer a null
            // handle is passed, and the result is checked just below.
            const auto image = ScreenGrab::capture (editor->getPeer() != nullptr ? editor->getPeer()->getNativeHandle() : nullptr,
                                                    editor->getWidth(),
                                                    editor->getHeight());

            if (! image.isValid())
                throw PluginHost::Failure ("could not read the editor back from the X display (run under xvfb-run)");

            // The names are fixed, so a rerun into the same folder replaces both pictures.
            const auto file = folder.getChildFile (state ? "editor-on.png" : "editor-off.png");
            writePng (image, file);

            // Each path is printed as soon as its picture is written, so On always comes before
            // Off.
            std::cout << file.getFullPathName() << "\n";
        }
    }
    catch (const PluginHost::Failure& failure)
    {
        // Any failure gives exit code 1. A picture already written stays in the folder.
        std::cerr << "whirlcut-capture: " << failure.what() << "\n";
        return 1;
    }

    return 0;
}
