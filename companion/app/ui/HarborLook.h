#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// QM Harbor's palette, its look-and-feel, the button styles chosen by the component property
// "style", the small vector icons and the icon-only button.
namespace qmh
{
inline const juce::Colour harborBlack{0xff000000};
inline const juce::Colour harborInk{0xff25262a};    // text; every control's default text
inline const juce::Colour harborDark{0xff232427};   // "pill" buttons, tooltips
inline const juce::Colour harborLine{0xffdcd8d1};   // outlines and separators
inline const juce::Colour harborMuted{0xffa8a9ad};  // disabled and secondary elements
inline const juce::Colour harborAccent{0xffe3a344}; // the amber accent
inline const juce::Colour harborLight{0xffe7e4de};  // hover backgrounds, menu highlight
inline const juce::Colour harborWhite{0xffffffff};  // cards, fields, menus

inline const juce::Colour harborWindow{0xffe8e6e1};   // window and list background
inline const juce::Colour harborIcon{0xff787a80};     // icons, secondary text, combo arrow
inline const juce::Colour harborAmberInk{0xffb97c1e}; // caret, tick, focused outline, "HARBOR"
inline const juce::Colour harborOnAccent{0xff1d1a14}; // text on the accent
inline const juce::Colour harborBand{0xfff6f5f2};     // sidebar and header bands
inline const juce::Colour harborBandLine{0xffdedbd5}; // the line under or beside a band

/** The outline of fields and plain buttons. */
juce::Colour fieldOutline();

/** The platform's default sans-serif at a height; bold when asked. */
juce::Font defaultFont (float height, bool bold = false);

/** Chooses a button's look: "pill", "accent", "ghost", "link", "outline" (the same as none). */
void setStyle (juce::Component& component, const juce::String& style);

/** The "style" property of a component, empty when unset. */
juce::String styleOf (const juce::Component& component);

/** Where a button's label is drawn and in which face. */
struct ButtonLabel
{
    juce::Rectangle<int> box;
    juce::Font font;
};

class HarborLook : public juce::LookAndFeel_V4
{
public:
    HarborLook();

    /** The label of the refresh button (component id "refresh"), right of its icon. */
    ButtonLabel refreshLabel (juce::TextButton&);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getPopupMenuFont() override;

    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

private:
    void drawLinkText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarborLook)
};

/** Paints an icon into a square in a colour. */
using IconPainter = std::function<void (juce::Graphics&, juce::Rectangle<float>, juce::Colour)>;

/** An icon-only button; its tooltip is its name. */
class IconButton : public juce::Button
{
public:
    explicit IconButton (const juce::String& name);

    IconPainter painter;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

void drawGearIcon (juce::Graphics&, juce::Rectangle<float> area, juce::Colour);
void drawDotsIcon (juce::Graphics&, juce::Rectangle<float> area, juce::Colour);
void drawRefreshIcon (juce::Graphics&, juce::Rectangle<float> area, juce::Colour);

/** A four-pointed star filling the rectangle. */
juce::Path makeSparklePath (juce::Rectangle<float> area);
} // namespace qmh
