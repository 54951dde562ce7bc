/*
 * Paints the toolbar buttons from vector shapes, with nearly all measures given as fractions of
 * the button height so they scale together. paintButton draws the face for the current state and
 * then hands over to paintPresetField or paintGlyph, depending on the kind. The look follows from
 * the stored text and dot, the toggle state and whether the button is enabled, hovered or pressed.
 * The half-pixel offsets that recur in the coordinates match the face, which starts at (0.5, 0.5).
 */
#include "ToolButton.h"

#include "ChromePalette.h"
#include "plugin/assets/Resources.h"

#include <cmath>

namespace qm::ui
{
using namespace chrome;

namespace
{
    constexpr std::uint32_t bypassRed = 0xffd8553f;
    constexpr std::uint32_t presetText = 0xffe3e6ea;
    constexpr float pi = juce::MathConstants<float>::pi;

    // Multiplies the alpha the colour already has instead of replacing it, so translucent colours
    // stay in proportion: 255 at 0.35 becomes 89.
    juce::Colour scaledAlpha (juce::Colour c, float factor)
    {
        return c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) c.getAlpha() * factor)));
    }

    void fillTriangle (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
    {
        juce::Path p;
        p.addTriangle (a, b, c);
        g.fillPath (p);
    }

    void drawLabel (juce::Graphics& g, const juce::String& label, juce::Rectangle<float> area, float height,
                    float kerning)
    {
        g.setFont (getUiFont (height, 1).withExtraKerningFactor (kerning));
        g.drawText (label, area, juce::Justification::centred, true);
    }

    void strokeArc (juce::Graphics& g, float cx, float cy, float rx, float ry, float from, float to, float width)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, rx, ry, 0.0f, from, to, true);
        g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Angles run clockwise from the top, so the arc from 0.22 pi to 1.78 pi leaves a gap of 0.44
    // pi, about 79 degrees, centred at the top. The stem drops through that gap to the centre.
    void drawPowerSymbol (juce::Graphics& g, juce::Rectangle<float> box, float width)
    {
        const auto c = box.getCentre();
        strokeArc (g, c.x, c.y, 0.42f * box.getWidth(), 0.42f * box.getHeight(), 0.22f * pi, 1.78f * pi, width);
        juce::Path stem;
        stem.startNewSubPath (c.x, box.getY() + 0.02f * box.getHeight());
        stem.lineTo (c);
        g.strokePath (stem, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
} // namespace

ToolButton::ToolButton (Kind k, std::uint32_t accentColour)
    : juce::Button ({}), kind (k), accent (accentColour)
{
}

void ToolButton::setText (const juce::String& newText)
{
    if (text == newText)
        return;
    text = newText;
    repaint();
}

void ToolButton::setDot (bool shown)
{
    if (dot == shown)
        return;
    dot = shown;
    repaint();
}

// Other kinds stay dark even when their toggle state is on.
bool ToolButton::isLit() const
{
    const bool lightable = kind == slotA || kind == slotB || kind == metersButton || kind == bypassButton;
    return lightable && getToggleState();
}

void ToolButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // One pixel is given up so that the outline, one pixel wide and centred on the face's edge,
    // lands on whole pixels inside the button: a width of 40 gives a face from 0.5 to 39.5.
    // Clamping keeps an empty button from getting a negative size.
    const auto w = (float) juce::jmax (0, getWidth() - 1);
    const auto h = (float) juce::jmax (0, getHeight() - 1);
    const juce::Rectangle<float> face (0.5f, 0.5f, w, h);
    const float corner = 0.16f * h;

    const bool lit = isLit();
    const bool enabled = isEnabled();
    const float opacity = enabled ? 1.0f : 0.35f;

    juce::Colour top (chromeFaceHigh), bottom (chromeFaceLow);
    if (lit)
    {
        const juce::Colour base (kind == bypassButton ? bypassRed : accent);
        top = base.brighter (0.15f);
        bottom = base.darker (0.25f);
    }
    if (highlighted && enabled)
    {
        top = top.brighter (0.1f);
        bottom = bottom.brighter (0.06f);
    }
    // The well colours replace whatever was worked out above, so this kind shows neither the
    // toggle nor the pressed state.
    if (kind == presetField)
    {
        bottom = juce::Colour (chromeWell);
        top = juce::Colour (chromeWell).brighter (highlighted ? 0.12f : 0.06f);
    }
    else if (down)
    {
        top = top.darker (0.25f);
    }

    g.setGradientFill (juce::ColourGradient::vertical (scaledAlpha (top, opacity), 0.5f,
                                                       scaledAlpha (bottom, opacity), h + 0.5f));
    g.fillRoundedRectangle (face, corner);
    g.setColour (withAlphaByte (chromeBlack, 230));
    g.drawRoundedRectangle (face, corner, 1.0f);

    // A light line under the top edge, kept between the rounded corners: at h = 25 the corner is
    // 4, so it starts at 4.5 and is w - 8 long. Faces too narrow for it get none.
    if (kind != presetField && w - 2.0f * corner > 0.0f)
    {
        g.setColour (withAlpha (chromeWhite, lit ? 0.25f : 0.07f));
        g.fillRect (corner + 0.5f, 1.0f, w - 2.0f * corner, 1.0f);
    }

    if (kind == presetField)
    {
        paintPresetField (g, w, h, opacity);
        return;
    }

    const auto glyph = scaledAlpha (juce::Colour (lit ? chromeInk : chromeText), opacity);
    // The stroke is 7.5 % of the height but at least 1.2, a floor that applies below a height of
    // 16.
    paintGlyph (g, glyph, w, h, juce::jmax (1.2f, 0.075f * h));

    if (kind == optionsButton && dot)
    {
        const float d = 0.24f * h;
        g.setColour (scaledAlpha (juce::Colour (accent), opacity));
        g.fillEllipse (w + 0.5f - 0.2f * h - d / 2.0f, 0.2f * h + 0.5f - d / 2.0f, d, d);
    }
}

void ToolButton::paintPresetField (juce::Graphics& g, float w, float h, float opacity) const
{
    // With w = 200 and h = 25 the text starts at 10.5, a is the 180 left between the side margins,
    // and q reserves 9 of them for the chevron, leaving 171 for the name.
    const float left = 0.4f * h + 0.5f;
    const float a = juce::jmax (0.0f, w - 0.8f * h);
    const float q = juce::jmin (a, 0.36f * h);

    g.setColour (juce::Colour (presetText).withAlpha ((juce::uint8) juce::roundToInt (255.0f * opacity)));
    g.setFont (getUiFont (0.62f * h, 0));
    // Kept to one line; a long name is squeezed to 85 % of its width at most before it is cut off
    // with an ellipsis.
    g.drawFittedText (text, juce::roundToInt (left), 0, juce::roundToInt (a - q), juce::roundToInt (h),
                      juce::Justification::centredLeft, 1, 0.85f);

    const float xq = left + a - q;
    const juce::Rectangle<float> box ((q - 0.26f * h) / 2.0f + xq, (h - 0.2f * h) / 2.0f + 0.5f, 0.26f * h, 0.2f * h);
    juce::Path chevron;
    chevron.addTriangle (box.getTopLeft(), {box.getRight(), box.getCentreY()}, box.getBottomLeft());
    // The triangle is built pointing right. With y running downwards a positive quarter turn is
    // clockwise, so it ends up pointing down.
    chevron.applyTransform (juce::AffineTransform::rotation (pi / 2.0f, box.getCentreX(), box.getCentreY()));
    g.setColour (scaledAlpha (juce::Colour (chromeMuted), opacity));
    g.fillPath (chevron);

    if (dot)
    {
        const float d = 0.2f * h;
        g.setColour (scaledAlpha (juce::Colour (accent), opacity));
        g.fillEllipse (xq - 0.22f * h - d / 2.0f, h / 2.0f + 0.5f - d / 2.0f, d, d);
    }
}

void ToolButton::paintGlyph (juce::Graphics& g, juce::Colour glyph, float w, float h, float stroke) const
{
    g.setColour (glyph);
    const juce::Rectangle<float> face (0.5f, 0.5f, w, h);

    switch (kind)
    {
        case previousPreset:
        case nextPreset:
        {
            const juce::Rectangle<float> box ((w - 0.26f * h) / 2.0f + 0.5f, (h - 0.34f * h) / 2.0f + 0.5f, 0.26f * h,
                                              0.34f * h);
            if (kind == previousPreset)
                fillTriangle (g, box.getTopRight(), {box.getX(), box.getCentreY()}, box.getBottomRight());
            else
                fillTriangle (g, box.getTopLeft(), {box.getRight(), box.getCentreY()}, box.getBottomLeft());
            break;
        }
        case savePreset: drawLabel (g, "SAVE", face, 0.56f * h, 0.08f); break;
        case slotA: drawLabel (g, "A", face, 0.66f * h, 0.08f); break;
        case slotB: drawLabel (g, "B", face, 0.66f * h, 0.08f); break;
        case copySlot: drawLabel (g, text, face, 0.56f * h, 0.08f); break;
        case undoButton:
        case redoButton:
        {
            const float u = 0.56f * h;
            const float cx = w / 2.0f + 0.5f, cy = 0.56f * h + 0.5f;
            const float r = 0.38f * u;
            const bool undo = kind == undoButton;
            // Undo sweeps anticlockwise from 0.62 pi, just below the right side, over the top to
            // the left side; redo is its mirror image. The arrowhead then sits on the end of the
            // arc and points down.
            strokeArc (g, cx, cy, r, 0.9f * r, undo ? 0.62f * pi : -0.62f * pi, undo ? -0.5f * pi : 0.5f * pi, stroke);
            const float endX = undo ? cx - r : cx + r;
            const float d = 0.14f * h;
            fillTriangle (g, {endX, cy + 1.1f * d}, {endX - 0.95f * d, cy - 0.35f * d}, {endX + 0.95f * d, cy - 0.35f * d});
            break;
        }
        case metersButton:
        {
            // The bars take 0.5 h. On a button narrower than 0.8 h the last term moves them left
            // by half the shortfall: at h = 25 and w = 15 the room is 7.5 of 12.5, so x0 drops
            // from 8 to 5.5.
            const float x0 = 0.3f * h + 0.5f + (juce::jmin (juce::jmax (0.0f, w - 0.3f * h), 0.5f * h) - 0.5f * h) / 2.0f;
            const float b = 0.1f * h, y = 0.72f * h + 0.5f, t = 0.44f * h;
            g.fillRect (x0, y - 0.55f * t, b, 0.55f * t);
            g.fillRect (x0 + 2.0f * b, y - t, b, t);
            g.fillRect (x0 + 4.0f * b, y - 0.75f * t, b, 0.75f * t);
            const float lx = 0.95f * h + 0.5f;
            drawLabel (g, "METERS", {lx, 0.5f, juce::jmax (0.0f, juce::jmax (0.0f, w + 0.5f - lx) - 0.2f * h), h},
                       0.56f * h, 0.08f);
            break;
        }
        case bypassButton:
        {
            const float bx = 0.3f * h + 0.5f + (juce::jmin (juce::jmax (0.0f, w - 0.3f * h), 0.48f * h) - 0.44f * h) / 2.0f;
            drawPowerSymbol (g, {bx, 0.28f * h + 0.5f, 0.44f * h, 0.44f * h}, stroke);
            const float lx = 0.9f * h + 0.5f;
            drawLabel (g, "BYPASS", {lx, 0.5f, juce::jmax (0.0f, juce::jmax (0.0f, w + 0.5f - lx) - 0.2f * h), h},
                       0.56f * h, 0.08f);
            break;
        }
        case optionsButton:
        {
            const float m = 0.13f * h;
            const float cx = w / 2.0f + 0.5f, cy = h / 2.0f + 0.5f;
            for (float dx : {-2.0f * m, 0.0f, 2.0f * m})
                g.fillEllipse (cx + dx - m / 2.0f, cy - m / 2.0f, m, m);
            break;
        }
        case presetField:
        case numKinds: break;
    }
}
} // namespace qm::ui
