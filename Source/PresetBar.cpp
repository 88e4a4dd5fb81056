/*
 * Shows the current preset's name between two arrows and opens a menu of every preset, keeping
 * `known`, a list of each library entry with the parameter values it would set (empty when it
 * cannot be read). rescan rebuilds that list from the init defaults, the factory presets and the
 * user folder on disk. follow runs on a 100 ms timer and after every change, comparing the
 * processor's current values with the list to decide which name to show and whether to mark it
 * changed. Clicks, keys and the screen reader either step through the list or open the menu.
 * Saving, renaming and deleting go through ask, an asynchronous modal dialog placed inside the
 * parent window; each success updates processor.presetName and then rescans.
 */
#include "PresetBar.h"

#include "BinaryData.h"
#include "EditorStyle.h"
#include "PluginProcessor.h"

namespace
{
using EditorStyle::labelFont;
using EditorStyle::skinBlue;

// Created on the first call and kept in a function-local static, so the menu, the dialogs and
// paint all share one typeface.
const juce::Typeface::Ptr& barTypeface()
{
    static const auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::DMSans_400Regular_ttf, BinaryData::DMSans_400Regular_ttfSize);
    return typeface;
}

const juce::Colour plate { 0xff16181d };
const juce::Colour arrowColour { 0xffc8d4e6 };
// Width in pixels of the arrow area at each end; partAt and paint both use it, so a click lands on
// the part drawn under it.
constexpr int arrowWidth = 26;

/** The bar as a screen reader sees it: a combo box whose value is the preset's
    name; pressing it opens the menu. */
class BarAccessibility final : public juce::AccessibilityHandler
{
public:
    // Pressing and showMenu both open the menu; the value it reports is shownName, so a changed
    // preset is read out with its " *".
    explicit BarAccessibility (PresetBar& b)
        : AccessibilityHandler (b,
                                juce::AccessibilityRole::comboBox,
                                juce::AccessibilityActions {}
                                    .addAction (juce::AccessibilityActionType::press, [&b]
                                                { b.showMenu(); })
                                    .addAction (juce::AccessibilityActionType::showMenu, [&b]
                                                { b.showMenu(); }),
                                Interfaces { std::make_unique<Value> (b) })
    {
    }

    juce::String getHelp() const override { return getComponent().getHelpText(); }

private:
    // Read-only: setValueAsString ignores its text, so a screen reader cannot rename a preset
    // through the value.
    struct Value final : juce::AccessibilityTextValueInterface
    {
        explicit Value (PresetBar& b)
            : bar (b) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return bar.shownName(); }
        void setValueAsString (const juce::String&) override {}

        PresetBar& bar;
    };
};
} // namespace

/** The menu and the dialogs in the window's colours and typeface. */
struct PresetBar::MenuLook final : juce::LookAndFeel_V4
{
    // Colours for popup menus, alert windows and their buttons and text fields; the default
    // typeface carries the bar's font into the dialogs' text as well.
    MenuLook()
    {
        setColour (juce::PopupMenu::backgroundColourId, plate);
        setColour (juce::PopupMenu::textColourId, juce::Colours::white);
        setColour (juce::PopupMenu::headerTextColourId, arrowColour);
        setColour (juce::PopupMenu::highlightedBackgroundColourId, skinBlue);
        setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
        setColour (juce::AlertWindow::backgroundColourId, plate);
        setColour (juce::AlertWindow::textColourId, juce::Colours::white);
        setColour (juce::AlertWindow::outlineColourId, skinBlue);
        setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2a2e36));
        setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff23262d));
        setColour (juce::TextEditor::outlineColourId, skinBlue.withAlpha (0.6f));
        setColour (juce::TextEditor::focusedOutlineColourId, skinBlue);
        setDefaultSansSerifTypeface (barTypeface());
    }

    juce::Font getPopupMenuFont() override { return labelFont (barTypeface(), 15.0f); }
};

//==============================================================================
PresetBar::PresetBar (KRWhirlcutAudioProcessor& p)
    : processor (p), menuLook (std::make_unique<MenuLook>())
{
    // Focus is wanted so keyPressed gets the arrow keys, but a click does not take it.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false); // a click never takes the host's keys
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTitle (title);
    setHelpText (help);
    setTooltip (juce::String (title) + "\n" + help);
    setLookAndFeel (menuLook.get());

    // rescan runs first so the shown name is set before the first paint; the timer then keeps it
    // in step with changes made by the host or other controls.
    rescan();
    startTimer (100);
}

PresetBar::~PresetBar()
{
    // The menu and a dialog use this bar's look; neither outlives it.
    juce::PopupMenu::dismissAllActiveMenus();
    // openDialog is a safe pointer, so it is null if the dialog has already deleted itself; the
    // dialog's look is unset before deletion because menuLook dies with this bar.
    if (openDialog != nullptr)
    {
        openDialog->setLookAndFeel (nullptr);
        delete openDialog.getComponent();
    }
    setLookAndFeel (nullptr);
}

void PresetBar::rescan()
{
    // The user folder is read from disk on every call, and known is rebuilt in the order entries
    // gives, so indices into known hold only until the next rescan.
    user = PresetLibrary::scan (PresetLibrary::userFolder());
    known.clear();

    for (const auto& entry : PresetLibrary::entries (user))
    {
        Known k { entry, {} };
        switch (entry.kind)
        {
            case PresetLibrary::Entry::Kind::init:
            {
                // Init's values are each parameter's default, fetched from the parameter tree in
                // the order of Parameters::all.
                PresetLibrary::Values defaults {};
                for (size_t i = 0; i < defaults.size(); ++i)
                    defaults[i] = processor.parameterTree.getParameter (Parameters::all[i]->id)->getDefaultValue();
                k.values = defaults;
                break;
            }
            case PresetLibrary::Entry::Kind::factory:
                k.values = processor.valuesOf (PresetLibrary::factory()[(size_t) entry.index]);
                break;
            case PresetLibrary::Entry::Kind::user:
                // An unreadable file, or a state valuesInState refuses, leaves values empty; such
                // an entry is shown disabled in the menu and skipped by step.
                if (user[(size_t) entry.index].readable())
                    k.values = processor.valuesInState (user[(size_t) entry.index].state);
                break;
        }
        known.push_back (std::move (k));
    }

    // Names or values may have changed on disk, so the shown name is worked out again.
    follow();
}

const PresetBar::Known* PresetBar::entryNamed (const juce::String& name) const
{
    for (const auto& k : known)
        if (k.entry.name == name)
            return &k;
    return nullptr;
}

// Falls back to 0 when processor.presetName names no entry, for example after its file vanished
// from the folder.
int PresetBar::currentIndex() const
{
    for (size_t i = 0; i < known.size(); ++i)
        if (known[i].entry.name == processor.presetName)
            return (int) i;
    return 0;
}

juce::File PresetBar::fileOf (const Known& k) const
{
    return k.entry.kind == PresetLibrary::Entry::Kind::user ? user[(size_t) k.entry.index].file : juce::File();
}

juce::String PresetBar::shownName() const { return shown; }

void PresetBar::timerCallback() { follow(); }

// Example: with presetName "Warm" still matching, "Warm" is shown; after a knob turns and nothing
// matches, "Warm *" is shown; if the new values equal another entry's, presetName itself becomes
// that entry's name.
void PresetBar::follow()
{
    const auto now = processor.currentValues();
    const auto matches = [&] (const Known& k)
    {
        if (! k.values)
            return false;
        for (size_t i = 0; i < now.size(); ++i)
            if (! PresetLibrary::sameSetting (*processor.parameterTree.getParameter (Parameters::all[i]->id), now[i], (*k.values)[i]))
                return false;
        return true;
    };

    // The last one chosen while it still holds; else the first that matches;
    // else the last one chosen, changed.
    auto text = processor.presetName + " *";
    // When several entries hold the same values, the one last chosen wins while it matches;
    // otherwise the first in list order does.
    if (const auto* last = entryNamed (processor.presetName); last != nullptr && matches (*last))
        text = processor.presetName;
    else
        for (const auto& k : known)
            if (matches (k))
            {
                processor.presetName = text = k.entry.name;
                break;
            }

    // The timer calls this every 100 ms, so repainting and the accessibility event happen only
    // when the text actually changes.
    if (text == shown)
        return;

    shown = text;
    repaint();
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

void PresetBar::choose (size_t index)
{
    // Guards against a stale menu index and unreadable entries.
    if (index >= known.size() || ! known[index].values)
        return;

    // The name is set before the values so that follow keeps this entry even when an earlier one
    // has identical values.
    processor.presetName = known[index].entry.name;
    processor.setValues (*known[index].values);
    follow();
}

void PresetBar::step (int delta)
{
    // Unreadable files are passed over.
    const auto count = (int) known.size();
    auto index = currentIndex();
    for (int tries = 0; tries < count; ++tries)
    {
        // Wraps both ways: with 5 entries, from index 0 with delta -1, ((0 - 1) % 5 + 5) % 5 = 4.
        // The loop tries at most count times, so it ends when nothing is readable, and with no
        // entries it never reaches the modulo.
        index = ((index + delta) % count + count) % count;
        if (known[(size_t) index].values)
        {
            choose ((size_t) index);
            return;
        }
    }
}

juce::PopupMenu PresetBar::buildMenu()
{
    // Rescanning here makes the menu show the folder as it is on disk when opened.
    rescan();

    juce::PopupMenu menu;
    menu.setLookAndFeel (menuLook.get());
    const auto current = currentIndex();
    // The current entry is ticked only while its values still hold, that is, while the shown name
    // has no " *".
    const auto isCurrent = [&] (size_t i)
    { return (int) i == current && ! shown.endsWith (" *"); };

    bool inUser = false;
    for (size_t i = 0; i < known.size(); ++i)
    {
        const auto& k = known[i];
        if (k.entry.kind == PresetLibrary::Entry::Kind::factory && k.entry.index == 0)
            menu.addSectionHeader ("Factory");
        // std::exchange sets inUser and returns its old value, so "Yours" is added only before the
        // first user entry.
        if (k.entry.kind == PresetLibrary::Entry::Kind::user && ! std::exchange (inUser, true))
            menu.addSectionHeader ("Yours");

        if (k.values)
            menu.addItem ((int) i + 1, k.entry.name, true, isCurrent (i));
        else
            menu.addItem ((int) i + 1, k.entry.name + " (unreadable)", false, false);
    }
    if (! inUser)
    {
        menu.addSectionHeader ("Yours");
        menu.addItem (-1, "None saved yet", false, false);
    }

    // Rename and Delete apply only to a preset from the user folder, so they are enabled only when
    // the current entry is one.
    const auto ownCurrent = known[(size_t) current].entry.kind == PresetLibrary::Entry::Kind::user;
    menu.addSeparator();
    menu.addItem (saveItem, "Save as...");
    menu.addItem (renameItem, "Rename...", ownCurrent);
    menu.addItem (deleteItem, "Delete", ownCurrent);
    return menu;
}

void PresetBar::showMenu()
{
    // The callback runs later, so it holds a safe pointer and does nothing if the bar is gone or
    // the menu was dismissed (result 0).
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth()).withStandardItemHeight (22),
                               [bar = juce::Component::SafePointer<PresetBar> (this)] (int result)
                               {
                                   if (bar == nullptr || result == 0)
                                       return;
                                   if (result == saveItem)
                                       bar->saveAs();
                                   else if (result == renameItem)
                                       bar->renameCurrent();
                                   else if (result == deleteItem)
                                       bar->deleteCurrent();
                                   else
                                       bar->choose ((size_t) (result - 1));
                               });
}

//==============================================================================
void PresetBar::ask (const juce::String& heading, const juce::String& message, const juce::String* nameField, juce::StringArray buttons, std::function<void (int, juce::String)> then)
{
    // Without a parent no dialog appears, and then is never called.
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    // A child of the window, so that it stays with the host's window and
    // needs no window of its own.
    auto* dialog = new juce::AlertWindow (heading, message, juce::MessageBoxIconType::NoIcon, parent);
    dialog->setLookAndFeel (menuLook.get());
    if (nameField != nullptr)
        dialog->addTextEditor ("name", *nameField, {});

    // The first button returns 1 and answers Return; every other button returns 0 and answers
    // Escape, so callers test for result == 1.
    for (int i = 0; i < buttons.size(); ++i)
        dialog->addButton (buttons[i], i == 0 ? 1 : 0, i == 0 ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress (juce::KeyPress::escapeKey));

    parent->addAndMakeVisible (dialog);
    dialog->setCentrePosition (parent->getLocalBounds().getCentre());

    if (auto* field = dialog->getTextEditor ("name"))
    {
        // Names are limited to 64 characters, and the suggestion is selected so that typing
        // replaces it.
        field->setInputRestrictions (64);
        field->selectAll();
    }

    openDialog = dialog;
    // The final true has the dialog deleted when it is dismissed; the callback reads the trimmed
    // name and unsets the look before then runs, since then may open another dialog or rescan.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([d = juce::Component::SafePointer<juce::AlertWindow> (dialog), then] (int result)
                                                                        {
                                                                              if (d == nullptr)
                                                                                  return;
                                                                              const auto text = d->getTextEditorContents ("name").trim();
                                                                              d->setLookAndFeel (nullptr);
                                                                              then (result, text); }),
                             true);

    if (auto* field = dialog->getTextEditor ("name"))
        field->grabKeyboardFocus();
}

void PresetBar::tell (const juce::String& heading, const juce::String& message)
{
    // One OK button whose result is ignored.
    ask (heading, message, nullptr, { "OK" }, [] (int, juce::String) {});
}

void PresetBar::saveAs()
{
    const auto* current = entryNamed (processor.presetName);
    // Only a user preset's own name is suggested; for a factory or init preset the field starts
    // empty.
    const juce::String suggestion = current != nullptr && current->entry.kind == PresetLibrary::Entry::Kind::user ? processor.presetName : juce::String();

    ask ("Save preset", "A name for the preset (it is saved in " + PresetLibrary::userFolder().getFullPathName() + "):", &suggestion, { "Save", "Cancel" }, [bar = juce::Component::SafePointer<PresetBar> (this)] (int result, juce::String name)
         {
             if (bar != nullptr && result == 1)
                 bar->saveNamed (name, false); });
}

void PresetBar::saveNamed (const juce::String& name, bool replace)
{
    // A name that fails PresetLibrary::problemWithName is refused before anything is written to
    // disk.
    if (const auto problem = PresetLibrary::problemWithName (name); problem.isNotEmpty())
    {
        tell ("Not saved", problem);
        return;
    }

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto outcome = PresetLibrary::save (PresetLibrary::userFolder(), name, state, replace);

    // An existing file is not overwritten until the user confirms, and saveNamed then runs again
    // with replace set.
    if (outcome.kind == PresetLibrary::Outcome::Kind::exists)
    {
        ask ("Replace preset?", "A preset named \"" + name + "\" exists already. Replace it with these settings?", nullptr, { "Replace", "Cancel" }, [bar = juce::Component::SafePointer<PresetBar> (this), name] (int result, juce::String)
             {
                 if (bar != nullptr && result == 1)
                     bar->saveNamed (name, true); });
        return;
    }

    if (! outcome.done())
    {
        tell ("Not saved", outcome.message);
        return;
    }

    // The name is set before rescan so that follow finds the saved preset matching and shows it
    // unmarked.
    processor.presetName = name;
    rescan();
}

void PresetBar::renameCurrent()
{
    const auto* current = entryNamed (processor.presetName);
    if (current == nullptr || current->entry.kind != PresetLibrary::Entry::Kind::user)
        return;

    // The file and old name are copied by value because the dialog outlives this call and rescan
    // rebuilds known.
    const auto file = fileOf (*current);
    const auto oldName = current->entry.name;
    ask ("Rename preset", "A new name for \"" + oldName + "\":", &oldName, { "Rename", "Cancel" }, [bar = juce::Component::SafePointer<PresetBar> (this), file, oldName] (int result, juce::String name)
         {
             // An unchanged name does nothing.
             if (bar == nullptr || result != 1 || name == oldName)
                 return;

             const auto outcome = PresetLibrary::rename (file, name);
             if (outcome.kind == PresetLibrary::Outcome::Kind::exists)
                 bar->tell ("Not renamed", "A preset named \"" + name + "\" exists already.");
             else if (! outcome.done())
                 bar->tell ("Not renamed", outcome.message);
             else
             {
                 // presetName is updated only if it still names the old preset, since follow may
                 // have moved it while the dialog was open.
                 if (bar->processor.presetName == oldName)
                     bar->processor.presetName = name;
                 bar->rescan();
             } });
}

void PresetBar::deleteCurrent()
{
    const auto* current = entryNamed (processor.presetName);
    if (current == nullptr || current->entry.kind != PresetLibrary::Entry::Kind::user)
        return;

    const auto file = fileOf (*current);
    const auto name = current->entry.name;
    ask ("Delete preset?", "Move \"" + name + "\" to the trash? The settings stay as they are.", nullptr, { "Delete", "Cancel" }, [bar = juce::Component::SafePointer<PresetBar> (this), file, name] (int result, juce::String)
         {
             if (bar == nullptr || result != 1)
                 return;

             // The list is rescanned whether or not the removal succeeded; the current settings
             // stay as they are, and only the remembered name falls back to init.
             const auto outcome = PresetLibrary::remove (file);
             if (! outcome.done())
                 bar->tell ("Not deleted", outcome.message);
             else if (bar->processor.presetName == name)
                 bar->processor.presetName = PresetLibrary::initName;
             bar->rescan(); });
}

//==============================================================================
PresetBar::Part PresetBar::partAt (juce::Point<float> p) const
{
    // Points outside the bar hit nothing; the outer 26 pixels at each end are the arrows, and
    // everything between is the name.
    if (! getLocalBounds().toFloat().contains (p))
        return Part::none;
    if (p.x < (float) arrowWidth)
        return Part::previous;
    if (p.x >= (float) (getWidth() - arrowWidth))
        return Part::next;
    return Part::name;
}

void PresetBar::paint (juce::Graphics& g)
{
    // Inset by half a pixel so the one-pixel outline falls on pixel centres.
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (plate);
    g.fillRoundedRectangle (area, 5.0f);
    g.setColour (skinBlue.withAlpha (0.55f));
    g.drawRoundedRectangle (area, 5.0f, 1.0f);

    // The arrows, lit under the mouse.
    const auto drawArrow = [&] (juce::Rectangle<float> box, bool left, bool lit)
    {
        const auto c = box.getCentre();
        juce::Path arrow;
        // dx is negative for the left arrow, so its tip at c.x + dx points left.
        const auto dx = left ? -3.5f : 3.5f;
        arrow.addTriangle (c.x - dx, c.y - 5.0f, c.x - dx, c.y + 5.0f, c.x + dx, c.y);
        g.setColour (lit ? skinBlue : arrowColour);
        g.fillPath (arrow);
    };
    drawArrow (area.withWidth ((float) arrowWidth), true, hovered == Part::previous);
    drawArrow (area.withTrimmedLeft (area.getWidth() - (float) arrowWidth), false, hovered == Part::next);

    g.setColour (juce::Colours::white.withAlpha (0.12f));
    // Thin dividers at the inner edge of each arrow area.
    g.fillRect (juce::Rectangle<float> ((float) arrowWidth, area.getY() + 5.0f, 1.0f, area.getHeight() - 10.0f));
    g.fillRect (juce::Rectangle<float> (area.getRight() - (float) arrowWidth, area.getY() + 5.0f, 1.0f, area.getHeight() - 10.0f));

    // The name, with a mark that it opens a menu.
    auto text = area.reduced ((float) arrowWidth + 6.0f, 0.0f);
    // A 10 px strip at the right of the name area holds the small down-pointing triangle.
    const auto caret = text.removeFromRight (10.0f);
    juce::Path down;
    down.addTriangle (caret.getCentreX() - 4.0f, caret.getCentreY() - 2.0f, caret.getCentreX() + 4.0f, caret.getCentreY() - 2.0f, caret.getCentreX(), caret.getCentreY() + 3.0f);
    g.setColour (hovered == Part::name ? skinBlue : arrowColour);
    g.fillPath (down);

    g.setColour (juce::Colours::white);
    g.setFont (labelFont (barTypeface(), 15.0f));
    // A single line, squeezed to at most 80% width before it is shortened.
    g.drawFittedText (shown, text.toNearestInt().withTrimmedRight (4), juce::Justification::centred, 1, 0.8f);
}

void PresetBar::mouseDown (const juce::MouseEvent& e)
{
    // A right-click opens the menu wherever it lands, arrows included.
    if (e.mods.isPopupMenu())
    {
        showMenu();
        return;
    }

    switch (partAt (e.position))
    {
        case Part::previous:
            step (-1);
            break;
        case Part::next:
            step (+1);
            break;
        case Part::name:
            showMenu();
            break;
        case Part::none:
            break;
    }
}

void PresetBar::mouseMove (const juce::MouseEvent& e)
{
    if (const auto part = partAt (e.position); part != hovered)
    {
        hovered = part;
        repaint();
    }
}

void PresetBar::mouseExit (const juce::MouseEvent&)
{
    hovered = Part::none;
    repaint();
}

bool PresetBar::keyPressed (const juce::KeyPress& key)
{
    // Key presses with any modifier are passed on, so the host's shortcuts keep working.
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;

    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::upKey)
        step (-1);
    else if (code == juce::KeyPress::rightKey || code == juce::KeyPress::downKey)
        step (+1);
    else if (code == juce::KeyPress::returnKey || code == juce::KeyPress::spaceKey)
        showMenu();
    else if (code == juce::KeyPress::escapeKey)
        giveAwayKeyboardFocus();
    else
        return false;
    return true;
}

void PresetBar::focusGained (FocusChangeType)
{
    // Gaining and losing focus both call onFocusChange when it is set.
    if (onFocusChange != nullptr)
        onFocusChange();
}

void PresetBar::focusLost (FocusChangeType)
{
    if (onFocusChange != nullptr)
        onFocusChange();
}

std::unique_ptr<juce::AccessibilityHandler> PresetBar::createAccessibilityHandler()
{
    return std::make_unique<BarAccessibility> (*this);
}
