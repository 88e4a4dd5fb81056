#pragma once

/** Saved-state text that JUCE 7's XML reader cannot be trusted with. */
namespace StateText
{
/** The deepest element nesting a state block may have. The plug-in writes two
    levels (the root and one element per parameter) and every version has; a
    host keeps the block as it is. The limit leaves a wide margin for that and
    stays far from where JUCE's reader, which recurses once per level, runs
    out of stack: a few thousand levels overflowed a 1 MB stack (the main
    thread's on Windows); 64 levels restore on one, tested. */
inline constexpr int maximumNestingDepth = 64;

/** Whether the text of a saved-state block (the framework's binary XML
    wrapper: magic, length, UTF-8 text) can be handed to JUCE 7's XML reader.
    That reader reads past the end of text that is not valid UTF-8 or that ends
    inside a numeric character reference ("&#x1"), expands entities other than
    the five predefined and numeric ones from the document's own DTD, and loops
    for ever when, inside an element, a processing instruction is followed by
    text. Such text is refused; everything else the reader handles safely (it
    may still find the document malformed), including comments, CDATA
    sections and instructions where they do no harm. A document nested deeper
    than maximumNestingDepth is refused too. The check itself takes time and
    memory in proportion to the block's length and does not recurse. */
bool isSafeForXmlReader (const void* data, int sizeInBytes);
} // namespace StateText
