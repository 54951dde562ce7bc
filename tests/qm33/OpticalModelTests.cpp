// The optical leveling model: its calibrated targets, and how the cell levels real signals.
#include "products/qm33/model/OpticalModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double modelRate = 96000.0; // a 48 kHz host, oversampled twice
constexpr double twoPi = 6.283185307179586;

// Needs a gain above zero; zero gives minus infinity.
float dB (float gain)
{
    return 20.0f * std::log10 (gain);
}
// The inverse of dB(): 20 gives 10 and -20 gives 0.1.
float gainOf (float decibels)
{
    return std::pow (10.0f, decibels / 20.0f);
}

// Gain and emphasis keep the defaults of Parameters, so tests that depend on them set them
// afterwards.
OpticalModel::Parameters settings (float peakReduction, int mode = 0, bool colour = true)
{
    OpticalModel::Parameters p;
    p.peakReduction = peakReduction;
    p.mode = mode;
    p.colour = colour;
    return p;
}

/** A prepared model fed with 1 kHz tones in 32-sample chunks. */
struct ToneRig
{
    explicit ToneRig (const OpticalModel::Parameters& p, double sampleRate = modelRate, int numChannels = 1)
        : rate (sampleRate)
        , channels (numChannels)
    {
        // The parameters are pushed once, straight after prepare, so they apply without a glide
        // and the first tone already meets the final settings.
        model.prepare (rate, channels);
        model.setParameters (p);
    }

    /** Plays a tone of the given peak level and returns the gain reduction after each chunk. */
    std::vector<float> play (float levelDb, double seconds)
    {
        // Levels of -200 dB and below become true zeros instead of a very faint tone. The tests
        // pass -300 for silence.
        const float amplitude = levelDb <= -200.0f ? 0.0f : gainOf (levelDb);
        // Rounded up, so a time above zero yields at least one chunk, which the callers of back()
        // rely on. At 96 kHz, 0.01 s is 960 samples or 30 chunks.
        const int chunks = (int)std::ceil (seconds * rate / 32.0);
        std::vector<float> reductions;
        reductions.reserve ((size_t)chunks);
        std::array<std::array<float, 32>, 2> data{};
        // There are two buffers, so a rig can have at most two channels.
        float* pointers[2] = {data[0].data(), data[1].data()};

        for (int c = 0; c < chunks; ++c)
        {
            for (int i = 0; i < 32; ++i)
            {
                // The buffers are refilled for each chunk because processChunk writes its output
                // over them. The phase is a member, so a second play() continues the sine without
                // a jump.
                data[0][(size_t)i] = data[1][(size_t)i] = amplitude * (float)std::sin (phase);
                phase += twoPi * frequency / rate;
            }
            reductions.push_back (model.processChunk (pointers, channels, 32));
        }
        return reductions;
    }

    // The reduction at the end of the tone. The model keeps its state, so a further call starts
    // from where this one ended.
    float settle (float levelDb, double seconds = 1.5) { return play (levelDb, seconds).back(); }

    /** Seconds of silence until the gain reduction falls below the given value. */
    double timeToFallBelow (float reductionDb)
    {
        // Plays the full ten seconds whenever the threshold is crossed, so the rig is largely
        // released afterwards and a second call would not measure the same release.
        const auto trace = play (-300.0f, 10.0);
        const auto it = std::find_if (trace.begin(), trace.end(), [=] (float r) { return r < reductionDb; });
        // Readings belong to the end of their chunk, hence the + 1: a fall in the first chunk at
        // 96 kHz counts as 32 / 96000 s, or 0.33 ms. If the value is not reached, a huge time is
        // returned.
        return it == trace.end() ? 1.0e9 : (double)(it - trace.begin() + 1) * 32.0 / rate;
    }

    OpticalModel model;
    double rate;
    int channels;
    double phase = 0.0;
    double frequency = 1000.0;
};

// The target is ready as soon as setParameters returns, so no audio needs to be processed.
float driveFor (float peakReduction, int mode = 0)
{
    OpticalModel model;
    model.prepare (modelRate, 2);
    model.setParameters (settings (peakReduction, mode));
    return model.getCoefficients().driveTarget;
}
} // namespace

// --- calibrated targets -----------------------------------------------------------------------

TEST (OpticalModelTargets, DriveFollowsTheCalibratedCurve)
{
    struct Case
    {
        float peakReduction;
        int mode;
        float drive;
    };
    // Below 10 the drive runs linearly down to zero, which has no value in decibels: 5 gives half
    // of the drive at 10. Settings outside 0 to 100 take the value at the nearer end.
    const Case cases[] = {
        {0.0f, 0, 0.0f},       {5.0f, 0, 0.5f * 17.4445f}, {10.0f, 0, 17.4445f},
        {50.0f, 0, 119.246f},  {100.0f, 0, 1924.82f},      {100.0f, 1, 1775.99f},
        {150.0f, 0, 1924.82f}, {-20.0f, 0, 0.0f},          {100.0f, 7, 1924.82f}, // any mode but 1 is Compress
    };

    // The tolerance is relative for large drives, about 0.38 at 1924.82, and absolute below 1,
    // where a relative one would shrink to nothing at zero drive.
    for (const auto& c : cases)
        EXPECT_NEAR (driveFor (c.peakReduction, c.mode), c.drive, 2.0e-4f * std::max (1.0f, c.drive))
            << "peak reduction " << c.peakReduction << ", mode " << c.mode;
}

TEST (OpticalModelTargets, DriveStepsUpAtNinetyAndHoldsToTheTop)
{
    // 89.999 lies just under the step, close enough to 90 that the slope of the curve hardly adds
    // to the difference.
    const float stepDb = dB (driveFor (90.0f)) - dB (driveFor (89.999f));
    // An offset of 0.19079 dB common to the whole curve cancels in this difference. With it, the
    // top value is 65.497 + 0.19079 = 65.688 dB, the 1924.82 of the table above.
    EXPECT_NEAR (stepDb, 65.497f - 65.2598f, 0.002f);
    EXPECT_FLOAT_EQ (driveFor (90.0f), driveFor (100.0f));
    EXPECT_FLOAT_EQ (driveFor (95.0f), driveFor (100.0f));

    // Between calibration points the curve is linear in decibels.
    EXPECT_NEAR (dB (driveFor (45.0f)), 0.5f * (37.7865f + 41.3381f) + 0.19079f, 1.0e-3f);
}

TEST (OpticalModelTargets, OutputGainSpansMinusElevenToPlusForty)
{
    // The gain is linear in decibels, -11 + 0.51 * setting: 30 gives -11 + 15.3 = 4.3. Settings
    // beyond 0 and 100 stay at the end values.
    const std::pair<float, float> cases[] = {{0.0f, -11.0f},  {30.0f, 4.3f},   {50.0f, 14.5f},
                                             {100.0f, 40.0f}, {140.0f, 40.0f}, {-5.0f, -11.0f}};
    for (const auto& [gain, expectedDb] : cases)
    {
        OpticalModel model;
        model.prepare (modelRate, 2);
        auto p = settings (0.0f);
        p.gain = gain;
        model.setParameters (p);
        EXPECT_NEAR (dB (model.getCoefficients().outputGainTarget), expectedDb, 1.0e-4f) << "gain " << gain;
    }

    OpticalModel model;
    model.prepare (modelRate, 2);
    auto p = settings (0.0f);
    p.gain = 50.0f;
    model.setParameters (p);
    // The same 14.5 dB as a factor, 10^(14.5 / 20) = 5.30884, which later tests use as the
    // expected gain at setting 50.
    EXPECT_NEAR (model.getCoefficients().outputGainTarget, 5.30884f, 1.0e-4f);
}

TEST (OpticalModelTargets, ModeSetsExponentAndFeedForward)
{
    struct Case
    {
        int mode;
        float exponent, feedForward;
    };
    // Mode -1 must give the same values as mode 0.
    for (const auto& c : {Case{0, 1.28257f, 0.0f}, Case{1, 1.196751f, 0.0639788f}, Case{-1, 1.28257f, 0.0f}})
    {
        OpticalModel model;
        model.prepare (modelRate, 2);
        model.setParameters (settings (50.0f, c.mode));
        EXPECT_NEAR (model.getCoefficients().exponentTarget, c.exponent, 1.0e-5f) << "mode " << c.mode;
        EXPECT_FLOAT_EQ (model.getCoefficients().feedForwardTarget, c.feedForward) << "mode " << c.mode;
    }
}

TEST (OpticalModelTargets, RateDependentCoefficients)
{
    // For the low-pass check below, 0.45 * rate is 39690, 43200 and 172800, so 384 kHz alone uses
    // the filter. At the other two the coefficient is exactly 1, with which a one-pole low-pass
    // passes its input unchanged.
    for (const double rate : {88200.0, 96000.0, 384000.0})
    {
        OpticalModel model;
        model.prepare (rate, 2);
        auto p = settings (50.0f);
        p.emphasis = 100.0f;
        model.setParameters (p);
        const auto& c = model.getCoefficients();

        // The leak must not depend on the rate; the time scale sits in couplingStep, which is 2 pi
        // * 100 / 96000 = 0.00654 at 96 kHz.
        EXPECT_NEAR (c.couplingLeak, 0.032725f, 1.0e-7f);
        EXPECT_NEAR (c.couplingStep, (float)(twoPi * 100.0 / rate), 1.0e-7f);
        // The target is stored as gain minus one, so zero means no emphasis. Full emphasis is 2.8
        // dB, or about 0.38.
        EXPECT_NEAR (c.emphasisTarget, gainOf (2.8f) - 1.0f, 1.0e-6f);
        EXPECT_NEAR (c.samplePeriod, (float)(1.0 / rate), 1.0e-12f);
        // The 60 kHz colour low-pass exists only where it lies below the model's usable band.
        if (60000.0 < 0.45 * rate)
            EXPECT_LT (c.colourLowPass, 1.0f) << rate;
        else
            EXPECT_EQ (c.colourLowPass, 1.0f) << rate;
    }
}

TEST (OpticalModelTargets, PrepareSanitisesRateAndChannels)
{
    OpticalModel model;
    // A rate of zero or below falls back to 48 kHz, and the channel count is held between 1 and
    // maxChannels.
    model.prepare (0.0, 0);
    EXPECT_EQ (model.getSampleRate(), 48000.0);
    EXPECT_EQ (model.getNumChannels(), 1);
    // Prepares the same object again, so the new channel count must replace the 1 from the first
    // call.
    model.prepare (-44100.0, 12);
    EXPECT_EQ (model.getSampleRate(), 48000.0);
    EXPECT_EQ (model.getNumChannels(), OpticalModel::maxChannels);
}

TEST (OpticalModelTargets, AnUnpreparedModelRunsAtItsDefaults)
{
    OpticalModel model;
    EXPECT_EQ (model.getSampleRate(), 48000.0);
    EXPECT_EQ (model.getNumChannels(), 2);

    std::array<float, 32> left {}, right {};
    left.fill (0.5f);
    right.fill (-0.5f);
    float* pointers[] = { left.data(), right.data() };
    // Neither prepare nor setParameters has been called, so this rests on the constructor's state
    // alone.
    EXPECT_EQ (model.processChunk (pointers, 2, 32), 0.0f);
    for (const float v : left)
        EXPECT_TRUE (std::isfinite (v));
}

// --- levelling behaviour ----------------------------------------------------------------------

TEST (OpticalModelLevelling, NoPeakReductionMeansOnlyTheOutputGain)
{
    // With no drive the detector sees nothing and the divisor stays 1. Colour is off because its
    // stages would bend the waveform and break the plain product checked below.
    auto p = settings (0.0f, 0, false);
    p.gain = 50.0f;
    ToneRig rig (p);

    std::array<float, 32> data{};
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = 0.9f * (float)std::sin (0.3 * (double)i);
    // Copied first, because the chunk is processed in place.
    const auto input = data;
    float* pointers[] = {data.data()};

    EXPECT_EQ (rig.model.processChunk (pointers, 1, 32), 0.0f);
    for (size_t i = 0; i < data.size(); ++i)
        EXPECT_NEAR (data[i], input[i] * 5.30884f, 1.0e-5f);

    // A full-scale tone for 1.5 s must still read exactly zero, so no small reduction may build up
    // over time.
    EXPECT_EQ (rig.settle (0.0f), 0.0f);
}

TEST (OpticalModelLevelling, ReductionRisesWithLevel)
{
    for (const int mode : {0, 1})
    {
        // Starting at -1 lets the quietest level pass with any reduction above zero; each later
        // level must add more than 1 dB.
        float previous = -1.0f;
        for (const float level : {-20.0f, -14.0f, -8.0f, -3.0f, 0.0f})
        {
            // A new rig for each level, so no reduction left over from the previous tone adds to
            // the reading.
            ToneRig rig (settings (50.0f, mode));
            const float reduction = rig.settle (level);
            EXPECT_GT (reduction, previous + 1.0f) << "mode " << mode << " at " << level << " dB";
            previous = reduction;
        }
    }
}

TEST (OpticalModelLevelling, ReductionRisesWithPeakReduction)
{
    // Starts at 0 here, so even the lowest setting has to reduce by more than 1 dB.
    float previous = 0.0f;
    for (const float peakReduction : {20.0f, 40.0f, 60.0f, 80.0f, 90.0f})
    {
        ToneRig rig (settings (peakReduction));
        const float reduction = rig.settle (-6.0f);
        EXPECT_GT (reduction, previous + 1.0f) << "peak reduction " << peakReduction;
        previous = reduction;
    }
}

TEST (OpticalModelLevelling, LimitIsSteeperThanCompress)
{
    // Output level change for 10 dB more input, in the range where both modes reduce.
    auto outputRise = [] (int mode)
    {
        ToneRig quiet (settings (70.0f, mode)), loud (settings (70.0f, mode));
        // Whatever reduction is added is missing from the output: if it grows by 7 dB for 10 dB
        // more input, the output rises by 3 dB.
        return 10.0f - (loud.settle (0.0f) - quiet.settle (-10.0f));
    };
    const float compress = outputRise (0);
    const float limit = outputRise (1);
    EXPECT_GT (compress, 0.5f);
    // The smaller rise is the steeper curve, and Limit must be lower by more than 1.5 dB.
    EXPECT_LT (limit, compress - 1.5f);
}

TEST (OpticalModelLevelling, EmphasisAddsReductionOnBrightMaterialOnly)
{
    auto reductionFor = [] (float emphasis, double frequency)
    {
        auto p = settings (50.0f);
        p.emphasis = emphasis;
        ToneRig rig (p);
        rig.frequency = frequency;
        return rig.settle (-6.0f, 1.0);
    };
    // 8 kHz lies in the band that emphasis lifts ahead of the detector, while 100 Hz lies below it
    // and may move by 0.3 dB at most.
    EXPECT_GT (reductionFor (100.0f, 8000.0), reductionFor (0.0f, 8000.0) + 2.0f);
    EXPECT_NEAR (reductionFor (100.0f, 100.0), reductionFor (0.0f, 100.0), 0.3f);
}

TEST (OpticalModelLevelling, AllChannelsShareOneGain)
{
    // Loud left, quiet right: the right channel is turned down exactly as much as the left.
    OpticalModel model;
    model.prepare (modelRate, 2);
    // Colour is off so that output over input is the gain itself; the colour stages act on each
    // channel's own level and would make the ratios differ.
    model.setParameters (settings (60.0f, 0, false));

    std::array<float, 32> left{}, right{};
    float* pointers[] = {left.data(), right.data()};
    double phase = 0.0;
    float reduction = 0.0f;
    float maxMismatch = 0.0f;

    for (int chunk = 0; chunk < 3000; ++chunk)
    {
        std::array<float, 32> inLeft{}, inRight{};
        for (size_t i = 0; i < 32; ++i)
        {
            inLeft[i] = left[i] = 0.8f * (float)std::sin (phase);
            // Another frequency and a far lower level than the left, so the shared gain cannot
            // come from the right channel's own signal.
            inRight[i] = right[i] = 0.01f * (float)std::cos (phase * 0.7);
            phase += twoPi * 1000.0 / modelRate;
        }
        reduction = model.processChunk (pointers, 2, 32);
        // Samples near a zero crossing are skipped, as dividing by them would magnify rounding
        // into a false mismatch.
        for (size_t i = 0; i < 32; ++i)
            if (std::abs (inLeft[i]) > 0.1f && std::abs (inRight[i]) > 0.005f)
                maxMismatch = std::max (maxMismatch, std::abs (left[i] / inLeft[i] - right[i] / inRight[i]));
    }

    // Shows that the model was really reducing; equal gains would prove little at 0 dB.
    EXPECT_GT (reduction, 6.0f);
    EXPECT_LT (maxMismatch, 1.0e-4f);
}

TEST (OpticalModelLevelling, ChannelsBeyondThePreparedOnesAreUntouched)
{
    struct Case
    {
        int prepared, given, processed;
    };
    // The second case hands ten channels to a model prepared for eight, the third leaves none
    // over.
    for (const auto& c : {Case{1, 2, 1}, Case{8, 10, 8}, Case{2, 2, 2}})
    {
        OpticalModel model;
        model.prepare (modelRate, c.prepared);
        model.setParameters (settings (80.0f));

        std::vector<std::array<float, 32>> data ((size_t)c.given);
        std::vector<float*> pointers;
        for (auto& channel : data)
        {
            channel.fill (0.5f);
            pointers.push_back (channel.data());
        }
        // The call passes the number of channels given, not the number prepared, so the model has
        // to apply the limit itself.
        model.processChunk (pointers.data(), c.given, 32);

        for (int ch = 0; ch < c.given; ++ch)
        {
            const bool untouched =
                std::all_of (data[(size_t)ch].begin(), data[(size_t)ch].end(), [] (float v) { return v == 0.5f; });
            // Checks both directions: extra channels keep each sample at exactly 0.5, and each
            // prepared channel must have changed.
            EXPECT_EQ (untouched, ch >= c.processed) << "prepared " << c.prepared << ", channel " << ch;
        }
    }
}

TEST (OpticalModelLevelling, SilenceStaysSilentThroughTheColourStages)
{
    // Full drive in Limit with colour on runs all the stages. Any offset from the output stage's
    // bias would show up as a non-zero sample.
    ToneRig rig (settings (100.0f, 1, true));
    std::array<float, 32> data{};
    float* pointers[] = {data.data()};
    for (int chunk = 0; chunk < 100; ++chunk)
    {
        EXPECT_EQ (rig.model.processChunk (pointers, 1, 32), 0.0f);
        // Stops at the first failure, because the output is also the next chunk's input and one
        // error would repeat in the rest.
        ASSERT_TRUE (std::all_of (data.begin(), data.end(), [] (float v) { return v == 0.0f; }));
    }
}

// --- the cell's time behaviour ----------------------------------------------------------------

TEST (OpticalModelCell, AttackIsFastAndReleaseIsSlowerWithTwoStages)
{
    ToneRig rig (settings (60.0f));
    const auto attack = rig.play (-6.0f, 1.0);
    const float steady = attack.back();
    // The checks below are fractions of this value, so it must be large enough for them to mean
    // something.
    ASSERT_GT (steady, 8.0f);

    // Turns a time into a chunk index: 0.05 s is 0.05 * 96000 / 32 = 150, and 0.002 s is 6.
    const auto at = [&] (double seconds) { return attack[(size_t)(seconds * modelRate / 32.0)]; };
    EXPECT_GT (at (0.05), 0.8f * steady);
    EXPECT_LT (at (0.002), steady);

    const auto release = rig.play (-300.0f, 3.0);
    // Each reading is compared with the one before it. The slack of 1e-4 dB allows for rounding.
    for (size_t i = 1; i < release.size(); ++i)
        ASSERT_LE (release[i], release[i - 1] + 1.0e-4f) << "reduction rose during silence at chunk " << i;

    const auto releaseAt = [&] (double seconds) { return release[(size_t)(seconds * modelRate / 32.0)]; };
    // Fast first stage: half gone within 100 ms; slow tail: still there after half a second.
    EXPECT_LT (releaseAt (0.1), 0.6f * steady);
    // The release lasts 3 s, or 9000 readings, so the check at 2.9 s reads index 8700 and stays
    // within the vector.
    EXPECT_GT (releaseAt (0.5), 0.02f * steady);
    EXPECT_LT (releaseAt (2.9), 0.02f * steady);
}

TEST (OpticalModelCell, LongProgramReleasesMoreSlowly)
{
    auto releaseAfter = [] (double burstSeconds)
    {
        ToneRig rig (settings (60.0f));
        const float reached = rig.play (-6.0f, burstSeconds).back();
        // The threshold is a quarter of what this burst reached, so the two bursts are compared by
        // the speed of their release and not by their depth.
        return rig.timeToFallBelow (0.25f * reached);
    };
    // The 1 s burst must take more than twice as long to release as the 50 ms one.
    EXPECT_GT (releaseAfter (1.0), 2.0 * releaseAfter (0.05));
}

TEST (OpticalModelCell, TimingHoldsAcrossSampleRates)
{
    auto releaseAt = [] (double rate)
    {
        ToneRig rig (settings (60.0f), rate);
        const float reached = rig.settle (-6.0f, 1.0);
        // Returns both the depth and the release time, since a change in either would show a time
        // constant tied to the sample rate.
        return std::pair{reached, rig.timeToFallBelow (0.25f * reached)};
    };
    const auto [slowReduction, slowRelease] = releaseAt (88200.0);
    const auto [fastReduction, fastRelease] = releaseAt (384000.0);
    EXPECT_NEAR (fastReduction, slowReduction, 0.5f);
    // The tolerance of a tenth also covers the chunk length, which is 0.36 ms at 88.2 kHz but 0.08
    // ms at 384 kHz.
    EXPECT_NEAR (fastRelease, slowRelease, 0.1 * slowRelease);
}

// --- parameter glides -------------------------------------------------------------------------

TEST (OpticalModelGlides, FirstPushAppliesAtOnceLaterChangesGlide)
{
    // Without peak reduction and colour, output over input is the output gain alone, so the glide
    // can be read from one sample.
    auto p = settings (0.0f, 0, false);
    p.gain = 0.0f;
    OpticalModel model;
    model.prepare (modelRate, 1);
    model.setParameters (p);

    std::array<float, 32> data{};
    float* pointers[] = {data.data()};
    auto gainOfNextChunk = [&]
    {
        // Refilled on each call because the last chunk's output is still in the buffer. The last
        // sample is read, so the result is the gain at the end of the chunk.
        data.fill (0.1f);
        model.processChunk (pointers, 1, 32);
        return data.back() / 0.1f;
    };

    EXPECT_NEAR (gainOfNextChunk(), gainOf (-11.0f), 1.0e-6f);

    p.gain = 100.0f;
    model.setParameters (p);
    // One chunk is 0.33 ms, so the gain must have left -11 dB but still be below half of its
    // target factor of 100.
    const float early = gainOfNextChunk();
    EXPECT_GT (early, gainOf (-11.0f));
    EXPECT_LT (early, 0.5f * gainOf (40.0f));

    // About 180 chunks, or 60 ms, after which the glide must be within 0.1 % of its target.
    for (int i = 0; i < (int)(0.06 * modelRate / 32.0); ++i)
        gainOfNextChunk();
    EXPECT_NEAR (gainOfNextChunk(), gainOf (40.0f), 1.0e-3f * gainOf (40.0f));

    // After a reset the next push jumps again.
    model.reset();
    // Much lower than the current 100, so a glide from the old gain would miss the tight tolerance
    // below.
    p.gain = 50.0f;
    model.setParameters (p);
    EXPECT_NEAR (gainOfNextChunk(), 5.30884f, 1.0e-4f);
}

TEST (OpticalModelGlides, ResetClearsTheCell)
{
    ToneRig rig (settings (90.0f));
    // Makes sure there is a large reduction for the reset to clear.
    ASSERT_GT (rig.settle (0.0f, 0.5), 10.0f);
    rig.model.reset();
    EXPECT_EQ (rig.model.lastGainReductionDb, 0.0f);
    rig.model.setParameters (settings (90.0f));
    // Silence adds no reduction of its own, so anything left in the cell would appear here as a
    // reading above zero.
    EXPECT_EQ (rig.play (-300.0f, 0.01).back(), 0.0f);
}

// --- robustness -------------------------------------------------------------------------------

class OpticalModelRobustness : public testing::TestWithParam<double>
{
};

TEST_P (OpticalModelRobustness, ThirtySecondsOfFullScaleNoiseStayFinite)
{
    const double hostRate = GetParam();
    auto p = settings (100.0f, 1, true);
    p.gain = 100.0f;
    p.emphasis = 100.0f;

    OpticalModel model;
    // The model runs at twice the host rate, and the number of chunks below uses the same doubled
    // rate to cover thirty seconds.
    model.prepare (2.0 * hostRate, 2);
    model.setParameters (p);

    std::mt19937 random (1234);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::array<std::array<float, 32>, 2> data{};
    float* pointers[] = {data[0].data(), data[1].data()};
    const int chunks = (int)(30.0 * 2.0 * hostRate / 32.0);
    bool finite = true;
    float largest = 0.0f, largestReduction = 0.0f;

    // Ends at the first value that is not finite, so a failure does not run through the remaining
    // chunks.
    for (int c = 0; c < chunks && finite; ++c)
    {
        for (auto& channel : data)
            for (auto& v : channel)
                v = noise (random);
        const float reduction = model.processChunk (pointers, 2, 32);
        // May overwrite the flag, because the loop condition guarantees it was still true.
        finite = std::isfinite (reduction);
        largestReduction = std::max (largestReduction, reduction);
        for (const auto& channel : data)
            for (const float v : channel)
            {
                // The flag is needed beside the maximum: std::max keeps its first argument when
                // the second is NaN, so largest would not reveal one.
                finite = finite && std::isfinite (v);
                largest = std::max (largest, std::abs (v));
            }
    }

    EXPECT_TRUE (finite);
    // Full output gain is a factor of 100, so this leaves 20 dB above it for noise that peaks at
    // 1.
    EXPECT_LT (largest, 1000.0f);
    EXPECT_GT (largestReduction, 10.0f);
}

INSTANTIATE_TEST_SUITE_P (HostRates, OpticalModelRobustness,
                          testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0),
                          [] (const testing::TestParamInfo<double>& param)
                          { return std::to_string ((int)param.param) + "Hz"; });
