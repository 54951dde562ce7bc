#pragma once

#include "ChromeLookAndFeel.h"
#include "Dialog.h"
#include "Drawer.h"
#include "PresetMenu.h"
#include "ShellConfig.h"
#include "ToolButton.h"
#include "plugin/session/MeterTaps.h"
#include "plugin/session/Session.h"
#include "plugin/session/UpdateNotice.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

namespace qm::ui
{
/** The editor frame both plug-ins' editors derive from: a toolbar along the top (twelve tool
    buttons and a fading status line naming the control under the mouse and its value), the
    product's front panel, the meters drawer along the bottom, at most one in-editor dialog over
    everything, a tooltip window and the chrome look.

    A product editor derives from Shell, builds its panel as a member of its own and hands it to
    setContent once, which restores the instance's width and drawer and gives the editor its first
    size. The panel stays the product editor's: it is destroyed before the Shell and never deleted
    here. The Shell keeps the editor at a fixed aspect ratio between the config's limits; width and
    drawer live per instance in the session's "UI" tree (saved with the plug-in state), the
    settings-file "width" is the fallback for instances without one.

    Seams for the menus and panels (message thread only):
    - showPresetMenu / showOptionsMenu are the actions of the preset field and the options button;
      getButton (kind) gives the button to show a menu against. Their bodies and the preset and
      import dialogs live in ShellMenus.cpp.
    - Dialogs: showMessage (title, text) for a message with OK; createDialog + showDialog for
      anything else. createDialog's handler runs on the message thread after the dialog finished,
      only while the Shell exists, after the Shell has deleted that dialog (never a newer one that
      replaced it), so a handler may open the next dialog.
    - getSession, getConfig, setEditorWidth, setScale, heightForWidth, isMetersShown / setMetersShown.
    - A panel that animates runs its own timer; the Shell's 33 ms timer serves the toolbar only.
    - Controls tagged with the component property "qm_param" = a parameter id get their name and
      value shown in the status line while the mouse rests on them (or on a child of theirs). */
class Shell : public juce::AudioProcessorEditor, private juce::Timer, private juce::ChangeListener
{
public:
    Shell (juce::AudioProcessor& owner, juce::AudioProcessorValueTreeState& valueTreeState, Session& session,
           MeterTaps& meterTaps, ShellConfig config);
    ~Shell() override;

    /** Installs the front panel (behind the toolbar, drawer and dialog) and gives the editor its
        first size; call once, from the product editor's constructor. */
    void setContent (juce::Component* panel);
    juce::Component* getContent() const noexcept { return content; }

    //==============================================================================
    // Size

    /** Editor height for a width under the current drawer state. */
    int heightForWidth (int width) const;
    /** Size limits and the fixed aspect ratio for the current drawer state; the current bounds are
        refitted to them. */
    void updateConstrainer();
    /** Width clamped to the config's limits, height to match; the position stays. */
    void setEditorWidth (int width);
    /** Width = round (defaultWidth x factor), clamped. */
    void setScale (float factor);

    void setMetersShown (bool shown);
    bool isMetersShown() const noexcept { return drawerShown; }

    //==============================================================================
    // Toolbar

    void refreshToolbar();
    void refreshUpdateNotice();
    ToolButton& getButton (ToolButton::Kind kind) noexcept { return *buttons[(size_t) kind]; }
    juce::Rectangle<int> getToolbarArea() const noexcept { return toolbarArea; }
    juce::Rectangle<int> getStatusArea() const noexcept { return statusArea; }

    /** The status text for a component under the mouse: the nearest "qm_param" tag from it up to
        this Shell naming a parameter of this editor's tree, as "name\tvalue". Components outside
        this Shell give nothing, so two editors open at once never show each other's controls. */
    juce::String getHoverText (juce::Component* component) const;
    const juce::String& getStatusText() const noexcept { return statusText; }
    float getStatusAlpha() const noexcept { return statusAlpha; }

    /** One 33 ms tick at a given time in seconds, with the given component under the mouse. */
    void tick (juce::Component* underMouse, double nowSeconds);

    //==============================================================================
    // Dialogs

    using DialogHandler = std::function<void (Shell&, bool confirmed, const juce::String& text)>;

    /** A dialog in the chrome's accent whose result first deletes it (when it is still the one
        shown) and then calls handler, only while this Shell exists. */
    std::unique_ptr<Dialog> createDialog (const juce::String& title, const juce::String& message, bool hasTextField,
                                          const juce::String& initialText, const juce::String& confirmLabel,
                                          DialogHandler handler);
    /** Shows a dialog over the whole editor, replacing (deleting) the one open before; a field
        takes the keyboard focus with its text selected. */
    void showDialog (std::unique_ptr<Dialog> newDialog);
    /** A message with only an OK button, sized by its number of lines. */
    void showMessage (const juce::String& title, const juce::String& text);
    void closeDialog();
    Dialog* getDialog() const noexcept { return dialog.get(); }

    //==============================================================================
    // Menus and preset dialogs (ShellMenus.cpp)

    void showPresetMenu();
    /** A preset menu choice; captured is what the menu listed when it opened. */
    void handlePresetMenuResult (int id, const PresetMenuContents& captured);
    void showSavePresetDialog();
    void showRenamePresetDialog (const juce::File& presetFile);
    void showOptionsMenu();
    /** An options menu choice; the user preset is the one current when the menu opened. */
    void handleOptionsMenuResult (int id, const juce::File& userPresetFileAtOpening);
    /** The import chooser's answer: the chosen file, empty when cancelled. */
    void importPresetFile (const juce::File& chosen);
    /** The manual of this plug-in module, or none. */
    juce::File manualFile() const;

    //==============================================================================
    Session& getSession() const noexcept { return *session; }
    const ShellConfig& getConfig() const noexcept { return config; }
    Drawer& getDrawer() noexcept { return drawer; }
    /** Milliseconds from construction to the first finished paint; -1 before it. */
    double getFirstPaintMilliseconds() const noexcept { return firstPaintMilliseconds; }

    static constexpr int timerMilliseconds = 33;
    static constexpr float toolbarShare = 0.03448276f; // toolbar height = 1/29 of the width
    static constexpr float drawerShare = 0.118f;

    void paint (juce::Graphics&) override;
    /** Notes when the editor first finished drawing, for tools that measure opening. */
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void setUpButtons();
    /** Shows one of this editor's menus in its chrome. */
    void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> onResult);
    void showDeletePresetDialog (const juce::File& presetFile);
    void chooseFileToImport();
    void layOutButtons (float unit);
    void paintStatus (juce::Graphics&);

    juce::AudioProcessorValueTreeState* valueTreeState;
    Session* session;
    ShellConfig config;
    UpdateNotice updateNotice;
    int tickCount = 0;
    ChromeLookAndFeel chrome;
    juce::Component* content = nullptr;
    std::array<std::unique_ptr<ToolButton>, ToolButton::numKinds> buttons;
    std::unique_ptr<juce::FileChooser> fileChooser; // the import chooser, kept while it is open
    bool menuOpen = false;                          // one of this editor's menus is showing
    std::unique_ptr<juce::ParameterAttachment> bypassAttachment;
    Drawer drawer;
    bool drawerShown = false;
    bool suppressWidthStore = false;
    juce::Rectangle<int> toolbarArea, statusArea;
    juce::String statusText;
    float statusAlpha = 0.0f;
    double statusHoldUntil = 0.0;
    std::unique_ptr<Dialog> dialog;
    juce::TooltipWindow tooltipWindow{this, 700};
    const double constructedAt = juce::Time::getMillisecondCounterHiRes();
    double firstPaintMilliseconds = -1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Shell)
};
} // namespace qm::ui
