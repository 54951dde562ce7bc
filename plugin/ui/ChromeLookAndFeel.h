#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace qm::ui
{
/** The look of the editor's frame: popup menus, tooltips, value bubbles, alert boxes, the text
    buttons of the in-editor dialogs and the corner resize grip. The Shell sets one on itself, so
    every child without a look of its own inherits it. */
class ChromeLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit ChromeLookAndFeel (std::uint32_t accentColour);

    std::uint32_t getAccentColour() const noexcept { return accent; }

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    /** Where the framework draws a header, in the interface face's SemiBold: the framework's bold
        of an embedded face falls back to the system's default face. */
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& name) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override { return 30; }
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawCornerResizer (juce::Graphics&, int width, int height, bool mouseOver, bool dragging) override;

    /** The corner size of a text button's face of the given height. */
    static float textButtonCorner (int buttonHeight);
    /** The label height of a text button of the given height. */
    static float textButtonFontHeight (int buttonHeight);

private:
    std::uint32_t accent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChromeLookAndFeel)
};
} // namespace qm::ui
