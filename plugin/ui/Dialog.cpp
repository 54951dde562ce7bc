/*
 * Takes one answer from a button, the Return or Escape key in the field, or a press outside the
 * panel, and sends all of them through finish, which lets the first one pass. resized derives a
 * scale from the width and stores it with the panel's bounds; paint and mouseDown work from those
 * stored values, so a layout has to come before either. The number of message lines feeds the
 * panel's size, which is why changing it runs the layout again. With a text field the dialog also
 * listens to the desktop's focus changes for as long as it lives.
 */
#include "Dialog.h"

#include "ChromePalette.h"
#include "plugin/assets/Resources.h"

namespace qm::ui
{
using namespace chrome;

namespace
{
    constexpr std::uint32_t fieldText = 0xffe8eaed;
    constexpr std::uint32_t panelTop = 0xff26292e;
    constexpr std::uint32_t panelBottom = 0xff1a1b1e;
} // namespace

Dialog::Dialog (juce::String titleText, juce::String messageText, bool withField, const juce::String& initialText,
                const juce::String& confirmLabel, std::uint32_t accentColour, Result result)
    : title (std::move (titleText)),
      message (std::move (messageText)),
      hasTextField (withField),
      accent (accentColour),
      onResult (std::move (result)),
      okButton (confirmLabel),
      cancelButton ("Cancel")
{
    okButton.onClick = [this] { finish (true); };
    cancelButton.onClick = [this] { finish (false); };
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    if (hasTextField)
    {
        // The false keeps this first text from being reported as a change.
        textField.setText (initialText, false);
        // The suggested text is selected when the field gets the focus, so typing replaces it at
        // once.
        textField.setSelectAllWhenFocused (true);
        textField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (chromeWell));
        textField.setColour (juce::TextEditor::textColourId, juce::Colour (fieldText));
        textField.setColour (juce::TextEditor::outlineColourId, juce::Colour (chromeBlack));
        textField.setColour (juce::TextEditor::focusedOutlineColourId, withAlphaByte (accent, 204));
        textField.setColour (juce::TextEditor::highlightColourId, withAlphaByte (accent, 89));
        textField.setColour (juce::CaretComponent::caretColourId, juce::Colour (accent));
        textField.onReturnKey = [this] { finish (true); };
        textField.onEscapeKey = [this] { finish (false); };
        addAndMakeVisible (textField);
        // Registered only for a dialog with a field, so globalFocusChanged can count on the field
        // being there to take the focus.
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }
}

Dialog::~Dialog()
{
    // The desktop would otherwise keep a pointer to a deleted dialog. Without a field nothing was
    // registered, and removing an unknown listener does nothing.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void Dialog::globalFocusChanged (juce::Component* focusedComponent)
{
    // The dialog covers the whole editor, so nothing behind it can have been chosen: focus that
    // lands there is the window handing it back to what had it before the dialog opened.
    auto* editor = getParentComponent();
    // Focus on the dialog's own children is left alone, so the buttons can be reached by keyboard,
    // and so is focus outside this editor. The grab below calls this method again with the field
    // focused; the field is a child, so that second call returns here and there is no loop.
    if (focusedComponent == nullptr || editor == nullptr || !isShowing() || isParentOf (focusedComponent)
        || !editor->isParentOf (focusedComponent))
        return;
    textField.grabKeyboardFocus();
}

void Dialog::setLineCount (int lines)
{
    lineCount = juce::jmax (0, lines);
    // The component's own size has not changed, so the framework would not call this by itself.
    resized();
    repaint();
}

void Dialog::finish (bool confirmed)
{
    if (finished)
        return;
    // Set before posting: a Return key followed by a click before the message arrives still gives
    // one result.
    finished = true;

    // The message owns copies: it runs even when this dialog is deleted before it arrives.
    juce::MessageManager::callAsync ([callback = onResult, confirmed, text = hasTextField ? textField.getText() : juce::String()]
                                     {
                                         if (callback)
                                             callback (confirmed, text);
                                     });
}

void Dialog::mouseDown (const juce::MouseEvent& event)
{
    // Presses on the buttons and the field go to those children. What arrives here is the darkened
    // surround, which cancels, or the bare panel, which does nothing.
    if (!panelBounds.contains (event.getPosition()))
        finish (false);
}

void Dialog::resized()
{
    const int W = getWidth(), H = getHeight();
    // 960 pixels of width is scale 1. A width of 480 would give 0.5 and is held at 0.7; 2400 would
    // give 2.5 and is held at 2.
    scale = juce::jlimit (0.7f, 2.0f, (float) W / 960.0f);
    const float s = scale;

    // A line count selects the wide panel, whose height grows by 18 per line: three lines at scale
    // 1 give 470 by 150.
    const int panelW = juce::roundToInt (s * (lineCount < 1 ? 360.0f : 470.0f));
    const int panelH = juce::roundToInt (s * (lineCount < 1 ? (hasTextField ? 150.0f : 140.0f)
                                                            : 18.0f * (float) lineCount + 96.0f));
    panelBounds = {(W - panelW) / 2, (H - panelH) / 2, panelW, panelH};

    const int pad = juce::roundToInt (16.0f * s);
    const int buttonH = juce::roundToInt (28.0f * s);
    const int buttonW = juce::roundToInt (96.0f * s);
    const int gap = juce::roundToInt (8.0f * s);
    const auto inner = panelBounds.reduced (pad); // sizes stop at 0

    // OK takes its width first and Cancel gets what is left after the gap, down to 0. At scale 1
    // the narrow panel has 328 inside, so both reach their full 96.
    const int okW = juce::jmin (inner.getWidth(), buttonW);
    const int bh = juce::jmin (inner.getHeight(), buttonH);
    okButton.setBounds (inner.getRight() - okW, inner.getBottom() - bh, okW, bh);
    const int cancelW = juce::jmin (buttonW, juce::jmax (0, inner.getWidth() - okW - gap));
    cancelButton.setBounds (okButton.getX() - gap - cancelW, okButton.getY(), cancelW, bh);

    if (hasTextField)
    {
        // At scale 1 the field covers 48 to 78 of the 150-high panel, above the buttons at 106 to
        // 134.
        textField.setBounds (panelBounds.getX() + pad, panelBounds.getY() + juce::roundToInt (48.0f * s),
                             panelW - 2 * pad, juce::roundToInt (30.0f * s));
        // setFont alone would only reach text typed later.
        textField.setFont (getUiFont (16.0f * s, 0));
        textField.applyFontToAllText (getUiFont (16.0f * s, 0));
        const int left = juce::roundToInt (8.0f * s), top = juce::roundToInt (5.0f * s);
        textField.setIndents (left, top); // relayouts only when they change
    }
}

void Dialog::paint (juce::Graphics& g)
{
    const float s = scale;
    g.fillAll (withAlphaByte (chromeBlack, 140));

    const auto panel = panelBounds.toFloat();
    g.setColour (withAlphaByte (chromeBlack, 128));
    // The shadow is the panel's own shape moved down by 3 units. It has to be drawn before the
    // panel, which then covers all but the lower rim.
    g.fillRoundedRectangle (panel.translated (0.0f, 3.0f * s), 6.0f * s);

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (panelTop), panel.getY(), juce::Colour (panelBottom),
                                                       panel.getBottom()));
    g.fillRoundedRectangle (panel, 6.0f * s);
    g.setColour (juce::Colour (chromeBlack));
    g.drawRoundedRectangle (panel, 6.0f * s, 1.0f);

    // The light line under the top edge leaves out the rounded corners at both ends, so it is
    // skipped when the panel is no wider than two corner radii.
    if (panel.getRight() - 6.0f * s > panel.getX() + 6.0f * s)
    {
        g.setColour (withAlphaByte (chromeWhite, 15));
        g.fillRect (panel.getX() + 6.0f * s, panel.getY() + 1.0f, panel.getWidth() - 12.0f * s, 1.0f);
    }

    g.setColour (juce::Colour (chromeText));
    g.setFont (getUiFont (17.0f * s, 1).withExtraKerningFactor (0.08f));
    g.drawText (title, juce::Rectangle<float> (panel.getX() + 16.0f * s, panel.getY() + 12.8f * s,
                                               juce::jmax (0.0f, panel.getWidth() - 32.0f * s), juce::jmax (0.0f, 20.0f * s)),
                juce::Justification::topLeft, true);

    if (message.isNotEmpty())
    {
        g.setColour (juce::Colour (chromeMuted));
        g.setFont (getUiFont (14.0f * s, 0));
        // Without a line count the area is 36 units high, room for the two lines allowed below;
        // otherwise it has 18 per line. Rounding outwards to whole pixels never makes it smaller
        // than that.
        const auto area = juce::Rectangle<float> (panel.getX() + 16.0f * s, panel.getY() + 36.8f * s,
                                                  juce::jmax (0.0f, panel.getWidth() - 32.0f * s),
                                                  juce::jmax (0.0f, s * (lineCount > 0 ? 18.0f * (float) lineCount : 36.0f)))
                              .getSmallestIntegerContainer();
        g.drawFittedText (message, area, juce::Justification::topLeft, juce::jmax (2, lineCount));
    }
}
} // namespace qm::ui
