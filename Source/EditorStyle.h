#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the window and its controls draw with alike. */
namespace EditorStyle
{
/** The skin's blue (the platters' rings, the small knobs, the lit ON plate). */
inline const juce::Colour skinBlue { 0xff3d8bf5 };

inline juce::Font labelFont (const juce::Typeface::Ptr& typeface, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    juce::Font font (juce::FontOptions { typeface });
#else
    juce::Font font (typeface);
#endif
    font.setHeight (height);
    return font;
}
} // namespace EditorStyle
