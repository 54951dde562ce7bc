/*
 * Works out one gain per sample from a feedback sidechain, applies it to all processed channels,
 * then adds colouring and output gain. setParameters turns the control values into targets and
 * coefficients. processChunk picks a vector build and cuts the block into pieces; for each piece
 * glide writes the per-sample control values, the sample loop runs sidechain, cell and colour
 * stages, and applyOutputStage finishes the channels one at a time. Smoother, sidechain, colour
 * and DC-blocker states carry over between calls, so blocks must arrive in stream order. Call
 * prepare first, then setParameters, so that the first block starts at its targets.
 */
#include "OpticalModel.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

// Values this small are stored as 0 so that decaying state never reaches the denormal range.
inline float flush (float v) noexcept
{
    return qm::dsp::flushTiny (v);
}

// Share of the distance to the input that a one-pole low-pass covers per sample. 2000 Hz at 96000
// Hz gives 1 - exp (-0.1309), about 0.123.
inline float onePole (double cornerHz, double fs) noexcept
{
    return (float)(1.0 - std::exp (-twoPi * cornerHz / fs));
}

// The same step expressed as a time constant: after the given seconds about 63 % of a change is
// done. 4 ms at 96000 Hz is 384 samples, a step of about 0.0026.
inline float smoothing (double seconds, double fs) noexcept
{
    return (float)(1.0 - std::exp (-1.0 / (fs * seconds)));
}

inline float decibelsToGain (double dB) noexcept
{
    return (float)std::pow (10.0, dB / 20.0);
}
} // namespace

OpticalModel::OpticalModel() noexcept
{
    const auto& k = calibration;
    // Below this the saturating leak is negligible and the coupling stage needs no solving.
    couplingNewtonThreshold = k.couplingSaturation * std::pow (1.0e-8f, 1.0f / k.couplingExponent);
    // The curve's shape value at the bias alone, with no signal. It depends only on the
    // calibration, so it is worked out once and handed to every TransformerCurve.
    outputShaperAtRest = qm::optical::TransformerCurve::shape (k.outputBias, k.outputKneeExponent);

    // Usable even before prepare: the defaults at 48 kHz, never a division by a zero step.
    updateCoefficients();
    // The targets live in the coefficients, so this has to follow updateCoefficients.
    jumpSmoothersToTargets();
}

void OpticalModel::prepare (double newSampleRate, int newNumChannels, qm::dsp::VectorPath path) noexcept
{
    // processChunk trusts this choice without asking the CPU again, so only a path that can run
    // here may be stored.
    vectorPath = qm::dsp::runnablePath (path);
    // The comparison is also false for NaN, so that falls back to 48000 as well.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    numChannels = std::clamp (newNumChannels, 1, maxChannels);
    updateCoefficients();
    // Comes last because reset moves the smoothers to targets that depend on the new sample rate.
    reset();
}

void OpticalModel::reset() noexcept
{
    clearState();
    jumpSmoothersToTargets();
    // The smoothers now sit at the targets of the old parameters. The flag makes the next
    // setParameters jump again, so a restart does not begin with an audible glide.
    snap = true;
}

void OpticalModel::setParameters (const Parameters& newParameters) noexcept
{
    parameters = newParameters;
    parameters.peakReduction = std::clamp (parameters.peakReduction, 0.0f, 100.0f);
    parameters.gain = std::clamp (parameters.gain, 0.0f, 100.0f);
    parameters.emphasis = std::clamp (parameters.emphasis, 0.0f, 100.0f);
    // Recomputes everything, including several exp, pow and tan calls, whether or not a value
    // changed; meant for once per block, not per sample.
    updateCoefficients();

    if (snap)
    {
        jumpSmoothersToTargets();
        snap = false;
    }
}

// Clears only the signal memory and the meter reading. Parameters, coefficients and smoothers keep
// their values; reset deals with the smoothers itself.
void OpticalModel::clearState() noexcept
{
    sidechain = {};
    for (auto& stage : colourStages)
        stage = {};
    for (auto& blocker : outputDcBlockers)
        blocker = {};
    lastGainReductionDb = 0.0f;
}

// Maps a smoother index to its goal, so jumpSmoothersToTargets and the at-rest test in glide can
// loop over all smoothers. A new smoother needs a case here, or it would head for 0.
float OpticalModel::target (int index) const noexcept
{
    switch (index)
    {
    case driveSmoother:
        return coefficients.driveTarget;
    case gainSmoother:
        return coefficients.outputGainTarget;
    case emphasisSmoother:
        return coefficients.emphasisTarget;
    case exponentSmoother:
        return coefficients.exponentTarget;
    case feedForwardSmoother:
        return coefficients.feedForwardTarget;
    case colourSmoother:
        return coefficients.colourTarget;
    default:
        return 0.0f;
    }
}

void OpticalModel::jumpSmoothersToTargets() noexcept
{
    for (int i = 0; i < numSmoothers; ++i)
        smoothers[i].jumpTo (target (i));
}

void OpticalModel::updateCoefficients() noexcept
{
    const auto& k = calibration;
    auto& c = coefficients;
    const double fs = sampleRate;
    // Upper limit for most filter corners, just below half the sample rate: 43200 Hz at 96000 Hz.
    const double ny = 0.45 * fs;
    const bool limit = parameters.mode == 1;

    // Drive: the calibrated curve in 10-point steps. From 90 up the curve holds the value at 100,
    // so it steps there rather than interpolating towards 100; below 10 the drive scales linearly.
    const float x = parameters.peakReduction / 10.0f;

    // Zero means no drive at all; the table is in decibels and could not express that.
    if (x <= 0.0f)
    {
        c.driveTarget = 0.0f;
    }
    else
    {
        float curve = k.driveCurveDb[0];
        float scale = 1.0f;

        if (x < 1.0f)
        {
            // Scales the linear gain, not the decibels: a setting of 5 gives half the drive of 10,
            // and the two branches meet at 10, where the scale is 1.
            scale = x;
        }
        else
        {
            // Table entry i - 1 belongs to setting 10 * i. A setting of 48 gives x = 4.8 and i =
            // 4, so the curve is 37.7865 + 0.8 * (41.3381 - 37.7865), about 40.63 dB. The limit of
            // 9 covers x = 10.
            const int i = std::min ((int)x, 9);
            if (i == 9)
                curve = k.driveCurveDb[9];
            else
                curve = k.driveCurveDb[i - 1] + (k.driveCurveDb[i] - k.driveCurveDb[i - 1]) * (x - (float)i);
        }

        c.driveTarget = scale * decibelsToGain (curve + k.driveOffsetDb + (limit ? k.limitOffsetDb : 0.0f));
    }

    c.exponentTarget = k.conductanceExponent * (limit ? k.limitExponentFactor : 1.0f);
    // Follows the drive by a power law and is negative because the scale is. No drive gives no
    // colour drive. glide repeats this formula per sample while the drive moves, so the two must
    // stay in step.
    c.colourDrive = (float)(k.colourDriveScale *
                            std::pow ((double)c.driveTarget / k.colourDriveReference, (double)k.colourDriveExponent));
    c.feedForwardTarget = limit ? k.limitFeedForward : 0.0f;
    c.colourTarget = parameters.colour ? 1.0f : 0.0f;

    c.slowSmoothing = smoothing (0.006, fs);
    c.fastSmoothing = smoothing (0.004, fs);

    // Linear in decibels between the two ends: a gain of 30 gives -11 + 51 * 0.3 = 4.3 dB, a
    // factor of about 1.64.
    c.outputGainTarget = decibelsToGain (k.gainAtZeroDb + (k.gainAtFullDb - k.gainAtZeroDb) * parameters.gain / 100.0f);
    c.samplePeriod = (float)(1.0 / fs);
    // The floor of 0.001 samples keeps the divisor above zero. At 96000 Hz the attack lasts about
    // 18.3 samples, a step near 0.053.
    c.detectorAttack = (float)(1.0 - std::exp (-1.0 / std::max (0.001, (double)k.detectorAttackSeconds * fs)));
    c.detectorRelease = (float)(1.0 - std::exp (-1.0 / std::max (0.001, (double)k.detectorReleaseSeconds * fs)));

    c.emphasisLowPass = onePole (std::min (ny, (double)k.emphasisCornerHz), fs);
    c.lowBoostLowPass = onePole (std::min (ny, (double)k.lowBoostCornerHz), fs);
    // The corner is held to at least 1 Hz because sidechainConstants divides by this coefficient.
    c.lowClipLowPass = onePole (std::min (ny, std::max (1.0, (double)k.lowClipCornerHz)), fs);
    // A corner at or above the limit turns into 1, the value the formula tends to for an infinite
    // corner. At 96000 Hz the 60 kHz corner lies above 43200 Hz, so it is 1; at 192000 Hz it is
    // about 0.86.
    c.colourLowPass = (double)k.colourLowPassHz < ny ? onePole (k.colourLowPassHz, fs) : 1.0f;

    // Held as gain minus one, so zero means no emphasis. A setting of 50 is 1.4 dB, a gain of
    // 1.175, stored as 0.175; the tracking exponent below then is 0.9 * 0.07 = 0.063.
    c.emphasisTarget = decibelsToGain (parameters.emphasis / 100.0f * k.emphasisMaxDb) - 1.0f;
    c.emphasisTrackingTarget = k.emphasisTracking * std::log10 (1.0f + c.emphasisTarget);
    c.lowBoostFactor = decibelsToGain (k.lowBoostDb) - 1.0f;
    c.shelfFactor = decibelsToGain (k.shelfGainDb) - 1.0f;

    c.tubeDcPole = (float)std::exp (-twoPi * k.tubeDcCornerHz / fs);
    c.outputDcPole = (float)std::exp (-twoPi * k.outputDcCornerHz / fs);

    // Tangent-warped corner for the shelf. The limit keeps the angle at or below 0.45 pi, short of
    // the pole of tan at pi / 2. 16 kHz at 96000 Hz gives t = 0.577 and a coefficient of 0.366.
    const double t = std::tan (pi * std::min (ny, (double)k.shelfCornerHz) / fs);
    c.shelf = (float)(t / (t + 1.0));

    c.couplingStep = (float)(twoPi * 100.0 / fs);
    c.couplingLeak = std::max (0.0f, k.couplingLeakPercent) / 100.0f;
}

bool OpticalModel::glide (Glides& glides, int numSamples) noexcept
{
    const auto& k = calibration;
    const auto& c = coefficients;
    // log10 (x) = log2 (x) * log10 (2), for the tracking exponent while the emphasis glides.
    const float trackingPerOctave = k.emphasisTracking * 0.30102999566398120f;

    // Most pieces find every smoother at rest: then each value is its target throughout.
    bool atRest = true;
    for (int j = 0; j < numSmoothers; ++j)
        atRest = atRest && smoothers[j].isAt (target (j));

    // Nothing has to advance here, since each smoother already equals its target; the costly log
    // and power per sample are saved too.
    if (atRest)
    {
        std::fill_n (glides.drive, numSamples, c.driveTarget);
        std::fill_n (glides.outputGain, numSamples, c.outputGainTarget);
        std::fill_n (glides.onePlusEmphasis, numSamples, 1.0f + c.emphasisTarget);
        std::fill_n (glides.tracking, numSamples, c.emphasisTrackingTarget);
        std::fill_n (glides.exponent, numSamples, c.exponentTarget);
        std::fill_n (glides.feedForward, numSamples, c.feedForwardTarget);
        std::fill_n (glides.colour, numSamples, c.colourTarget);
        std::fill_n (glides.colourDrive, numSamples, c.colourDrive);
        return c.colourTarget > 0.0f;
    }

    // True if any sample of the piece has colour above zero. During a fade-out applyOutputStage
    // therefore still takes the coloured path.
    bool colourInPiece = false;

    for (int i = 0; i < numSamples; ++i)
    {
        const float drive = smoothers[driveSmoother].next (c.driveTarget, c.slowSmoothing);
        const float emphasis = smoothers[emphasisSmoother].next (c.emphasisTarget, c.slowSmoothing);
        const float colour = smoothers[colourSmoother].next (c.colourTarget, c.fastSmoothing);

        glides.drive[i] = drive;
        glides.outputGain[i] = smoothers[gainSmoother].next (c.outputGainTarget, c.fastSmoothing);
        glides.onePlusEmphasis[i] = 1.0f + emphasis;
        glides.exponent[i] = smoothers[exponentSmoother].next (c.exponentTarget, c.slowSmoothing);
        glides.feedForward[i] = smoothers[feedForwardSmoother].next (c.feedForwardTarget, c.slowSmoothing);
        glides.colour[i] = colour;
        colourInPiece = colourInPiece || colour > 0.0f;

        // At rest the values computed once per block hold; only a glide needs them per sample.
        glides.tracking[i] = emphasis == c.emphasisTarget ? c.emphasisTrackingTarget
                                                          : trackingPerOctave * qm::fastmath::log2 (1.0f + emphasis);
        // The zero case is spelled out because the fast pow returns a tiny non-zero value for 0
        // and is not meant for negative input.
        glides.colourDrive[i] = drive == c.driveTarget ? c.colourDrive
                                : drive > 0.0f ? k.colourDriveScale * qm::fastmath::pow (drive / k.colourDriveReference,
                                                                                         k.colourDriveExponent)
                                               : 0.0f;
    }

    return colourInPiece;
}

float OpticalModel::processChunk (float* const* channels, int requestedChannels, int numSamples) noexcept
{
    // Never more channels than were prepared, and a negative request counts as none.
    const int channelCount = std::clamp (std::min (requestedChannels, numChannels), 0, maxChannels);

    // An empty block leaves all state alone and repeats the previous reading.
    if (numSamples <= 0)
        return lastGainReductionDb;

    if (vectorPath == qm::dsp::VectorPath::avx2Fma)
        processAvx2Fma (channels, channelCount, numSamples);
    else
        processBaseline (channels, channelCount, numSamples);

    // The cell gain is 1 / (1 + conductance), so this is its inverse in decibels, positive when
    // the level is reduced: a conductance of 1 reads about 6.02 dB.
    lastGainReductionDb = 20.0f * std::log10 (1.0f + sidechain.conductance);
    return lastGainReductionDb;
}

inline void OpticalModel::processPieces (float* const* channels, int channelCount, int numSamples) noexcept
{
    // Offset copies of the channel pointers, so the caller's array stays as it was.
    float* piece[maxChannels]{};
    for (int start = 0; start < numSamples; start += maxPiece)
    {
        for (int ch = 0; ch < channelCount; ++ch)
            piece[ch] = channels[ch] + start;
        // The glide and shaping buffers hold maxPiece samples, so no piece may be longer; the last
        // one takes what is left.
        const int length = std::min (maxPiece, numSamples - start);
        qm::dsp::dispatchChannels (channelCount, [&] (auto fixed, int n)
                                   { processPiece<decltype (fixed)::value> (piece, n, length); });
    }
}

// The piece loop, built twice: once for any CPU, once with AVX2 and fused multiply-adds.
QM_BASELINE_BUILD void OpticalModel::processBaseline (float* const* channels, int channelCount, int numSamples) noexcept
{
    processPieces (channels, channelCount, numSamples);
}

QM_AVX2_FMA_BUILD void OpticalModel::processAvx2Fma (float* const* channels, int channelCount, int numSamples) noexcept
{
    processPieces (channels, channelCount, numSamples);
}

// Inline, so that each vector path's build of the loop works these out with its own instructions.
inline qm::optical::SidechainConstants OpticalModel::sidechainConstants() const noexcept
{
    const auto& k = calibration;
    const auto& c = coefficients;
    qm::optical::SidechainConstants constants;
    constants.emphasisLowPass = c.emphasisLowPass;
    constants.emphasisKeep = 1.0f - c.emphasisLowPass;
    constants.lowBoostLowPass = c.lowBoostLowPass;
    constants.lowBoostKeep = 1.0f - c.lowBoostLowPass;
    constants.lowBoostFactor = c.lowBoostFactor;
    // Folds the low-pass update into the boost: x + f * (keep * old + a * x) equals (1 + a * f) *
    // x + f * keep * old. At 96000 Hz a is about 0.0098 and f about 1.064, which gives 1.0104.
    constants.lowBoostInput = 1.0f + c.lowBoostLowPass * c.lowBoostFactor;

    constants.amplifierCeiling = k.amplifierCeiling;
    constants.amplifierSquare = k.amplifierSquare / k.amplifierCeiling;
    constants.inverseCeiling = 1.0f / k.amplifierCeiling;

    constants.couplingStep = c.couplingStep;
    // Reciprocals are formed once per piece, so the sample loop can multiply instead of divide.
    constants.inverseStep = 1.0f / c.couplingStep;
    constants.leakStep = c.couplingLeak * c.couplingStep;
    constants.couplingGain = 1.0f / (1.0f + constants.leakStep);
    // The slope of v * |v / s|^p is (p + 1) * |v / s|^p, hence the exponent plus one.
    constants.newtonDenominatorSlope = (k.couplingExponent + 1.0f) * constants.leakStep;
    constants.newtonThreshold = couplingNewtonThreshold;
    constants.inverseSaturation = 1.0f / k.couplingSaturation;
    constants.couplingExponent = k.couplingExponent;

    constants.lowClipLowPass = c.lowClipLowPass;
    constants.lowClipKeep = 1.0f - c.lowClipLowPass;
    constants.inverseLowClipLowPass = 1.0f / c.lowClipLowPass;
    constants.lowClipLevel = k.lowClipLevel;
    constants.inverseLowClipLevel = 1.0f / k.lowClipLevel;

    constants.detectorThreshold = k.detectorThreshold;
    constants.detectorAttack = c.detectorAttack;
    constants.detectorRelease = c.detectorRelease;

    constants.samplePeriod = c.samplePeriod;
    constants.inverseRise = 1.0f / k.cellRiseSeconds;
    constants.riseStep = constants.inverseRise * c.samplePeriod;
    constants.cellSquareLoss = k.cellSquareLoss;
    constants.slowChargeRate = k.slowChargeRate;
    constants.inverseSlowDischarge = 1.0f / k.slowDischargeSeconds;
    constants.slowCoupling = k.slowCoupling;
    constants.fastChargeRate = k.fastChargeRate;
    constants.fastChargeExponent = k.fastChargeExponent;
    constants.inverseFastDischarge = 1.0f / k.fastDischargeSeconds;
    constants.fastCoupling = k.fastCoupling;
    constants.inverseFastKnee = 1.0f / k.fastCouplingKnee;

    constants.conductanceScale = k.conductanceScale;
    constants.conductanceDetectorShare = k.conductanceDetectorShare;
    constants.inverseColourKnee = 1.0f / k.colourKnee;
    constants.colourOddRatio = k.colourOddRatio;
    return constants;
}

template <int fixedChannels>
void OpticalModel::processPiece (float* const* channels, int givenChannels, int numSamples) noexcept
{
    // Mono and stereo get their own copies, with the channel loops unrolled.
    const int channelCount = fixedChannels > 0 ? fixedChannels : givenChannels;
    const auto& c = coefficients;

    Glides glides;
    const bool colourInPiece = glide (glides, numSamples);
    const auto constants = sidechainConstants();
    const qm::optical::ColourCoefficients colourCoefficients{c.tubeDcPole, c.colourLowPass, c.shelf, c.shelfFactor};
    qm::optical::PieceFollowers followers;

    // The piece's states in locals: the stores to the channels could alias the members, which
    // would then be re-read after every sample.
    auto side = sidechain;
    qm::optical::ColourStage<float> colour[maxChannels];
    std::copy_n (colourStages, channelCount, colour);

    // Samples cannot be handled in parallel: each needs the feedback stored at the end of the one
    // before. The input is read before the channels are overwritten in place.
    for (int i = 0; i < numSamples; ++i)
    {
        const float conductance =
            side.processSample (qm::optical::loudestInput (channels, channelCount, i), glides, i, followers, constants);
        const float cellGain = 1.0f / (1.0f + conductance);
        const float even = qm::optical::colourAmount (conductance, glides.colour[i], glides.colourDrive[i], constants);
        const float odd = constants.colourOddRatio * even;

        // The gain-reduced, coloured signal of every channel; the loudest feeds the next sample.
        float loudest = 0.0f, loudestMagnitude = -1.0f;
        // Starting at -1 lets the first channel win even when silent, and a tie keeps the earlier
        // channel. The sign survives: -0.5 and 0.3 feed back -0.5.
        for (int ch = 0; ch < channelCount; ++ch)
        {
            float y = qm::optical::cellOutput (channels[ch][i], cellGain, even, odd);
            // With colour fully off the stage is skipped and its state stands still until colour
            // returns.
            if (glides.colour[i] > 0.0f)
                y = colour[ch].processSample (y, glides.colour[i], colourCoefficients);

            const bool louder = std::abs (y) > loudestMagnitude;
            loudest = louder ? y : loudest;
            loudestMagnitude = louder ? std::abs (y) : loudestMagnitude;
            channels[ch][i] = y; // the output stage takes it from here
        }
        // Taken before the output gain and transformer, so the gain setting does not change how
        // hard the cell works.
        side.feedback = loudest;
    }

    // The audio thread runs with denormals flushed to zero (the shell sees to it), so the loop
    // carries its states unflushed and the tiny values are cleared once per piece: a decaying state
    // still reaches exactly zero, and none stays in the denormal range.
    side.flush();
    sidechain = side;
    for (int ch = 0; ch < channelCount; ++ch)
    {
        colour[ch].flush();
        colourStages[ch] = colour[ch];
    }

    // Must follow the whole loop, because it overwrites the channels with the final output.
    applyOutputStage (channels, channelCount, numSamples, glides, colourInPiece);
}

void OpticalModel::applyOutputStage (float* const* channels, int channelCount, int numSamples, const Glides& glides,
                                     bool colourInPiece) noexcept
{
    const auto& k = calibration;
    const qm::optical::TransformerCurve curve{k.outputSquare, 1.0f / k.outputScale, k.outputScale,
                                              k.outputBias,   k.outputKneeExponent, outputShaperAtRest};

    // The output gain and transformer sit outside the feedback loop, so they run over the whole
    // piece per channel: the curve has no memory, only the DC blocker after it has.
    for (int ch = 0; ch < channelCount; ++ch)
    {
        float* const samples = channels[ch];
        // No colour anywhere in the piece: only the gain applies, and the DC blocker keeps its
        // state.
        if (!colourInPiece)
        {
            for (int i = 0; i < numSamples; ++i)
                samples[i] = flush (glides.outputGain[i] * samples[i]);
            continue;
        }

        // The curve four samples at a time, then the rest one by one.
        float shaped[maxPiece];
        int first = 0;
        // Takes whole groups only: for 30 samples it covers 0 to 27 and leaves 28 and 29 to the
        // next loop, so nothing past the piece is read or written.
        for (; first + 4 <= numSamples; first += 4)
        {
            using Quad = qm::dsp::QuadFloat;
            curve (Quad::load (glides.outputGain + first) * Quad::load (samples + first)).store (shaped + first);
        }
        for (int i = first; i < numSamples; ++i)
            shaped[i] = curve (glides.outputGain[i] * samples[i]);

        auto blocker = outputDcBlockers[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            // Formed again from the untouched samples: the curve wrote to its own buffer, so both
            // the plain and the shaped value are at hand for the blocker.
            const float plain = glides.outputGain[i] * samples[i];
            samples[i] = flush (glides.colour[i] > 0.0f ? blocker.processSample (plain, shaped[i], glides.colour[i],
                                                                                 coefficients.outputDcPole)
                                                        : plain);
        }
        outputDcBlockers[ch] = blocker;
    }
}
