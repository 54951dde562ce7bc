// The meters drawer with its clock in the test's hands: ballistics, latches, resets and the
// rule that a hidden drawer takes nothing from the taps.
#include "UiTestSupport.h"

#include <plugin/ui/Drawer.h>

namespace qm::test
{
namespace
{
    using ui::Drawer;

    // Drives the drawer without waiting for real time: a test puts levels into the taps, sets the
    // clock, ticks once and reads back the channels, the history and the reduction. Only the timer
    // test goes back to the real clock and pumps messages. The clock lambda captures this and the
    // drawer points at taps, so a rig must stay where it was built, and taps is declared before
    // the drawer so that it outlives it.
    struct DrawerRig
    {
        MeterTaps taps;
        double now = 100.0;
        Drawer drawer{&taps, 0xffe8913f};

        DrawerRig()
        {
            drawer.setClock ([this] { return now; });
            drawer.setBounds (0, 0, 1100, 130);
        }

        /** One tick at time t with both input channels peaking at p. */
        void tickAt (double t, float inputPeak, float reduction = 0.0f)
        {
            now = t;
            // A peak of zero records nothing at all, so such a tick shows how the drawer falls
            // when the taps are empty.
            if (inputPeak > 0.0f)
                for (int slot = 0; slot < 2; ++slot)
                    taps.input.record (slot, inputPeak, inputPeak * 0.5f);
            if (reduction > 0.0f)
                taps.holdReduction (reduction);
            drawer.tick();
        }
    };

    juce::MouseEvent clickAt (juce::Component& c, juce::Point<float> p)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return {source, p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), p,
                juce::Time::getCurrentTime(), 1, false};
    }

    const juce::String emDash = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
} // namespace

TEST (DrawerScales, LevelAndReductionCurvesAndTheReadoutText)
{
    // The scale is clamped to 1 from 0 dB up and to 0 from -60 dB down, and is not linear between:
    // -12 dB sits at 0.716, where a straight line would give 0.8.
    for (auto [db, scale] : {std::pair{0.0f, 1.0f}, {6.0f, 1.0f}, {-6.0f, 0.854f}, {-12.0f, 0.716f}, {-24.0f, 0.465f},
                             {-48.0f, 0.089f}, {-60.0f, 0.0f}, {-100.0f, 0.0f}})
        EXPECT_NEAR (ui::levelMeterScale (db), scale, 0.0005f) << db;
    // 6 dB is a quarter of the 24 dB range yet fills half the scale, so light reduction stays
    // readable; negative values clamp to 0.
    for (auto [db, scale] : {std::pair{0.0f, 0.0f}, {6.0f, 0.5f}, {24.0f, 1.0f}, {40.0f, 1.0f}, {-3.0f, 0.0f}})
        EXPECT_NEAR (ui::reductionScale (db), scale, 1.0e-6f) << db;
    // The dash takes over between -59.9 and -59.95. The sign follows the rounded value: 0.04 reads
    // "0.0" without a plus, while 0.06 becomes "+0.1".
    for (auto [db, text] : {std::pair{-59.95f, emDash}, {-80.0f, emDash}, {-59.9f, juce::String ("-59.9")},
                            {-3.26f, juce::String ("-3.3")}, {0.04f, juce::String ("0.0")},
                            {0.06f, juce::String ("+0.1")}, {2.0f, juce::String ("+2.0")}})
        EXPECT_EQ (ui::formatMeterDecibels (db), text) << db;
    EXPECT_EQ (ui::linearToMeterDb (0.0f), -100.0f);
    // 1.0e-9 would be -180 dB; the floor of -100 catches it along with zero, which has no
    // logarithm.
    EXPECT_EQ (ui::linearToMeterDb (1.0e-9f), -100.0f);
    EXPECT_NEAR (ui::linearToMeterDb (0.5f), -6.0206f, 1.0e-4f);
}

TEST (DrawerBallistics, PeakFallsAt18DbPerSecondAndTheHoldWaits1Point5Seconds)
{
    DrawerRig rig;
    rig.drawer.setVisible (true);
    // Ticks every 0.1 s after one full-scale peak; then a pause of two seconds.
    const std::pair<int, std::pair<float, float>> checks[] = {
        {0, {0.0f, 0.0f}},      {1, {-1.8f, 0.0f}},     {5, {-9.0f, 0.0f}},
        {14, {-25.2f, 0.0f}},   {16, {-28.8f, -1.8f}},  {17, {-30.6f, -3.6f}},
    };
    // Runs on across the checks, so each tick happens once and the table must stay in ascending
    // order. The peak loses 1.8 dB a tick; the hold is still at 0 dB on tick 15 and first falls on
    // tick 16, 1.6 s after the peak.
    int tick = 0;
    for (const auto& [at, expected] : checks)
    {
        for (; tick <= at; ++tick)
            rig.tickAt (100.0 + 0.1 * tick, tick == 0 ? 1.0f : 0.0f);
        EXPECT_NEAR (rig.drawer.getChannel (0).peakDb, expected.first, 1.0e-3f) << at;
        EXPECT_NEAR (rig.drawer.getChannel (0).holdDb, expected.second, 1.0e-3f) << at;
        EXPECT_EQ (rig.drawer.getChannel (1).peakDb, rig.drawer.getChannel (0).peakDb);
    }
    // The elapsed time is capped, so both values drop by 18 x 0.25 = 4.5 dB: -30.6 to -35.1 and
    // -3.6 to -8.1.
    rig.tickAt (103.7, 0.0f); // two seconds count as 0.25 s
    EXPECT_NEAR (rig.drawer.getChannel (0).peakDb, -35.1f, 1.0e-3f);
    EXPECT_NEAR (rig.drawer.getChannel (0).holdDb, -8.1f, 1.0e-3f);

    // Two ticks at the same moment still move by the smallest step of 1 ms.
    const float before = rig.drawer.getChannel (0).peakDb;
    rig.tickAt (103.7, 0.0f);
    EXPECT_NEAR (rig.drawer.getChannel (0).peakDb, before - 0.018f, 1.0e-4f);
}

TEST (DrawerBallistics, ClipLatchesFrom0Point9995UntilAClickOnItsMeter)
{
    for (auto [peak, clips] : {std::pair{0.9995f, true}, {0.9994f, false}, {1.5f, true}})
    {
        DrawerRig rig;
        rig.drawer.setVisible (true);
        rig.tickAt (100.0, peak);
        rig.tickAt (100.5, 0.0f);
        EXPECT_EQ (rig.drawer.getChannel (0).clipped, clips) << peak;
        EXPECT_FALSE (rig.drawer.getChannel (2).clipped) << "the output meter saw nothing";

        const auto layout = rig.drawer.layout();
        rig.drawer.mouseDown (clickAt (rig.drawer, layout.output.getCentre()));
        EXPECT_EQ (rig.drawer.getChannel (0).clipped, clips);
        rig.drawer.mouseDown (clickAt (rig.drawer, layout.input.getCentre()));
        EXPECT_FALSE (rig.drawer.getChannel (0).clipped);
        // The click also drops the hold to the current peak. The two differed before it: the 0.5 s
        // gap counts as 0.25 s, so the peak had fallen 4.5 dB while the hold was still waiting.
        EXPECT_EQ (rig.drawer.getChannel (0).holdDb, rig.drawer.getChannel (0).peakDb);
    }
}

TEST (DrawerBallistics, MonoSignalDrivesBothBarsOfItsMeter)
{
    DrawerRig rig;
    juce::AudioBuffer<float> mono (1, 64);
    mono.clear();
    mono.setSample (0, 10, 0.5f);
    rig.taps.input.measure (mono, 1);
    rig.drawer.tick();
    EXPECT_NEAR (rig.drawer.getChannel (0).peakDb, -6.0206f, 1.0e-3f);
    EXPECT_EQ (rig.drawer.getChannel (1).peakDb, rig.drawer.getChannel (0).peakDb);
    EXPECT_EQ (rig.drawer.getChannel (1).meanSquare, rig.drawer.getChannel (0).meanSquare);
    // Without this the equality above could pass with both mean squares at zero.
    EXPECT_GT (rig.drawer.getChannel (0).meanSquare, 0.0f);
}

TEST (DrawerBallistics, ReductionRisesAtOnceFallsSmoothlyAndItsPeakResetsByClick)
{
    DrawerRig rig;
    rig.tickAt (100.0, 0.5f, 6.0f);
    EXPECT_EQ (rig.drawer.getReductionShown(), 6.0f);
    EXPECT_EQ (rig.drawer.getReductionMax(), 6.0f);
    EXPECT_EQ (rig.drawer.getReductionHistory (0), 6.0f);
    EXPECT_NEAR (rig.drawer.getInputHistory (0), -6.0206f, 1.0e-3f);
    EXPECT_EQ (rig.drawer.getHistoryIndex(), 1);

    rig.tickAt (100.15, 0.0f);
    // The shown value decays exponentially with a time constant of 0.15 s, so one such step leaves
    // 6 / e, about 2.2 dB.
    EXPECT_NEAR (rig.drawer.getReductionShown(), 6.0f * std::exp (-1.0f), 1.0e-3f);
    EXPECT_EQ (rig.drawer.getReductionMax(), 6.0f);
    // The history stores what this tick received, here silence, not the peak bar that is still
    // falling.
    EXPECT_EQ (rig.drawer.getInputHistory (1), -100.0f);

    rig.drawer.mouseDown (clickAt (rig.drawer, rig.drawer.layout().reductionBox.getCentre()));
    EXPECT_EQ (rig.drawer.getReductionMax(), 0.0f);

    // Two ticks are already in the history, so historyLength - 2 more fill it exactly and the
    // write index wraps to 0.
    for (int i = 0; i < Drawer::historyLength - 2; ++i)
        rig.tickAt (100.2 + i * 0.016, 0.0f);
    EXPECT_EQ (rig.drawer.getHistoryIndex(), 0) << "the history is a ring of 480 ticks";
}

TEST (DrawerBallistics, LayoutDividesTheStripInUnitsOfItsHeight)
{
    DrawerRig rig;
    const auto l = rig.drawer.layout(); // 1100 x 130: u = 130 / 118
    const float u = 130.0f / 118.0f;
    EXPECT_NEAR (l.input.getX(), 12.0f * u, 1.0e-3f);
    EXPECT_NEAR (l.input.getWidth(), 72.0f * u, 1.0e-3f);
    EXPECT_NEAR (l.input.getY(), 10.0f * u, 1.0e-3f);
    EXPECT_NEAR (l.input.getHeight(), 130.0f - 20.0f * u, 1.0e-3f);
    // The reduction box and the output meter are placed from the right edge and the input meter
    // from the left; the history takes what remains, so extra width goes to it alone.
    EXPECT_NEAR (l.reductionBox.getRight(), 1100.0f - 12.0f * u, 1.0e-3f);
    EXPECT_NEAR (l.reductionBox.getWidth(), 118.0f * u, 1.0e-3f);
    EXPECT_NEAR (l.output.getRight(), l.reductionBox.getX() - 12.0f * u, 1.0e-3f);
    EXPECT_NEAR (l.history.getX(), l.input.getRight() + 10.0f * u, 1.0e-3f);
    EXPECT_NEAR (l.history.getRight(), l.output.getX() - 10.0f * u, 1.0e-3f);
}

TEST (DrawerTimer, HiddenDrawerTakesNothingAndShowingMeasuresFromThatMoment)
{
    DrawerRig rig;
    rig.drawer.setClock ({}); // the real clock, as on screen
    rig.taps.input.record (0, 0.5f, 0.25f);

    auto runMessagesFor = [] (int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
        {
            dispatchPendingMessages();
            juce::Thread::sleep (2);
        }
    };

    rig.drawer.setVisible (false);
    runMessagesFor (80);
    EXPECT_EQ (rig.taps.input.peak[0].load(), 0.5f) << "the processor's held peak stays for the next reader";
    EXPECT_EQ (rig.drawer.getHistoryIndex(), 0);

    // The held 0.5 (-6.02 dB) is taken by the first tick after showing, which leaves the tap at
    // zero. The fall allowed below is 1.8 dB, the drop of 0.1 s, for about 80 ms of ticking.
    rig.drawer.setVisible (true);
    runMessagesFor (80);
    EXPECT_EQ (rig.taps.input.peak[0].load(), 0.0f);
    EXPECT_GT (rig.drawer.getHistoryIndex(), 0);
    // The first tick's fall is that of one short tick, not of the time the drawer was hidden.
    EXPECT_GT (rig.drawer.getChannel (0).peakDb, -6.03f - 18.0f * 0.1f);
}
} // namespace qm::test

namespace qm::test
{
TEST (DrawerPicture, FrameDrawnTickByTickMatchesOneDrawnWhole)
{
    // One drawer paints after every tick, as on screen, and so moves its history picture along;
    // the other sees the same levels and paints once at the end.
    DrawerRig moving, whole;
    juce::Image frame (juce::Image::ARGB, 1100, 130, true);
    for (int i = 0; i < 300; ++i)
    {
        // The level repeats every 23 ticks and the reduction every 17, so the pair does not recur
        // within 300 ticks and a picture shifted by a wrong amount cannot match by chance. Levels
        // stay below 0.9, clear of the clip latch.
        const float level = 0.2f + 0.7f * (float) ((i * 37) % 23) / 23.0f;
        for (auto* rig : {&moving, &whole})
            rig->tickAt (100.0 + 0.016 * i, level, (float) ((i * 13) % 17));
        juce::Graphics g (frame);
        moving.drawer.paintEntireComponent (g, false);
    }
    const auto drawn = moving.drawer.createComponentSnapshot (moving.drawer.getLocalBounds());
    const auto expected = whole.drawer.createComponentSnapshot (whole.drawer.getLocalBounds());
    if (auto* dir = std::getenv ("QM_DRAWER_PICTURES"))
        for (auto [name, image] : {std::pair{"moving.png", drawn}, std::pair{"whole.png", expected}})
        {
            juce::FileOutputStream out (juce::File (dir).getChildFile (name));
            // JUCE opens an existing file for appending, so the stream is rewound and cut to
            // replace an earlier picture.
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }

    // The moved picture may sit less than a pixel away from the exact place: compare each pixel
    // with its neighbours on the row and count those that match none of them.
    int mismatches = 0;
    for (int y = 0; y < 130; ++y)
        for (int x = 1; x < 1099; ++x)
        {
            // dx shifts only the expected picture. x runs from 1 to 1098, so x - 1 and x + 1 stay
            // inside the 1100 columns. The tolerance of 40 per colour channel absorbs blending
            // differences at edges.
            auto close = [&] (int dx)
            {
                const auto a = drawn.getPixelAt (x, y), b = expected.getPixelAt (x + dx, y);
                return std::abs (a.getRed() - b.getRed()) <= 40 && std::abs (a.getGreen() - b.getGreen()) <= 40
                       && std::abs (a.getBlue() - b.getBlue()) <= 40;
            };
            if (!close (0) && !close (-1) && !close (1))
                ++mismatches;
        }
    EXPECT_LT (mismatches, 30);
}
} // namespace qm::test
