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
    constexpr std::uint32_t peakFill = 0xd9dde2;
    constexpr float clipThreshold = 0.9995f;
    constexpr float fallDbPerSecond = 18.0f;
    constexpr double holdSeconds = 1.5;

    double steadySeconds()
    {
        return juce::Time::getMillisecondCounterHiRes() / 1000.0;
    }

    void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> area, juce::Justification j)
    {
        g.drawText (s, area, j, true);
    }

    juce::String reductionText (float db)
    {
        return "-" + juce::String (db, 1);
    }
} // namespace

float levelMeterScale (float db)
{
    if (db <= -60.0f)
        return 0.0f;
    return std::pow ((juce::jmin (db, 0.0f) + 60.0f) / 60.0f, 1.5f);
}

float reductionScale (float reductionDb)
{
    return std::sqrt (juce::jlimit (0.0f, 24.0f, reductionDb) / 24.0f);
}

juce::String formatMeterDecibels (float db)
{
    if (db <= -59.95f)
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    return (db > 0.05f ? "+" : "") + juce::String (db, 1);
}

float linearToMeterDb (float linear)
{
    return linear > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (linear)) : -100.0f;
}

Drawer::Drawer (MeterTaps* meterTaps, std::uint32_t accentColour)
    : taps (meterTaps), accent (accentColour), clock (steadySeconds)
{
    inputHistory.fill (-100.0f);
    setOpaque (true);
}

Drawer::~Drawer()
{
    stopTimer();
}

void Drawer::setClock (Clock newClock)
{
    clock = newClock ? std::move (newClock) : Clock (steadySeconds);
}

void Drawer::visibilityChanged()
{
    if (!isVisible())
    {
        stopTimer();
        return;
    }
    // A long pause counts as nothing: the first tick measures from now.
    lastTickTime = clock();
    startTimer (tickMilliseconds);
}

float Drawer::updateMeter (LevelTap& tap, MeterChannel* pair, double now, float dt)
{
    const auto taken = tap.take();
    float level = -100.0f;
    for (size_t i = 0; i < 2; ++i)
    {
        auto& c = pair[i];
        const float p = taken.peak[i].load (std::memory_order_relaxed);
        const float r = taken.rms[i].load (std::memory_order_relaxed);
        const float L = linearToMeterDb (p);

        c.peakDb = L >= c.peakDb ? L : juce::jmax (L, c.peakDb - fallDbPerSecond * dt);
        if (L >= c.holdDb)
        {
            c.holdDb = L;
            c.holdUntil = now + holdSeconds;
        }
        else if (now > c.holdUntil)
        {
            c.holdDb = juce::jmax (c.peakDb, c.holdDb - fallDbPerSecond * dt);
        }
        c.meanSquare += (1.0f - std::exp (-dt / 0.3f)) * (r * r - c.meanSquare);
        if (p >= clipThreshold)
            c.clipped = true;
        level = juce::jmax (level, L);
    }
    return level;
}

void Drawer::tick()
{
    const double now = clock();
    const auto dt = (float) juce::jlimit (0.001, 0.25, now - lastTickTime);
    lastTickTime = now;

    if (taps != nullptr)
    {
        const float inputLevel = updateMeter (taps->input, &channels[0], now, dt);
        updateMeter (taps->output, &channels[2], now, dt);

        const float g = taps->takeReductionPeak();
        if (g >= reductionShown)
            reductionShown = g;
        else
            reductionShown += (1.0f - std::exp (-dt / 0.15f)) * (g - reductionShown);
        reductionMax = juce::jmax (reductionMax, g);

        reductionHistory[(size_t) historyIndex] = g;
        inputHistory[(size_t) historyIndex] = inputLevel;
        historyIndex = (historyIndex + 1) % historyLength;
    }
    repaint();
}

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
    for (auto [area, first] : {std::pair{l.input, 0}, std::pair{l.output, 2}})
        if (area.contains (p))
            for (int i = first; i < first + 2; ++i)
            {
                channels[(size_t) i].clipped = false;
                channels[(size_t) i].holdDb = channels[(size_t) i].peakDb;
            }
    repaint();
}

void Drawer::paint (juce::Graphics& g)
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
    drawLevelMeter (g, l.input, u, &channels[0], "INPUT");
    drawLevelMeter (g, l.output, u, &channels[2], "OUTPUT");
    drawReductionHistory (g, l.history, u);
    drawReductionBox (g, l.reductionBox, u);
}

void Drawer::drawLevelMeter (juce::Graphics& g, juce::Rectangle<float> area, float u, const MeterChannel* pair,
                             const juce::String& label) const
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float labelH = juce::jmin (h, 13.0f * u);
    g.setFont (getUiFont (11.5f * u, 1).withExtraKerningFactor (0.12f));
    g.setColour (juce::Colour (chromeMuted));
    text (g, label, {x, y, w, labelH}, juce::Justification::centredLeft);

    const float top = y + labelH, t = h - labelH;
    const float R = juce::jmin (t, 15.0f * u);
    const float B = t - R - juce::jmin (t - R, 3.0f * u);
    const float c = juce::jmin (B, 4.0f * u);
    const float T = top + c + juce::jmin (B - c, 2.0f * u), G = top + B, F = G - T;
    const float hotZone = G - F * std::pow (0.9f, 1.5f);

    for (int i = 0; i < 2; ++i)
    {
        const auto& ch = pair[i];
        const float bx = x + 12.0f * u * (float) i, bw = 9.0f * u;
        g.setColour (juce::Colour (ch.clipped ? clipRed : clipOff));
        g.fillRect (bx, top, bw, c);
        g.setColour (juce::Colour (chromeWell));
        g.fillRect (bx, T, bw, F);

        const float S = G - F * levelMeterScale (linearToMeterDb (std::sqrt (ch.meanSquare)));
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (rmsTop), T, juce::Colour (rmsBottom), G));
        g.fillRect (bx, S, bw, G - S);

        const float P = G - F * levelMeterScale (ch.peakDb);
        g.setColour (juce::Colour (peakFill).withAlpha ((juce::uint8) 89));
        g.fillRect (bx, P, bw, juce::jmax (0.0f, S - P));
        if (P < hotZone)
        {
            g.setColour (withAlphaByte (accent, 230));
            g.fillRect (bx, P, bw, hotZone - P);
        }
        if (ch.holdDb > -60.0f)
        {
            g.setColour (ch.holdDb > -0.5f ? juce::Colour (clipRed) : withAlphaByte (chromeWhite, 217));
            g.fillRect (bx, G - F * levelMeterScale (ch.holdDb) - 0.75f * u, bw, 1.5f * u);
        }
    }

    const float E = juce::jmin (w, 21.0f * u);
    const float s = juce::jmax (0.0f, B - 6.0f * u), base = top + 6.0f * u + s;
    g.setFont (getUiFont (9.5f * u, 0));
    for (int mark : {0, -6, -12, -24, -48})
    {
        const float my = base - s * levelMeterScale ((float) mark);
        g.setColour (withAlphaByte (chromeMuted, 153));
        g.fillRect (x + E + 2.0f * u, my - 0.5f, 3.0f * u, 1.0f);
        g.setColour (juce::Colour (chromeMuted));
        text (g, juce::String (-mark), {x + E + 6.0f * u, my - 6.0f * u, juce::jmax (0.0f, w - E - 5.0f * u), 12.0f * u},
              juce::Justification::centredLeft);
    }

    const float v = juce::jmax (pair[0].holdDb, pair[1].holdDb);
    g.setFont (getUiFont (13.0f * u, 0));
    g.setColour (juce::Colour (v > -0.5f ? clipRed : chromeText));
    text (g, formatMeterDecibels (v), {x, y + h - R, 55.0f * u, R}, juce::Justification::centredLeft);
}

void Drawer::drawReductionHistory (juce::Graphics& g, juce::Rectangle<float> area, float u) const
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour (juce::Colour (chromeWell));
    g.fillRoundedRectangle (area, 3.0f * u);
    g.setGradientFill (juce::ColourGradient::vertical (withAlphaByte (chromeBlack, 153), y,
                                                       juce::Colours::transparentBlack, y + 8.0f * u));
    g.fillRoundedRectangle ({x, y, w, 8.0f * u}, 3.0f * u);

    const float xi = x + 1.0f, yi = y + 1.0f, hi = juce::jmax (0.0f, h - 2.0f);
    const float inner = juce::jmax (0.0f, w - 2.0f);
    const float pw = inner - juce::jmin (inner, 26.0f * u);
    const float z = yi + 2.0f * u, hr = hi - 4.0f * u, bottom = yi + hi;

    g.setFont (getUiFont (9.5f * u, 0));
    for (int db : {1, 3, 6, 10, 20})
    {
        const float gy = z + hr * reductionScale ((float) db);
        g.setColour (withAlphaByte (chromeWhite, 15));
        g.fillRect (xi, gy - 0.5f, pw, 1.0f);
        g.setColour (withAlphaByte (chromeMuted, 204));
        text (g, "-" + juce::String (db), {xi + pw + 2.0f * u, gy - 6.0f * u, 22.0f * u, 12.0f * u},
              juce::Justification::centredLeft);
    }

    juce::Path input, reduction, line;
    input.preallocateSpace (3 * (historyLength + 3));
    reduction.preallocateSpace (3 * (historyLength + 3));
    line.preallocateSpace (3 * (historyLength + 1));
    input.startNewSubPath (xi, bottom);
    reduction.startNewSubPath (xi, z);
    for (int j = 0; j < historyLength; ++j)
    {
        const auto slot = (size_t) ((historyIndex + j) % historyLength);
        const float px = xi + (float) j * pw / (float) (historyLength - 1);
        input.lineTo (px, bottom - levelMeterScale (inputHistory[slot]) * (hi - 2.0f * u));
        const float ry = z + hr * reductionScale (reductionHistory[slot]);
        reduction.lineTo (px, ry);
        if (j == 0)
            line.startNewSubPath (px, ry);
        else
            line.lineTo (px, ry);
    }
    input.lineTo (xi + pw, bottom);
    input.closeSubPath();
    reduction.lineTo (xi + pw, z);
    reduction.closeSubPath();

    g.setColour (withAlphaByte (chromeWhite, 33));
    g.fillPath (input);
    g.setColour (withAlphaByte (accent, 51));
    g.fillPath (reduction);
    g.setColour (juce::Colour (accent));
    g.strokePath (line, juce::PathStrokeType (1.4f * u, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setFont (getUiFont (10.5f * u, 1).withExtraKerningFactor (0.1f));
    g.setColour (juce::Colour (accent));
    text (g, "GAIN REDUCTION", {xi + 8.0f * u, bottom - 16.0f * u, 120.0f * u, 12.0f * u}, juce::Justification::centredLeft);
    g.setColour (juce::Colour (chromeMuted));
    text (g, "INPUT", {xi + 104.0f * u, bottom - 16.0f * u, 60.0f * u, 12.0f * u}, juce::Justification::centredLeft);
}

void Drawer::drawReductionBox (juce::Graphics& g, juce::Rectangle<float> area, float u) const
{
    const float x = area.getX(), w = area.getWidth();
    float y = area.getY(), rest = area.getHeight();
    auto take = [&rest, &y] (float amount)
    {
        const float taken = juce::jmin (rest, amount);
        const float at = y;
        y += taken;
        rest -= taken;
        return std::pair{at, taken};
    };

    const auto [labelY, a] = take (13.0f * u);
    g.setFont (getUiFont (11.5f * u, 1).withExtraKerningFactor (0.12f));
    g.setColour (juce::Colour (chromeMuted));
    text (g, "GAIN REDUCTION", {x, labelY, w, a}, juce::Justification::centredLeft);

    take (6.0f * u);
    const auto [y1, n] = take (40.0f * u);
    const bool reducing = reductionShown > 0.05f;
    g.setFont (getUiFont (38.0f * u, 0));
    g.setColour (juce::Colour (reducing ? accent : chromeText));
    text (g, reducing ? reductionText (reductionShown) : juce::String ("0.0"), {x, y1, juce::jmax (0.0f, w - 26.0f * u), n},
          juce::Justification::centredRight);
    const float unitW = juce::jmin (w, 22.0f * u);
    g.setFont (getUiFont (14.0f * u, 0));
    g.setColour (juce::Colour (chromeMuted));
    text (g, "dB", {x + w - unitW, y1 + 14.0f * u, unitW, juce::jmax (0.0f, n - 14.0f * u)}, juce::Justification::centredLeft);

    take (6.0f * u);
    const auto [lineY, lineH] = take (1.0f);
    g.setColour (withAlphaByte (chromeWhite, 18));
    g.fillRect (x, lineY, w, lineH);

    take (5.0f * u);
    const auto [rowY, k] = take (16.0f * u);
    g.setFont (getUiFont (12.0f * u, 0));
    g.setColour (juce::Colour (chromeMuted));
    text (g, "PEAK", {x, rowY, 40.0f * u, k}, juce::Justification::centredLeft);
    g.setColour (juce::Colour (chromeText));
    text (g, reductionMax > 0.05f ? reductionText (reductionMax) + " dB" : juce::String ("0.0 dB"),
          {x, rowY + k - 16.0f * u, w, 16.0f * u}, juce::Justification::centredRight);
}
} // namespace qm::ui
