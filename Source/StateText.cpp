#include "StateText.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

namespace StateText
{
namespace
{
    /** Walks the text the way JUCE 7's XmlDocument parses a document, without
    building anything, and stops at the first place where the reader would go
    wrong. Its steps follow the reader's own: skipping white space, comments
    and instructions, reading an element with its attributes, reading child
    elements, text and CDATA. Only where entity references are decoded (quoted
    attribute values and text) are they checked. */
    class ReaderWalk final
    {
    public:
        explicit ReaderWalk (juce::CharPointer_UTF8 text)
            : input (text) {}

        bool documentIsSafe()
        {
            // Header and DTD, then the root element and everything in it; the
            // reader never looks at what follows the root.
            skipNextWhiteSpace();

            if (startsWith ("<?xml"))
            {
                const auto headerEnd = input.indexOf (juce::CharPointer_ASCII ("?>"));
                if (headerEnd < 0)
                    return true;
                input += headerEnd + 2;
                skipNextWhiteSpace();
            }

            if (startsWith ("<!DOCTYPE"))
            {
                // Its entities are never used: only predefined and numeric
                // references pass readEntity().
                input += 9;
                for (int depth = 1; depth > 0 && ! outOfData;)
                {
                    const auto c = readNextChar();
                    depth += c == '<' ? 1 : (c == '>' ? -1 : 0);
                }
                if (outOfData)
                    return true;
            }

            readRootElement();
            return safe;
        }

    private:
        bool startsWith (const char* s) const
        {
            return juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII (s), (int) std::strlen (s)) == 0;
        }

        static bool isIdentifierChar (juce::juce_wchar c)
        {
            return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
        }

        juce::CharPointer_UTF8 endOfToken (juce::CharPointer_UTF8 p) const
        {
            while (isIdentifierChar (*p))
                ++p;
            return p;
        }

        /** Moves past the next `terminator`; without one, the reader runs out of data. */
        bool skipPast (const char* terminator)
        {
            const auto at = input.indexOf (juce::CharPointer_ASCII (terminator));
            if (at < 0)
            {
                outOfData = true;
                return false;
            }
            input += at + (int) std::strlen (terminator);
            return true;
        }

        juce::juce_wchar readNextChar()
        {
            const auto c = input.getAndAdvance();
            if (c == 0)
            {
                outOfData = true;
                --input;
            }
            return c;
        }

        /** Returns true when an instruction was skipped. */
        bool skipNextWhiteSpace()
        {
            auto skippedInstruction = false;

            for (;;)
            {
                input.incrementToEndOfWhitespace();

                if (input.isEmpty())
                {
                    outOfData = true;
                    break;
                }

                if (*input == '<' && input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    if (! skipPast ("-->"))
                        break;
                    continue;
                }

                if (*input == '<' && input[1] == '?')
                {
                    input += 2;
                    if (! skipPast ("?>"))
                        break;
                    skippedInstruction = true;
                    continue;
                }

                break;
            }

            return skippedInstruction;
        }

        /** An entity reference at '&' that the reader decodes without harm: one of
        the five predefined ones or a complete numeric one. */
        void readEntity()
        {
            ++input;

            for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0)
                {
                    input += (int) std::strlen (name);
                    return;
                }
            }

            if (*input != '#')
            {
                safe = false; // a named entity: the reader would look it up in a DTD
                return;
            }

            ++input;
            const auto hex = *input == 'x' || *input == 'X';
            if (hex)
                ++input;

            int digits = 0;
            for (; *input != ';'; ++input, ++digits)
            {
                const auto c = *input;
                const auto isDigit = hex ? juce::CharacterFunctions::getHexDigitValue (c) >= 0 : (c >= '0' && c <= '9');

                if (c == 0 || ! isDigit || digits >= (hex ? 8 : 12))
                {
                    safe = false;
                    return;
                }
            }

            if (digits == 0)
            {
                safe = false;
                return;
            }

            ++input;
        }

        void readQuotedString()
        {
            const auto quote = readNextChar();

            while (safe && ! outOfData)
            {
                const auto c = *input;

                if (c == 0)
                {
                    outOfData = true;
                    return;
                }

                if (c == quote)
                {
                    ++input;
                    return;
                }

                if (c == '&')
                    readEntity();
                else
                    ++input;
            }
        }

        enum class Opened
        {
            noElement, // the reader would have no element to return
            withoutChildren, // "/>", or attributes it stops reading
            withChildren // ">": the reader goes on to the children
        };

        /** The start of an element at '<': its name and attributes. */
        Opened openElement()
        {
            skipNextWhiteSpace();

            if (outOfData || *input != '<')
                return Opened::noElement;

            ++input;
            auto end = endOfToken (input);

            if (end == input)
            {
                skipNextWhiteSpace();
                end = endOfToken (input);
                if (end == input)
                    return Opened::noElement;
            }

            input = end;

            while (safe)
            {
                skipNextWhiteSpace();
                const auto c = *input;

                if (c == '/' && input[1] == '>')
                {
                    input += 2;
                    break;
                }

                if (c == '>')
                {
                    ++input;
                    return Opened::withChildren;
                }

                if (! isIdentifierChar (c))
                    break;

                input = endOfToken (input);
                skipNextWhiteSpace();

                if (readNextChar() != '=')
                    break;

                skipNextWhiteSpace();
                if (*input != '"' && *input != '\'')
                    break;

                readQuotedString();
            }

            return Opened::withoutChildren;
        }

        /** The root element and everything in it. The reader recurses once per
        level (an element, then its children, each an element ...); this walk
        keeps only the number of open elements, and refuses an element deeper
        than maximumNestingDepth before the reader would ever recurse that far. */
        void readRootElement()
        {
            if (openElement() != Opened::withChildren)
                return;

            for (int depth = 1; safe && depth > 0;)
            {
                // One turn of the reader's loop over the children of the
                // innermost open element; where the reader would return from
                // that loop, the element is closed (depth - 1).
                const auto preWhiteSpace = input;
                const auto skippedInstruction = skipNextWhiteSpace();

                if (outOfData)
                    return; // every open level stops here too

                if (*input == '<')
                {
                    if (input[1] == '/')
                    {
                        const auto close = input.indexOf ((juce::juce_wchar) '>');
                        if (close < 0)
                            return; // every open level stops at this same place
                        input += close + 1;
                        --depth;
                        continue;
                    }

                    if (input[1] == '!' && startsWithAt (input + 2, "[CDATA["))
                    {
                        input += 9;
                        if (! skipPast ("]]>"))
                            return;
                        continue;
                    }

                    const auto opened = openElement();

                    if (opened == Opened::noElement)
                    {
                        --depth;
                        continue;
                    }

                    if (depth >= maximumNestingDepth)
                    {
                        safe = false;
                        return;
                    }

                    if (opened == Opened::withChildren)
                        ++depth;

                    continue;
                }

                // Text. The reader goes back to before the skipped white space
                // and stops its text at the next '<' that is not a comment, which
                // is the instruction it then skips again: it never gets past it.
                if (skippedInstruction)
                {
                    safe = false;
                    return;
                }

                input = preWhiteSpace;
                readText();
            }
        }

        static bool startsWithAt (juce::CharPointer_UTF8 p, const char* s)
        {
            return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (s), (int) std::strlen (s)) == 0;
        }

        void readText()
        {
            while (safe)
            {
                const auto c = *input;

                if (c == 0)
                {
                    outOfData = true;
                    return;
                }

                if (c == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        input += 4;
                        if (! skipPast ("-->"))
                            return;
                        continue;
                    }

                    return;
                }

                if (c == '&')
                    readEntity();
                else
                    ++input;
            }
        }

        juce::CharPointer_UTF8 input;
        bool outOfData = false, safe = true;
    };
} // namespace

bool isSafeForXmlReader (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return false;

    // The text as the framework's reader takes it: the stated length, cut to
    // the block, and to its first zero byte.
    const auto* text = static_cast<const char*> (data) + 8;
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4));
    auto end = std::min (sizeInBytes - 8, length > 0 ? length : 0);
    end = (int) (std::find (text, text + end, '\0') - text);

    if (! juce::CharPointer_UTF8::isValidString (text, end))
        return false;

    const juce::String copy (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + end));
    return ReaderWalk (copy.getCharPointer()).documentIsSafe();
}
} // namespace StateText
