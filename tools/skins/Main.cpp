// whirlcut-skins: draws the editor's two 3200 x 2000 skins (On and Off) with
// JUCE's Graphics and writes them as PNG files. The committed skins in
// Resources/ are this tool's output:
//   whirlcut-skins DMSans_400Regular.ttf DMSans_700Bold.ttf SERIF.ttf OUTPUT_FOLDER

#include "../host/CommandLine.h"

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
using juce::Colour;
using juce::Rectangle;

// The three typefaces loaded from the files named on the command line; any of them is null when
// its file could not be read.
struct Fonts
{
    juce::Typeface::Ptr regular, bold, serif;
};

/** The largest font or picture read. */
constexpr juce::int64 maximumInputSize = 64 << 20;

// Returns null, after printing why, when the file cannot be read within maximumInputSize, 64 << 20
// bytes or 64 MiB.
juce::Typeface::Ptr loadTypeface (const juce::File& file)
{
    juce::String why;
    const auto data = CommandLine::readInput (file, maximumInputSize, why);
    if (! data)
    {
        std::cerr << "whirlcut-skins: cannot read " << file.getFullPathName() << ": " << why << "\n";
        return nullptr;
    }
    return juce::Typeface::createSystemTypefaceFor (data->getData(), data->getSize());
}

// Version 8 of JUCE builds a font from FontOptions, earlier versions through setters; both give
// the same height and extra kerning.
juce::Font fontOf (const juce::Typeface::Ptr& typeface, float height, float extraKerning = 0.0f)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (typeface).withHeight (height).withKerningFactor (extraKerning));
#else
    juce::Font font (typeface);
    font.setHeight (height);
    font.setExtraKerningFactor (extraKerning);
    return font;
#endif
}

/** Fills text so that its ink fills exactly the given box. */
void fillTextInBox (juce::Graphics& g, const juce::String& text, const juce::Font& font, Rectangle<float> box, Colour colour)
{
    // The text is laid out at the origin and turned into a path, and the path's bounds are the
    // ink, leaving out the font's empty space around the glyphs.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    const auto ink = path.getBounds();
    // Width and height are scaled separately, so the text is stretched to fit: ink 400 by 60 in a
    // 502 by 47 box scales by 1.255 across and 0.783 down.
    path.applyTransform (juce::AffineTransform::translation (-ink.getX(), -ink.getY())
                             .scaled (box.getWidth() / ink.getWidth(), box.getHeight() / ink.getHeight())
                             .translated (box.getX(), box.getY()));
    g.setColour (colour);
    g.fillPath (path);
}

/** Text of a given cap height whose ink is centred on x, between top and bottom. */
void fillCaption (juce::Graphics& g, const juce::String& text, const juce::Font& font, float centreX, float top, float bottom, Colour colour)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    const auto ink = path.getBounds();
    // One scale for both directions keeps the glyphs' proportions; with the upper-case captions
    // passed here the ink height is the cap height, 30 pixels on the On button and 25 under the
    // caps.
    const auto scale = (bottom - top) / ink.getHeight();
    path.applyTransform (juce::AffineTransform::translation (-ink.getCentreX(), -ink.getY()).scaled (scale).translated (centreX, top));
    g.setColour (colour);
    g.fillPath (path);
}

// Discs run from i = 24, farthest and clear, to i = 1, nearest and darkest at alpha strength ×
// 0.115, each grown by 6t pixels; the nearer, darker discs are drawn last, over the fainter ones.
void softShadow (juce::Graphics& g, juce::Point<float> centre, float radius, float length, float strength)
{
    // A long soft shadow towards the lower right: discs stepping away and fading.
    for (int i = 24; i >= 1; --i)
    {
        const auto t = (float) i / 24.0f;
        g.setColour (juce::Colours::black.withAlpha (strength * (1.0f - t) * 0.12f));
        const auto c = centre + juce::Point<float> (length * t, length * t);
        g.fillEllipse (Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (c).expanded (6.0f * t));
    }
}

// The groove rows are fixed positions, so the panel is drawn for the 2000-row height that drawSkin
// passes.
void drawPanel (juce::Graphics& g, int width, int height)
{
    g.setGradientFill (juce::ColourGradient (Colour (0xffe7e7e7), 0.0f, 0.0f, Colour (0xffd4d4d4), (float) width, 0.0f, false));
    g.fillAll();

    // Slightly darker toward the lower right.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.0f), (float) width * 0.4f, (float) height * 0.4f, juce::Colours::black.withAlpha (0.05f), (float) width, (float) height, false));
    g.fillRect (0, 0, width, height);

    // A thin highlight along the top edge.
    g.setGradientFill (juce::ColourGradient (Colour (0xfffdfdfd), 0.0f, 0.0f, Colour (0x00ffffff), 0.0f, 8.0f, false));
    g.fillRect (0, 0, width, 8);

    // The groove along the bottom edge: darkening to row 1994, then back to near white.
    for (int y = 1950; y < height; ++y)
    {
        const auto base = Colour (0xffdcdcdc);
        Colour c;
        // Rows 1950 to 1994 darken along a curve with exponent 1.6: row 1972 is 0.5^1.6, about 33%
        // of the way; rows 1995 to 1999 lighten over five rows, reaching the last colour at row
        // 1999.
        if (y <= 1994)
            c = base.interpolatedWith (Colour (0xff333333), std::pow ((float) (y - 1950) / 44.0f, 1.6f));
        else
            c = Colour (0xff333333).interpolatedWith (Colour (0xfff6f7f6), (float) (y - 1994) / 5.0f);
        g.setColour (c);
        g.fillRect (0, y, width, 1);
    }
}

// Concentric discs drawn largest first, each smaller one covering the middle of the one before;
// between the 350 and 330.5 radii a ring 19.5 pixels wide is left showing.
void drawPlatter (juce::Graphics& g, juce::Point<float> c)
{
    const auto disc = [&] (float radius)
    { return Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (c); };

    softShadow (g, c, 444.0f, 60.0f, 1.0f);
    g.setColour (Colour (0xffd8d8d8));
    g.fillEllipse (disc (444.0f));

    // A radial gradient from the centre out to radius 396 whose colour holds until 350 / 396 of
    // the way, so only the outer band of the rim darkens.
    juce::ColourGradient rim (Colour (0xff5c5c5c), c.x, c.y, Colour (0xff333333), c.x + 396.0f, c.y, true);
    rim.addColour (350.0 / 396.0, Colour (0xff5c5c5c));
    g.setGradientFill (rim);
    g.fillEllipse (disc (396.0f));

    g.setGradientFill (juce::ColourGradient (Colour (0xff4492ff), c.x - 350.0f, c.y - 350.0f, Colour (0xff559bff), c.x + 350.0f, c.y + 350.0f, false));
    g.fillEllipse (disc (350.0f));

    g.setColour (Colour (0xff000000));
    g.fillEllipse (disc (330.5f));

    g.setColour (Colour (0xffececec));
    g.fillEllipse (disc (100.0f));

    g.setColour (Colour (0xff26292b));
    g.fillEllipse (disc (6.0f));
}

void drawCap (juce::Graphics& g, juce::Point<float> c, float diameter, Colour face, Colour side)
{
    softShadow (g, c, diameter * 0.5f, 70.0f, 1.6f);
    g.setColour (side);
    // The side disc sits 5 pixels right and 6 down under the face, so only a crescent of it shows
    // at the lower right.
    g.fillEllipse (Rectangle<float> (diameter, diameter).withCentre (c + juce::Point<float> (5.0f, 6.0f)));
    g.setColour (face);
    g.fillEllipse (Rectangle<float> (diameter, diameter).withCentre (c));
}

void drawOnButton (juce::Graphics& g, const Fonts& fonts, bool lit)
{
    const Rectangle<float> frame (1509.0f, 608.0f, 191.0f, 91.0f);
    const Rectangle<float> face (1522.0f, 613.0f, 155.0f, 72.0f);

    // Twelve rounded rectangles, widest first at 30 pixels out, each at alpha 0.05, so the
    // overlaps build up to the strongest glow next to the frame.
    if (lit)
        for (int i = 12; i >= 1; --i)
        {
            g.setColour (Colour (0xff6aa6ff).withAlpha (0.05f));
            g.fillRoundedRectangle (frame.expanded ((float) i * 2.5f), 10.0f + (float) i);
        }

    g.setGradientFill (lit ? juce::ColourGradient (Colour (0xff9abdff), 0.0f, frame.getY(), Colour (0xffa6c5ff), 0.0f, frame.getBottom(), false)
                           : juce::ColourGradient (Colour (0xffb8b8b8), 0.0f, frame.getY(), Colour (0xffc4c4c4), 0.0f, frame.getBottom(), false));
    g.fillRoundedRectangle (frame, 8.0f);

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (face, 5.0f);

    fillCaption (g, "ON", fontOf (fonts.bold, 60.0f, 0.08f), face.getCentreX(), face.getCentreY() - 15.0f, face.getCentreY() + 15.0f, lit ? Colour (0xff90b9ff) : Colour (0xffb0b0b0));
}

// The order of drawing is the stacking order: panel, title text, On button, platters, large
// captions, then the caps and their captions.
juce::Image drawSkin (const Fonts& fonts, bool lit)
{
    constexpr int width = 3200, height = 2000;
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    drawPanel (g, width, height);

    fillTextInBox (g, "KESTRUNE", fontOf (fonts.serif, 80.0f, 0.12f), { 58.0f, 96.0f, 502.0f, 47.0f }, juce::Colours::black);
    fillTextInBox (g, "WHIRLCUT", fontOf (fonts.bold, 160.0f, 0.02f), { 1163.0f, 105.0f, 866.0f, 116.0f }, juce::Colours::black);
    fillTextInBox (g, "TEMPO-SYNCED TURNTABLE BRAKE", fontOf (fonts.regular, 60.0f, 0.1f), { 1222.0f, 264.0f, 757.0f, 43.0f }, Colour (0xff3c3c3c));

    drawOnButton (g, fonts, lit);

    for (const auto x : { 592.0f, 2607.0f })
        drawPlatter (g, { x, 927.0f });

    const auto captionFont = fontOf (fonts.bold, 80.0f, 0.25f);
    fillTextInBox (g, "SPEED", captionFont, { 462.0f, 1428.0f, 272.0f, 54.0f }, juce::Colours::black);
    fillTextInBox (g, "REFRESH", captionFont, { 2410.0f, 1428.0f, 385.0f, 54.0f }, juce::Colours::black);

    const auto smallCaption = fontOf (fonts.bold, 40.0f, 0.2f);
    const struct
    {
        juce::Point<float> centre;
        const char* caption;
        float top;
        bool blue;
    } caps[] {
        { { 1408.0f, 989.0f }, "DEPTH", 1106.0f, false },
        { { 1792.0f, 990.0f }, "SHAPE", 1106.0f, false },
        { { 1409.0f, 1311.0f }, "OFFSET", 1426.0f, false },
        { { 1792.0f, 1312.0f }, "SLICE", 1426.0f, false },
        { { 259.0f, 1730.0f }, "IN", 1842.0f, true },
        { { 1574.0f, 1729.0f }, "MIX", 1842.0f, true },
        { { 2884.0f, 1729.0f }, "OUT", 1842.0f, true },
    };

    // All caps are drawn before any caption: a cap's shadow reaches about 70 + 81 pixels below its
    // centre, past its own caption's top 117 pixels down, so captions drawn in this loop would be
    // darkened.
    for (const auto& cap : caps)
    {
        if (cap.blue)
            drawCap (g, cap.centre, 152.0f, Colour (0xff398dfe), Colour (0xff1d5cb8));
        else
            drawCap (g, cap.centre, 150.0f, Colour (0xff0b0b0b), Colour (0xff2a2a2a));
    }

    for (const auto& cap : caps)
        fillCaption (g, cap.caption, smallCaption, cap.centre.x, cap.top, cap.top + 25.0f, juce::Colours::black);

    return image;
}

/** The skin as the editor shows it in an 800 x 500 window at a display scale:
    resampled from the full-resolution image exactly as the editor resamples it. */
juce::Image resampled (const juce::Image& full, int width, int height)
{
    // 8 × 100 by 5 × 100 for the 800 by 500 window, for example 1600 by 1000 at 200%, a quarter
    // and a half of the full 3200 by 2000 size.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.drawImageTransformed (full, juce::AffineTransform::scale ((float) width / (float) full.getWidth(), (float) height / (float) full.getHeight()));
    return image;
}

/** Writes an image's pixels exactly as they are held in memory (premultiplied
    ARGB), compressed: width and height as 32-bit little-endian, then the rows. */
bool writeRawPixels (const juce::Image& image, const juce::File& file)
{
    // The old file is removed because FileOutputStream appends to an existing file.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;

    juce::GZIPCompressorOutputStream zipped (out, 9);
    const auto argb = image.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData data (argb, juce::Image::BitmapData::readOnly);
    // JUCE's writeInt writes 32-bit little-endian values, matching the header described above.
    zipped.writeInt (data.width);
    zipped.writeInt (data.height);

    // Each row is written as 4 × width bytes from its line pointer, so any padding between rows in
    // memory is left out.
    for (int y = 0; y < data.height; ++y)
        zipped.write (data.getLinePointer (y), (size_t) data.width * 4);

    // Flushing before the status is checked lets the compressor write out what it still holds.
    zipped.flush();
    return ! out.getStatus().failed();
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // Removed first, as FileOutputStream appends to an existing file.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

/** Copies already resampled for the common display scales, made from the PNG
    as the plug-in decodes it, so that opening the window need not decode the
    full-size image. Raw pixels, because the resampled edge column is not quite
    opaque and a PNG round trip would change it. */
bool writeResampledCopies (const juce::File& folder, bool lit)
{
    const auto name = juce::String (lit ? "skin-on" : "skin-off");
    const auto png = folder.getChildFile (name + ".png");
    juce::String why;
    const auto data = CommandLine::readInput (png, maximumInputSize, why);
    // The PNG is read back from disk and decoded rather than using the picture just drawn, so the
    // copies start from the same pixels the decoded file gives.
    const auto decoded = data ? juce::ImageFileFormat::loadFrom (data->getData(), data->getSize()) : juce::Image();
    if (! decoded.isValid())
    {
        std::cerr << "whirlcut-skins: cannot read " << png.getFullPathName() << ": " << (data ? juce::String ("not a picture") : why) << "\n";
        return false;
    }

    // Scale in percent: files -x1, -x125, -x150, -x175, -x2.
    for (const auto percent : { 100, 125, 150, 175, 200 })
    {
        // 100 gives the suffix "1", 125 gives "125", 200 gives "2".
        const auto suffix = percent % 100 == 0 ? juce::String (percent / 100) : juce::String (percent);
        const auto copy = folder.getChildFile (name + "-x" + suffix + ".argb.gz");
        // The first failure stops the loop, leaving copies for the scales already written.
        if (! writeRawPixels (resampled (decoded, 8 * percent, 5 * percent), copy))
        {
            std::cerr << "whirlcut-skins: cannot write " << copy.getFullPathName() << "\n";
            return false;
        }
        std::cout << "Wrote " << copy.getFullPathName() << "\n";
    }

    return true;
}

// Either draws both skins and their copies from three font files, or with --copies makes only the
// copies from PNGs already in a folder.
int main (int argc, char* argv[])
{
    const auto* usage = "Usage: whirlcut-skins REGULAR.ttf BOLD.ttf SERIF.ttf OUTPUT_FOLDER\n"
                        "       whirlcut-skins --copies FOLDER   (the resampled copies of the PNGs there)\n"
                        "       whirlcut-skins --help\n";
    constexpr auto tool = "whirlcut-skins";

    if (const auto stop = CommandLine::screen (argc, argv, tool, usage, { "--copies" }))
        return *stop;

    const auto copies = argc > 1 && juce::String (argv[1]) == "--copies";
    // --copies needs exactly 3 arguments and the ordinary form 5, and the arguments after the mode
    // must pass CommandLine::noOptionsFrom; too few counts as missing, anything else as wrong.
    if (argc != (copies ? 3 : 5) || ! CommandLine::noOptionsFrom (copies ? 2 : 1, argc, argv))
        return CommandLine::refuse (tool, argc < (copies ? 3 : 5) ? "missing arguments" : "wrong arguments", usage);

    juce::ScopedJuceInitialiser_GUI juce;
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (copies)
    {
        // Only the resampled copies, from the PNGs already in the folder.
        const auto folder = cwd.getChildFile (argv[2]);
        return writeResampledCopies (folder, true) && writeResampledCopies (folder, false) ? 0 : 1;
    }

    // All three typefaces are loaded before any is checked, so each unreadable file gets its own
    // message.
    const Fonts fonts { loadTypeface (cwd.getChildFile (argv[1])), loadTypeface (cwd.getChildFile (argv[2])), loadTypeface (cwd.getChildFile (argv[3])) };

    if (fonts.regular == nullptr || fonts.bold == nullptr || fonts.serif == nullptr)
    {
        std::cerr << "whirlcut-skins: cannot read the fonts\n";
        return 1;
    }

    const auto folder = cwd.getChildFile (argv[4]);
    // Each PNG is written before its copies are made, because writeResampledCopies reads that PNG
    // back from the folder.
    for (const auto lit : { true, false })
    {
        const auto file = folder.getChildFile (lit ? "skin-on.png" : "skin-off.png");
        if (! writePng (drawSkin (fonts, lit), file))
        {
            std::cerr << "whirlcut-skins: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << "Wrote " << file.getFullPathName() << "\n";

        if (! writeResampledCopies (folder, lit))
            return 1;
    }
    return 0;
}
