#pragma once

/** Saved-state text that JUCE 7's XML reader cannot be trusted with. */
namespace StateText
{
/** Whether the text of a saved-state block (the framework's binary XML
    wrapper: magic, length, UTF-8 text) can be handed to JUCE 7's XML reader.
    That reader reads past the end of text that is not valid UTF-8 or that ends
    inside a numeric character reference ("&#x1"), expands entities other than
    the five predefined and numeric ones from the document's own DTD, and loops
    for ever when, inside an element, a processing instruction is followed by
    text. Such text is refused; everything else the reader handles safely (it
    may still find the document malformed), including comments, CDATA
    sections and instructions where they do no harm. */
bool isSafeForXmlReader (const void* data, int sizeInBytes);
} // namespace StateText
