#include "OpticalModel.h"

#include <algorithm>
#include <cmath>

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
} // namespace

float OpticalModel::Smoother::next (float target, float coefficient) noexcept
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

OpticalModel::OpticalModel() noexcept
{
    const auto& k = calibration;
    couplingNewtonThreshold = k.couplingSaturation * std::pow (1.0e-8f, 1.0f / k.couplingExponent);
    outputShaperAtRest = outputShaper (k.outputBias);

    // Usable even before prepare: the defaults at 48 kHz, never a division by a zero step.
    updateCoefficients();
    jumpSmoothersToTargets();
}

void OpticalModel::prepare (double newSampleRate, int newNumChannels) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    numChannels = std::clamp (newNumChannels, 1, maxChannels);
    updateCoefficients();
    reset();
}

void OpticalModel::reset() noexcept
{
    clearState();
    jumpSmoothersToTargets();
    snap = true;
}

void OpticalModel::setParameters (const Parameters& newParameters) noexcept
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

void OpticalModel::clearState() noexcept
{
    for (auto& channel : channelState)
        channel = {};

    feedback = emphasisState = lowBoostState = 0.0f;
    detector = light = fastMemory = slowMemory = 0.0f;
    coupling = lowClipState = lowClipCorrection = 0.0f;
    lastGainReductionDb = 0.0f;
}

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
    c.lowBoostFactor = decibelsToGain (k.lowBoostDb) - 1.0f;
    c.shelfFactor = decibelsToGain (k.shelfGainDb) - 1.0f;

    c.tubeDcPole = (float)std::exp (-twoPi * k.tubeDcCornerHz / fs);
    c.outputDcPole = (float)std::exp (-twoPi * k.outputDcCornerHz / fs);

    const double t = std::tan (pi * std::min (ny, (double)k.shelfCornerHz) / fs);
    c.shelf = (float)(t / (t + 1.0));

    c.couplingStep = (float)(twoPi * 100.0 / fs);
    c.couplingLeak = std::max (0.0f, k.couplingLeakPercent) / 100.0f;
}

float OpticalModel::outputShaper (float n) const noexcept
{
    const auto e = calibration.outputKneeExponent;
    return n / std::pow (1.0f + std::pow (std::abs (n), e), 1.0f / e);
}

float OpticalModel::processChunk (float* const* channels, int requestedChannels, int numSamples) noexcept
{
    const auto& k = calibration;
    const auto& c = coefficients;
    const int channelCount = std::clamp (std::min (requestedChannels, numChannels), 0, maxChannels);

    const float leakStep = c.couplingLeak * c.couplingStep;
    const float amplifierSquare = k.amplifierSquare / k.amplifierCeiling;
    float b = 0.0f;

    if (numSamples <= 0)
        return lastGainReductionDb;

    for (int i = 0; i < numSamples; ++i)
    {
        // Parameter glides.
        const float drive = smoothers[driveSmoother].next (c.driveTarget, c.slowSmoothing);
        const float outputGain = smoothers[gainSmoother].next (c.outputGainTarget, c.fastSmoothing);
        float emphasis = smoothers[emphasisSmoother].next (c.emphasisTarget, c.slowSmoothing);
        const float exponent = smoothers[exponentSmoother].next (c.exponentTarget, c.slowSmoothing);
        const float feedForward = smoothers[feedForwardSmoother].next (c.feedForwardTarget, c.slowSmoothing);
        const float colour = smoothers[colourSmoother].next (c.colourTarget, c.fastSmoothing);

        // Colour drive follows the drive; the precomputed value holds while the drive is at rest.
        const float colourDrive =
            drive == c.driveTarget
                ? c.colourDrive
                : k.colourDriveScale * std::pow (drive / k.colourDriveReference, k.colourDriveExponent);

        // The loudest input sample, sign kept.
        float inputPeak = 0.0f;
        for (int ch = 0; ch < channelCount; ++ch)
            if (std::abs (channels[ch][i]) > std::abs (inputPeak))
                inputPeak = channels[ch][i];

        // Sidechain input and its two low-passes.
        const float u = feedForward * inputPeak + feedback;
        emphasisState += (u - emphasisState) * c.emphasisLowPass;
        lowBoostState += (u - lowBoostState) * c.lowBoostLowPass;

        // Emphasis grows with the gain reduction already in place.
        const float boost = detector > 0.0f ? 1.0f + k.conductanceScale * std::pow (detector, exponent) : 1.0f;
        emphasis = std::pow (boost, k.emphasisTracking * std::log10 (1.0f + emphasis)) * (1.0f + emphasis) - 1.0f;

        // Emphasised, low-boosted sidechain into the saturating amplifier.
        float s = ((u - emphasisState) * emphasis + u + lowBoostState * c.lowBoostFactor) * drive;
        s = k.amplifierCeiling * std::tanh ((s + amplifierSquare * s * s) / k.amplifierCeiling);

        // Coupling stage: a leaky integrator whose leak saturates, solved implicitly.
        {
            const float w0 = coupling;
            const float e = w0 + c.couplingStep * s;
            float f = e / (1.0f + leakStep);

            if (std::abs (f) > couplingNewtonThreshold)
            {
                float w = w0;
                for (int step = 0; step < 4; ++step)
                {
                    const float a = std::pow (std::abs (w) / k.couplingSaturation, k.couplingExponent);
                    const float delta = (w * leakStep * (a + 1.0f) + w - e) /
                                        (((k.couplingExponent + 1.0f) * a + 1.0f) * leakStep + 1.0f);
                    w -= delta;
                    if (std::abs (w) * 1.0e-6f >= std::abs (delta))
                        break;
                }
                f = w;
            }

            s = (f - w0) / c.couplingStep;
            coupling = flush (f);
        }

        // Low clip: soft-limits the low band of the sidechain.
        {
            const float a = c.lowClipLowPass;
            const float y = lowClipState + (s - lowClipState) * a;
            const float r = y / k.lowClipLevel;
            const float correction = std::abs (r) < 0.05f
                                         ? k.lowClipLevel * r * r * r * (0.13333334f * r * r - 0.33333334f)
                                         : k.lowClipLevel * std::tanh (r) - y;
            s += (correction - (1.0f - a) * lowClipCorrection) / a;
            lowClipCorrection = flush (correction);
            lowClipState = flush (y);
        }

        // Detector: fast attack, short release above the threshold.
        const float v = std::max (0.0f, std::abs (s) - k.detectorThreshold);
        const float newDetector = detector + (v - detector) * (v > detector ? c.detectorAttack : c.detectorRelease);

        // The cell: its light follows the detector, held back by a fast and a slow memory.
        {
            const float dt = c.samplePeriod;
            const float lit = light;
            const float dN = k.slowChargeRate * lit * (1.0f - slowMemory) - slowMemory / k.slowDischargeSeconds;
            const float charge = lit > 0.0f ? std::pow (lit, k.fastChargeExponent) : 0.0f;
            const float dM = k.fastChargeRate * charge * (1.0f - fastMemory) - fastMemory / k.fastDischargeSeconds;
            const float fastCoupling = k.fastCoupling / (1.0f + lit / k.fastCouplingKnee);
            const float dL = (newDetector - lit) / k.cellRiseSeconds - k.cellSquareLoss * lit * lit -
                             fastCoupling * dM - k.slowCoupling * dN;

            slowMemory = flush (std::clamp (slowMemory + dN * dt, 0.0f, 1.0f));
            fastMemory = flush (std::clamp (fastMemory + dM * dt, 0.0f, 1.0f));
            light = flush (std::max (0.0f, lit + dL * dt));
            detector = flush (newDetector);
            emphasisState = flush (emphasisState);
            lowBoostState = flush (lowBoostState);
        }

        // Conductance and the shared gain.
        const float base = k.conductanceDetectorShare * detector + light;
        b = base > 0.0f ? k.conductanceScale * std::pow (base, exponent) : 0.0f;
        const float cellGain = 1.0f / (1.0f + b);

        // Distortion grows as the cell conducts.
        float q = 0.0f;
        if (colour > 0.0f && colourDrive != 0.0f && b > 0.001f)
        {
            const float r = b / k.colourKnee;
            const float r3 = r * r * r;
            const float u6 = r3 * r3;
            q = colour * std::clamp (colourDrive / b * u6 / (u6 + 1.0f), -200.0f, 200.0f);
        }

        // The audio path of every channel.
        float loudest = 0.0f;
        for (int ch = 0; ch < channelCount; ++ch)
        {
            auto& st = channelState[ch];
            float y = channels[ch][i] * cellGain;

            if (q != 0.0f)
                y = y + q * y * y + k.colourOddRatio * q * y * std::abs (y);

            if (colour > 0.0f)
            {
                const float t = (y + st.tubeDcOut - st.tubeDcIn) * c.tubeDcPole;
                st.tubeDcIn = flush (y);
                st.tubeDcOut = flush (t);
                st.colourLowPass = flush (st.colourLowPass + (t - st.colourLowPass) * c.colourLowPass);
                const float m = st.colourLowPass;
                const float g = (m - st.shelf) * c.shelf;
                const float lp = g + st.shelf;
                st.shelf = flush (lp + g);
                const float out = m + (m - lp) * c.shelfFactor;
                y = colour == 1.0f ? out : y + (out - y) * colour;
            }

            if (ch == 0 || std::abs (y) > std::abs (loudest))
                loudest = y;

            float o = outputGain * y;

            if (colour > 0.0f)
            {
                const float n = (o + k.outputSquare * o * o) / k.outputScale + k.outputBias;
                const float t2 = (outputShaper (n) - outputShaperAtRest) * k.outputScale;
                const float d = c.outputDcPole * st.outputDcOut + (t2 - st.outputDcIn);
                st.outputDcIn = flush (t2);
                st.outputDcOut = flush (d);
                o = colour == 1.0f ? d : o + (d - o) * colour;
            }

            channels[ch][i] = flush (o);
        }

        // The loudest gain-reduced sample feeds the next step's sidechain.
        feedback = flush (loudest);
    }

    lastGainReductionDb = 20.0f * std::log10 (1.0f + b);
    return lastGainReductionDb;
}
