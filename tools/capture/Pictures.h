#pragma once

// The capture tool's pictures: read and written through bounded, checked file access.

#include "../host/CommandLine.h"
#include "PluginHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace CapturePictures
{
/** The largest picture or steps file read. */
inline constexpr juce::int64 maximumInputSize = 64 << 20;

/** A picture read through a bounded read; throws Failure when it cannot be
    read or decoded. */
inline juce::Image readPicture (const juce::File& file)
{
    juce::String why;
    const auto data = CommandLine::readInput (file, maximumInputSize, why);
    const auto image = data ? juce::ImageFileFormat::loadFrom (data->getData(), data->getSize()) : juce::Image();

    if (! image.isValid())
        throw PluginHost::Failure (("cannot read " + file.getFullPathName() + ": " + (data ? juce::String ("not a picture") : why)).toStdString());
    return image;
}

inline void writePng (const juce::Image& image, const juce::File& file)
{
    if (CommandLine::isSomethingElseThanAFile (file))
        throw PluginHost::Failure (("cannot write " + file.getFullPathName() + ": not a regular file").toStdString());

    const auto temporary = file.getSiblingFile (file.getFileName() + ".part");
    {
        juce::FileOutputStream out (temporary);
        juce::PNGImageFormat png;

        if (! out.openedOk() || ! png.writeImageToStream (image, out))
            throw PluginHost::Failure (("cannot write " + file.getFullPathName()).toStdString());
    }

    if (! temporary.moveFileTo (file))
        throw PluginHost::Failure (("cannot write " + file.getFullPathName()).toStdString());
}

} // namespace CapturePictures
