#include "ReferenceOpticalModel.h"

#include <cmath>

// The library's functions where the model has its fast ones.
namespace plainmath
{
inline float exp2 (float x) noexcept { return std::exp2 (x); }
inline float log2 (float x) noexcept { return std::log2 (x); }
inline float pow (float x, float y) noexcept { return std::pow (x, y); }
inline float tanh (float x) noexcept { return std::tanh (x); }
} // namespace plainmath

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

// Values this small are stored as 0 so that decaying state never reaches the denormal range.
inline float flush (float v) noexcept
{
    return std::abs (v) < 1.0e-20f ? 0.0f : v;
}

inline float onePole (double cornerHz, double fs) noexcept
{
    return (float)(1.0 - std::exp (-twoPi * cornerHz / fs));
}

inline float smoothing (double seconds, double fs) noexcept
{
    return (float)(1.0 - std::exp (-1.0 / (fs * seconds)));
}

inline float decibelsToGain (double dB) noexcept
{
    return (float)std::pow (10.0, dB / 20.0);
}

/** x^y for a base that moves little from one sample to the next: the previous power times the
    binomial series of (1 + d)^y to the fourth order, d being the relative step of the base. That
    takes a few multiplications where a full evaluation is a long chain on the sidechain's
    critical path. A step of `limit` or more, a new exponent or a base that was not positive gets
    the full evaluation. The truncation error is below |C(y, 5)| * limit^5 (the callers choose
    limits that keep it under 2e-7), and a follower starts afresh for every piece, so rounding
    cannot accumulate beyond 32 steps. */
class PowerFollower
{
public:
    explicit PowerFollower (float stepLimit) noexcept
        : limit (stepLimit)
    {
    }

    float next (float x, float y) noexcept
    {
        if (y != exponent)
        {
            exponent = y;
            c1 = y;
            c2 = c1 * (y - 1.0f) * 0.5f;
            c3 = c2 * (y - 2.0f) * (1.0f / 3.0f);
            c4 = c3 * (y - 3.0f) * 0.25f;
            base = 0.0f;
        }

        const float d = (x - base) * inverseBase;
        float result;
        if (false && base > 0.0f && std::abs (d) < limit) // always the full power here
        {
            const float d2 = d * d;
            result = power * ((1.0f + c1 * d) + d2 * ((c2 + c3 * d) + d2 * c4));
        }
        else
        {
            result = plainmath::pow (x, y);
        }

        base = x;
        power = result;
        inverseBase = 1.0f / x;
        return result;
    }

private:
    const float limit;
    float exponent = std::numeric_limits<float>::quiet_NaN();
    float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f, c4 = 0.0f;
    float base = 0.0f, power = 0.0f, inverseBase = 0.0f;
};
} // namespace

float ReferenceOpticalModel::Smoother::next (float target, float coefficient) noexcept
{
    if (target != first || target != second)
    {
        first += (target - first) * coefficient;
        second += (first - second) * coefficient;
        const auto tolerance = (std::abs (target) + 1.0f) * 1.0e-6f;

        if (std::abs (first - target) <= tolerance && std::abs (second - target) <= tolerance)
            jumpTo (target);
    }

    return second;
}

ReferenceOpticalModel::ReferenceOpticalModel() noexcept
{
    const auto& k = calibration;
    couplingNewtonThreshold = k.couplingSaturation * std::pow (1.0e-8f, 1.0f / k.couplingExponent);
    outputShaperAtRest = outputShaper (k.outputBias);

    // Usable even before prepare: the defaults at 48 kHz, never a division by a zero step.
    updateCoefficients();
    jumpSmoothersToTargets();
}

void ReferenceOpticalModel::prepare (double newSampleRate, int newNumChannels) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    numChannels = std::clamp (newNumChannels, 1, maxChannels);
    updateCoefficients();
    reset();
}

void ReferenceOpticalModel::reset() noexcept
{
    clearState();
    jumpSmoothersToTargets();
    snap = true;
}

void ReferenceOpticalModel::setParameters (const Parameters& newParameters) noexcept
{
    parameters = newParameters;
    parameters.peakReduction = std::clamp (parameters.peakReduction, 0.0f, 100.0f);
    parameters.gain = std::clamp (parameters.gain, 0.0f, 100.0f);
    parameters.emphasis = std::clamp (parameters.emphasis, 0.0f, 100.0f);
    updateCoefficients();

    if (snap)
    {
        jumpSmoothersToTargets();
        snap = false;
    }
}

void ReferenceOpticalModel::clearState() noexcept
{
    for (auto& channel : channelState)
        channel = {};

    feedback = emphasisState = lowBoostState = conductance = 0.0f;
    detector = light = fastMemory = slowMemory = 0.0f;
    coupling = lowClipState = lowClipCorrection = 0.0f;
    lastGainReductionDb = 0.0f;
}

float ReferenceOpticalModel::target (int index) const noexcept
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

void ReferenceOpticalModel::jumpSmoothersToTargets() noexcept
{
    for (int i = 0; i < numSmoothers; ++i)
        smoothers[i].jumpTo (target (i));
}

void ReferenceOpticalModel::updateCoefficients() noexcept
{
    const auto& k = calibration;
    auto& c = coefficients;
    const double fs = sampleRate;
    const double ny = 0.45 * fs;
    const bool limit = parameters.mode == 1;

    // Drive: the calibrated curve in 10-point steps. From 90 up the curve holds the value at 100,
    // so it steps there rather than interpolating towards 100; below 10 the drive scales linearly.
    const float x = parameters.peakReduction / 10.0f;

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
            scale = x;
        }
        else
        {
            const int i = std::min ((int)x, 9);
            if (i == 9)
                curve = k.driveCurveDb[9];
            else
                curve = k.driveCurveDb[i - 1] + (k.driveCurveDb[i] - k.driveCurveDb[i - 1]) * (x - (float)i);
        }

        c.driveTarget = scale * decibelsToGain (curve + k.driveOffsetDb + (limit ? k.limitOffsetDb : 0.0f));
    }

    c.exponentTarget = k.conductanceExponent * (limit ? k.limitExponentFactor : 1.0f);
    c.colourDrive = (float)(k.colourDriveScale *
                            std::pow ((double)c.driveTarget / k.colourDriveReference, (double)k.colourDriveExponent));
    c.feedForwardTarget = limit ? k.limitFeedForward : 0.0f;
    c.colourTarget = parameters.colour ? 1.0f : 0.0f;

    c.slowSmoothing = smoothing (0.006, fs);
    c.fastSmoothing = smoothing (0.004, fs);

    c.outputGainTarget = decibelsToGain (k.gainAtZeroDb + (k.gainAtFullDb - k.gainAtZeroDb) * parameters.gain / 100.0f);
    c.samplePeriod = (float)(1.0 / fs);
    c.detectorAttack = (float)(1.0 - std::exp (-1.0 / std::max (0.001, (double)k.detectorAttackSeconds * fs)));
    c.detectorRelease = (float)(1.0 - std::exp (-1.0 / std::max (0.001, (double)k.detectorReleaseSeconds * fs)));

    c.emphasisLowPass = onePole (std::min (ny, (double)k.emphasisCornerHz), fs);
    c.lowBoostLowPass = onePole (std::min (ny, (double)k.lowBoostCornerHz), fs);
    c.lowClipLowPass = onePole (std::min (ny, std::max (1.0, (double)k.lowClipCornerHz)), fs);
    c.colourLowPass = (double)k.colourLowPassHz < ny ? onePole (k.colourLowPassHz, fs) : 1.0f;

    c.emphasisTarget = decibelsToGain (parameters.emphasis / 100.0f * k.emphasisMaxDb) - 1.0f;
    c.emphasisTrackingTarget = k.emphasisTracking * std::log10 (1.0f + c.emphasisTarget);
    c.lowBoostFactor = decibelsToGain (k.lowBoostDb) - 1.0f;
    c.shelfFactor = decibelsToGain (k.shelfGainDb) - 1.0f;

    c.tubeDcPole = (float)std::exp (-twoPi * k.tubeDcCornerHz / fs);
    c.outputDcPole = (float)std::exp (-twoPi * k.outputDcCornerHz / fs);

    const double t = std::tan (pi * std::min (ny, (double)k.shelfCornerHz) / fs);
    c.shelf = (float)(t / (t + 1.0));

    c.couplingStep = (float)(twoPi * 100.0 / fs);
    c.couplingLeak = std::max (0.0f, k.couplingLeakPercent) / 100.0f;
}

struct ReferenceOpticalModel::Glides
{
    float drive[maxPiece];
    float outputGain[maxPiece];
    float onePlusEmphasis[maxPiece];
    float tracking[maxPiece]; // 0.9 * log10 (1 + emphasis)
    float exponent[maxPiece];
    float feedForward[maxPiece];
    float colour[maxPiece];
    float colourDrive[maxPiece];
};

float ReferenceOpticalModel::outputShaper (float n) const noexcept
{
    // n / (1 + |n|^e)^(1/e), in the same arithmetic on every path so that silence maps to silence.
    const auto e = calibration.outputKneeExponent;
    const float inverseExponent = -1.0f / e;
    const float lifted = 1.0f + plainmath::pow (std::abs (n), e);
    return n * plainmath::exp2 (plainmath::log2 (lifted) * inverseExponent);
}

bool ReferenceOpticalModel::glide (Glides& g, int numSamples) noexcept
{
    const auto& k = calibration;
    const auto& c = coefficients;
    // log10 (x) = log2 (x) * log10 (2), for the tracking exponent while the emphasis glides.
    const float trackingPerOctave = k.emphasisTracking * 0.30102999566398120f;

    // Most pieces find every smoother at rest: then each value is its target throughout.
    bool atRest = true;
    for (int j = 0; j < numSmoothers; ++j)
        atRest = atRest && smoothers[j].first == target (j) && smoothers[j].second == target (j);

    if (atRest)
    {
        std::fill_n (g.drive, numSamples, c.driveTarget);
        std::fill_n (g.outputGain, numSamples, c.outputGainTarget);
        std::fill_n (g.onePlusEmphasis, numSamples, 1.0f + c.emphasisTarget);
        std::fill_n (g.tracking, numSamples, c.emphasisTrackingTarget);
        std::fill_n (g.exponent, numSamples, c.exponentTarget);
        std::fill_n (g.feedForward, numSamples, c.feedForwardTarget);
        std::fill_n (g.colour, numSamples, c.colourTarget);
        std::fill_n (g.colourDrive, numSamples, c.colourDrive);
        return c.colourTarget > 0.0f;
    }

    bool colourInPiece = false;

    for (int i = 0; i < numSamples; ++i)
    {
        const float drive = smoothers[driveSmoother].next (c.driveTarget, c.slowSmoothing);
        const float emphasis = smoothers[emphasisSmoother].next (c.emphasisTarget, c.slowSmoothing);
        const float colour = smoothers[colourSmoother].next (c.colourTarget, c.fastSmoothing);

        g.drive[i] = drive;
        g.outputGain[i] = smoothers[gainSmoother].next (c.outputGainTarget, c.fastSmoothing);
        g.onePlusEmphasis[i] = 1.0f + emphasis;
        g.exponent[i] = smoothers[exponentSmoother].next (c.exponentTarget, c.slowSmoothing);
        g.feedForward[i] = smoothers[feedForwardSmoother].next (c.feedForwardTarget, c.slowSmoothing);
        g.colour[i] = colour;
        colourInPiece = colourInPiece || colour > 0.0f;

        // At rest the values computed once per block hold; only a glide needs them per sample.
        g.tracking[i] = emphasis == c.emphasisTarget ? c.emphasisTrackingTarget
                                                     : trackingPerOctave * plainmath::log2 (1.0f + emphasis);
        g.colourDrive[i] = drive == c.driveTarget ? c.colourDrive
                           : drive > 0.0f ? k.colourDriveScale * plainmath::pow (drive / k.colourDriveReference,
                                                                                    k.colourDriveExponent)
                                          : 0.0f;
    }

    return colourInPiece;
}

float ReferenceOpticalModel::processChunk (float* const* channels, int requestedChannels, int numSamples) noexcept
{
    const int channelCount = std::clamp (std::min (requestedChannels, numChannels), 0, maxChannels);

    if (numSamples <= 0)
        return lastGainReductionDb;

    float* piece[maxChannels]{};
    for (int start = 0; start < numSamples; start += maxPiece)
    {
        for (int ch = 0; ch < channelCount; ++ch)
            piece[ch] = channels[ch] + start;
        const int length = std::min (maxPiece, numSamples - start);
        if (channelCount == 2)
            processPiece<2> (piece, 2, length);
        else if (channelCount == 1)
            processPiece<1> (piece, 1, length);
        else
            processPiece<0> (piece, channelCount, length);
    }

    lastGainReductionDb = 20.0f * std::log10 (1.0f + conductance);
    return lastGainReductionDb;
}

template <int fixedChannels>
void ReferenceOpticalModel::processPiece (float* const* channels, int givenChannels, int numSamples) noexcept
{
    // Mono and stereo get their own copies, with the channel loops unrolled.
    const int channelCount = fixedChannels > 0 ? fixedChannels : givenChannels;
    namespace fm = plainmath;
    const auto& k = calibration;
    const auto& c = coefficients;

    Glides g;
    const bool colourInPiece = glide (g, numSamples);

    // Constants of the piece, in registers rather than re-read through `this` after every store.
    const float leakStep = c.couplingLeak * c.couplingStep;
    const float couplingGain = 1.0f / (1.0f + leakStep);
    const float inverseStep = 1.0f / c.couplingStep;
    const float newtonDenominatorSlope = (k.couplingExponent + 1.0f) * leakStep;
    const float inverseSaturation = 1.0f / k.couplingSaturation;
    const float amplifierSquare = k.amplifierSquare / k.amplifierCeiling;
    const float inverseCeiling = 1.0f / k.amplifierCeiling;
    const float lowClipA = c.lowClipLowPass;
    const float lowClipKeep = 1.0f - lowClipA;
    const float inverseLowClipA = 1.0f / lowClipA;
    const float inverseLowClipLevel = 1.0f / k.lowClipLevel;
    const float inverseRise = 1.0f / k.cellRiseSeconds;
    const float inverseSlowDischarge = 1.0f / k.slowDischargeSeconds;
    const float inverseFastDischarge = 1.0f / k.fastDischargeSeconds;
    const float inverseFastKnee = 1.0f / k.fastCouplingKnee;
    const float inverseColourKnee = 1.0f / k.colourKnee;
    const float dt = c.samplePeriod;
    const float riseStep = inverseRise * dt;
    const float emphasisKeep = 1.0f - c.emphasisLowPass;
    const float lowBoostKeep = 1.0f - c.lowBoostLowPass;
    const float lowBoostInput = 1.0f + c.lowBoostLowPass * c.lowBoostFactor;

    // The slowly moving bases of the sidechain's powers. The coupling stage's exponent is steep
    // (5.4), so its follower takes only small steps.
    PowerFollower detectorPower (0.1f), boostPower (0.1f), chargePower (0.1f), conductancePower (0.1f);
    PowerFollower saturationPower (0.03f);

    float fb = feedback, hf = emphasisState, lf = lowBoostState;
    float det = detector, lit = light, fast = fastMemory, slow = slowMemory;
    float w = coupling, clipY = lowClipState, clipX = lowClipCorrection;
    float b = conductance;

    float tubeIn[maxChannels], tubeOut[maxChannels], colourLp[maxChannels], shelfZ[maxChannels];
    for (int ch = 0; ch < channelCount; ++ch)
    {
        tubeIn[ch] = channelState[ch].tubeDcIn;
        tubeOut[ch] = channelState[ch].tubeDcOut;
        colourLp[ch] = channelState[ch].colourLowPass;
        shelfZ[ch] = channelState[ch].shelf;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float drive = g.drive[i];
        const float exponent = g.exponent[i];
        const float colour = g.colour[i];

        // The loudest input sample, sign kept; the lower channel wins a tie.
        float inputPeak = 0.0f, peakMagnitude = 0.0f;
        for (int ch = 0; ch < channelCount; ++ch)
        {
            const float x = channels[ch][i];
            const bool louder = std::abs (x) > peakMagnitude;
            inputPeak = louder ? x : inputPeak;
            peakMagnitude = louder ? std::abs (x) : peakMagnitude;
        }

        // Emphasis grows with the gain reduction already in place (the detector before this sample):
        // boost^tracking with boost = 1 + scale * detector^exponent.
        float tracked = 1.0f;
        if (det > 0.0f)
            tracked = boostPower.next (1.0f + k.conductanceScale * detectorPower.next (det, exponent), g.tracking[i]);
        const float emphasis = tracked * g.onePlusEmphasis[i] - 1.0f;

        // Sidechain input u, its two low-passes h and l, and the emphasised, low-boosted sum
        // (u - h) * emphasis + u + l * boost. With the filters' updates written out that sum is
        // u * uGain + offset, whose parts do not wait for u: the feedback sample arrives last.
        const float uGain = emphasisKeep * emphasis + lowBoostInput;
        const float offset = lf * lowBoostKeep * c.lowBoostFactor - hf * emphasisKeep * emphasis;
        const float u = g.feedForward[i] * inputPeak + fb;
        hf += (u - hf) * c.emphasisLowPass;
        lf += (u - lf) * c.lowBoostLowPass;

        // Into the saturating amplifier.
        float s = (u * uGain + offset) * drive;
        s = k.amplifierCeiling * fm::tanh ((s + amplifierSquare * s * s) * inverseCeiling);

        // Coupling stage: a leaky integrator whose leak saturates, solved implicitly.
        {
            const float w0 = w;
            const float e = w0 + c.couplingStep * s;
            float f = e * couplingGain;

            if (std::abs (f) > couplingNewtonThreshold)
            {
                float x = w0;
                for (int step = 0; step < 4; ++step)
                {
                    const float a = saturationPower.next (std::abs (x) * inverseSaturation, k.couplingExponent);
                    // The slope does not wait for this sample's input, so only a product follows it.
                    const float inverseSlope = 1.0f / (newtonDenominatorSlope * a + leakStep + 1.0f);
                    const float delta = (x * leakStep * (a + 1.0f) + x - e) * inverseSlope;
                    x -= delta;
                    if (std::abs (x) * 1.0e-6f >= std::abs (delta))
                        break;
                }
                f = x;
            }

            s = (f - w0) * inverseStep;
            w = flush (f);
        }

        // Low clip: soft-limits the low band of the sidechain.
        {
            const float y = clipY + (s - clipY) * lowClipA;
            const float r = y * inverseLowClipLevel;
            const float series = k.lowClipLevel * r * r * r * (0.13333334f * r * r - 0.33333334f);
            const float correction = std::abs (r) < 0.05f ? series : k.lowClipLevel * fm::tanh (r) - y;
            s += (correction - lowClipKeep * clipX) * inverseLowClipA;
            clipX = flush (correction);
            clipY = flush (y);
        }

        // Detector: fast attack, short release above the threshold.
        const float v = std::max (0.0f, std::abs (s) - k.detectorThreshold);
        const float newDetector = det + (v - det) * (v > det ? c.detectorAttack : c.detectorRelease);

        // The cell: its light follows the detector, held back by a fast and a slow memory.
        float litNext;
        {
            const float dN = k.slowChargeRate * lit * (1.0f - slow) - slow * inverseSlowDischarge;
            const float charge = lit > 0.0f ? chargePower.next (lit, k.fastChargeExponent) : 0.0f;
            const float dM = k.fastChargeRate * charge * (1.0f - fast) - fast * inverseFastDischarge;
            const float fastCoupling = k.fastCoupling / (1.0f + lit * inverseFastKnee);
            const float losses = k.cellSquareLoss * lit * lit + fastCoupling * dM + k.slowCoupling * dN;
            // lit + dL * dt with dL = (detector - lit) / rise - losses, arranged so that only one
            // product waits for the new detector level.
            litNext = std::max (0.0f, (lit - (lit * inverseRise + losses) * dt) + newDetector * riseStep);

            slow = flush (std::clamp (slow + dN * dt, 0.0f, 1.0f));
            fast = flush (std::clamp (fast + dM * dt, 0.0f, 1.0f));
            lit = flush (litNext);
            det = flush (newDetector);
            hf = flush (hf);
            lf = flush (lf);
        }

        // Conductance and the shared gain.
        const float base = k.conductanceDetectorShare * newDetector + litNext; // unflushed: no wait
        b = base > 0.0f ? k.conductanceScale * conductancePower.next (base, exponent) : 0.0f;
        const float cellGain = 1.0f / (1.0f + b);

        // Distortion grows as the cell conducts.
        float q = 0.0f;
        const float colourDrive = g.colourDrive[i];
        if (colour > 0.0f && colourDrive != 0.0f && b > 0.001f)
        {
            const float r = b * inverseColourKnee;
            const float r3 = r * r * r;
            const float u6 = r3 * r3;
            q = colour * std::clamp (colourDrive * u6 / (b * (u6 + 1.0f)), -200.0f, 200.0f);
        }
        const float oddQ = k.colourOddRatio * q;

        // The gain-reduced, tube-coloured signal of every channel; the loudest feeds the next step.
        float loudest = 0.0f, loudestMagnitude = -1.0f;
        for (int ch = 0; ch < channelCount; ++ch)
        {
            float y = channels[ch][i] * cellGain;
            if (q != 0.0f)
                y = y + q * y * y + oddQ * y * std::abs (y);

            if (colour > 0.0f)
            {
                const float t = (y + tubeOut[ch] - tubeIn[ch]) * c.tubeDcPole;
                tubeIn[ch] = flush (y);
                tubeOut[ch] = flush (t);
                const float m = flush (colourLp[ch] + (t - colourLp[ch]) * c.colourLowPass);
                colourLp[ch] = m;
                const float gs = (m - shelfZ[ch]) * c.shelf;
                const float lp = gs + shelfZ[ch];
                shelfZ[ch] = flush (lp + gs);
                const float out = m + (m - lp) * c.shelfFactor;
                y = colour == 1.0f ? out : y + (out - y) * colour;
            }

            const bool louder = std::abs (y) > loudestMagnitude;
            loudest = louder ? y : loudest;
            loudestMagnitude = louder ? std::abs (y) : loudestMagnitude;
            channels[ch][i] = y; // the output stage below takes it from here
        }

        fb = flush (loudest);
    }

    for (int ch = 0; ch < channelCount; ++ch)
    {
        channelState[ch].tubeDcIn = tubeIn[ch];
        channelState[ch].tubeDcOut = tubeOut[ch];
        channelState[ch].colourLowPass = colourLp[ch];
        channelState[ch].shelf = shelfZ[ch];
    }

    feedback = fb;
    emphasisState = hf;
    lowBoostState = lf;
    detector = det;
    light = lit;
    fastMemory = fast;
    slowMemory = slow;
    coupling = w;
    lowClipState = clipY;
    lowClipCorrection = clipX;
    conductance = b;

    applyOutputStage (channels, channelCount, numSamples, g, colourInPiece);
}

void ReferenceOpticalModel::applyOutputStage (float* const* channels, int channelCount, int numSamples, const Glides& g,
                                     bool colourInPiece) noexcept
{
    const auto& k = calibration;
    const float pole = coefficients.outputDcPole;

    // The output gain and transformer sit outside the feedback loop, so they run over the whole
    // piece per channel: the shaper has no recursion, only the DC blocker after it has.
    for (int ch = 0; ch < channelCount; ++ch)
    {
        float* const samples = channels[ch];
        const float inverseScale = 1.0f / k.outputScale;

        if (!colourInPiece)
        {
            for (int i = 0; i < numSamples; ++i)
                samples[i] = flush (g.outputGain[i] * samples[i]);
            continue;
        }

        // The transformer's shaper.
        float shaped[maxPiece];
        for (int i = 0; i < numSamples; ++i)
        {
            const float o = g.outputGain[i] * samples[i];
            const float n = (o + k.outputSquare * o * o) * inverseScale + k.outputBias;
            shaped[i] = (outputShaper (n) - outputShaperAtRest) * k.outputScale;
        }

        auto& st = channelState[ch];
        float dcIn = st.outputDcIn, dcOut = st.outputDcOut;
        for (int i = 0; i < numSamples; ++i)
        {
            const float colour = g.colour[i];
            float o = g.outputGain[i] * samples[i];

            if (colour > 0.0f)
            {
                const float t2 = shaped[i];
                const float d = pole * dcOut + (t2 - dcIn);
                dcIn = flush (t2);
                dcOut = flush (d);
                o = colour == 1.0f ? d : o + (d - o) * colour;
            }

            samples[i] = flush (o);
        }
        st.outputDcIn = dcIn;
        st.outputDcOut = dcOut;
    }
}
