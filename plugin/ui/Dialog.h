#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace qm::ui
{
/** The editor's own dialog: laid over the whole editor, it darkens everything behind a centred
    panel with a title, an optional message, an optional one-line text field and two buttons. It
    scales with the editor and never leaves the host's window.

    The result is always delivered through the message queue, never from inside a click or key
    handler, and at most once. The dialog does not hide or delete itself: its creator's callback
    decides (the Shell's callbacks delete it). The posted message carries its own copy of the
    callback, so a callback must find out through its own captures (a safe pointer) whether its
    dialog is still the one shown.

    While a dialog with a field is shown, the keyboard focus stays with it: when the editor's window
    gets the focus back it hands it to whatever had it before (the button that opened a menu, say),
    and the field takes it from there. */
class Dialog : public juce::Component, private juce::FocusChangeListener
{
public:
    using Result = std::function<void (bool confirmed, juce::String text)>;

    Dialog (juce::String title, juce::String message, bool hasTextField, const juce::String& initialText,
            const juce::String& confirmLabel, std::uint32_t accentColour, Result onResult);
    ~Dialog() override;

    /** Ends the dialog once: posts (confirmed, the field's text) to the result callback. A second
        call does nothing. */
    void finish (bool confirmed);
    bool isFinished() const noexcept { return finished; }

    /** A message-only dialog sizes its panel by its number of lines; others keep 0. */
    void setLineCount (int lines);
    int getLineCount() const noexcept { return lineCount; }

    juce::Rectangle<int> getPanelBounds() const noexcept { return panelBounds; }
    const juce::String& getTitleText() const noexcept { return title; }
    const juce::String& getMessage() const noexcept { return message; }
    bool hasField() const noexcept { return hasTextField; }

    juce::TextEditor& getTextField() noexcept { return textField; }
    juce::TextButton& getOkButton() noexcept { return okButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void globalFocusChanged (juce::Component* focusedComponent) override;

    juce::String title, message;
    bool hasTextField;
    bool finished = false;
    std::uint32_t accent;
    Result onResult;
    juce::TextEditor textField;
    juce::TextButton okButton, cancelButton;
    juce::Rectangle<int> panelBounds;
    float scale = 1.0f;
    int lineCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dialog)
};
} // namespace qm::ui
