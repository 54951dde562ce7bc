/*
 * Draws QM Harbor's controls in one flat style on top of the framework's stock look. The
 * constructor fills in colours for the parts the framework still paints, while the overrides paint
 * buttons, links, text fields and combo boxes themselves. A button's variant is a string stored in
 * its component properties by setStyle; styleOf reads it back at paint time, and the small helpers
 * turn it into face, text colour and corner shape. Component ids single out the refresh and
 * account buttons, which lay out their text differently. The icon functions scale their shapes
 * from the rectangle they are given.
 */
#include "HarborLook.h"

#include "platform/JuceCompat.h"

namespace qmh
{
namespace
{
    // The styles whose face is a pill (corner radius half the height).
    bool isRound (const juce::String& style)
    {
        return style == "pill" || style == "accent";
    }

    bool isOutlined (const juce::String& style)
    {
        // An unset style counts as "outline", so a plain button needs no setStyle call to get its
        // border.
        return style.isEmpty() || style == "outline";
    }

    juce::Colour faceColour (const juce::String& style)
    {
        // Any name not listed here falls through to white, so a mistyped style shows up as a white
        // button without an outline.
        if (style == "pill")
            return harborDark;
        if (style == "accent")
            return harborAccent;
        if (style == "ghost")
            return juce::Colour (0x00ffffff);
        return harborWhite;
    }

    juce::Colour textColour (const juce::String& style)
    {
        if (style == "pill")
            return juce::Colours::white;
        if (style == "accent")
            return harborOnAccent;
        return harborInk;
    }

    juce::Rectangle<float> fieldRect (int width, int height)
    {
        // The half-pixel inset puts the centre of a one-pixel stroke on pixel centres: 100 wide
        // gives edges at 0.5 and 99.5, and the stroke covers exactly the first and last pixel
        // column. Sizes of zero are clamped rather than turned negative.
        return {0.5f, 0.5f, (float)juce::jmax (0, width - 1), (float)juce::jmax (0, height - 1)};
    }

    // A label a little wider than its box is narrowed to fit whole, as far as the framework's own
    // fitted text would go; only a longer one is cut with an ellipsis.
    juce::Font fitToWidth (const juce::Font& font, const juce::String& text, float width)
    {
        // Empty text measures zero and leaves early, which also keeps the division below away from
        // zero. Otherwise text 100 wide in a box of 80.5 gets the scale (80.5 - 0.5) / 100 = 0.8,
        // unless the framework's minimum is higher.
        const float textWidth = qm::compat::stringWidth (font, text);
        if (textWidth <= width || textWidth <= 0.0f)
            return font;
        // Half a pixel spare: the glyphs' own layout rounds differently from the measure.
        const float scale =
            juce::jmax (juce::Font::getDefaultMinimumHorizontalScaleFactor(), (width - 0.5f) / textWidth);
        // Multiplies the scale the font already has, so a face that came in narrowed stays in
        // proportion.
        return font.withHorizontalScale (font.getHorizontalScale() * scale);
    }

    // A button or link with the keyboard focus is ringed in the colour of a focused field.
    void drawFocusMark (juce::Graphics& g, juce::Rectangle<float> area, float corner)
    {
        // The inset is half the 1.5 stroke, so the ring lies wholly inside the area and is not
        // clipped at the component's edge.
        g.setColour (harborAmberInk);
        g.drawRoundedRectangle (area.reduced (0.75f), corner, 1.5f);
    }

    void drawField (juce::Graphics& g, int width, int height, bool focused)
    {
        const auto r = fieldRect (width, height);
        g.setColour (harborWhite);
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (focused ? harborAmberInk : fieldOutline());
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
    }
} // namespace

juce::Colour fieldOutline()
{
    return harborLine.darker (0.08f);
}

juce::Font defaultFont (float height, bool bold)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

void setStyle (juce::Component& component, const juce::String& style)
{
    // Setting the same style again costs no repaint, so callers may do it on every refresh.
    if (styleOf (component) == style)
        return;
    component.getProperties().set ("style", style);
    component.repaint();
}

juce::String styleOf (const juce::Component& component)
{
    // A missing property reads as a void value, whose text is empty; that is how an unset style
    // becomes "".
    return component.getProperties()["style"].toString();
}

HarborLook::HarborLook()
{
    // These are defaults: a colour set on a component itself still wins over them. Button faces
    // and the fill and outline of text fields are absent because the draw methods below choose
    // those without asking for a colour id.
    const std::pair<int, juce::Colour> table[] = {
        {juce::ResizableWindow::backgroundColourId, harborWindow},
        {juce::AlertWindow::backgroundColourId, harborWhite},
        {juce::AlertWindow::textColourId, harborInk},
        {juce::AlertWindow::outlineColourId, harborLine},
        {juce::TextButton::textColourOffId, harborInk},
        {juce::PopupMenu::backgroundColourId, harborWhite},
        {juce::PopupMenu::textColourId, harborInk},
        {juce::PopupMenu::highlightedBackgroundColourId, harborLight},
        {juce::PopupMenu::highlightedTextColourId, harborInk},
        {juce::ComboBox::textColourId, harborInk},
        {juce::ComboBox::arrowColourId, harborIcon},
        {juce::TextEditor::textColourId, harborInk},
        {juce::TextEditor::highlightColourId, harborAccent.withAlpha ((juce::uint8)0x59)},
        {juce::CaretComponent::caretColourId, harborAmberInk},
        {juce::ScrollBar::thumbColourId, harborMuted.withAlpha ((juce::uint8)0x99)},
        {juce::TooltipWindow::backgroundColourId, harborDark},
        {juce::TooltipWindow::textColourId, juce::Colour (0xffffffff)},
        {juce::ToggleButton::textColourId, harborInk},
        {juce::ToggleButton::tickColourId, harborAmberInk},
        {juce::ToggleButton::tickDisabledColourId, harborMuted},
    };
    for (const auto& [id, colour] : table)
        setColour (id, colour);
}

void HarborLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                       bool down)
{
    // A link has no face; its text, underline and focus tint all come from drawLinkText.
    const auto style = styleOf (button);
    if (style == "link")
        return;

    const float w = (float)button.getWidth();
    // The face is one pixel less than the button in both directions, for the same half-pixel inset
    // as fieldRect. A pill 32 high has a face of 31 and a corner of 15.5.
    const float e = juce::jmax (0.0f, (float)button.getHeight() - 1.0f);
    const juce::Rectangle<float> face (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), e);
    const float corner = isRound (style) ? e / 2.0f : 6.0f;

    // The state changes stack in this order: hover, then press, then disabled, so a pressed button
    // under the mouse gets both of the first two.
    auto colour = faceColour (style);
    if (highlighted)
    {
        // The dark pill has to get lighter to show the hover, and the transparent ghost needs a
        // real colour, since darkening would leave its alpha at zero.
        if (style == "pill")
            colour = colour.brighter (0.25f);
        else if (style == "ghost")
            colour = harborLight;
        else
            colour = colour.darker (0.04f);
    }
    if (down)
        colour = colour.darker (0.12f);
    // Multiplying keeps a transparent ghost transparent; setting a fixed alpha would make its
    // white face appear.
    if (!button.isEnabled())
        colour = colour.withMultipliedAlpha (0.45f);

    g.setColour (colour);
    g.fillRoundedRectangle (face, corner);

    if (isOutlined (style))
    {
        g.setColour (fieldOutline());
        g.drawRoundedRectangle (face, corner, 1.0f);
    }
    // Comes last so that the ring covers the ordinary outline.
    if (button.hasKeyboardFocus (false))
        drawFocusMark (g, face, corner);
}

void HarborLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const auto style = styleOf (button);
    if (style == "link")
    {
        drawLinkText (g, button, highlighted, down);
        return;
    }

    const int w = button.getWidth();
    const int h = button.getHeight();
    auto colour = textColour (style);
    if (!button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    g.setColour (colour);
    g.setFont (getTextButtonFont (button, h));

    const auto id = button.getComponentID();
    // The icon is sized from the button's height: at 32 high it starts 8.64 in from the left and
    // top and is 14.72 square. Its clear space on the right ends where refreshLabel starts the
    // text.
    if (id == "refresh")
    {
        const float fh = (float)h;
        const float side = (float)juce::jmin (w, h);
        drawRefreshIcon (
            g, {0.27f * fh, 0.27f * fh, juce::jmax (0.0f, side - 0.54f * fh), juce::jmax (0.0f, fh - 0.54f * fh)},
            colour);
        // Takes box and font from refreshLabel, so what is drawn agrees with what other callers of
        // that method are told. The font is set again because it may have been narrowed.
        const auto label = refreshLabel (button);
        g.setFont (label.font);
        g.drawText (button.getButtonText(), label.box, juce::Justification::centredLeft, true);
        return;
    }

    const auto justification = id == "account" ? juce::Justification::centredLeft : juce::Justification::centred;
    // Ten pixels stay free on each side; the framework squeezes a longer label onto the single
    // line before it cuts it.
    g.drawFittedText (button.getButtonText(), 10, 0, juce::jmax (0, w - 20), juce::jmax (0, h), justification, 1);
}

ButtonLabel HarborLook::refreshLabel (juce::TextButton& button)
{
    const int w = button.getWidth();
    const int h = button.getHeight();
    // The icon's square takes the left end and 8 pixels stay free on the right: a button of 110 by
    // 32 leaves a box from 32 to 102, 70 wide. The font must come from getTextButtonFont, as for
    // the other buttons, before it is fitted.
    const int left = juce::jmin (w, h);
    const juce::Rectangle<int> box (left, 0, juce::jmax (0, w - left - 8), h);
    return {box, fitToWidth (getTextButtonFont (button, h), button.getButtonText(), (float)box.getWidth())};
}

void HarborLook::drawLinkText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const auto font = defaultFont (13.5f);
    const float w = (float)button.getWidth();
    const float h = (float)button.getHeight();
    // Limited to the button's width, so right-aligned text cannot start left of the button. Tint,
    // text and underline share this x and width.
    const float t = juce::jmin (qm::compat::stringWidth (font, button.getButtonText()), w);
    const float x = button.getProperties()["align"].toString() == "right" ? w - t : 0.0f;

    // A focused link has no room for a ring: it gets a tint of the accent and an amber underline.
    const bool focused = button.hasKeyboardFocus (false);
    if (focused)
    {
        g.setColour (harborAccent.withAlpha (0.25f));
        g.fillRoundedRectangle (juce::Rectangle<float> (x, 0.0f, t, h), 3.0f);
    }

    // Disabled is tested first, so a disabled link stays faint even under the mouse.
    const float alpha = !button.isEnabled() ? 0.4f : (highlighted || down) ? 1.0f : 0.8f;
    g.setColour (harborInk.withAlpha (alpha));
    g.setFont (font);
    g.drawText (button.getButtonText(), juce::Rectangle<float> (x, 0.0f, t, h), juce::Justification::centred, true);
    if (focused)
        g.setColour (harborAmberInk);
    // Without focus the underline keeps the text's colour and alpha. It sits one pixel under the
    // line of text: in a link 24 high at 12 + 6.75 + 1 = 19.75. A link needs about 18 pixels of
    // height to show it whole.
    g.fillRect (juce::Rectangle<float> (x, h / 2.0f + font.getHeight() / 2.0f + 1.0f, t, 1.0f));
}

juce::Font HarborLook::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Grows with the button up to a cap: 28 high gives 12.88, and from 33 upwards it is 15.
    return defaultFont (juce::jmin (0.46f * (float)buttonHeight, 15.0f), true);
}

void HarborLook::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    // Fill only. The framework asks for the outline separately, after the text has been painted,
    // so the border stays on top of it.
    g.setColour (harborWhite);
    g.fillRoundedRectangle (fieldRect (width, height), 6.0f);
}

void HarborLook::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Uses the same rectangle and corner as the fill above; changing one alone would let the white
    // show outside the border.
    g.setColour (editor.hasKeyboardFocus (true) ? harborAmberInk : fieldOutline());
    g.drawRoundedRectangle (fieldRect (width, height), 6.0f, 1.0f);
}

void HarborLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // The button rectangle the framework passes is ignored. The arrow is placed from the right
    // edge instead: in a box of 170 by 32 it spans 145 to 155 across and 13.5 to 19.5 down.
    drawField (g, width, height, box.hasKeyboardFocus (true));

    const float w = (float)width;
    const float mid = (float)height / 2.0f;
    juce::Path arrow;
    arrow.addTriangle (w - 25.0f, mid - 2.5f, w - 15.0f, mid - 2.5f, w - 20.0f, mid + 3.5f);
    g.setColour (harborIcon);
    g.fillPath (arrow);
}

juce::Font HarborLook::getComboBoxFont (juce::ComboBox&)
{
    // The same size as the Plug-ins page gives its search box, which stands beside a combo box.
    return defaultFont (14.0f);
}

juce::Font HarborLook::getPopupMenuFont()
{
    return defaultFont (14.5f);
}

juce::Font HarborLook::getAlertWindowTitleFont()
{
    return defaultFont (17.0f, true);
}

juce::Font HarborLook::getAlertWindowMessageFont()
{
    return defaultFont (14.0f);
}

juce::Font HarborLook::getAlertWindowFont()
{
    return defaultFont (14.0f);
}

IconButton::IconButton (const juce::String& name)
    : juce::Button (name)
{
    // The button shows no text, so the tooltip is where the user can read its name.
    setTooltip (name);
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float)getWidth();
    const float h = (float)getHeight();
    if (down || highlighted)
    {
        // Pressed is opaque, hover about 70 per cent, so the two can be told apart.
        g.setColour (harborLight.withAlpha ((juce::uint8) (down ? 255 : 178)));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    }
    if (hasKeyboardFocus (false))
        drawFocusMark (g, {w, h}, 6.0f);
    // The painter is set from outside after construction; calling an empty one would throw, so a
    // button without one shows only its background.
    if (painter)
    {
        // The icon's square follows the height alone and is centred: 32 by 32 gives 19.84 with a
        // margin of 6.08.
        const float s = 0.62f * h;
        painter (g, {(w - s) / 2.0f, (h - s) / 2.0f, s, s}, isEnabled() ? harborIcon : harborMuted);
    }
}

void drawDotsIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    // Dots of diameter f stand 2f apart, so the gaps equal the dots and the row is 5f wide, 0.9 of
    // the height. At height 20 that is three dots of 3.6 across 18.
    const float f = 0.18f * area.getHeight();
    const auto centre = area.getCentre();
    g.setColour (colour);
    for (int i = -1; i <= 1; ++i)
        g.fillEllipse (juce::Rectangle<float> (f, f).withCentre ({centre.x + 2.0f * f * (float)i, centre.y}));
}

void drawGearIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    // The outer radius, taken from the width; the area is expected to be square.
    const float d = area.getWidth() / 2.0f;
    const auto centre = area.getCentre();

    juce::Path teeth;
    for (int i = 0; i < 8; ++i)
    {
        juce::Path tooth;
        // Each tooth is built pointing up from the origin, then turned by a multiple of 45 degrees
        // and only then moved to the centre. Moving first would swing it around the wrong point.
        tooth.addRoundedRectangle (-0.16f * d, -d, 0.32f * d, 0.5f * d, 0.06f * d);
        teeth.addPath (
            tooth,
            juce::AffineTransform::rotation ((float)i * juce::MathConstants<float>::pi / 4.0f).translated (centre));
    }
    g.setColour (colour);
    g.fillPath (teeth);
    // The ring covers radii 0.55d to 0.81d, and the teeth start at 0.5d, so their roots are hidden
    // in it.
    g.drawEllipse (centre.x - 0.68f * d, centre.y - 0.68f * d, 1.36f * d, 1.36f * d, 0.26f * d);
}

void drawRefreshIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const float w = area.getWidth();
    const float r = 0.4f * w;
    const auto c = area.getCentre();

    juce::Path arc;
    // Angles run clockwise from twelve o'clock in radians. The arc leaves 0.7 open at the top,
    // which makes room for the arrow head.
    arc.addCentredArc (c.x, c.y, r, r, 0.0f, 0.5f, juce::MathConstants<float>::twoPi - 0.2f, true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (0.1f * w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The arc's starting point, where the head sits. The 0.5 must match the start angle above or
    // the head comes loose from the arc.
    const float u = c.x + r * std::sin (0.5f);
    const float v = c.y - r * std::cos (0.5f);
    juce::Path head;
    head.addTriangle (u - 0.04f * w, v - 0.2f * w, u + 0.22f * w, v + 0.02f * w, u - 0.1f * w, v + 0.18f * w);
    g.fillPath (head);
}

juce::Path makeSparklePath (juce::Rectangle<float> area)
{
    // Half height and half width are kept apart, so the star stretches with a rectangle that is
    // not square. Each side bends towards a control point near the centre: in a 20 by 20 area the
    // tips are 10 out and the control points 1.6, which pulls the sides inwards.
    const float a = area.getHeight() / 2.0f;
    const float c = area.getWidth() / 2.0f;
    const auto m = area.getCentre();

    juce::Path p;
    p.startNewSubPath (m.x, m.y - a);
    p.quadraticTo (m.x + 0.16f * c, m.y - 0.16f * a, m.x + c, m.y);
    p.quadraticTo (m.x + 0.16f * c, m.y + 0.16f * a, m.x, m.y + a);
    p.quadraticTo (m.x - 0.16f * c, m.y + 0.16f * a, m.x - c, m.y);
    p.quadraticTo (m.x - 0.16f * c, m.y - 0.16f * a, m.x, m.y - a);
    p.closeSubPath();
    return p;
}
} // namespace qmh
