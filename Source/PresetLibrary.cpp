/*
 * Keeps the plug-in's presets. It parses the factory bank from embedded text, lists the user's
 * .vstpreset files in a folder chosen per platform, and writes, renames and removes those files.
 * entries puts Init, the factory bank and the scanned user presets into one list, in that order,
 * and find looks names up in it ignoring case. scan and problemWithName both check names against
 * entries({}), so a user file cannot take a factory name. valueForText and sameSetting turn a
 * preset's text into normalised parameter values and compare them.
 */
#include "PresetLibrary.h"

#include "PresetData.h"
#include "PresetFile.h"

#include <algorithm>
#include <cmath>

#if JUCE_WINDOWS
    #include <windows.h>
#else
    #include <cerrno>
    #include <cstring>
    #include <unistd.h>
#endif

namespace PresetLibrary
{
namespace
{
    // Declared here and defined further down, because parseFactory uses it before its definition.
    juce::String problemAsFileName (const juce::String& name);

    Outcome failed (const juce::String& why) { return { Outcome::Kind::failed, why }; }

    /** Moves a file to a new path in the same folder unless something is there
        already; the check and the move are one step for the file system. */
    Outcome moveWithoutReplacing (const juce::File& from, const juce::File& to)
    {
#if JUCE_WINDOWS
        // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists, and that
        // failure is reported as exists.
        if (MoveFileExW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(), MOVEFILE_WRITE_THROUGH))
            return { Outcome::Kind::done, {} };
        const auto error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            return { Outcome::Kind::exists, {} };
        return failed ("the file system refused it (error " + juce::String ((int) error) + ")");
#else
        const auto source = from.getFullPathName(), target = to.getFullPathName();

        // link fails with EEXIST when the target exists, so one call both checks the name and
        // claims it; the old name is then unlinked.
        if (::link (source.toRawUTF8(), target.toRawUTF8()) == 0)
        {
            ::unlink (source.toRawUTF8());
            return { Outcome::Kind::done, {} };
        }

        if (errno == EEXIST)
            return { Outcome::Kind::exists, {} };

        // A file system without hard links: look, then move.
        if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK)
        {
            // isSymbolicLink also catches a link whose target is gone, which exists() does not
            // report.
            if (to.exists() || to.isSymbolicLink())
                return { Outcome::Kind::exists, {} };
            if (::rename (source.toRawUTF8(), target.toRawUTF8()) == 0)
                return { Outcome::Kind::done, {} };
        }

        return failed (juce::String (std::strerror (errno)));
#endif
    }

    bool isReservedOnWindows (const juce::String& name)
    {
        // The reserved names count with any extension and trailing spaces, so "nul.txt" and "CON "
        // are both caught: only the text before the first dot is tested, trimmed and upper-cased.
        const auto base = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
        if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
            return true;
        // COM or LPT followed by one digit from 1 to 9 or a superscript 1 to 3, such as "lpt²" or
        // "COM7.x".
        return base.length() == 4 && (base.startsWith ("COM") || base.startsWith ("LPT"))
               && juce::String ("123456789\u00b9\u00b2\u00b3").containsChar (base[3]);
    }
} // namespace

//==============================================================================
juce::String Factory::slug() const
{
    // Lower-cases the name and turns each character that is not a letter or digit into a dash.
    // Runs of dashes are then collapsed and dashes at the ends trimmed: "Wide & Slow!" becomes
    // "wide---slow-", then "wide-slow".
    juce::String s;
    for (auto c : name.toLowerCase())
        s << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("-"));
    while (s.contains ("--"))
        s = s.replace ("--", "-");
    return s.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
}

// Lines are trimmed and lines starting with '#' are skipped. "[Name]" starts a preset, and each
// later "Key = value" line belongs to it. The first error is thrown as a SourceError carrying the
// source's name and the 1-based line number.
std::vector<Factory> parseFactory (const juce::String& text, const juce::String& sourceName)
{
    juce::StringArray lines;
    lines.addLines (text);

    std::vector<Factory> presets;
    auto fail = [&] (int line, const juce::String& why)
    { throw SourceError ((sourceName + ":" + juce::String (line + 1) + ": " + why).toStdString()); };

    // Checks the previous preset when a heading or the end of the text is reached, so an error
    // names the line that ended it. It then sorts the preset's values into the order of
    // parameterNames.
    auto finish = [&] (int line)
    {
        if (presets.empty())
            return;
        auto& p = presets.back();
        if (p.purpose.isEmpty())
            fail (line, p.name + " has no Purpose");
        // Unknown and repeated keys are refused as they are read, so a count equal to the number
        // of names means each parameter is set exactly once.
        if (p.values.size() != (size_t) parameterNames().size())
            fail (line, p.name + " sets " + juce::String ((int) p.values.size()) + " parameters; every preset sets all ten");
        std::sort (p.values.begin(), p.values.end(), [] (const auto& a, const auto& b)
                   { return parameterNames().indexOf (a.first) < parameterNames().indexOf (b.first); });
    };

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        if (line.startsWithChar ('[') && line.endsWithChar (']'))
        {
            finish (i);
            Factory p;
            p.name = line.substring (1, line.length() - 1).trim();
            if (problemAsFileName (p.name).isNotEmpty() || p.name.equalsIgnoreCase (initName))
                fail (i, "a preset's name must be usable as a file name: \"" + p.name + "\"");
            // Comparing slugs also catches names that differ only in case or punctuation, such as
            // "Wide Slow" and "wide-slow".
            for (const auto& other : presets)
                if (other.name.equalsIgnoreCase (p.name) || other.slug() == p.slug())
                    fail (i, "two presets named \"" + p.name + "\"");
            presets.push_back (p);
            continue;
        }

        // A key line before any heading, or a line with no '=', fails here.
        if (presets.empty() || ! line.containsChar ('='))
            fail (i, "expected [Name] or Key = value");

        auto& p = presets.back();
        // The line splits at its first '=', so a value may itself contain '='.
        const auto key = line.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();

        if (key == "Purpose")
            p.purpose = value;
        else if (! parameterNames().contains (key))
            fail (i, "unknown key \"" + key + "\"");
        else if (std::any_of (p.values.begin(), p.values.end(), [&] (const auto& v)
                              { return v.first == key; }))
            fail (i, key + " set twice in " + p.name);
        else if (value.isEmpty())
            fail (i, key + " has no value");
        else
            p.values.emplace_back (key, value);
    }

    // Passing lines.size() makes an error in the last preset report the line after the text's end.
    finish (lines.size());
    if (presets.empty())
        throw SourceError ((sourceName + " defines no preset").toStdString());
    return presets;
}

const std::vector<Factory>& factory()
{
    // The build checks the source (the preset tool reads the same text), so a
    // failure here cannot happen in a released build; it would show no bank.
    static const auto bank = []
    {
        try
        {
            return parseFactory (juce::String::fromUTF8 (PresetData::factorypresets_txt, PresetData::factorypresets_txtSize), "factory-presets.txt");
        }
        catch (const SourceError&)
        {
            jassertfalse;
            return std::vector<Factory>();
        }
    }();
    return bank;
}

const juce::StringArray& parameterNames()
{
    // Built once, in the order of Parameters::all; finish sorts each factory preset into this
    // order.
    static const juce::StringArray names = []
    {
        juce::StringArray list;
        for (const auto* p : Parameters::all)
            list.add (p->name);
        return list;
    }();
    return names;
}

juce::StringArray stepTexts (const juce::AudioProcessorParameter& param)
{
    juce::StringArray texts;
    const auto steps = param.getNumSteps();
    // Only discrete or boolean parameters with 2 to 1000 steps get a list; step i gets the text at
    // i / (steps - 1), so 3 steps give 0, 0.5 and 1. Any other parameter gets an empty list, and
    // the caller parses a number instead.
    if ((param.isDiscrete() || param.isBoolean()) && steps >= 2 && steps <= 1000)
        for (int i = 0; i < steps; ++i)
            texts.add (param.getText ((float) i / (float) (steps - 1), 1024));
    return texts;
}

std::optional<float> valueForText (const juce::AudioProcessorParameter& param, const juce::String& text)
{
    const auto steps = stepTexts (param);
    if (! steps.isEmpty())
    {
        // Matched case-sensitively after trimming; with 3 steps, index 1 gives 0.5.
        const auto index = steps.indexOf (text.trim(), true);
        if (index < 0)
            return std::nullopt;
        return (float) index / (float) (steps.size() - 1);
    }

    // A digit must follow an optional sign and dot, so "-.5" goes on to the parser and "loud" is
    // refused.
    const auto number = text.trim().trimCharactersAtStart ("+-").trimCharactersAtStart (".");
    if (! juce::CharacterFunctions::isDigit (number[0]))
        return std::nullopt;

    // Any value the parameter's own parser returns that is not finite is refused; all others are
    // clamped to 0 to 1.
    const auto value = param.getValueForText (text.trim());
    if (! std::isfinite (value))
        return std::nullopt;
    return juce::jlimit (0.0f, 1.0f, value);
}

bool sameSetting (const juce::AudioProcessorParameter& param, float a, float b)
{
    // Ranged parameters are compared in their own units: on a range of 0 to 100, normalised 0.5
    // and 0.50004 give 50 and 50.004, and count as the same setting. Any other parameter's
    // normalised values must agree within 1e-6.
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&param))
        return std::abs (ranged->convertFrom0to1 (a) - ranged->convertFrom0to1 (b)) < 0.005f;
    return std::abs (a - b) < 1.0e-6f;
}

//==============================================================================
juce::File userFolder()
{
#if JUCE_WINDOWS
    const auto root = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("VST3 Presets");
#elif JUCE_MAC
    const auto root = juce::File ("~/Library/Audio/Presets");
#else
    const auto root = juce::File ("~/.vst3/presets");
#endif
    // A plug-in folder inside a vendor folder, under each platform's usual VST3 preset location.
    return root.getChildFile ("Kestrune").getChildFile ("Whirlcut");
}

std::vector<UserPreset> scan (const juce::File& folder)
{
    std::vector<UserPreset> found;
    if (! folder.isDirectory())
        return found;

    // Only the folder's own files are listed, without following symlinks. The extension is matched
    // ignoring case, and a natural sort puts "Pad 2" before "Pad 10".
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
    files.removeIf ([] (const juce::File& f)
                    { return ! f.getFileExtension().equalsIgnoreCase (".vstpreset"); });

    struct ByName
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            return a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension());
        }
    } byName;
    files.sort (byName);

    for (const auto& file : files)
    {
        // Skipped names are never pushed, so they do not count toward the cap.
        if ((int) found.size() == maximumUserPresets)
            break;

        UserPreset preset;
        preset.name = file.getFileNameWithoutExtension();
        preset.file = file;

        // Init and every factory name are skipped, ignoring case, so no user file can hide or
        // shadow one.
        if (find (entries ({}), preset.name))
            continue; // the factory bank's own file, or a name that would hide one

        try
        {
            // An unreadable or foreign file is still listed, with the refusal's text as its
            // problem and no state.
            preset.state = PresetFile::processorState (PresetFile::load (file, maximumUserPresetSize), PresetFile::processorClassId);
        }
        catch (const PresetFile::Refusal& refusal)
        {
            preset.problem = refusal.what();
        }
        found.push_back (std::move (preset));
    }

    return found;
}

namespace
{
    /** What stops a name from being a file's name on any platform. */
    juce::String problemAsFileName (const juce::String& name)
    {
        // The checks run in this order, so only the first problem found is reported.
        if (name.trim().isEmpty())
            return "A preset needs a name.";
        if (name != name.trim())
            return "A preset's name cannot begin or end with a space.";
        // Either limit refuses a name: more than 64 characters, or more than 200 bytes of UTF-8.
        if (name.length() > 64 || name.getNumBytesAsUTF8() > 200)
            return "A preset's name can be at most 64 characters long.";
        for (auto c : name)
            if (c < 0x20 || c == 0x7f || juce::String ("/\\:*?\"<>|").containsChar (c))
                return "A preset's name cannot contain / \\ : * ? \" < > | or control characters.";
        if (name.endsWithChar ('.'))
            return "A preset's name cannot end with a dot.";
        if (isReservedOnWindows (name))
            return "\"" + name + "\" is a name Windows keeps for itself.";
        return {};
    }
} // namespace

juce::String problemWithName (const juce::String& name)
{
    if (const auto problem = problemAsFileName (name); problem.isNotEmpty())
        return problem;
    // find trims the name and ignores case, so " init" is refused as well.
    if (find (entries ({}), name))
        return "\"" + name + "\" is the name of a factory preset.";
    return {};
}

juce::MemoryBlock presetFileFor (const juce::MemoryBlock& processorState)
{
    // The component's state as the framework's VST3 client gives it to a
    // host: the processor's block, a zero word, the client's private data (the
    // host's bypass, off), its size and the trailer's name.
    juce::MemoryOutputStream component;
    // Builds what withoutTrailer strips off again: the state, a zero word, the private data of n
    // bytes, n as 64 bits and the 15-byte name, which adds n + 31 bytes.
    component.write (processorState.getData(), processorState.getSize());
    component.writeInt64 (0);
    juce::MemoryOutputStream privateData;
    juce::ValueTree bypass ("JUCEPrivateData");
    bypass.setProperty ("Bypass", juce::var (false), nullptr);
    bypass.writeToStream (privateData);
    component.write (privateData.getData(), privateData.getDataSize());
    component.writeInt64 ((juce::int64) privateData.getDataSize());
    component << "JUCEPrivateData";

    // The SDK's preset file: header, the component chunk, an empty controller
    // chunk, the chunk list.
    juce::MemoryOutputStream file;
    file.write ("VST3", 4);
    file.writeInt (1);
    file.write (PresetFile::processorClassId, 32);
    // The component chunk starts right after the 48-byte header, and the list follows it: a
    // 500-byte component puts the list at 548, and the file ends at 596.
    const auto componentAt = (juce::int64) PresetFile::headerSize;
    const auto listAt = componentAt + (juce::int64) component.getDataSize();
    file.writeInt64 (listAt);
    file.write (component.getData(), component.getDataSize());
    file.write ("List", 4);
    file.writeInt (2);
    file.write ("Comp", 4);
    file.writeInt64 (componentAt);
    file.writeInt64 ((juce::int64) component.getDataSize());
    // The empty controller chunk sits at the list's own offset, which read accepts because an
    // empty chunk may end where the list begins.
    file.write ("Cont", 4);
    file.writeInt64 (listAt);
    file.writeInt64 (0);
    return file.getMemoryBlock();
}

Outcome save (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& processorState, bool replace)
{
    if (const auto problem = problemWithName (name); problem.isNotEmpty())
        return failed (problem);

    // Creating a folder that already exists succeeds, so only a real failure stops the save here.
    if (const auto made = folder.createDirectory(); made.failed())
        return failed ("The folder " + folder.getFullPathName() + " cannot be made: " + made.getErrorMessage());

    const auto target = folder.getChildFile (name + ".vstpreset");
    // A directory or any other non-regular entry at the target is never replaced.
    if (target.isDirectory() || (target.exists() && ! target.existsAsFile()))
        return failed (target.getFullPathName() + " is not a preset file; nothing was written.");
    // A dangling symlink also counts as taken, so the caller is asked before anything replaces it.
    if (! replace && (target.exists() || target.isSymbolicLink()))
        return { Outcome::Kind::exists, {} };

    const auto bytes = presetFileFor (processorState);
    // The bytes go first to a hidden file beside the target, so the preset's name only gets a file
    // once its bytes are fully written.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    if (! temp.getFile().replaceWithData (bytes.getData(), bytes.getSize()))
        return failed ("The folder " + folder.getFullPathName() + " cannot be written.");

    if (replace)
    {
        if (! temp.overwriteTargetFileWithTemporary())
            return failed ("The folder " + folder.getFullPathName() + " cannot be written.");
        return { Outcome::Kind::done, {} };
    }

    // If a file appeared after the check above, the move returns exists instead of replacing it,
    // and the caller can ask again with replace set.
    auto outcome = moveWithoutReplacing (temp.getFile(), target);
    if (outcome.kind == Outcome::Kind::failed)
        outcome.message = "The folder " + folder.getFullPathName() + " cannot be written: " + outcome.message;
    return outcome;
}

Outcome rename (const juce::File& file, const juce::String& newName)
{
    if (const auto problem = problemWithName (newName); problem.isNotEmpty())
        return failed (problem);
    if (! file.existsAsFile())
        return failed (file.getFileName() + " is no longer there.");

    // The same move that never replaces is used here, so renaming onto an existing preset's name
    // returns exists.
    auto outcome = moveWithoutReplacing (file, file.getSiblingFile (newName + ".vstpreset"));
    if (outcome.kind == Outcome::Kind::failed)
        outcome.message = file.getFileName() + " cannot be renamed: " + outcome.message;
    return outcome;
}

Outcome remove (const juce::File& file)
{
    if (! file.existsAsFile())
        return failed (file.getFileName() + " is no longer there.");

#if JUCE_LINUX || JUCE_BSD
    // The desktop's trash, made where it is missing (as file managers do).
    if (! juce::File ("~/.Trash").isDirectory())
        juce::File ("~/.local/share/Trash/files").createDirectory();
#endif

    if (! file.moveToTrash())
        return failed (file.getFileName() + " cannot be moved to the trash; it is still in " + file.getParentDirectory().getFullPathName() + ".");
    return { Outcome::Kind::done, {} };
}

//==============================================================================
std::vector<Entry> entries (const std::vector<UserPreset>& user)
{
    std::vector<Entry> list;
    // Init comes first with index -1; factory entries carry their index in the bank and user
    // entries their index in user. find returns the first match, so Init, then the factory bank,
    // win over a later entry with the same name.
    list.push_back ({ Entry::Kind::init, initName, -1 });
    for (size_t i = 0; i < factory().size(); ++i)
        list.push_back ({ Entry::Kind::factory, factory()[i].name, (int) i });
    for (size_t i = 0; i < user.size(); ++i)
        list.push_back ({ Entry::Kind::user, user[i].name, (int) i });
    return list;
}

std::optional<Entry> find (const std::vector<Entry>& list, const juce::String& name)
{
    for (const auto& entry : list)
        if (entry.name.equalsIgnoreCase (name.trim()))
            return entry;
    return std::nullopt;
}
} // namespace PresetLibrary
