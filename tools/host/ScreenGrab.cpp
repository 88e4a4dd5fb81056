/*
 * Reads back pixels from the X server's root window, so whatever is composited there, child
 * windows included, ends up in the image. capture first translates a window's origin to root
 * coordinates and then reads that rectangle, while captureScreen reads a given rectangle directly;
 * both open their own display connection and close it before returning. ignoreXErrors installs a
 * process-wide handler.
 */
#include "ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ScreenGrab
{
void ignoreXErrors()
{
    // Returning 0 makes Xlib ignore the error instead of running its default handler, which exits
    // the process.
    XSetErrorHandler ([] (Display*, XErrorEvent*)
                      { return 0; });
}

namespace
{
    juce::Image readRoot (Display* display, int x, int y, int width, int height)
    {
        juce::Image result;

        // A null result leaves `result` as an invalid image for the caller to test.
        if (auto* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
        {
            result = juce::Image (juce::Image::RGB, width, height, false);
            const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

            for (int py = 0; py < height; ++py)
                for (int px = 0; px < width; ++px)
                {
                    const auto value = XGetPixel (image, px, py);
                    // Red comes from bits 16 to 23, green from 8 to 15 and blue from 0 to 7; for
                    // example, 0x336699 gives (0x33, 0x66, 0x99).
                    pixels.setPixelColour (px, py, juce::Colour ((juce::uint8) ((value >> 16) & 0xff), (juce::uint8) ((value >> 8) & 0xff), (juce::uint8) (value & 0xff)));
                }

            XDestroyImage (image);
        }

        return result;
    }
} // namespace

juce::Image capture (void* nativeWindowHandle, int width, int height)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    juce::Image result;
    // The X window ID is carried in the pointer-sized handle.
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (nativeWindowHandle);
    int x = 0, y = 0;
    ::Window child {};

    // From the root window, so that the child windows a plug-in embeds are in it.
    if (XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child))
        result = readRoot (display, x, y, width, height);

    // Reached on both paths, so the connection is closed even when the translation fails.
    XCloseDisplay (display);
    return result;
}

juce::Image captureScreen (int x, int y, int width, int height)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    auto result = readRoot (display, x, y, width, height);
    XCloseDisplay (display);
    return result;
}
} // namespace ScreenGrab
