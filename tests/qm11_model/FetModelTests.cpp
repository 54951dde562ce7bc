// Behaviour of the FET limiting amplifier model, measured through its audio and its readings.
#include "products/qm11/model/FetModel.h"
#include "tools/allocations/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// Drives FetModel with generated signals and compares its levels, timing and readings with figures
// worked out here in double precision. Audio tests mostly go through Rig, which fills, processes
// and reports one 32-sample chunk at a time while callbacks supply the input and collect the
// results; sineThrough builds on it to measure settled levels. Other tests read the model's
// coefficients directly. The calling order is prepare, setParameters, processChunk, with
// setParameters again after a reset. Model state carries over between runs of one Rig, and its
// position keeps the input continuous.
constexpr int chunkSize = 32;
constexpr double pi = 3.14159265358979323846;

// Attack, release and both gains stay at the defaults of Parameters; tests that depend on them
// change the returned copy. Index 0 is 4:1, 3 is 20:1 and 4 is "All".
FetModel::Parameters withRatio (int ratioIndex, bool colour = true)
{
    FetModel::Parameters p;
    p.ratioIndex = ratioIndex;
    p.colour = colour;
    return p;
}

// Amplitude ratio, not power: -40 dB gives 0.01.
float dbToGain (double db)
{
    return (float)std::pow (10.0, db / 20.0);
}

/** Feeds a multi-channel signal through the model in chunks and keeps what came out. */
class Rig
{
public:
    Rig (double rate, int channels, const FetModel::Parameters& p)
        : sampleRate (rate)
        , buffers ((size_t)channels)
    {
        // Parameters go in after prepare, so the first chunk starts at these values instead of
        // gliding towards them.
        model.prepare (rate, channels);
        model.setParameters (p);
        for (auto& b : buffers)
            b.resize (chunkSize);
    }

    /** Runs numSamples samples; source (channel, sampleIndex) gives the input; sink sees each output
        sample; after every chunk, chunkDone (firstSampleIndex, gainReductionDb) is called. */
    template <typename Source, typename Sink, typename ChunkDone>
    void run (long numSamples, Source&& source, Sink&& sink, ChunkDone&& chunkDone)
    {
        // Sized for the model's limit, so a Rig can't have more than maxChannels channels.
        float* pointers[FetModel::maxChannels]{};
        for (size_t c = 0; c < buffers.size(); ++c)
            pointers[c] = buffers[c].data();

        for (long start = 0; start < numSamples; start += chunkSize)
        {
            // The last chunk may be short: 100 samples run as 32, 32, 32 and 4.
            const int n = (int)std::min<long> (chunkSize, numSamples - start);
            // A whole chunk of one channel is filled before the next channel, so a random source
            // hands its first 32 numbers to channel 0 and the next 32 to channel 1.
            for (size_t c = 0; c < buffers.size(); ++c)
                for (int i = 0; i < n; ++i)
                    buffers[c][(size_t)i] = source ((int)c, position + start + i);

            // Processing is in place and overwrites the input. A sink that needs the input as well
            // has to compute it again.
            const float reduction = model.processChunk (pointers, (int)buffers.size(), n);

            for (size_t c = 0; c < buffers.size(); ++c)
                for (int i = 0; i < n; ++i)
                    sink ((int)c, position + start + i, buffers[c][(size_t)i]);
            chunkDone (position + start, reduction);
        }
        // Callbacks get indices counted from the first run, so a sine keeps its phase when a test
        // changes parameters between two runs.
        position += numSamples;
    }

    long samples (double seconds) const { return (long)(seconds * sampleRate); }

    // Public, so that tests can reset it, change parameters between runs and read its state.
    FetModel model;
    const double sampleRate;
    long position = 0;

private:
    std::vector<std::vector<float>> buffers;
};

// The two have opposite signs: 10 dB of compression alone shows as a gain of -10 and a reduction
// of 10.
struct SteadyState
{
    double gainDb = 0;      // output level over input level
    double reductionDb = 0; // mean gain-reduction reading
};

/** A 1 kHz sine of the given peak level on both channels for long enough to settle; the last half
    second is measured. */
SteadyState sineThrough (const FetModel::Parameters& p, double levelDb, double rate = 96000.0, double seconds = 2.5)
{
    Rig rig (rate, 2, p);
    const float amplitude = dbToGain (levelDb);
    const long total = rig.samples (seconds);
    // At the defaults this leaves 2 s to settle and measures the last 48000 samples. They hold
    // exactly 500 cycles of 1 kHz, so no partial cycle tilts the energy ratio.
    const long measureFrom = total - rig.samples (0.5);
    double inEnergy = 0, outEnergy = 0, reduction = 0;
    int chunks = 0;

    auto input = [&] (int, long i) { return amplitude * (float)std::sin (2.0 * pi * 1000.0 * (double)i / rate); };
    rig.run (
        total, input,
        [&] (int c, long i, float y)
        {
            // Both channels carry the same sine, so one is enough. The input is recomputed from
            // its index because the buffer now holds the output.
            if (c == 0 && i >= measureFrom)
            {
                const double x = input (0, i);
                inEnergy += x * x;
                outEnergy += (double)y * y;
            }
        },
        [&] (long first, float gr)
        {
            if (first >= measureFrom)
            {
                reduction += gr;
                ++chunks;
            }
        });

    // Energies are already squared, hence 10 and not 20 times the logarithm. The guard on the
    // count gives a mean of 0 instead of a division by zero if no chunk starts inside the measured
    // stretch.
    return {10.0 * std::log10 (outEnergy / inEnergy), reduction / std::max (1, chunks)};
}

/** Level of one frequency in a signal, in dB relative to a full-scale sine (Goertzel). */
double toneLevelDb (const std::vector<float>& signal, double frequency, double rate)
{
    // The recurrence finds one frequency without a full transform. The signal should hold a whole
    // number of cycles, or energy from other tones leaks into the result.
    const double w = 2.0 * pi * frequency / rate;
    const double coeff = 2.0 * std::cos (w);
    double s1 = 0, s2 = 0;
    for (float x : signal)
    {
        const double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Squared magnitude at that frequency. Rounding can push it slightly below zero when the tone
    // is absent, so it is clamped before the square root.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    const double amplitude = 2.0 * std::sqrt (std::max (power, 0.0)) / (double)signal.size();
    // The floor turns a missing tone into -600 dB instead of minus infinity.
    return 20.0 * std::log10 (std::max (amplitude, 1.0e-30));
}

// Step of a one-pole smoother that covers about 63 % of a jump in the given time. For 4 ms at 96
// kHz that is 384 samples, so 1 - exp(-1/384), about 0.0026.
double coefficientFor (double seconds, double rate)
{
    return 1.0 - std::exp (-1.0 / (rate * seconds));
}
} // namespace

//==============================================================================
TEST (FetModelSilence, SilenceInGivesExactSilenceOutAndNoReduction)
{
    for (int ratio = 0; ratio <= 4; ++ratio)
        for (bool colour : {false, true})
        {
            Rig rig (96000.0, 2, withRatio (ratio, colour));
            // Compared with exact zero, so even a tiny offset added by the colour stage or by the
            // make-up of "All" fails.
            bool allZero = true;
            // Starts at an impossible reading, so the check below fails if no reading arrives.
            float lastReduction = -1.0f;
            rig.run (
                rig.samples (0.5), [] (int, long) { return 0.0f; },
                [&] (int, long, float y) { allZero = allZero && y == 0.0f; },
                [&] (long, float gr) { lastReduction = gr; });

            EXPECT_TRUE (allZero) << "ratio " << ratio << " colour " << colour;
            EXPECT_NEAR (lastReduction, 0.0f, 1.0e-3f) << "ratio " << ratio << " colour " << colour;
            EXPECT_EQ (lastReduction, rig.model.lastGainReductionDb);
        }
}

TEST (FetModelCompression, GainReductionRisesWithLevelAtEveryRatio)
{
    const double levels[] = {-40.0, -20.0, -10.0, 0.0, 10.0};

    for (int ratio = 0; ratio <= 4; ++ratio)
    {
        // Below any real reading, so the first level passes the comparison. The 0.05 dB of slack
        // there absorbs small wobbles between levels that hardly compress.
        double previous = -1.0;
        for (double level : levels)
        {
            const auto state = sineThrough (withRatio (ratio), level);
            EXPECT_GE (state.reductionDb, previous - 0.05) << "ratio " << ratio << " at " << level << " dBFS";
            if (level <= -40.0)
            {
                EXPECT_LT (state.reductionDb, 0.05) << "ratio " << ratio << " reduces a quiet signal";
            }
            if (level >= 10.0)
            {
                EXPECT_GT (state.reductionDb, 15.0) << "ratio " << ratio << " barely reduces a loud signal";
            }
            previous = state.reductionDb;
        }
    }
}

TEST (FetModelCompression, ReadingMatchesTheGainCellsReduction)
{
    Rig rig (96000.0, 2, withRatio (0));
    float returned = 0.0f;
    rig.run (
        rig.samples (0.3), [&] (int, long i) { return (float)std::sin (2.0 * pi * 440.0 * (double)i / 96000.0); },
        [] (int, long, float) {}, [&] (long, float gr) { returned = gr; });

    // The model holds its reduction as r, for a gain of 1 / (1 + r); r = 1 would read about 6.02
    // dB. Both values belong to the end of the last chunk, so they can be compared directly.
    const double expected = 20.0 * std::log10 (1.0 + (double)rig.model.getReduction());
    // Makes sure there is real compression, since two readings near zero would agree whatever the
    // formula.
    EXPECT_GT (expected, 5.0);
    EXPECT_NEAR (returned, expected, 1.0e-4 * expected);
    EXPECT_EQ (returned, rig.model.lastGainReductionDb);
}

TEST (FetModelCompression, SlopeAboveThresholdRisesWithTheRatio)
{
    // dB of reduction gained per dB of input, well above every threshold.
    double previousSlope = 0.0;
    for (int ratio = 0; ratio <= 3; ++ratio)
    {
        // An ideal 4:1 curve would give 0.75, that is 7.5 dB more reduction for 10 dB more input.
        // A slope of 1 would hold the output level flat, and more than 1 would make louder input
        // come out quieter, hence the upper bound.
        const double slope =
            (sineThrough (withRatio (ratio), 10.0).reductionDb - sineThrough (withRatio (ratio), 0.0).reductionDb) /
            10.0;
        EXPECT_GT (slope, previousSlope + 0.005) << "ratio index " << ratio;
        EXPECT_LT (slope, 1.0) << "ratio index " << ratio << " over-compresses";
        previousSlope = slope;
    }
}

TEST (FetModelCompression, AllLiftsQuietSignalsAndReducesLoudOnesMoreThanFourToOne)
{
    // At -60 dB the detector has next to nothing to reduce, so the difference between the two
    // gains is the make-up of "All" alone.
    const auto fourQuiet = sineThrough (withRatio (0), -60.0);
    const auto allQuiet = sineThrough (withRatio (4), -60.0);
    // The quiet boost is 2.29 dB at most, a little less with any signal present.
    EXPECT_GT (allQuiet.gainDb - fourQuiet.gainDb, 2.0);
    EXPECT_LT (allQuiet.gainDb - fourQuiet.gainDb, 2.4);

    const auto fourLoud = sineThrough (withRatio (0), 10.0);
    const auto allLoud = sineThrough (withRatio (4), 10.0);
    EXPECT_GT (allLoud.reductionDb, fourLoud.reductionDb + 1.0);
}

TEST (FetModelCompression, OneDetectorServesEveryChannel)
{
    // A loud left channel pulls the quiet right channel down by the same reduction.
    Rig rig (96000.0, 2, withRatio (0, false));
    // As in sineThrough, the last half second is measured, after 1.5 s to settle.
    const long total = rig.samples (2.0), measureFrom = total - rig.samples (0.5);
    double inRight = 0, outRight = 0, reduction = 0;
    int chunks = 0;
    // The right channel sits 40 dB below the left, a level that causes almost no reduction by
    // itself. More than 10 dB of reduction can therefore only come from the left.
    auto input = [] (int c, long i)
    { return (c == 0 ? 1.0f : 0.01f) * (float)std::sin (2.0 * pi * 1000.0 * (double)i / 96000.0); };
    rig.run (
        total, input,
        [&] (int c, long i, float y)
        {
            if (c == 1 && i >= measureFrom)
            {
                inRight += (double)input (1, i) * input (1, i);
                outRight += (double)y * y;
            }
        },
        [&] (long first, float gr)
        {
            if (first >= measureFrom)
            {
                reduction += gr;
                ++chunks;
            }
        });

    const double rightGainDb = 10.0 * std::log10 (outRight / inRight);
    EXPECT_GT (reduction / chunks, 10.0);
    // With colour off and the output gain at its default, the right channel's gain should be the
    // reading with its sign turned. The 0.5 dB allows for comparing an energy average with an
    // average of decibels.
    EXPECT_NEAR (rightGainDb, -reduction / chunks, 0.5);
}

//==============================================================================
TEST (FetModelTiming, AttackAndReleaseCoefficientsFollowTheirKnobsWithTheModelsScaling)
{
    struct Case
    {
        float attackUs, releaseMs;
        int ratio;
        double attackFactor, releaseFactor;
    };
    // The two ends of both knobs, each with a normal ratio and with "All". The factors are 1
    // outside "All", which shortens the attack to about 9 % and the release to about 15 %.
    const Case cases[] = {
        {20.0f, 50.0f, 0, 1.0, 1.0},
        {800.0f, 1100.0f, 3, 1.0, 1.0},
        {20.0f, 50.0f, 4, 0.0936563, 0.151122},
        {800.0f, 1100.0f, 4, 0.0936563, 0.151122},
    };

    for (double rate : {88200.0, 384000.0})
        for (const auto& c : cases)
        {
            FetModel model;
            model.prepare (rate, 2);
            auto p = withRatio (c.ratio);
            p.attackUs = c.attackUs;
            p.releaseMs = c.releaseMs;
            model.setParameters (p);
            const auto& k = model.getCoefficients();

            // The knob's figure is not the time constant itself: 20 us becomes 20e-6 * 11.6316,
            // about 233 us, and about 21.8 us under "All".
            const double attackSeconds = c.attackUs * 1.0e-6 * 11.6316 * c.attackFactor;
            const double releaseSeconds = c.releaseMs * 1.0e-3 * 1.07854 * c.releaseFactor;
            EXPECT_NEAR (k.attack, coefficientFor (attackSeconds, rate), 1.0e-6 * k.attack);
            EXPECT_NEAR (k.release, coefficientFor (releaseSeconds, rate), 1.0e-6 * k.release);

            // "All" sub-steps its detector four times per sample and limits the attack's slew.
            const bool all = c.ratio == 4;
            // Sub-step values are filled in at every ratio, so they are checked outside "All" too;
            // only the step limits fall to zero there. Four sub-steps at four times the rate decay
            // as far as one full step, since exp(-1 / (4 * rate * t)) to the fourth power is
            // exp(-1 / (rate * t)).
            EXPECT_EQ (k.subSteps, 4);
            EXPECT_NEAR (k.subAttack, coefficientFor (attackSeconds, 4.0 * rate), 1.0e-6 * k.subAttack);
            EXPECT_NEAR (k.subRelease, coefficientFor (releaseSeconds, 4.0 * rate), 1.0e-6 * k.subRelease);
            // The limit is a slope per second divided by the rate, so the allowed slew doesn't
            // depend on the sample rate. At 88200 Hz it is about 0.00814 per sample, and a quarter
            // of that per sub-step.
            EXPECT_NEAR (k.attackStepLimit, all ? 717.635 / rate : 0.0, 1.0e-9);
            EXPECT_NEAR (k.subStepLimit, all ? 717.635 / rate / 4.0 : 0.0, 1.0e-9);
        }
}

TEST (FetModelTiming, CoefficientsFollowTheCircuitsCornersAndTimeConstantsAtEveryRate)
{
    const double twoPi = 2.0 * pi;
    for (double rate : {48000.0, 88200.0, 384000.0})
        for (int ratio : {0, 4})
        {
            FetModel model;
            model.prepare (rate, 2);
            model.setParameters (withRatio (ratio));
            const auto& k = model.getCoefficients();
            const bool all = ratio == 4;
            // A low corner puts the pole just below 1: 1 Hz at 48 kHz gives about 0.99987.
            auto poleAt = [&] (double hz) { return std::exp (-twoPi * hz / rate); };
            // The corner is capped at 0.45 of the rate to stay below Nyquist. At 48 kHz the
            // 34644.7 Hz corner becomes 21600 Hz, while at 88200 Hz the cap is 39690 Hz and it
            // passes unchanged.
            auto lowPassAt = [&] (double hz) { return 1.0 - std::exp (-twoPi * std::min (0.45 * rate, hz) / rate); };

            struct Expectation
            {
                const char* what;
                double actual, expected;
            };
            // Only the two memory rows depend on the ratio: "All" stretches the rise from 1.48587
            // s to about 5.26 s and the fall from 1.6002 s to about 6.57 s.
            const Expectation expectations[] = {
                {"parameter smoothing, 4 ms", k.smoothing, coefficientFor (0.004, rate)},
                {"make-up smoothing, 20 ms", k.allBoostSmoothing, coefficientFor (0.02, rate)},
                {"recovery exchange", k.exchange, coefficientFor (1.63462, rate)},
                {"recovery leak", k.leak, coefficientFor (4.48469, rate)},
                {"memory rise", k.memoryRise, coefficientFor (1.48587 * (all ? 3.53892 : 1.0), rate)},
                {"memory fall", k.memoryFall, coefficientFor (1.6002 * (all ? 4.10504 : 1.0), rate)},
                {"level envelope rise", k.allEnvelopeRise, coefficientFor (1.8598, rate)},
                {"level envelope fall", k.allEnvelopeFall, coefficientFor (2.51484, rate)},
                {"level envelope second fall", k.allEnvelopeFall2, coefficientFor (5.14547, rate)},
                {"level envelope smoothing", k.allEnvelopeSmoothing, coefficientFor (0.0683193, rate)},
                {"control low-pass", k.controlLowPass, lowPassAt (34644.7)},
                {"transformer flux, 1 Hz", k.transformerLowPass, 1.0 - poleAt (1.0)},
                {"input transformer has no high-pass", k.inputTransformerPole, 1.0},
                {"output transformer high-pass", k.outputTransformerPole, poleAt (6.533)},
                {"post-cell high-pass", k.cellHighPassPole, poleAt (2.16895)},
                {"post-cell low-pass", k.cellLowPass, lowPassAt (36901.2)},
                {"DC blocker, 0.2 Hz", k.dcBlockerPole, poleAt (0.2)},
            };
            // The expected values don't exceed 1, so this is in effect an absolute tolerance of
            // about 2.0e-7, close to single precision.
            for (const auto& e : expectations)
                EXPECT_NEAR (e.actual, e.expected, 2.0e-7 * std::max (1.0, std::abs (e.expected)) + 1.0e-12)
                    << e.what << " at " << rate << " Hz, ratio " << ratio;

            // The input high-pass: a second-order 6.735 Hz, Q 0.892 cookbook filter (its calibration in
            // single precision), computed and run in double.
            const double w = twoPi * (double)6.735f / rate, alpha = std::sin (w) / (2.0 * (double)0.892f),
                         a0 = 1.0 + alpha;
            // These checks allow only a few units in the last place of a double, so the constants
            // must be widened from float as above. A plain 6.735 differs from 6.735f by enough to
            // fail.
            EXPECT_DOUBLE_EQ (k.highPassB0, (1.0 + std::cos (w)) / (2.0 * a0));
            EXPECT_DOUBLE_EQ (k.highPassB1, -(1.0 + std::cos (w)) / a0);
            EXPECT_DOUBLE_EQ (k.highPassB2, k.highPassB0);
            EXPECT_DOUBLE_EQ (k.highPassA1, -2.0 * std::cos (w) / a0);
            EXPECT_DOUBLE_EQ (k.highPassA2, (1.0 - alpha) / a0);
        }
}

namespace
{
/** Seconds from a silence-to-loud step until the reading reaches half of where it is 0.3 s later. */
double attackSeconds (float attackUs)
{
    auto p = withRatio (0);
    p.attackUs = attackUs;
    Rig rig (96000.0, 2, p);
    std::vector<float> readings;
    // The reading arrives once per chunk, so times are resolved to 32 samples, a third of a
    // millisecond.
    rig.run (
        rig.samples (0.3), [] (int, long i) { return (float)std::sin (2.0 * pi * 1000.0 * (double)i / 96000.0); },
        [] (int, long, float) {}, [&] (long, float gr) { readings.push_back (gr); });

    const float half = readings.back() * 0.5f;
    // The final reading is at least half of itself, so the search finds an element. A hit at index
    // 6 means 6 * 32 / 96000, or 2 ms.
    const auto it = std::find_if (readings.begin(), readings.end(), [&] (float gr) { return gr >= half; });
    return (double)(it - readings.begin()) * chunkSize / 96000.0;
}

/** Seconds from a loud-to-silence step until the reading falls to half of what it was. */
double releaseSeconds (float releaseMs)
{
    auto p = withRatio (0);
    p.releaseMs = releaseMs;
    Rig rig (96000.0, 2, p);
    // 96000 samples are exactly 3000 chunks, so the step to silence falls on a chunk boundary and
    // no chunk mixes loud and silent input.
    const long loud = rig.samples (1.0);
    float atStep = 0.0f;
    long fallenAt = -1;
    rig.run (
        rig.samples (4.0),
        [&] (int, long i) { return i < loud ? (float)std::sin (2.0 * pi * 1000.0 * (double)i / 96000.0) : 0.0f; },
        [] (int, long, float) {},
        [&] (long first, float gr)
        {
            // Overwritten by each loud chunk, so it ends as the last reading before the step.
            // After that only the first reading at or below half is kept.
            if (first < loud)
                atStep = gr;
            else if (fallenAt < 0 && gr <= atStep * 0.5f)
                fallenAt = first - loud;
        });
    // A reading that never falls to half returns a huge time, which the upper bound in the test
    // rejects.
    return fallenAt < 0 ? 1.0e9 : (double)fallenAt / 96000.0;
}
} // namespace

TEST (FetModelTiming, SlowerKnobSettingsGiveSlowerResponses)
{
    // The attack settings differ by a factor of 40 and the release settings by 22, but the time to
    // half is not the bare time constant and comes in whole chunks, so only a factor of 3 is asked
    // for.
    const double fastAttack = attackSeconds (20.0f), slowAttack = attackSeconds (800.0f);
    EXPECT_GT (slowAttack, 3.0 * fastAttack) << fastAttack << " s vs " << slowAttack << " s";
    EXPECT_LT (slowAttack, 0.05);

    const double fastRelease = releaseSeconds (50.0f), slowRelease = releaseSeconds (1100.0f);
    EXPECT_GT (slowRelease, 3.0 * fastRelease) << fastRelease << " s vs " << slowRelease << " s";
    EXPECT_LT (slowRelease, 3.0);
}

//==============================================================================
TEST (FetModelParameters, FirstBlockAfterPrepareOrResetStartsAtItsValuesThenChangesGlide)
{
    // Colour off and an input at -40 dB keep compression and harmonics out of the way, so peak
    // level shows the output gain alone.
    auto p = withRatio (0, false);
    p.outputDb = 12.0f;
    const float amplitude = dbToGain (-40.0);
    auto input = [&] (int, long i) { return amplitude * (float)std::sin (2.0 * pi * 1000.0 * (double)i / 96000.0); };

    for (bool viaReset : {false, true})
    {
        // The reset path first runs with other settings, so gain left over from them would show
        // once p is applied.
        Rig rig (96000.0, 1, viaReset ? withRatio (3) : p);
        if (viaReset)
        {
            rig.run (
                rig.samples (0.2), input, [] (int, long, float) {}, [] (long, float) {});
            rig.model.reset();
            rig.model.setParameters (p);
        }

        // Already +12 dB within the first millisecond.
        float firstPeak = 0.0f;
        // One millisecond is a full cycle of the sine and so holds its peak. A glide with the 4 ms
        // time constant would be only 22 % of the way by then.
        rig.run (
            rig.samples (0.001), input, [&] (int, long, float y) { firstPeak = std::max (firstPeak, std::abs (y)); },
            [] (long, float) {});
        EXPECT_NEAR (20.0 * std::log10 (firstPeak / amplitude), 12.0, 0.3) << "via reset " << viaReset;

        rig.run (
            rig.samples (0.05), input, [] (int, long, float) {}, [] (long, float) {});

        // Back to 0 dB: the first chunk is still near +12 dB, 40 ms later it has arrived.
        p.outputDb = 0.0f;
        rig.model.setParameters (p);
        // Indices keep counting across runs, so the start of the change is noted to find the
        // samples just after it.
        const long changeAt = rig.position;
        float justAfter = 0.0f, settled = 0.0f;
        rig.run (
            rig.samples (0.05), input,
            [&] (int, long i, float y)
            {
                // The first chunk is a third of a cycle and contains a crest. Samples in the
                // middle of the glide are skipped; by 40 ms, ten time constants have passed and
                // the rest of the change is negligible.
                if (i < changeAt + chunkSize)
                    justAfter = std::max (justAfter, std::abs (y));
                else if (i >= changeAt + rig.samples (0.04))
                    settled = std::max (settled, std::abs (y));
            },
            [] (long, float) {});
        EXPECT_GT (20.0 * std::log10 (justAfter / amplitude), 10.0) << "via reset " << viaReset;
        EXPECT_NEAR (20.0 * std::log10 (settled / amplitude), 0.0, 0.1) << "via reset " << viaReset;
        // Both passes share p, so the gain is put back for the second one.
        p.outputDb = 12.0f;
    }
}

TEST (FetModelParameters, ColourOffIsCleanAndColourOnAddsHarmonics)
{
    const double rate = 96000.0;
    // Returns the stronger of the second and third harmonic relative to the fundamental, and
    // passes the gain at the fundamental back through the pointer.
    auto harmonicsDb = [&] (bool colour, double levelDb, double* gainDb)
    {
        Rig rig (rate, 1, withRatio (0, colour));
        const float amplitude = dbToGain (levelDb);
        std::vector<float> out;
        // The last 96000 samples are one second, with whole numbers of cycles at 1, 2 and 3 kHz,
        // as toneLevelDb needs.
        const long total = rig.samples (1.5), from = total - 96000;
        rig.run (
            total, [&] (int, long i) { return amplitude * (float)std::sin (2.0 * pi * 1000.0 * (double)i / rate); },
            [&] (int, long i, float y)
            {
                if (i >= from)
                    out.push_back (y);
            },
            [] (long, float) {});
        const double fundamental = toneLevelDb (out, 1000.0, rate);
        *gainDb = fundamental - levelDb;
        return std::max (toneLevelDb (out, 2000.0, rate), toneLevelDb (out, 3000.0, rate)) - fundamental;
    };

    double gainDb = 0;
    const double cleanQuiet = harmonicsDb (false, -40.0, &gainDb);
    EXPECT_NEAR (gainDb, 0.0, 0.05) << "below the threshold, colour off passes the signal";
    EXPECT_LT (cleanQuiet, -100.0);

    // At this level compression itself can bend the waveform, so colour is judged against the
    // clean run at the same level, not against a fixed limit.
    const double clean = harmonicsDb (false, 0.0, &gainDb);
    const double coloured = harmonicsDb (true, 0.0, &gainDb);
    EXPECT_GT (coloured, clean + 10.0) << clean << " dB vs " << coloured << " dB";
}

TEST (FetModelParameters, OnlyRatioIndexFourIsAll)
{
    // Index 7 borrows the last table entries for the detector but none of "All"'s behaviour.
    FetModel seven, all, twenty;
    for (auto* m : {&seven, &all, &twenty})
        m->prepare (96000.0, 2);
    seven.setParameters (withRatio (7));
    all.setParameters (withRatio (4));
    twenty.setParameters (withRatio (3));

    // Exact equality, because both should take the same time scaling outside "All".
    EXPECT_EQ (seven.getCoefficients().attack, twenty.getCoefficients().attack);
    EXPECT_EQ (seven.getCoefficients().attackStepLimit, 0.0f);
    EXPECT_NE (all.getCoefficients().attack, seven.getCoefficients().attack);

    const auto quietSeven = sineThrough (withRatio (7), -60.0);
    EXPECT_NEAR (quietSeven.gainDb, 0.0, 0.1) << "no quiet boost outside All";

    // A clear difference from index 3 shows that 7 doesn't simply fall back to the 20:1 entry.
    const auto loudSeven = sineThrough (withRatio (7), 0.0);
    const auto loudTwenty = sineThrough (withRatio (3), 0.0);
    EXPECT_GT (std::abs (loudSeven.reductionDb - loudTwenty.reductionDb), 0.3) << "index 7 uses its own table entry";
}

//==============================================================================
TEST (FetModelLifecycle, ResetLeavesNoTraceOfEarlierAudio)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    auto burst = [&] (int, long) { return noise (rng); };
    // Channel 0 gets 300 Hz and channel 1 gets 500 Hz, so mixed-up channel state would show.
    auto probe = [] (int c, long i)
    { return 0.5f * (float)std::sin (2.0 * pi * (300.0 + 200.0 * c) * (double)i / 88200.0); };

    for (int ratio : {0, 4})
    {
        Rig used (88200.0, 2, withRatio (ratio));
        used.run (
            used.samples (0.5), burst, [] (int, long, float) {}, [] (long, float) {});
        used.model.reset();
        // Repeats what the constructor does after prepare, so both models start from the same
        // calls.
        used.model.setParameters (withRatio (ratio));
        // The probe depends on the sample index, so the count must restart for both rigs to
        // receive identical input.
        used.position = 0;

        Rig fresh (88200.0, 2, withRatio (ratio));
        std::vector<float> a, b;
        used.run (
            fresh.samples (0.2), probe, [&] (int, long, float y) { a.push_back (y); }, [] (long, float) {});
        fresh.run (
            fresh.samples (0.2), probe, [&] (int, long, float y) { b.push_back (y); }, [] (long, float) {});

        // Compared bit for bit: the smallest remainder in a filter, envelope or smoother would
        // make the outputs differ.
        EXPECT_EQ (a, b) << "ratio " << ratio;
        EXPECT_EQ (used.model.lastGainReductionDb, fresh.model.lastGainReductionDb);
    }
}

TEST (FetModelLifecycle, ChannelCountIsClampedAndExtraChannelsAreLeftAlone)
{
    struct Case
    {
        int prepared, expected, given;
    };
    // Zero is raised to one channel and twelve are cut to eight. The first three cases pass more
    // channels than were prepared; with 3 prepared and 5 given, channels 0 to 2 must change and 3
    // and 4 must not.
    for (const auto& c : {Case{0, 1, 3}, Case{1, 1, 3}, Case{3, 3, 5}, Case{12, 8, 8}})
    {
        FetModel model;
        model.prepare (96000.0, c.prepared);
        EXPECT_EQ (model.getNumChannels(), c.expected);
        model.setParameters (withRatio (0));

        // A constant that processing is bound to alter, so an unchanged buffer means the channel
        // was left alone.
        std::vector<std::vector<float>> data ((size_t)c.given, std::vector<float> (chunkSize, 0.25f));
        float* pointers[FetModel::maxChannels]{};
        for (int ch = 0; ch < c.given; ++ch)
            pointers[ch] = data[(size_t)ch].data();
        model.processChunk (pointers, c.given, chunkSize);

        for (int ch = 0; ch < c.given; ++ch)
        {
            const bool processed = ch < c.expected;
            const bool unchanged =
                std::all_of (data[(size_t)ch].begin(), data[(size_t)ch].end(), [] (float x) { return x == 0.25f; });
            EXPECT_EQ (unchanged, !processed) << "prepared " << c.prepared << ", channel " << ch;
        }
    }
}

TEST (FetModelLifecycle, EveryChannelCountTreatsEachChannelAlike)
{
    // Mono, stereo and wider layouts take different code paths; one linked detector means that a
    // signal copied to every channel comes out the same as through one channel, and that swapping
    // two different channels swaps the outputs.
    constexpr double rate = 96000.0;
    constexpr long total = 24000;
    // Each 9000 samples start with 3000 loud ones, followed by 6000 at a tenth of the level. The
    // 20 dB steps make the detector both attack and release within the run.
    auto tone = [] (long i, double frequency)
    { return (float)(0.6 * std::sin (2.0 * pi * frequency * (double)i / rate) * (i % 9000 < 3000 ? 1.0 : 0.1)); };

    for (int ratio : {0, 4})
        for (bool colour : {true, false})
        {
            std::vector<float> mono;
            float monoReduction = 0.0f;
            {
                Rig rig (rate, 1, withRatio (ratio, colour));
                rig.run (
                    total, [&] (int, long i) { return tone (i, 700.0); },
                    [&] (int, long, float y) { mono.push_back (y); }, [&] (long, float gr) { monoReduction = gr; });
            }
            // Without compression the linked detector would have no effect, and the comparisons
            // below would prove little.
            ASSERT_GT (monoReduction, 0.5f) << "the test signal must be compressed";

            for (int channels : {2, 3, 8})
            {
                std::vector<std::vector<float>> out ((size_t)channels);
                float reduction = 0.0f;
                Rig rig (rate, channels, withRatio (ratio, colour));
                rig.run (
                    total, [&] (int, long i) { return tone (i, 700.0); },
                    [&] (int c, long, float y) { out[(size_t)c].push_back (y); },
                    [&] (long, float gr) { reduction = gr; });

                EXPECT_NEAR (reduction, monoReduction, 1.0e-4f) << channels << " channels, ratio " << ratio;
                for (int c = 0; c < channels; ++c)
                {
                    float largest = 0.0f;
                    // Keeps the largest error over the whole signal, so each channel gives one
                    // check instead of 24000.
                    for (size_t i = 0; i < mono.size(); ++i)
                        largest = std::max (largest, std::abs (out[(size_t)c][i] - mono[i]));
                    EXPECT_LT (largest, 1.0e-5f) << channels << " channels, channel " << c << ", ratio " << ratio;
                }
            }

            // Two different channels, then the same two swapped.
            std::vector<float> straight[2], swapped[2];
            // In pass 0 channel 0 carries the loud 700 Hz tone and channel 1 the quieter 1900 Hz
            // one; pass 1 exchanges them. Output 0 of one pass must then match output 1 of the
            // other.
            for (int pass = 0; pass < 2; ++pass)
            {
                auto& out = pass == 0 ? straight : swapped;
                Rig rig (rate, 2, withRatio (ratio, colour));
                rig.run (
                    total,
                    [&] (int c, long i) { return tone (i, (c == pass) ? 700.0 : 1900.0) * (c == pass ? 1.0f : 0.3f); },
                    [&] (int c, long, float y) { out[c].push_back (y); }, [] (long, float) {});
            }
            float largest = 0.0f;
            for (size_t i = 0; i < straight[0].size(); ++i)
                largest = std::max (
                    {largest, std::abs (straight[0][i] - swapped[1][i]), std::abs (straight[1][i] - swapped[0][i])});
            EXPECT_LT (largest, 1.0e-5f) << "ratio " << ratio;
        }
}

TEST (FetModelLifecycle, ProcessingAndParameterChangesAllocateNothing)
{
    FetModel model;
    model.prepare (96000.0, 8);
    std::vector<std::vector<float>> data (8, std::vector<float> (chunkSize, 0.5f));
    float* pointers[FetModel::maxChannels]{};
    for (int ch = 0; ch < 8; ++ch)
        pointers[ch] = data[(size_t)ch].data();

    // Counting starts only now, since prepare and the test's own buffers may allocate.
    qm::allocations::countOnThisThread (true);
    for (int block = 0; block < 50; ++block)
    {
        // The remainders run through all ten pairs of ratio and colour, so switching into and out
        // of "All" is counted too.
        auto p = withRatio (block % 5, block % 2 == 0);
        p.inputDb = (float)(block % 10);
        model.setParameters (p);
        // Several chunks after each change let the parameter glides run while allocations are
        // counted.
        for (int i = 0; i < 4; ++i)
            model.processChunk (pointers, 8, chunkSize);
    }
    // Switched off before the check, so that the test framework's own allocations don't count.
    qm::allocations::countOnThisThread (false);
    EXPECT_EQ (qm::allocations::countedOnThisThread(), 0);
}

//==============================================================================
TEST (FetModelRobustness, EveryOutputStaysFiniteForLongFullScaleNoiseAtEveryRate)
{
    // Host rates; the model runs at twice each. Half the run at the hottest settings, half at the
    // gentlest, so both extremes of the detector are exercised.
    for (double hostRate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
    {
        auto hot = withRatio (4);
        hot.inputDb = 40.0f;
        hot.outputDb = 20.0f;
        hot.attackUs = 20.0f;
        hot.releaseMs = 50.0f;
        auto gentle = withRatio (0, false);
        gentle.inputDb = -20.0f;
        gentle.outputDb = -40.0f;
        gentle.attackUs = 800.0f;
        gentle.releaseMs = 1100.0f;

        // The rig gets the doubled rate directly, so the highest case runs at 384 kHz.
        Rig rig (2.0 * hostRate, 2, hot);
        std::mt19937 rng (11);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        bool finite = true, finiteReading = true;
        float largest = 0.0f;
        auto source = [&] (int, long) { return noise (rng); };
        auto sink = [&] (int, long, float y)
        {
            // The flag stays false after a single bad sample. It is needed beside the peak,
            // because std::max called this way ignores a NaN and would keep the old maximum.
            finite = finite && std::isfinite (y);
            largest = std::max (largest, std::abs (y));
        };
        // A reading must also not be negative, which would mean that the detector adds gain.
        auto reading = [&] (long, float gr) { finiteReading = finiteReading && std::isfinite (gr) && gr >= 0.0f; };

        rig.run (rig.samples (15.0), source, sink, reading);
        // No reset in between, so the gentle settings take over from a detector driven hard, with
        // the glide between the two extremes included.
        rig.model.setParameters (gentle);
        rig.run (rig.samples (15.0), source, sink, reading);

        EXPECT_TRUE (finite) << hostRate;
        EXPECT_TRUE (finiteReading) << hostRate;
        // An amplitude of 100 is 40 dB above full scale, a bound that catches runaway growth and
        // not ordinary loudness.
        EXPECT_LT (largest, 100.0f) << hostRate;
    }
}
