/*
 * Draws a needle meter back to front: a cached image of the lamp light, the needle, then an
 * optional plate picture. A timer tick reads the level and active callbacks, moves the needle's
 * spring and the glow, and asks for a repaint if either would look different. Painting refreshes
 * stale images and records the position and light key it showed, which the next tick compares
 * against. Ticks and paints share this state without a lock, so both belong on the message thread.
 */
#include "PlateMeter.h"

#include "NeedleShape.h"

#include "plugin/assets/Resources.h"

#include <cmath>

namespace qm::analog
{
namespace
{
    // Turns 0..1 into the byte a colour stores: 0.22 gives 56 at full glow and 49 at glow 0.88.
    // lightKey and the paint methods both go through here, so the key tells exactly whether a
    // drawn alpha changed.
    juce::uint8 alphaByte (float alpha)
    {
        return (juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 1.0f, alpha) * 255.0f);
    }

    juce::Colour withAlphaByte (juce::Colour colour, juce::uint8 alpha)
    {
        return colour.withAlpha (alpha);
    }

    juce::Colour argb (juce::uint32 value)
    {
        return juce::Colour (value);
    }

    juce::Image blankImage (int width, int height)
    {
        return juce::Image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    }
} // namespace

PlateMeter::PlateMeter (PlateMeterStyle s, LevelFunction levelFunction, ActivePredicate activePredicate)
    : style (std::move (s))
    , level (std::move (levelFunction))
    , active (std::move (activePredicate))
{
    // Starting at the target avoids a swing up from zero when the meter first appears.
    position = needleTarget (level ? level() : 0.0f);
    setInterceptsMouseClicks (false, false);
    startTimer (16);
}

PlateMeter::~PlateMeter()
{
    stopTimer();
}

float PlateMeter::needleTarget (float db)
{
    // The lower clamp rests the needle at 0.007 instead of zero; the upper one gives 1.12, past
    // the drawn range, so a loud level holds the needle at its stop.
    return std::pow (10.0f, (juce::jlimit (-40.0f, 4.0f, db) - 3.0f) / 20.0f);
}

float PlateMeter::needleAngle (float p) const
{
    // Position 0.5 is upright. With a half sweep of 50 degrees, 0 dB (0.708) gives 20.8 degrees to
    // the right, and the clamp allows 3 degrees beyond either end.
    return (2.0f * style.halfSweep * juce::jlimit (-0.03f, 1.03f, p) - style.halfSweep)
           * juce::MathConstants<float>::pi / 180.0f;
}

void PlateMeter::stepNeedle (float target, float& p, float& v)
{
    for (int i = 0; i < subSteps; ++i)
    {
        // The velocity is updated first and the position uses the new value, which keeps the
        // spring stable at this step size. Four substeps of 1/240 s make up the 1/60 s.
        v += ((target - p) * stiffness - v * damping) * subStepSeconds;
        p = juce::jlimit (-0.03f, 1.04f, p + v * subStepSeconds);
    }
}

void PlateMeter::timerCallback()
{
    const bool isActive = !active || active();
    const float target = isActive ? needleTarget (level ? level() : 0.0f) : 0.0f;
    stepNeedle (target, position, velocity);
    // Each tick covers 12 % of the remaining way: after switching off, 1 becomes 0.88, then 0.774.
    glow += ((isActive ? 1.0f : 0.0f) - glow) * glowFollow;

    // Repaint only when the picture would change: a light byte, or the needle's tip by more than
    // a twentieth of a pixel (below that the anti-aliased needle looks the same).
    const float drawn = juce::jlimit (-0.03f, 1.03f, position);
    // Tip travel per unit of position: radius in pixels times the sweep in radians. The default
    // style at scale 0.5 gives 110.5 * 1.745, about 193 pixels, so a position change above 0.00026
    // earns a repaint.
    const float tipPixelsPerPosition = (style.needleLength + 16.0f * style.needleWidth) * scale
                                       * 2.0f * style.halfSweep * juce::MathConstants<float>::pi / 180.0f;
    const float visibleStep = 0.05f / juce::jmax (1.0f, tipPixelsPerPosition);
    // A tick has no graphics context to ask, so it reuses the pixel scale of the last paint.
    const auto key = lightKey (paintedLightKey.pixelScale);
    if (std::abs (drawn - paintedPosition) > visibleStep || !(key == paintedLightKey))
        repaint();
}

// Repeats the alpha formulas of paintLight and paintShade; a changing term missing here would
// leave an outdated layer on screen.
PlateMeter::LightKey PlateMeter::lightKey (float pixelScale) const
{
    LightKey key;
    key.wash = alphaByte (style.lampWash * glow);
    key.centre = alphaByte (style.glowAlpha * glow);
    key.middle = alphaByte (style.glowAlpha * 0.45f * glow);
    key.shaded = glow < 0.999f;
    key.shade = key.shaded ? alphaByte ((1.0f - glow) * style.inactiveShade) : 0;
    key.width = getWidth();
    key.height = getHeight();
    key.pixelScale = pixelScale;
    return key;
}

void PlateMeter::paintLight (juce::Graphics& g) const
{
    const auto& b = style.bounds;
    const auto glowColour = argb (style.glowColour);

    if (style.lampCount <= 0)
    {
        const juce::Point<float> centre (style.pivot.x, b.getBottom());
        const float radius = b.getHeight() + 20.0f;
        g.setGradientFill (juce::ColourGradient (withAlphaByte (glowColour, alphaByte (style.glowAlpha * glow)), centre,
                                                 glowColour.withAlpha ((juce::uint8) 0), centre.translated (radius, 0),
                                                 true));
        g.fillRect (b);
        return;
    }

    g.setColour (withAlphaByte (argb (0xffff9a3c), alphaByte (style.lampWash * glow)));
    g.fillRect (b);

    for (int i = 0; i < style.lampCount; ++i)
    {
        // Lamps spread from 14 % to 86 % of the width: three stand at 0.14, 0.5 and 0.86. A single
        // lamp is centred, which also avoids dividing by zero.
        const float t = style.lampCount == 1 ? 0.5f : 0.14f + 0.72f * (float) i / (float) (style.lampCount - 1);
        const juce::Point<float> centre (b.getX() + t * b.getWidth(), b.getY() + 1.06f * b.getHeight());
        const float radius = 0.95f * b.getHeight();
        juce::ColourGradient light (withAlphaByte (glowColour, alphaByte (style.glowAlpha * glow)), centre,
                                    glowColour.withAlpha ((juce::uint8) 0), centre.translated (radius, 0), true);
        light.addColour (0.35, withAlphaByte (glowColour, alphaByte (style.glowAlpha * 0.45f * glow)));
        g.setGradientFill (light);
        g.fillRect (b);
    }

    const juce::Point<float> centre (b.getCentreX(), b.getCentreY() + 0.15f * b.getHeight());
    const auto edge = argb (0xff2a1606);
    juce::ColourGradient vignette (edge.withAlpha ((juce::uint8) 0), centre, withAlphaByte (edge, alphaByte (style.vignette)),
                                   b.getTopLeft(), true);
    vignette.addColour (0.55, edge.withAlpha ((juce::uint8) 0));
    g.setGradientFill (vignette);
    g.fillRect (b);
}

void PlateMeter::paintShade (juce::Graphics& g) const
{
    if (glow >= 0.999f)
        return;
    g.setColour (withAlphaByte (argb (0xff0a0806), alphaByte ((1.0f - glow) * style.inactiveShade)));
    g.fillRect (style.bounds);
}

void PlateMeter::paintNeedle (juce::Graphics& g) const
{
    const auto shape = needleShape (style.pivot, needleAngle (position), style.needleStart, style.needleLength,
                                    style.needleWidth);
    g.setColour (withAlphaByte (juce::Colours::black, alphaByte (style.shadowAlpha)));
    g.drawLine (shape.shadow, shape.shadowThickness);
    g.setColour (argb (style.needleColour));
    g.fillPath (shape.body);
}

const juce::Image& PlateMeter::lightLayer (float pixelScale)
{
    const auto key = lightKey (pixelScale);
    if (cachedLight.isNull() || !(key == cachedLightKey))
    {
        cachedLight = blankImage (juce::roundToInt ((float) getWidth() * pixelScale),
                                  juce::roundToInt ((float) getHeight() * pixelScale));
        juce::Graphics lg (cachedLight);
        // Moves the window's corner to the origin, then scales plate units to physical pixels: 100
        // units in, at scale 0.5 and pixel scale 2, land on pixel 100.
        lg.addTransform (juce::AffineTransform::translation (-style.bounds.getX(), -style.bounds.getY())
                             .scaled (scale * pixelScale));
        paintLight (lg);
        paintShade (lg);
        cachedLightKey = key;
    }
    return cachedLight;
}

void PlateMeter::paint (juce::Graphics& g)
{
    const float pixelScale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto& layer = lightLayer (pixelScale);
    {
        // The layer holds the light, vignette and shade, drawn in plate units at this size.
        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::scale (1.0f / pixelScale));
        g.drawImageAt (layer, 0, 0);
    }

    {
        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::translation (-style.bounds.getX(), -style.bounds.getY()).scaled (scale));
        paintNeedle (g);
    }

    if (style.plateImage != nullptr)
    {
        const int pw = juce::roundToInt ((float) getWidth() * pixelScale);
        const int ph = juce::roundToInt ((float) getHeight() * pixelScale);
        if (cachedPlate.isNull() || cachedPlate.getWidth() != pw || cachedPlate.getHeight() != ph)
        {
            // If no valid picture is found the image stays null, and the next paint tries again.
            cachedPlate = {};
            if (const auto picture = getPackImage (style.plateImage); picture.isValid())
            {
                cachedPlate = blankImage (pw, ph);
                juce::Graphics pg (cachedPlate);
                pg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                pg.drawImage (picture, cachedPlate.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
            }
        }
        if (cachedPlate.isValid())
        {
            juce::Graphics::ScopedSaveState save (g);
            g.addTransform (juce::AffineTransform::scale (1.0f / pixelScale));
            g.drawImageAt (cachedPlate, 0, 0);
        }
    }

    // Clamped as in timerCallback, so a needle pressed beyond its stop causes no repaints.
    paintedPosition = juce::jlimit (-0.03f, 1.03f, position);
    paintedLightKey = lightKey (pixelScale);
}
} // namespace qm::analog
