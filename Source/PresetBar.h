#pragma once

#include "PresetLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KRWhirlcutAudioProcessor;

/** The window's preset bar: the current preset's name between a previous and
    a next arrow; the name opens the menu of presets (Init, the factory bank,
    the user's own) with Save as, Rename and Delete for the user's own. The
    name follows the settings: the preset whose values they equal, else the
    last one chosen, marked as changed.

    With the keyboard focus, the arrow keys step through the presets and
    Return or Space opens the menu. A click never takes the host's keys. */
class PresetBar final : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    explicit PresetBar (KRWhirlcutAudioProcessor&);
    ~PresetBar() override;

    /** What the bar shows: the preset's name, with " *" when changed. */
    juce::String shownName() const;

    /** Chooses the preset before (-1) or after (+1) the current one, round at the ends. */
    void step (int delta);

    /** Opens the menu below the bar. */
    void showMenu();

    /** The menu as it would open now (the user's folder read again). Items of
        presets have their entry's index plus one as ID. */
    juce::PopupMenu buildMenu();

    static constexpr int saveItem = 100001, renameItem = 100002, deleteItem = 100003;

    /** Reads the user's folder again. */
    void rescan();

    std::function<void()> onFocusChange;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** The title and line of help that tooltips and screen readers give. */
    static constexpr auto title = "Preset";
    static constexpr auto help = "Steps through the factory presets and your own with the arrows; the name opens the menu, to choose, save, rename or delete.";

private:
    struct Known
    {
        PresetLibrary::Entry entry;
        std::optional<PresetLibrary::Values> values; // none for an unreadable file
    };

    void timerCallback() override;
    void follow();
    void choose (size_t index);
    int currentIndex() const;
    const Known* entryNamed (const juce::String& name) const;
    juce::File fileOf (const Known&) const;

    void saveAs();
    void renameCurrent();
    void deleteCurrent();
    void saveNamed (const juce::String& name, bool replace);

    /** A dialog over the window: a message, an optional name field and buttons
        (the first confirms). `then` gets the button's index (0 for cancel,
        Escape or a closed window) and the typed text. */
    void ask (const juce::String& title, const juce::String& message, const juce::String* nameField, juce::StringArray buttons, std::function<void (int, juce::String)> then);
    void tell (const juce::String& title, const juce::String& message);

    enum class Part
    {
        none,
        previous,
        name,
        next
    };
    Part partAt (juce::Point<float>) const;

    KRWhirlcutAudioProcessor& processor;
    std::vector<PresetLibrary::UserPreset> user;
    std::vector<Known> known;
    juce::String shown;
    Part hovered = Part::none;

    struct MenuLook;
    std::unique_ptr<MenuLook> menuLook;
    juce::Component::SafePointer<juce::AlertWindow> openDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
