// The preset library (names, files, the folder) and the window's preset bar in
// process, in a scratch home folder.

#include "EditorInputHelpers.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "PresetBar.h"
#include "PresetFile.h"
#include "PresetLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if ! JUCE_WINDOWS
    #include <sys/stat.h>
#endif

namespace
{
/** HOME pointed at an empty folder for the life of the object. */
struct ScratchHome
{
    // Saves HOME, makes the temporary path a folder and points HOME at it, overwriting; the
    // destructor puts the old value back before the members are destroyed.
    ScratchHome()
    {
        old = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        home.getFile().createDirectory();
        setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    }
    ~ScratchHome() { setenv ("HOME", old.toRawUTF8(), 1); }

    // Asked each time, so it resolves under whatever HOME is set to now.
    juce::File folder() const { return PresetLibrary::userFolder(); }

    juce::String old;
    juce::TemporaryFile home;
};

juce::MemoryBlock stateOf (KRWhirlcutAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}

// Creates the parent first, since a fresh home has no preset folder. A failed ASSERT here returns
// from this helper only, and the test goes on.
void write (const juce::File& f, const juce::MemoryBlock& data)
{
    ASSERT_TRUE (f.getParentDirectory().createDirectory());
    ASSERT_TRUE (f.replaceWithData (data.getData(), data.getSize()));
}

// Looks the parameter up by the definition's id, so the definition must be one in the processor's
// tree.
juce::RangedAudioParameter& param (KRWhirlcutAudioProcessor& p, const Parameters::Definition& d) { return *p.parameterTree.getParameter (d.id); }
} // namespace

TEST (PresetLibrary, NamesThatAreFileNamesOnEveryPlatform)
{
    struct Case
    {
        juce::String name;
        bool usable;
    };
    // Length counts characters: 64 pass and 65 fail, and 64 three-byte characters (192 bytes)
    // still pass. Device names are refused in any case and with an extension, while COM10 and
    // Console pass; factory names and init are refused in any case.
    const Case cases[] {
        { "Deep Brake 2", true },
        { juce::CharPointer_UTF8 ("\xd0\xa2\xd0\xbe\xd1\x80\xd0\xbc\xd0\xbe\xd0\xb7"), true }, // Cyrillic
        { juce::CharPointer_UTF8 ("\xe3\x83\x96\xe3\x83\xac\xe3\x83\xbc\xe3\x82\xad"), true }, // Japanese
        { juce::String::repeatedString ("x", 64), true },
        { "Console", true },
        { "COM10", true },
        { "", false },
        { "   ", false },
        { " Lead", false },
        { "Lead ", false },
        { juce::String::repeatedString ("x", 65), false },
        { juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe3\x83\x96"), 64), true }, // 192 bytes
        { "a/b", false },
        { "a\\b", false },
        { "a:b", false },
        { "what?", false },
        { "x\ty", false },
        { "..", false },
        { "dots.", false },
        { "CON", false },
        { "nul", false },
        { "com1", false },
        { "LPT9.final", false },
        { "Quick Stop", false }, // a factory preset's
        { "quick stop", false },
        { "init", false },
    };

    // An empty problem means usable; otherwise the problem's text is printed beside the name.
    for (const auto& c : cases)
        EXPECT_EQ (PresetLibrary::problemWithName (c.name).isEmpty(), c.usable) << c.name << ": " << PresetLibrary::problemWithName (c.name);
}

TEST (PresetLibrary, TheCompiledBankIsTheSourceAndEveryPresetSetsItsTexts)
{
    // WHIRLCUT_TEST_DATA comes from the build; the text source is parsed here and must match the
    // bank compiled into the plug-in, name for name and value for value.
    const auto source = juce::File (WHIRLCUT_TEST_DATA).getChildFile ("../../presets/factory-presets.txt");
    const auto fromSource = PresetLibrary::parseFactory (source.loadFileAsString(), source.getFileName());
    const auto& bank = PresetLibrary::factory();

    ASSERT_EQ (bank.size(), fromSource.size());
    ASSERT_EQ (bank.size(), 14u);
    for (size_t i = 0; i < bank.size(); ++i)
    {
        EXPECT_EQ (bank[i].name, fromSource[i].name);
        EXPECT_EQ (bank[i].values, fromSource[i].values);
    }

    // Each preset's values are its texts as the parameters show them.
    KRWhirlcutAudioProcessor processor;
    for (const auto& preset : bank)
    {
        const auto values = processor.valuesOf (preset);
        ASSERT_TRUE (values.has_value()) << preset.name;
        processor.setValues (*values);

        // Parameters::all and each preset's values share one order, so index i names the same
        // parameter in both.
        for (size_t i = 0; i < Parameters::all.size(); ++i)
        {
            auto& p = param (processor, *Parameters::all[i]);
            const auto& text = preset.values[i].second;
            // Numbers are compared as plain values within 0.005, since their text may be rounded;
            // other kinds must show exactly the preset's text.
            if (Parameters::all[i]->kind == Parameters::Kind::number)
                EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), text.getFloatValue(), 0.005f) << preset.name << " " << text;
            else
                EXPECT_EQ (p.getCurrentValueAsText(), text) << preset.name;
        }
    }
}

TEST (PresetLibrary, SavedFilesAreWholeAndNeverReplaceOrRenameOverAFileUnasked)
{
    ScratchHome home;
    KRWhirlcutAudioProcessor processor;
    const auto first = stateOf (processor);
    // A second state that differs from the first in depth alone.
    param (processor, Parameters::depth).setValueNotifyingHost (0.25f);
    const auto second = stateOf (processor);
    const auto folder = home.folder();
    const auto file = folder.getChildFile ("Mine.vstpreset");

    // Into a folder that does not exist yet; laid out as a host's preset file.
    ASSERT_TRUE (PresetLibrary::save (folder, "Mine", first, false).done());
    EXPECT_EQ (PresetFile::processorState (PresetFile::load (file), PresetFile::processorClassId), first);
    EXPECT_EQ (PresetFile::read (bytesOf (file)).chunks.size(), 2u);
    // The file holds two chunks, as a host writes them: the component's, and a Cont chunk of 0
    // bytes.
    EXPECT_EQ (PresetFile::chunkOf (bytesOf (file), "Cont").getSize(), 0u);

    // A name in use: kept unless replacing is asked for.
    EXPECT_EQ (PresetLibrary::save (folder, "Mine", second, false).kind, PresetLibrary::Outcome::Kind::exists);
    EXPECT_EQ (PresetFile::processorState (PresetFile::load (file), PresetFile::processorClassId), first);
    ASSERT_TRUE (PresetLibrary::save (folder, "Mine", second, true).done());
    EXPECT_EQ (PresetFile::processorState (PresetFile::load (file), PresetFile::processorClassId), second);

    // Names that are refused write nothing; no temporary file is left behind.
    for (const auto* bad : { "a/b", "CON", "Quick Stop", "" })
        EXPECT_EQ (PresetLibrary::save (folder, bad, first, true).kind, PresetLibrary::Outcome::Kind::failed) << bad;
    // One entry with hidden files ignored and one with them counted, so no hidden temporary file
    // lies beside Mine.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // Renaming: never over another file; a refused name changes nothing.
    ASSERT_TRUE (PresetLibrary::save (folder, "Other", first, false).done());
    // Other holds first and Mine now holds second; renaming Mine onto Other is refused as exists,
    // and Other keeps first.
    EXPECT_EQ (PresetLibrary::rename (file, "Other").kind, PresetLibrary::Outcome::Kind::exists);
    EXPECT_EQ (PresetFile::processorState (PresetFile::load (folder.getChildFile ("Other.vstpreset")), PresetFile::processorClassId), first);
    // A factory preset's name is refused outright.
    EXPECT_EQ (PresetLibrary::rename (file, "Fast Stutter").kind, PresetLibrary::Outcome::Kind::failed);
    // The file moves with its contents: the old path is gone and Renamed holds second.
    ASSERT_TRUE (PresetLibrary::rename (file, "Renamed").done());
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (PresetFile::processorState (PresetFile::load (folder.getChildFile ("Renamed.vstpreset")), PresetFile::processorClassId), second);

    // Removing moves the file to the desktop's trash.
    ASSERT_TRUE (PresetLibrary::remove (folder.getChildFile ("Renamed.vstpreset")).done());
    EXPECT_FALSE (folder.getChildFile ("Renamed.vstpreset").exists());
    // JUCE expands ~ from HOME, so both trash folders checked lie inside the scratch home; either
    // one is accepted.
    EXPECT_TRUE (juce::File ("~/.local/share/Trash/files/Renamed.vstpreset").existsAsFile() || juce::File ("~/.Trash/Renamed.vstpreset").existsAsFile());

    // A folder that cannot be made says so, with its path.
    const auto blocked = juce::File ("~/blocked");
    // A regular file named blocked stands where a folder would have to be made, so creating
    // Whirlcut under it fails.
    ASSERT_TRUE (blocked.replaceWithText ("a file where the folder would be"));
    const auto outcome = PresetLibrary::save (blocked.getChildFile ("Whirlcut"), "Mine", first, false);
    EXPECT_EQ (outcome.kind, PresetLibrary::Outcome::Kind::failed);
    EXPECT_TRUE (outcome.message.contains (blocked.getFullPathName())) << outcome.message;
}

TEST (PresetLibrary, ScanListsTheUsersFilesInNaturalOrderAndSaysWhyOneCannotBeRead)
{
    ScratchHome home;
    KRWhirlcutAudioProcessor processor;
    // A whole preset file around the fresh state; each user file below is this file, a damaged
    // copy of it, or no preset at all.
    const auto good = PresetLibrary::presetFileFor (stateOf (processor));
    const auto folder = home.folder();

    write (folder.getChildFile ("Preset 10.vstpreset"), good);
    write (folder.getChildFile ("Preset 2.vstpreset"), good);
    // The upper-case extension is still matched, and the listed name drops it.
    write (folder.getChildFile ("LOUD.VSTPRESET"), good);
    // Named like a factory preset, so scan leaves it out of the user's list.
    write (folder.getChildFile ("Quick Stop.vstpreset"), good); // the bank's own file, installed for the hosts
    // Right bytes, wrong extension: not listed.
    write (folder.getChildFile ("notes.txt"), good);
    // The first 60 bytes only, reported as damaged.
    write (folder.getChildFile ("Cut.vstpreset"), juce::MemoryBlock (good.getData(), 60));
    auto foreign = good;
    // Byte 8 is the first of the class ID, after the 4-byte magic and the version; F keeps it hex
    // but names another class.
    foreign[8] = 'F';
    write (folder.getChildFile ("Foreign.vstpreset"), foreign);
    // One byte over the user limit, all zeros, refused for its size.
    juce::MemoryBlock huge (PresetLibrary::maximumUserPresetSize + 1, true);
    write (folder.getChildFile ("Huge.vstpreset"), huge);
    // A folder with the extension is not listed at all.
    ASSERT_TRUE (folder.getChildFile ("Folder.vstpreset").createDirectory());
#if ! JUCE_WINDOWS
    ASSERT_EQ (mkfifo (folder.getChildFile ("Pipe.vstpreset").getFullPathName().toRawUTF8(), 0600), 0);
#endif

    struct Expected
    {
        const char* name;
        const char* problem; // part of the reason, or empty when readable
    };
    // Numbers in names compare as numbers, so Preset 2 comes before Preset 10, and the upper-case
    // LOUD sorts among the others by its letters.
    const std::vector<Expected> expected
    {
        { "Cut", "damaged" },
            { "Foreign", "another plug-in" },
            { "Huge", "larger than" },
            { "LOUD", "" },
#if ! JUCE_WINDOWS
            { "Pipe", "not a regular file" },
#endif
            { "Preset 2", "" },
            { "Preset 10", "" },
    };

    const auto found = PresetLibrary::scan (folder);
    ASSERT_EQ (found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i)
    {
        EXPECT_EQ (found[i].name, expected[i].name) << i;
        // An empty expected problem means the entry must be readable; otherwise its problem must
        // contain the part given.
        EXPECT_TRUE (juce::String (expected[i].problem).isEmpty() ? found[i].readable() : found[i].problem.contains (expected[i].problem)) << found[i].name << ": " << found[i].problem;
        // A readable entry carries its state, an unreadable one carries none.
        EXPECT_EQ (found[i].readable(), ! found[i].state.isEmpty()) << found[i].name;
    }
}

//==============================================================================
struct PresetBarFixture : ::testing::Test
{
    // The log records every parameter event the host would hear, for the life of each test.
    void SetUp() override { processor.addListener (&log); }
    void TearDown() override { processor.removeListener (&log); }

    /** The menu's lines: text, and whether it can be chosen. */
    static std::vector<std::pair<juce::String, bool>> lines (const juce::PopupMenu& menu)
    {
        std::vector<std::pair<juce::String, bool>> result;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                result.emplace_back (it.getItem().text, it.getItem().isEnabled && ! it.getItem().isSectionHeader);
        return result;
    }

    // home is declared first, so HOME already points at the scratch folder when the processor is
    // made, and is restored only after the processor is gone.
    ScratchHome home;
    KRWhirlcutAudioProcessor processor;
    HostLog log;
};

TEST_F (PresetBarFixture, ChoosingIsOneChangeForTheHostAndTheNameFollowsTheSettings)
{
    PresetBar bar (processor);
    // A fresh processor at its defaults shows as Init.
    EXPECT_EQ (bar.shownName(), "Init");

    // The next preset: every gesture begins, the ten values, every gesture ends.
    bar.step (+1);
    EXPECT_EQ (bar.shownName(), "Quick Stop");
    // For the ten parameters, all begin gestures come first, then all ten values, then all ten
    // ends.
    ASSERT_EQ (log.events.size(), 30u);
    for (size_t i = 0; i < 30; ++i)
        EXPECT_EQ (log.events[i].kind, i < 10 ? 'b' : i < 20 ? 'v'
                                                             : 'e')
            << i;

    // A change marks the name; going back clears the mark.
    auto& depth = param (processor, Parameters::depth);
    // rescan makes the bar compare the settings again; a value away from the preset's adds the
    // mark, and going back to the preset's value removes it.
    depth.setValueNotifyingHost (0.5f);
    bar.rescan();
    EXPECT_EQ (bar.shownName(), "Quick Stop *");
    depth.setValueNotifyingHost (1.0f);
    bar.rescan();
    EXPECT_EQ (bar.shownName(), "Quick Stop");

    // Round at both ends.
    bar.step (-1);
    bar.step (-1);
    EXPECT_EQ (bar.shownName(), "Breakdown");
    bar.step (+1);
    EXPECT_EQ (bar.shownName(), "Init");

    // A session reloaded: a new instance finds its preset by the values, and
    // the saved state is the plain parameter document, as before.
    bar.step (+1);
    bar.step (+1);
    const auto saved = stateOf (processor);
    KRWhirlcutAudioProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    // The new bar has only the restored values to go on, and still names Fast Stutter.
    PresetBar again (reloaded);
    EXPECT_EQ (again.shownName(), "Fast Stutter");

    KRWhirlcutAudioProcessor byHand;
    const auto values = processor.currentValues();
    for (size_t i = 0; i < values.size(); ++i)
        param (byHand, *Parameters::all[i]).setValueNotifyingHost (values[i]);
    // Setting the same values by hand gives the same bytes, so choosing a preset adds nothing to
    // the saved state.
    EXPECT_EQ (stateOf (byHand), saved);
}

TEST_F (PresetBarFixture, TheMenuOffersTheBankAndTheUsersOwnAndOnlyTheirsCanBeRenamedOrDeleted)
{
    write (home.folder().getChildFile ("Mine.vstpreset"), PresetLibrary::presetFileFor (stateOf (processor)));
    // Only the four-byte magic, so this file cannot be read.
    write (home.folder().getChildFile ("Broken.vstpreset"), juce::MemoryBlock ("VST3", 4));

    PresetBar bar (processor);
    auto menu = lines (bar.buildMenu());
    // Init, the Factory header, 14 factory presets, the Yours header, 2 user files and 3 commands:
    // 22 lines.
    ASSERT_EQ (menu.size(), 1u + 1u + 14u + 1u + 2u + 3u);
    EXPECT_EQ (menu[0], std::make_pair (juce::String ("Init"), true));
    EXPECT_EQ (menu[1], std::make_pair (juce::String ("Factory"), false));
    EXPECT_EQ (menu[2], std::make_pair (juce::String ("Quick Stop"), true));
    EXPECT_EQ (menu[15], std::make_pair (juce::String ("Breakdown"), true));
    EXPECT_EQ (menu[16], std::make_pair (juce::String ("Yours"), false));
    // Unreadable files are listed but cannot be chosen; Broken sorts before Mine.
    EXPECT_EQ (menu[17], std::make_pair (juce::String ("Broken (unreadable)"), false));
    EXPECT_EQ (menu[18], std::make_pair (juce::String ("Mine"), true));
    EXPECT_EQ (menu[19], std::make_pair (juce::String ("Save as..."), true));
    EXPECT_EQ (menu[20], std::make_pair (juce::String ("Rename..."), false)); // Init is current
    EXPECT_EQ (menu[21], std::make_pair (juce::String ("Delete"), false));

    // Stepping passes over the unreadable file; the user's own can be renamed and deleted.
    bar.step (-1);
    EXPECT_EQ (bar.shownName(), "Mine");
    menu = lines (bar.buildMenu());
    EXPECT_TRUE (menu[20].second);
    EXPECT_TRUE (menu[21].second);
    // Back again from Mine skips Broken and lands on the bank's last preset.
    bar.step (-1);
    EXPECT_EQ (bar.shownName(), "Breakdown");
}

TEST_F (PresetBarFixture, ScreenReadersAndTooltipsGetItsNameValueAndHelp)
{
    PresetBar bar (processor);
    bar.step (+1);

    // (The window's own handler needs a window on a display; the bar's is the same object.)
    const auto handler = bar.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::comboBox);
    EXPECT_EQ (handler->getTitle(), "Preset");
    EXPECT_EQ (handler->getHelp(), PresetBar::help);
    ASSERT_NE (handler->getValueInterface(), nullptr);
    // The value read out is the bar's shown name, here the preset after Init.
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "Quick Stop");
    EXPECT_TRUE (handler->getActions().contains (juce::AccessibilityActionType::press));
    EXPECT_EQ (bar.getTooltip(), juce::String ("Preset\n") + PresetBar::help);
    // The bar takes focus from the keyboard, but a click does not take it.
    EXPECT_TRUE (bar.getWantsKeyboardFocus());
    EXPECT_FALSE (bar.getMouseClickGrabsKeyboardFocus());

    // The arrow keys step; keys with modifiers are left to the host.
    using K = juce::KeyPress;
    // Right steps forward; up steps back, here from Fast Stutter to Quick Stop.
    EXPECT_TRUE (bar.keyPressed (K (K::rightKey)));
    EXPECT_EQ (bar.shownName(), "Fast Stutter");
    EXPECT_TRUE (bar.keyPressed (K (K::upKey)));
    EXPECT_EQ (bar.shownName(), "Quick Stop");
    // Returning false leaves these keys to the host, and the name stays put.
    EXPECT_FALSE (bar.keyPressed (K (K::rightKey, juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (bar.keyPressed (K ('a')));
    EXPECT_EQ (bar.shownName(), "Quick Stop");
}
