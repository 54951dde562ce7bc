/*
 * Paints popup menus, alert boxes, text buttons and the corner resize grip in the frame's palette,
 * and hands the framework their fonts. The constructor fills the inherited colour table; the menu
 * and alert drawing reads its colours back from there with findColour, while outlines and button
 * faces come straight from the palette constants. A text button's corner and label size follow
 * from its height alone. Nothing here is kept between calls except that table and the accent:
 * hover, press and drag arrive as arguments on each call.
 */
#include "ChromeLookAndFeel.h"

#include "ChromePalette.h"
#include "plugin/assets/Resources.h"

namespace qm::ui
{
using namespace chrome;

namespace
{
    juce::Font withKerning (juce::Font font, float kerning)
    {
        return font.withExtraKerningFactor (kerning);
    }
} // namespace

ChromeLookAndFeel::ChromeLookAndFeel (std::uint32_t accentColour)
    : accent (accentColour)
{
    using PM = juce::PopupMenu;
    setColour (PM::backgroundColourId, juce::Colour (menuBackground));
    setColour (PM::textColourId, juce::Colour (menuText));
    setColour (PM::headerTextColourId, juce::Colour (chromeMuted));
    // Alpha 0xd9 is 217 of 255, about 85 %, so a little of the menu's background shows through the
    // highlighted row. Whatever alpha the accent itself carries is replaced.
    setColour (PM::highlightedBackgroundColourId, withAlphaByte (accent, 0xd9));
    setColour (PM::highlightedTextColourId, juce::Colour (chromeInk));
    setColour (juce::TextButton::buttonColourId, juce::Colour (chromeFaceLow));
    setColour (juce::TextButton::textColourOffId, juce::Colour (chromeText));
    setColour (juce::TextButton::textColourOnId, juce::Colour (chromeInk));
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (bubbleBackground));
    setColour (juce::TooltipWindow::textColourId, juce::Colour (menuText));
    setColour (juce::TooltipWindow::outlineColourId, juce::Colour (chromeBlack));
    setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (bubbleBackground));
    setColour (juce::BubbleComponent::outlineColourId, juce::Colour (chromeBlack));
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (menuBackground));
    setColour (juce::AlertWindow::textColourId, juce::Colour (chromeText));
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (chromeBlack));
}

float ChromeLookAndFeel::textButtonCorner (int buttonHeight)
{
    // The face is one pixel lower than the button, as in drawButtonBackground, and the corner is
    // taken from the face. A height of 20 gives 0.18 * 19 = 3.42; from 24 up the limit of 4
    // applies.
    const auto e = (float) juce::jmax (0, buttonHeight - 1);
    return juce::jmin (0.18f * e, 4.0f);
}

float ChromeLookAndFeel::textButtonFontHeight (int buttonHeight)
{
    // A height of 28 gives 16.8; from 29 up the label stays at 17.
    return juce::jmin (0.6f * (float) buttonHeight, 17.0f);
}

// The colour argument is ignored: the face is a palette gradient, so a button colour set on a
// single button does not show here.
void ChromeLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool highlighted, bool down)
{
    const auto e = (float) juce::jmax (0, button.getHeight() - 1);
    // Half a pixel in and one pixel smaller than the button: the one-pixel outline is centred on
    // this edge and so covers whole pixels instead of blurring over two. The limits keep a button
    // of size 0 from giving a negative size.
    const juce::Rectangle<float> face (0.5f, 0.5f, (float) juce::jmax (0, button.getWidth() - 1), e);
    const auto corner = textButtonCorner (button.getHeight());

    auto top = juce::Colour (chromeFaceHigh);
    auto bottom = juce::Colour (chromeFaceLow);
    // Hover lifts the upper end and a press darkens the lower end, so a button that is both shows
    // a steeper gradient.
    if (highlighted)
        top = top.brighter (0.12f);
    if (down)
        bottom = bottom.darker (0.3f);

    g.setGradientFill (juce::ColourGradient::vertical (top, 0.5f, bottom, e + 0.5f));
    g.fillRoundedRectangle (face, corner);
    g.setColour (juce::Colour (chromeBlack));
    g.drawRoundedRectangle (face, corner, 1.0f);
}

juce::Font ChromeLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return withKerning (getUiFont (textButtonFontHeight (buttonHeight), 1), 0.04f);
}

void ChromeLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Our own colour table, not a colour set on the menu component.
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (juce::Colour (chromeBlack));
    g.drawRect (0, 0, width, height, 1);
}

juce::Font ChromeLookAndFeel::getPopupMenuFont()
{
    return getUiFont (16.0f, 0);
}

void ChromeLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    const juce::String& name)
{
    g.setFont (getUiFont (16.0f, 1));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    // The text starts 12 pixels in and ends 4 before the right edge. It sits on the bottom of the
    // upper 80 % of the row: in a row 30 high it ends at 24, which leaves 6 pixels above the first
    // item.
    g.drawFittedText (name, area.getX() + 12, area.getY(), area.getWidth() - 16, (int) ((float) area.getHeight() * 0.8f),
                      juce::Justification::bottomLeft, 1);
}

void ChromeLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                      juce::TextLayout& layout)
{
    g.fillAll (findColour (juce::AlertWindow::backgroundColourId));
    g.setColour (juce::Colour (chromeBlack));
    g.drawRect (alert.getLocalBounds(), 1);
    layout.draw (g, textArea.toFloat());
}

juce::Font ChromeLookAndFeel::getAlertWindowTitleFont()
{
    return getUiFont (18.0f, 1);
}

juce::Font ChromeLookAndFeel::getAlertWindowMessageFont()
{
    return getUiFont (15.0f, 0);
}

juce::Font ChromeLookAndFeel::getAlertWindowFont()
{
    return getUiFont (15.0f, 0);
}

void ChromeLookAndFeel::drawCornerResizer (juce::Graphics& g, int width, int height, bool mouseOver, bool dragging)
{
    // Dragging is tested first, because the mouse is usually over the grip during a drag as well.
    const float opacity = dragging ? 0.75f : (mouseOver ? 0.5f : 0.16f);
    g.setColour (withAlpha (chromeWhite, opacity));

    const auto w = (float) width, h = (float) height;
    // The dot's diameter follows the shorter side: a grip of 20 by 20 gets dots of 3.2 pixels.
    const float d = 0.16f * juce::jmin (w, h);
    // Three, two and one dots per row: a triangle in the corner.
    const float offsets[6][2] = {{1.6f, 1.6f}, {3.8f, 1.6f}, {6.0f, 1.6f}, {1.6f, 3.8f}, {3.8f, 3.8f}, {1.6f, 6.0f}};
    // Offsets count in dot diameters from the bottom right corner to a dot's top left. With d =
    // 3.2, an offset of 1.6 puts the dot from 14.88 to 18.08, clear of the edge at 20.
    for (const auto& o : offsets)
        g.fillEllipse (w - o[0] * d, h - o[1] * d, d, d);
}
} // namespace qm::ui
