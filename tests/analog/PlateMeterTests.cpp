/*
 * Drives the meter widget tick by tick and checks both its needle physics and the pixels it
 * paints. The static level law and step function are tested on their own first. The other tests
 * build a meter from windowStyle with a level callback and an activity callback, call
 * timerCallback themselves instead of waiting for a timer, then read position and glow or render
 * the widget. Callbacks capture locals by reference, so a test changes level or activity by
 * assigning a variable between ticks. Paint tests call placeAtOnePixelPerUnit before render,
 * because their pixel coordinates are plate units less the window's corner.
 */
#include "support/WidgetTestSupport.h"
#include "plugin/ui/analog/PlateMeter.h"

#include <gtest/gtest.h>

using namespace qm::analog;
using qm::test::render;

namespace
{
// Turns the step test's tick count into seconds: 28 ticks are 28 / 60 = 0.467 s.
constexpr float ticksPerSecond = 60.0f;

/** A window of 200 x 100 plate units drawn at one pixel per unit, pivot below it. */
PlateMeterStyle windowStyle (int lamps)
{
    PlateMeterStyle s;
    s.bounds = {100, 50, 200, 100};
    // The window ends at y = 150, so the pivot sits 40 units below its bottom edge, centred at x =
    // 200.
    s.pivot = {200, 190};
    s.needleLength = 100;
    s.needleStart = 40;
    // In degrees: position 0 lies at -46 and position 1 at +46 from upright.
    s.halfSweep = 46;
    s.glowColour = 0xffffffff;
    s.glowAlpha = 0.9f;
    s.lampCount = lamps;
    return s;
}

void placeAtOnePixelPerUnit (PlateMeter& meter)
{
    meter.scale = 1.0f;
    // Image pixel (0, 0) is the window's top-left corner, so plate point (200, 140) lands on pixel
    // (100, 90).
    meter.setBounds (meter.getStyle().bounds.toNearestInt());
}

float brightness (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getBrightness();
}
} // namespace

TEST (NeedleMeter, TargetLawIsLinearInAmplitudeAndClamped)
{
    const struct
    {
        // The values follow 10^((dB - 3) / 20), so +3 dB is full scale and 0 dB gives 0.70795.
        // Input is held to -40..+4 dB first, which is why 12 dB gives the same target as 4 dB.
        float db, target;
    } cases[] = {
        {3.0f, 1.0f},      {0.0f, 0.70795f}, {-20.0f, 0.070795f}, {4.0f, 1.12202f},
        {12.0f, 1.12202f}, {-40.0f, 0.0070795f}, {-100.0f, 0.0070795f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (PlateMeter::needleTarget (c.db), c.target, 1.0e-5f) << c.db << " dB";
}

TEST (NeedleMeter, StepFromRestOvershootsOnceAndSettlesWithinOnePercent)
{
    float position = 0.0f, velocity = 0.0f, peak = 0.0f;
    int peakTick = 0, settledFrom = 0;
    std::vector<float> trace;
    for (int tick = 1; tick <= 120; ++tick)
    {
        PlateMeter::stepNeedle (1.0f, position, velocity);
        trace.push_back (position);
        if (position > peak)
        {
            peak = position;
            peakTick = tick;
        }
        // Remembers the tick after the last one outside the 1 % band, so a late excursion moves
        // the settling time out. A needle that never settled would give 121, or 2.02 s, and fail.
        if (std::abs (position - 1.0f) >= 0.01f)
            settledFrom = tick + 1;
    }
    EXPECT_NEAR (peak, 1.016f, 0.002f);
    EXPECT_NEAR ((float) settledFrom / ticksPerSecond, 0.47f, 0.02f);
    // No ringing: after the one peak the needle never dips back below the target noticeably.
    for (size_t i = (size_t) peakTick; i < trace.size(); ++i)
        EXPECT_GT (trace[i], 0.999f) << "tick " << i + 1;
}

TEST (NeedleMeter, WithoutALevelRestsAtZeroDecibels)
{
    // Both callbacks are empty: the meter must then take 0 dB as its level and count as active,
    // hence a glow of 1.
    PlateMeter meter (windowStyle (2), {}, {});
    EXPECT_NEAR (meter.getPosition(), 0.708f, 0.001f); // starts there, no swing up
    for (int i = 0; i < 120; ++i)
        meter.timerCallback();
    EXPECT_NEAR (meter.getPosition(), 0.708f, 0.001f);
    EXPECT_EQ (meter.getGlow(), 1.0f);
}

TEST (NeedleMeter, StartsAtTheCurrentLevelWithoutAskingWhetherActive)
{
    int activeCalls = 0;
    PlateMeter meter (windowStyle (2), [] { return -20.0f; }, [&] { ++activeCalls; return false; });
    EXPECT_NEAR (meter.getPosition(), 0.0708f, 1.0e-4f);
    // The constructor reads the level once to place the needle but must not call the activity
    // callback, even though it would answer false here.
    EXPECT_EQ (activeCalls, 0);
}

TEST (NeedleMeter, PositionStopsAtTheClampsAndIsDrawnWithinTheSwing)
{
    float level = 12.0f;
    PlateMeter meter (windowStyle (2), [&] { return level; }, {});
    for (int i = 0; i < 120; ++i)
        meter.timerCallback();
    // Two limits differ on purpose in this test: 12 dB aims at 1.122, the position is stopped at
    // 1.04, and the drawn angle already stops at 1.03, which is 92 * 1.03 - 46 = 48.76 degrees.
    EXPECT_EQ (meter.getPosition(), 1.04f);
    EXPECT_EQ (meter.needleAngle (1.04f), meter.needleAngle (1.03f));
    EXPECT_NEAR (juce::radiansToDegrees (meter.needleAngle (1.03f)), 2.0f * 46.0f * 1.03f - 46.0f, 1.0e-4f);

    level = -100.0f;
    float lowest = 1.0f;
    for (int i = 0; i < 120; ++i)
    {
        meter.timerCallback();
        // The final position alone would hide an undershoot, so the lowest point of the whole fall
        // is kept and compared with the lower stop.
        lowest = std::min (lowest, meter.getPosition());
    }
    EXPECT_GE (lowest, -0.03f);
    EXPECT_NEAR (meter.getPosition(), 0.00708f, 1.0e-4f);
    EXPECT_EQ (meter.needleAngle (-0.5f), meter.needleAngle (-0.03f));
}

TEST (NeedleMeter, InactiveUnitDropsTheNeedleAndFadesTheGlowWithoutReadingTheLevel)
{
    bool on = true;
    int levelCalls = 0;
    PlateMeter meter (windowStyle (2), [&] { ++levelCalls; return 3.0f; }, [&] { return on; });
    // Construction has already read the level, so the count starts again here to cover the
    // inactive ticks alone.
    levelCalls = 0;
    on = false;
    meter.timerCallback();
    // One tick takes 12 % of the remaining distance to the target, so the glow goes from 1 to 0.88
    // and is far below 0.001 after 120 ticks.
    EXPECT_NEAR (meter.getGlow(), 0.88f, 1.0e-6f);
    for (int i = 0; i < 119; ++i)
        meter.timerCallback();
    EXPECT_EQ (levelCalls, 0);
    EXPECT_NEAR (meter.getPosition(), 0.0f, 0.001f);
    EXPECT_LT (meter.getGlow(), 0.001f);

    on = true;
    for (int i = 0; i < 120; ++i)
        meter.timerCallback();
    EXPECT_GT (meter.getGlow(), 0.999f);
    EXPECT_NEAR (meter.getPosition(), 1.0f, 0.001f);
}

TEST (NeedleMeter, LampsLightTheWindowFromBelowAtTheirPlaces)
{
    const struct
    {
        int lamps;
        std::vector<float> brightestAt; // fractions of the window width, along the bottom row
    } cases[] = {{1, {0.5f}}, {2, {0.14f, 0.86f}}, {3, {0.14f, 0.5f, 0.86f}}};
    for (const auto& c : cases)
    {
        // The low level parks the needle near the left end of its swing.
        PlateMeter meter (windowStyle (c.lamps), [] { return -100.0f; }, {});
        placeAtOnePixelPerUnit (meter);
        const auto image = render (meter, juce::Colours::black);
        for (float t : c.brightestAt)
        {
            // The image is 200 pixels wide, so the fractions 0.14, 0.5 and 0.86 become columns 28,
            // 100 and 172.
            const int x = juce::roundToInt (t * 200.0f);
            // Comparing with points 12 pixels to either side tests for a local peak without fixing
            // an absolute brightness.
            EXPECT_GT (brightness (image, x, 99), brightness (image, x + 12, 99)) << c.lamps << " lamps at " << t;
            EXPECT_GT (brightness (image, x, 99), brightness (image, x - 12, 99)) << c.lamps << " lamps at " << t;
        }
    }
}

TEST (NeedleMeter, WithoutLampsOneGlowRisesUnderThePivotAndTheCornersStayDark)
{
    auto style = windowStyle (0);
    style.vignette = 1.0f; // ignored without lamps
    PlateMeter meter (style, [] { return -100.0f; }, {});
    placeAtOnePixelPerUnit (meter);
    const auto image = render (meter, juce::Colours::black);
    // Column 100 is directly above the pivot (200 - 100), on the bottom row where the glow is
    // strongest.
    EXPECT_GT (brightness (image, 100, 99), 0.8f);
    EXPECT_LT (brightness (image, 2, 2), 0.05f);
    EXPECT_LT (brightness (image, 197, 2), 0.05f);
}

TEST (NeedleMeter, ShadeGrowsAsTheGlowGoesOut)
{
    bool on = true;
    auto style = windowStyle (2);
    style.glowAlpha = 0.0f; // only the shade changes the face
    PlateMeter meter (style, [] { return -100.0f; }, [&] { return on; });
    placeAtOnePixelPerUnit (meter);
    EXPECT_EQ (render (meter).getPixelAt (100, 20), juce::Colour (juce::Colours::white)); // glow 1: no shade

    on = false;
    for (int i = 0; i < 200; ++i)
        meter.timerCallback();
    // White under 0x0a0806 at alpha 0.62.
    const auto shaded = render (meter).getPixelAt (100, 20);
    // The shade is blended over white: red becomes 96.9 + 6.2 = 103.1 and blue 96.9 + 3.7 = 100.6,
    // with 2 steps allowed for rounding.
    EXPECT_NEAR (shaded.getRed(), 255 * 0.38 + 10 * 0.62, 2);
    EXPECT_NEAR (shaded.getBlue(), 255 * 0.38 + 6 * 0.62, 2);
}

TEST (NeedleMeter, NeedleIsDrawnAlongItsAngle)
{
    for (float db : {-20.0f, 0.0f, 3.0f})
    {
        auto style = windowStyle (2);
        style.glowAlpha = 0.0f;
        style.shadowAlpha = 0.0f;
        style.needleWidth = 2.0f;
        // The callback copies db, and the constructor already places the needle there, so no ticks
        // are needed before painting.
        PlateMeter meter (style, [db] { return db; }, {});
        placeAtOnePixelPerUnit (meter);
        const auto image = render (meter);
        const float theta = meter.needleAngle (meter.getPosition());
        // Angle 0 points straight up and grows clockwise; the minus sign is there because y grows
        // downwards on the screen.
        const juce::Point<float> d (std::sin (theta), -std::cos (theta));
        for (float radius : {60.0f, 90.0f, 110.0f})
        {
            const auto onNeedle = style.pivot + d * radius - style.bounds.getTopLeft();
            // Keeps a changed style from probing outside the image. With the present numbers the
            // nine probes all fall inside.
            if (image.getBounds().contains (onNeedle.toInt()))
            {
                EXPECT_LT (brightness (image, (int) onNeedle.x, (int) onNeedle.y), 0.3f) << db << " dB, r " << radius;
            }
        }
        // Turning the direction by 0.2 rad at radius 90 moves the probe about 18 units off the
        // needle, well clear of its width of 2.
        const auto beside = style.pivot + d.rotatedAboutOrigin (0.2f) * 90.0f - style.bounds.getTopLeft();
        EXPECT_GT (brightness (image, (int) beside.x, (int) beside.y), 0.9f) << db << " dB";
    }
}

TEST (NeedleMeter, ClicksReachThePanelBeneath)
{
    PlateMeter meter (windowStyle (2), {}, {});
    // Both start true so that a false can only come from the meter's own answer.
    bool self = true, children = true;
    meter.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}
