/*
 * Turns the levels from the meter taps into two level meters, a scrolling graph of gain reduction
 * and a reduction readout. tick takes the new values, applies rise, hold and fall, writes one
 * history slot and asks for a repaint; the drawing methods then read that state. Still parts are
 * kept in a background picture and moving parts are drawn over it. The history has a second
 * picture that copies from the background, so paint has to bring the background up to date first.
 * Positions count in a unit u, 1/118 of the height, and the still and moving passes share the same
 * geometry, which keeps marks and bars aligned.
 */
#include "Drawer.h"

#include "ChromePalette.h"
#include "plugin/assets/Resources.h"

#include <cmath>

namespace qm::ui
{
using namespace chrome;

namespace
{
    constexpr std::uint32_t clipRed = 0xffe04a3c;
    constexpr std::uint32_t clipOff = 0xff2a1a18;
    constexpr std::uint32_t rmsBottom = 0xffa9b3bd;
    constexpr std::uint32_t rmsTop = 0xffe6e9ec;
    // Written without an alpha byte, so it is fully transparent as it stands; drawLevelMeter gives
    // it its alpha.
    constexpr std::uint32_t peakFill = 0xd9dde2;
    // About 0.004 dB below full scale.
    constexpr float clipThreshold = 0.9995f;
    // At this rate a bar needs about 3.3 seconds to fall through the whole 60 dB scale.
    constexpr float fallDbPerSecond = 18.0f;
    constexpr double holdSeconds = 1.5;

    double steadySeconds()
    {
        // This counter starts at an arbitrary point, so only differences between two readings mean
        // anything.
        return juce::Time::getMillisecondCounterHiRes() / 1000.0;
    }

    void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> area, juce::Justification j)
    {
        g.drawText (s, area, j, true);
    }

    juce::String reductionText (float db)
    {
        // Takes a positive amount. The callers ask for it only above 0.05, so the text never reads
        // "-0.0".
        return "-" + juce::String (db, 1);
    }
} // namespace

float levelMeterScale (float db)
{
    // Also guards the power below: a negative base with exponent 1.5 would give NaN.
    if (db <= -60.0f)
        return 0.0f;
    // The exponent gives the loud end more room: -12 dB lands at 0.8^1.5 = 0.72 of the height and
    // -48 dB at 0.09. Levels above 0 dB stay at 1.
    return std::pow ((juce::jmin (db, 0.0f) + 60.0f) / 60.0f, 1.5f);
}

float reductionScale (float reductionDb)
{
    // The square root spreads out small reductions: 1 dB already takes 0.2 of the height and 6 dB
    // half of it. 24 dB and more fill it.
    return std::sqrt (juce::jlimit (0.0f, 24.0f, reductionDb) / 24.0f);
}

juce::String formatMeterDecibels (float db)
{
    // From here down one decimal would round to -60.0 or lower, the bottom of the meter, so a
    // fixed sign stands in place of a number.
    if (db <= -59.95f)
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    // The plus sign starts above 0.05, so a value shown as 0.0 does not get one.
    return (db > 0.05f ? "+" : "") + juce::String (db, 1);
}

float linearToMeterDb (float linear)
{
    // Zero has no logarithm, and the floor of -100 keeps the fall and hold arithmetic finite. It
    // lies below the -60 where the meter's scale ends. An amplitude of 0.5 gives about -6.
    return linear > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (linear)) : -100.0f;
}

Drawer::Drawer (MeterTaps* meterTaps, std::uint32_t accentColour)
    : taps (meterTaps), accent (accentColour), clock (steadySeconds)
{
    // Slots not yet written count as silence, so the input curve starts out flat.
    inputHistory.fill (-100.0f);
    // A promise to the framework that paint covers the whole component, so nothing behind it needs
    // drawing. The background and history pictures together keep it.
    setOpaque (true);
}

Drawer::~Drawer()
{
    stopTimer();
}

void Drawer::setClock (Clock newClock)
{
    // An empty function brings back the default, so clock can be called without a test.
    clock = newClock ? std::move (newClock) : Clock (steadySeconds);
}

void Drawer::setTickedFromOutside (bool fromOutside)
{
    tickedFromOutside = fromOutside;
    // Called by hand because the visibility itself has not changed: this starts or stops the timer
    // for the new mode.
    visibilityChanged();
}

void Drawer::visibilityChanged()
{
    if (!isVisible() || tickedFromOutside)
    {
        stopTimer();
        return;
    }
    // A long pause counts as nothing: the first tick measures from now.
    lastTickTime = clock();
    startTimer (tickMilliseconds);
}

// Updates both channels of one meter and returns the louder one's new level in dB, which tick
// stores in the input history.
float Drawer::updateMeter (LevelTap& tap, MeterChannel* pair, double now, float dt)
{
    // Taken once for both channels. The result is a local object that no other thread touches, so
    // relaxed loads are enough below.
    const auto taken = tap.take();
    float level = -100.0f;
    for (size_t i = 0; i < 2; ++i)
    {
        auto& c = pair[i];
        const float p = taken.peak[i].load (std::memory_order_relaxed);
        const float r = taken.rms[i].load (std::memory_order_relaxed);
        const float L = linearToMeterDb (p);

        // Rises at once and falls at a fixed rate, but never below the present level: from -6 dB
        // with a much quieter input, a step of 0.05 s gives -6.9.
        c.peakDb = L >= c.peakDb ? L : juce::jmax (L, c.peakDb - fallDbPerSecond * dt);
        // An equal level counts too, so a steady tone keeps renewing its hold time.
        if (L >= c.holdDb)
        {
            c.holdDb = L;
            c.holdUntil = now + holdSeconds;
        }
        else if (now > c.holdUntil)
        {
            // After the hold time the mark falls at the same rate as the bar and comes to rest on
            // it.
            c.holdDb = juce::jmax (c.peakDb, c.holdDb - fallDbPerSecond * dt);
        }
        // A running average of the squares with a time constant of 0.3 s; drawLevelMeter takes the
        // root. The exponential makes the result independent of the tick rate: a step of 0.03 s
        // moves it by about 9.5 % of the difference.
        c.meanSquare += (1.0f - std::exp (-dt / 0.3f)) * (r * r - c.meanSquare);
        // Stays set until a click on the meter clears it.
        if (p >= clipThreshold)
            c.clipped = true;
        level = juce::jmax (level, L);
    }
    return level;
}

void Drawer::tick()
{
    const double now = clock();
    // At least 1 ms, so time never stands still or runs backwards, and at most 250 ms, so a stall
    // lowers a bar by no more than 4.5 dB in one step.
    const auto dt = (float) juce::jlimit (0.001, 0.25, now - lastTickTime);
    lastTickTime = now;

    // Without taps the meters and the history keep their state, and the tick is just a repaint.
    if (taps != nullptr)
    {
        const float inputLevel = updateMeter (taps->input, &channels[0], now, dt);
        updateMeter (taps->output, &channels[2], now, dt);

        const float g = taps->takeReductionPeak();
        // The number jumps up to a larger reduction at once and eases back with a time constant of
        // 0.15 s, so short peaks can be read.
        if (g >= reductionShown)
            reductionShown = g;
        else
            reductionShown += (1.0f - std::exp (-dt / 0.15f)) * (g - reductionShown);
        reductionMax = juce::jmax (reductionMax, g);

        // Both histories share one index and are written together. After the step the index names
        // the oldest slot, which the next tick overwrites; the graph counts its ages from there.
        reductionHistory[(size_t) historyIndex] = g;
        inputHistory[(size_t) historyIndex] = inputLevel;
        historyIndex = (historyIndex + 1) % historyLength;
    }
    repaint();
}

// Shares out the width in order of importance: input meter, reduction box, output meter, and the
// history gets the remainder. Each part takes at most what is left, so in a narrow window the
// later ones shrink to 0 instead of overlapping. At 800 by 118 the input covers 12 to 84, the
// history 94 to 576, the output 586 to 658 and the box 670 to 788.
Drawer::Layout Drawer::layout() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float u = h / 118.0f;
    const float top = 10.0f * u, H = juce::jmax (0.0f, h - 20.0f * u);
    float x = 12.0f * u;
    float rest = juce::jmax (0.0f, w - 24.0f * u);
    Layout l;

    const float inputW = juce::jmin (rest, 72.0f * u);
    l.input = {x, top, inputW, H};
    x += inputW;
    rest -= inputW;
    const float gap1 = juce::jmin (rest, 10.0f * u);
    x += gap1;
    rest -= gap1;

    const float boxW = juce::jmin (rest, 118.0f * u);
    l.reductionBox = {x + rest - boxW, top, boxW, H};
    rest -= boxW;
    rest -= juce::jmin (rest, 12.0f * u);
    const float outputW = juce::jmin (rest, 72.0f * u);
    l.output = {x + rest - outputW, top, outputW, H};
    rest -= outputW;
    l.history = {x, top, rest - juce::jmin (rest, 10.0f * u), H};
    return l;
}

void Drawer::mouseDown (const juce::MouseEvent& event)
{
    const auto l = layout();
    const auto p = event.position;
    if (l.reductionBox.contains (p))
        reductionMax = 0.0f;
    // Each area is paired with the index of its first channel: 0 and 1 are the input, 2 and 3 the
    // output.
    for (auto [area, first] : {std::pair{l.input, 0}, std::pair{l.output, 2}})
        if (area.contains (p))
            for (int i = first; i < first + 2; ++i)
            {
                channels[(size_t) i].clipped = false;
                // The hold mark drops to the bar instead of to silence, so it never lies below the
                // level being shown.
                channels[(size_t) i].holdDb = channels[(size_t) i].peakDb;
            }
    repaint();
}

void Drawer::paint (juce::Graphics& g)
{
    // What never changes between ticks is drawn once per size into a picture; a tick draws that
    // picture and then only the moving parts.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The scale can change without the size, for instance when the window moves to another
    // display.
    if (background.isNull() || backgroundSize != getLocalBounds() || backgroundScale != scale)
    {
        backgroundSize = getLocalBounds();
        backgroundScale = scale;
        // Sized in physical pixels so it stays sharp on a scaled display, and at least 1 by 1
        // because an image needs a size. It is not cleared, since paintStill fills all of it.
        background = juce::Image (juce::Image::RGB, juce::jmax (1, juce::roundToInt ((float) getWidth() * scale)),
                                  juce::jmax (1, juce::roundToInt ((float) getHeight() * scale)), false);
        juce::Graphics bg (background);
        // Lets paintStill draw in the component's own coordinates.
        bg.addTransform (juce::AffineTransform::scale (scale));
        paintStill (bg);
    }
    const float u = (float) getHeight() / 118.0f;
    const auto l = layout();
    // The history picture carries the still parts under it, so the background goes only around it.
    drawReductionHistory (g, l.history, u);
    {
        // The excluded area is set while the history is drawn, so that call has to come first. The
        // saved state ends with this block, because the legend is drawn inside the excluded area.
        juce::Graphics::ScopedSaveState outside (g);
        g.excludeClipRegion (history.area.toNearestInt());
        if (scale == 1.0f)
            g.drawImageAt (background, 0, 0); // a plain copy
        else
            g.drawImage (background, getLocalBounds().toFloat());
    }
    drawLevelMeter (g, l.input, u, &channels[0]);
    drawLevelMeter (g, l.output, u, &channels[2]);
    drawHistoryLegend (g, l.history, u);
    drawReductionBox (g, l.reductionBox, u);
}

void Drawer::paintStill (juce::Graphics& g) const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float u = h / 118.0f;
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff1b1c20), 0.0f, juce::Colour (0xff121315), h));
    g.fillAll();
    g.setColour (juce::Colour (chromeBlack));
    g.fillRect (0.0f, 0.0f, w, 1.0f);
    g.setColour (withAlphaByte (chromeWhite, 13));
    g.fillRect (0.0f, 1.0f, w, 1.0f);

    const auto l = layout();
    drawLevelMeterStill (g, l.input, u, "INPUT");
    drawLevelMeterStill (g, l.output, u, "OUTPUT");
    drawReductionHistoryStill (g, l.history, u);
    drawReductionBoxStill (g, l.reductionBox, u);
}

namespace
{
    /** Where a level meter's parts go inside its area (unit u). */
    struct MeterGeometry
    {
        float labelHeight, top, readout, lamp, barTop, barBottom, barHeight, scaleSpan, scaleBase, scaleX;

        // Divides the height from the outside in: label above, readout below, then lamp and bars,
        // each limited by what is left. For an area 98 units high the bars and lamp get 98 - 13 -
        // 15 - 3 = 67, of which the bar takes 61. The scale's span is then 61 as well, with its
        // base on the bar's lower end, so the marks match the bars.
        MeterGeometry (juce::Rectangle<float> area, float u)
        {
            const float h = area.getHeight();
            labelHeight = juce::jmin (h, 13.0f * u);
            top = area.getY() + labelHeight;
            const float t = h - labelHeight;
            readout = juce::jmin (t, 15.0f * u);
            const float bars = t - readout - juce::jmin (t - readout, 3.0f * u);
            lamp = juce::jmin (bars, 4.0f * u);
            barTop = top + lamp + juce::jmin (bars - lamp, 2.0f * u);
            barBottom = top + bars;
            barHeight = barBottom - barTop;
            scaleSpan = juce::jmax (0.0f, bars - 6.0f * u);
            scaleBase = top + 6.0f * u + scaleSpan;
            scaleX = area.getX() + juce::jmin (area.getWidth(), 21.0f * u);
        }
    };
} // namespace

void Drawer::drawLevelMeterStill (juce::Graphics& g, juce::Rectangle<float> area, float u, const juce::String& label) const
{
    const MeterGeometry m (area, u);
    const float x = area.getX(), w = area.getWidth();
    g.setFont (getUiFont (11.5f * u, 1).withExtraKerningFactor (0.12f));
    g.setColour (juce::Colour (chromeMuted));
    text (g, label, {x, area.getY(), w, m.labelHeight}, juce::Justification::centredLeft);

    g.setFont (getUiFont (9.5f * u, 0));
    for (int mark : {0, -6, -12, -24, -48})
    {
        // Uses the same curve as the bars: 0 dB lies at the bar's top, and -48 dB about 5.5 units
        // above its lower end when the bar is 61 units high.
        const float my = m.scaleBase - m.scaleSpan * levelMeterScale ((float) mark);
        g.setColour (withAlphaByte (chromeMuted, 153));
        g.fillRect (m.scaleX + 2.0f * u, my - 0.5f, 3.0f * u, 1.0f);
        g.setColour (juce::Colour (chromeMuted));
        text (g, juce::String (-mark),
              {m.scaleX + 6.0f * u, my - 6.0f * u, juce::jmax (0.0f, w - (m.scaleX - x) - 5.0f * u), 12.0f * u},
              juce::Justification::centredLeft);
    }
}

void Drawer::drawLevelMeter (juce::Graphics& g, juce::Rectangle<float> area, float u, const MeterChannel* pair) const
{
    const MeterGeometry m (area, u);
    const float x = area.getX(), G = m.barBottom, F = m.barHeight;
    // The height of -6 dB, since (60 - 6) / 60 = 0.9. What a peak bar reaches above it is drawn in
    // the accent colour.
    const float hotZone = G - F * std::pow (0.9f, 1.5f);

    for (int i = 0; i < 2; ++i)
    {
        const auto& ch = pair[i];
        // Two bars of 9 units with 3 between them make up the 21 units after which MeterGeometry
        // puts the scale.
        const float bx = x + 12.0f * u * (float) i, bw = 9.0f * u;
        g.setColour (juce::Colour (ch.clipped ? clipRed : clipOff));
        g.fillRect (bx, m.top, bw, m.lamp);
        g.setColour (juce::Colour (chromeWell));
        g.fillRect (bx, m.barTop, bw, F);

        const float S = G - F * levelMeterScale (linearToMeterDb (std::sqrt (ch.meanSquare)));
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (rmsTop), m.barTop, juce::Colour (rmsBottom), G));
        g.fillRect (bx, S, bw, G - S);

        const float P = G - F * levelMeterScale (ch.peakDb);
        g.setColour (juce::Colour (peakFill).withAlpha ((juce::uint8) 89));
        // The pale part runs from the average up to the peak. The average falls more slowly at
        // first and can lie above the peak, and then nothing is drawn.
        g.fillRect (bx, P, bw, juce::jmax (0.0f, S - P));
        if (P < hotZone)
        {
            g.setColour (withAlphaByte (accent, 230));
            g.fillRect (bx, P, bw, hotZone - P);
        }
        // At the bottom of the scale the mark would be a stray line in an empty bar.
        if (ch.holdDb > -60.0f)
        {
            g.setColour (ch.holdDb > -0.5f ? juce::Colour (clipRed) : withAlphaByte (chromeWhite, 217));
            g.fillRect (bx, G - F * levelMeterScale (ch.holdDb) - 0.75f * u, bw, 1.5f * u);
        }
    }

    // The readout follows the louder channel's hold mark rather than the moving bar, so the number
    // stands still long enough to read.
    const float v = juce::jmax (pair[0].holdDb, pair[1].holdDb);
    g.setFont (getUiFont (13.0f * u, 0));
    g.setColour (juce::Colour (v > -0.5f ? clipRed : chromeText));
    text (g, formatMeterDecibels (v), {x, area.getBottom() - m.readout, 55.0f * u, m.readout},
          juce::Justification::centredLeft);
}

namespace
{
    /** The plot area inside the history graph (unit u). */
    struct HistoryGeometry
    {
        float xi, yi, hi, pw, zero, span, bottom;

        // The plot stays one pixel inside the well and leaves 26 units on the right for the
        // scale's numbers. zero is the line of no reduction, 2 units below the top, and the span
        // ends 2 units above the bottom, so the line is not cut off at either extreme.
        HistoryGeometry (juce::Rectangle<float> area, float u)
        {
            xi = area.getX() + 1.0f;
            yi = area.getY() + 1.0f;
            hi = juce::jmax (0.0f, area.getHeight() - 2.0f);
            const float inner = juce::jmax (0.0f, area.getWidth() - 2.0f);
            pw = inner - juce::jmin (inner, 26.0f * u);
            zero = yi + 2.0f * u;
            span = hi - 4.0f * u;
            bottom = yi + hi;
        }
    };
} // namespace

void Drawer::drawReductionHistoryStill (juce::Graphics& g, juce::Rectangle<float> area, float u) const
{
    const HistoryGeometry h (area, u);
    g.setColour (juce::Colour (chromeWell));
    g.fillRoundedRectangle (area, 3.0f * u);
    g.setGradientFill (juce::ColourGradient::vertical (withAlphaByte (chromeBlack, 153), area.getY(),
                                                       juce::Colours::transparentBlack, area.getY() + 8.0f * u));
    g.fillRoundedRectangle ({area.getX(), area.getY(), area.getWidth(), 8.0f * u}, 3.0f * u);

    g.setFont (getUiFont (9.5f * u, 0));
    for (int db : {1, 3, 6, 10, 20})
    {
        // Placed with the curve that also draws the reduction, so 6 dB falls halfway down.
        const float gy = h.zero + h.span * reductionScale ((float) db);
        g.setColour (withAlphaByte (chromeWhite, 15));
        g.fillRect (h.xi, gy - 0.5f, h.pw, 1.0f);
        g.setColour (withAlphaByte (chromeMuted, 204));
        text (g, "-" + juce::String (db), {h.xi + h.pw + 2.0f * u, gy - 6.0f * u, 22.0f * u, 12.0f * u},
              juce::Justification::centredLeft);
    }
}

// Builds the input area, the reduction area and the reduction's outline for a range of ages, where
// 0 is the oldest slot and historyLength - 1 the newest. The input rises from the bottom and the
// reduction hangs from the top. The paths are shared members that each call overwrites, so they
// have to be filled in before the next call.
void Drawer::buildHistoryPaths (juce::Rectangle<float> area, float u, int firstAge, int lastAge, float xShift) const
{
    const HistoryGeometry h (area, u);
    auto& input = historyPaths[0];
    auto& reduction = historyPaths[1];
    auto& line = historyPaths[2];
    for (auto& p : historyPaths)
        p.clear(); // keeps its storage from the last frame

    // N slots have N - 1 steps between them, so the oldest lies on the left edge and the newest on
    // the right.
    const float step = h.pw / (float) (historyLength - 1);
    const float firstX = h.xi + (float) firstAge * step - xShift;
    input.startNewSubPath (firstX, h.bottom);
    reduction.startNewSubPath (firstX, h.zero);
    for (int j = firstAge; j <= lastAge; ++j)
    {
        // Turns an age into a place in the ring: the newest age gives the slot just before
        // historyIndex, the one written last.
        const auto slot = (size_t) ((historyIndex + j) % historyLength);
        const float px = h.xi + (float) j * step - xShift;
        input.lineTo (px, h.bottom - levelMeterScale (inputHistory[slot]) * (h.hi - 2.0f * u));
        const float ry = h.zero + h.span * reductionScale (reductionHistory[slot]);
        reduction.lineTo (px, ry);
        // The outline starts on the first value, not on the baseline as the areas do, so it gets
        // no vertical strokes at its ends.
        if (j == firstAge)
            line.startNewSubPath (px, ry);
        else
            line.lineTo (px, ry);
    }
    const float lastX = h.xi + (float) lastAge * step - xShift;
    input.lineTo (lastX, h.bottom);
    input.closeSubPath();
    reduction.lineTo (lastX, h.zero);
    reduction.closeSubPath();
}

void Drawer::fillHistoryPaths (juce::Graphics& g, float u) const
{
    // Back to front: the input lies under the reduction, and the outline comes last so that
    // neither fill dulls it.
    g.setColour (withAlphaByte (chromeWhite, 33));
    g.fillPath (historyPaths[0]);
    g.setColour (withAlphaByte (accent, 51));
    g.fillPath (historyPaths[1]);
    g.setColour (juce::Colour (accent));
    g.strokePath (historyPaths[2], juce::PathStrokeType (1.4f * u, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void Drawer::updateHistoryPicture (juce::Rectangle<float> area, float u, float scale) const
{
    // The plot moves one slot to the left per tick, so the picture of the last frame is moved by
    // whole pixels and only a strip at each end is drawn anew (the new slots on the right, the
    // edge of the well on the left); the part of a pixel that is left over is carried to the next
    // tick, so the picture never lags by a pixel or more. It holds the still parts under the
    // plot too, so the frame copies it instead of blending it over the background.
    const HistoryGeometry h (area, u);
    const float pad = 2.0f * u + 1.0f; // room for the line's round ends
    // Rounded outwards to whole pixels and kept inside the background, from which the still parts
    // are copied. The region below is the same rectangle in component coordinates, so one picture
    // pixel matches one screen pixel.
    const auto pixels = (juce::Rectangle<float> (h.xi - pad, area.getY(), h.pw + 2.0f * pad, area.getHeight()) * scale)
                            .getSmallestIntegerContainer()
                            .getIntersection (background.getBounds());
    const auto region = pixels.toFloat() / scale;
    const int width = juce::jmax (1, pixels.getWidth()), height = juce::jmax (1, pixels.getHeight());
    const float step = h.pw / (float) (historyLength - 1);
    // Several ticks may pass between two paints. Adding the length keeps the difference positive
    // after the index has wrapped.
    const int advanced = (historyIndex - history.index + historyLength) % historyLength;

    auto render = [&] (juce::Rectangle<int> strip, int firstAge, int lastAge)
    {
        juce::Graphics g (history.picture);
        g.reduceClipRegion (strip);
        // The fills are translucent and would build up over the old pixels, so the strip is first
        // put back to the still parts. This happens before the transform because both pictures are
        // in pixels.
        g.drawImageAt (background, -pixels.getX(), -pixels.getY());
        g.addTransform (juce::AffineTransform::translation (-region.getX(), -region.getY()).scaled (scale));
        // The picture sits history.lag pixels right of the true place: new parts follow it.
        buildHistoryPaths (area, u, firstAge, lastAge, -history.lag / scale);
        fillHistoryPaths (g, u);
    };
    // Leaves the lag out, which is less than a pixel; the callers' margin of two slots covers it.
    // The result can lie outside the history, so they limit it as well.
    auto ageAt = [&] (float pictureX) // the slot drawn at a pixel column of the picture
    { return (int) std::floor ((region.getX() + pictureX / scale - h.xi) / step); };

    const bool fresh = history.picture.isNull() || history.picture.getWidth() != width
                       || history.picture.getHeight() != height || history.area != region || history.scale != scale;
    // After more than an eighth of the history has gone by, or when size, place or scale differ,
    // the whole picture is drawn anew.
    if (fresh || advanced > historyLength / 8)
    {
        history.picture = juce::Image (juce::Image::RGB, width, height, false);
        history.area = region;
        history.scale = scale;
        // Cleared before drawing, because render shifts the plot by it.
        history.lag = 0.0f;
        render (history.picture.getBounds(), 0, historyLength - 1);
    }
    else if (advanced > 0)
    {
        // With a step of 1.25 pixels and a lag of 0.5, exact is 1.75: the picture moves by 1 and
        // 0.75 is carried over. The next tick gives 2.0, moves by 2 and carries nothing.
        const float exact = (float) advanced * step * scale + history.lag;
        const int moved = juce::jmin (width, (int) std::floor (exact));
        history.lag = exact - (float) moved;
        if (moved > 0)
            history.picture.moveImageSection (0, 0, moved, 0, width - moved, height);

        // Each strip is drawn from paths that reach two slots past it, so every pixel in it is
        // covered as a whole drawing would cover it.
        const int reach = (int) std::ceil ((step + pad) * scale) + 2;
        const int rightWidth = juce::jmin (width, moved + reach);
        const juce::Rectangle<int> right (width - rightWidth, 0, rightWidth, height);
        render (right, juce::jlimit (0, historyLength - 1, ageAt ((float) right.getX() - pad * scale) - 2),
                historyLength - 1);
        // Moving the picture pushes the plot over the well's left edge and cuts off its old start,
        // so this strip gets the edge back and a curve that begins at the present oldest slot.
        const juce::Rectangle<int> left (0, 0, juce::jmin (width, (int) std::ceil ((2.0f * pad + 3.0f * u) * scale) + 2), height);
        render (left, 0, juce::jlimit (0, historyLength - 1, ageAt ((float) left.getRight() + pad * scale) + 2));
    }
    // The next paint counts its ticks from here.
    history.index = historyIndex;
}

void Drawer::drawReductionHistory (juce::Graphics& g, juce::Rectangle<float> area, float u) const
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    updateHistoryPicture (area, u, scale);
    // At scale 1 the region lies on whole pixels, so rounding changes nothing and a plain copy
    // will do.
    if (scale == 1.0f)
        g.drawImageAt (history.picture, juce::roundToInt (history.area.getX()), juce::roundToInt (history.area.getY()));
    else
        g.drawImage (history.picture, history.area);
}

void Drawer::drawHistoryLegend (juce::Graphics& g, juce::Rectangle<float> area, float u) const
{
    // Over the shapes, so it stays readable.
    const HistoryGeometry h (area, u);
    g.setFont (getUiFont (10.5f * u, 1).withExtraKerningFactor (0.1f));
    g.setColour (juce::Colour (accent));
    text (g, "GAIN REDUCTION", {h.xi + 8.0f * u, h.bottom - 16.0f * u, 120.0f * u, 12.0f * u},
          juce::Justification::centredLeft);
    g.setColour (juce::Colour (chromeMuted));
    text (g, "INPUT", {h.xi + 104.0f * u, h.bottom - 16.0f * u, 60.0f * u, 12.0f * u}, juce::Justification::centredLeft);
}

namespace
{
    /** The rows of the gain-reduction box, top to bottom, each limited by what is left (unit u). */
    struct BoxGeometry
    {
        float labelY, labelH, numberY, numberH, lineY, lineH, peakY, peakH;

        BoxGeometry (juce::Rectangle<float> area, float u)
        {
            float y = area.getY(), rest = area.getHeight();
            // Hands out the height from the top. Once nothing is left, later rows get height 0 at
            // the lower edge instead of running out of the box. The gaps go through it too, and
            // their values are not used.
            auto take = [&] (float amount, float& at, float& height)
            {
                height = juce::jmin (rest, amount);
                at = y;
                y += height;
                rest -= height;
            };
            float gap, gapAt;
            take (13.0f * u, labelY, labelH);
            take (6.0f * u, gapAt, gap);
            take (40.0f * u, numberY, numberH);
            take (6.0f * u, gapAt, gap);
            take (1.0f, lineY, lineH);
            take (5.0f * u, gapAt, gap);
            take (16.0f * u, peakY, peakH);
        }
    };
} // namespace

void Drawer::drawReductionBoxStill (juce::Graphics& g, juce::Rectangle<float> area, float u) const
{
    const BoxGeometry b (area, u);
    const float x = area.getX(), w = area.getWidth();
    g.setFont (getUiFont (11.5f * u, 1).withExtraKerningFactor (0.12f));
    g.setColour (juce::Colour (chromeMuted));
    text (g, "GAIN REDUCTION", {x, b.labelY, w, b.labelH}, juce::Justification::centredLeft);

    const float unitW = juce::jmin (w, 22.0f * u);
    g.setFont (getUiFont (14.0f * u, 0));
    // Starts 14 units below the top of the number's row, so the small unit sits low beside the
    // large digits. drawReductionBox ends the number 26 units from the right, 4 before this text.
    text (g, "dB", {x + w - unitW, b.numberY + 14.0f * u, unitW, juce::jmax (0.0f, b.numberH - 14.0f * u)},
          juce::Justification::centredLeft);

    g.setColour (withAlphaByte (chromeWhite, 18));
    g.fillRect (x, b.lineY, w, b.lineH);

    g.setFont (getUiFont (12.0f * u, 0));
    g.setColour (juce::Colour (chromeMuted));
    text (g, "PEAK", {x, b.peakY, 40.0f * u, b.peakH}, juce::Justification::centredLeft);
}

void Drawer::drawReductionBox (juce::Graphics& g, juce::Rectangle<float> area, float u) const
{
    const BoxGeometry b (area, u);
    const float x = area.getX(), w = area.getWidth();
    // Anything smaller would be rounded to about 0.0, so it is shown as a plain zero in the
    // neutral colour, without a minus sign.
    const bool reducing = reductionShown > 0.05f;
    g.setFont (getUiFont (38.0f * u, 0));
    g.setColour (juce::Colour (reducing ? accent : chromeText));
    text (g, reducing ? reductionText (reductionShown) : juce::String ("0.0"),
          {x, b.numberY, juce::jmax (0.0f, w - 26.0f * u), b.numberH}, juce::Justification::centredRight);

    g.setFont (getUiFont (12.0f * u, 0));
    g.setColour (juce::Colour (chromeText));
    // The largest reduction since the last click on the box, with the same limit as the number
    // above.
    text (g, reductionMax > 0.05f ? reductionText (reductionMax) + " dB" : juce::String ("0.0 dB"),
          {x, b.peakY + b.peakH - 16.0f * u, w, 16.0f * u}, juce::Justification::centredRight);
}
} // namespace qm::ui
