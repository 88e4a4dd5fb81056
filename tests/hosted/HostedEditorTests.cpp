// The built VST3 bundle's editor, opened by a host on a real X display (run
// under Xvfb, which has no window manager) and read back from the screen.

#include "PluginHost.h"

#include <gtest/gtest.h>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace juce
{
// The message loop's single step of JUCE's Linux back end.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** Runs the host's message loop (which also drives the plug-in's) for a while. */
void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }

        juce::Thread::sleep (5);
    }
}

/** Pixels of a window as the X server shows them, children included. */
class ScreenGrab final
{
public:
    ScreenGrab()
        : display (XOpenDisplay (nullptr)) {}
    ~ScreenGrab()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    /** The colour at (x, y) inside `window`, or transparent black if it can't be read. */
    juce::Colour pixel (::Window window, int x, int y) const
    {
        int rootX = 0, rootY = 0;
        ::Window child {};

        if (! XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child))
            return {};

        auto* image = XGetImage (display, DefaultRootWindow (display), rootX, rootY, 1, 1, AllPlanes, ZPixmap);

        if (image == nullptr)
            return {};

        const auto value = XGetPixel (image, 0, 0);
        XDestroyImage (image);
        return juce::Colour ((juce::uint8) ((value >> 16) & 0xff), (juce::uint8) ((value >> 8) & 0xff), (juce::uint8) (value & 0xff));
    }

private:
    Display* display;
};

bool looksLit (juce::Colour c) { return c.getBlue() > c.getRed() + 40; }
bool looksGrey (juce::Colour c) { return std::abs ((int) c.getBlue() - (int) c.getRed()) < 12; }

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (64) == name)
            return p;

    return nullptr;
}
} // namespace

TEST (HostedEditor, OpensAtItsSizeShowsTheSkinAndFollowsTheHost)
{
    ScreenGrab screen;
    ASSERT_TRUE (screen.isOpen()) << "no X display (run under xvfb-run)";

    auto instance = PluginHost::loadVST3 (juce::File (WHIRLCUT_VST3_BUNDLE), 44100.0, 512);
    ASSERT_TRUE (instance->hasEditor());

    auto* on = parameterNamed (*instance, "On");
    ASSERT_NE (on, nullptr);

    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 500);
        EXPECT_FALSE (editor->isResizable());

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (600);

        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());

        // The ON button's frame, lit; then switched off by the host, grey,
        // with the rest of the window unchanged; then on again.
        on->setValueNotifyingHost (1.0f);
        pump (200);
        EXPECT_TRUE (looksLit (screen.pixel (window, 378, 163))) << screen.pixel (window, 378, 163).toDisplayString (false);
        const auto elsewhere = screen.pixel (window, 600, 40);

        on->setValueNotifyingHost (0.0f);
        pump (300);
        EXPECT_TRUE (looksGrey (screen.pixel (window, 378, 163))) << screen.pixel (window, 378, 163).toDisplayString (false);
        EXPECT_EQ (screen.pixel (window, 600, 40), elsewhere);

        on->setValueNotifyingHost (1.0f);
        pump (300);
        EXPECT_TRUE (looksLit (screen.pixel (window, 378, 163)));

        editor.reset();
        pump (100);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // No window manager under Xvfb: some requests a desktop would answer fail,
    // and Xlib's default handler would end the process.
    XSetErrorHandler ([] (Display*, XErrorEvent*)
                      { return 0; });

    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
