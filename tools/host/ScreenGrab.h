#pragma once

#include <juce_graphics/juce_graphics.h>

/** Reading back what an X server shows (Linux only). The Xlib headers stay in
    the .cpp: their macros (None, Bool, Status) clash with other headers. */
namespace ScreenGrab
{
/** Keeps Xlib from ending the process on a protocol error. Without a window
    manager (under Xvfb) some requests a desktop would answer fail. */
void ignoreXErrors();

/** The pixels of an on-screen window, its child windows included, as the
    screen shows them; an invalid image if the display or window can't be read. */
juce::Image capture (void* nativeWindowHandle, int width, int height);

/** A rectangle of the screen as it shows, whatever program drew it (a
    Windows host under wine, for instance). */
juce::Image captureScreen (int x, int y, int width, int height);
} // namespace ScreenGrab
