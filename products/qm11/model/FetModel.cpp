#include "products/qm11/model/FetModel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "plugin/dsp/ModelSupport.h"
#include "plugin/dsp/StereoLanes.h"

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double smoothingTime = 0.004;
constexpr double boostSmoothingTime = 0.02;
constexpr double dcBlockerHz = 0.2;
constexpr double transformerLowPassHz = 1.0;

using qm::dsp::flushTiny;

/** One-pole coefficient for a time constant in seconds; 1 (follow at once) when not positive. */
inline float timeCoefficient (double seconds, double rate) noexcept
{
    return seconds > 0.0 ? (float)(1.0 - std::exp (-1.0 / (rate * seconds))) : 1.0f;
}

inline double pole (double hz, double rate) noexcept
{
    return std::exp (-twoPi * hz / rate);
}

/** Low-pass coefficient for a corner kept below 0.45 of the rate; 1 (no filter) when not positive. */
inline float lowPassCoefficient (double hz, double rate) noexcept
{
    return hz > 0.0 ? (float)(1.0 - std::exp (-twoPi * std::min (0.45 * rate, hz) / rate)) : 1.0f;
}

/** e^x in single precision to about one unit in the last place, without a library call and
    without branches, so loops over it vectorise. Inputs below -87 give 0. */
inline float fastExp (float x) noexcept
{
    // Plain selects rather than std::clamp (which returns references) keep the loops vectorisable.
    x = x < -87.0f ? -87.0f : x;
    x = x > 88.0f ? 88.0f : x;
    const float roundingShift = 12582912.0f; // 1.5 * 2^23: adding it rounds to an integer
    const float n = (x * 1.44269504088896341f + roundingShift) - roundingShift;
    float r = x - n * 0.693359375f;
    r -= n * -2.12194440e-4f;
    const float r2 = r * r;
    const float p = ((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r + 4.1665795894e-2f) * r +
                     1.6666665459e-1f) *
                        r +
                    5.0000001201e-1f;
    const float e = p * r2 + r + 1.0f;
    const auto scale = std::bit_cast<float> ((std::uint32_t) ((int)n + 127) << 23);
    return x <= -87.0f ? 0.0f : e * scale;
}

/** tanh in single precision to a few units in the last place: an odd rational function, branch
    free and with one division, so it is short on the detector's path and vectorises elsewhere. */
inline float fastTanh (float x) noexcept
{
    constexpr float limit = 7.90531110763549805f; // beyond it the rational form has reached 1
    x = x > limit ? limit : x;
    x = x < -limit ? -limit : x;
    // Estrin's scheme: a shallower dependency chain than Horner's, for the detector's sake.
    const float x2 = x * x;
    const float x4 = x2 * x2;
    const float x8 = x4 * x4;
    const float p01 = 4.89352455891786e-03f + 6.37261928875436e-04f * x2;
    const float p23 = 1.48572235717979e-05f + 5.12229709037114e-08f * x2;
    const float p45 = -8.60467152213735e-11f + 2.00018790482477e-13f * x2;
    const float p6 = -2.76076847742355e-16f;
    const float p = x * ((p01 + x4 * p23) + x8 * (p45 + x4 * p6));
    const float q01 = 4.89352518554385e-03f + 2.26843463243900e-03f * x2;
    const float q23 = 1.18534705686654e-04f + 1.19825839466702e-06f * x2;
    const float q = q01 + x4 * q23;
    return p / q;
}

inline float quadratic (const float (&c)[3], float t) noexcept
{
    return c[0] + t * (c[1] + t * c[2]);
}

// Two channels side by side: the per-channel filters of a stereo chunk run in half the instructions.
using Stereo = qm::dsp::StereoFloat;
using StereoDouble = qm::dsp::StereoDouble;

/** transformerStage (below) on two channels at once; the states are per lane. */
inline Stereo transformerStage2 (Stereo& x1, Stereo& y1, Stereo& low, Stereo x, float pole, float lowPass, float scale,
                                 float cubic, float square) noexcept
{
    const Stereo y = pole == 1.0f ? x : x - x1 + pole * y1;
    x1 = x;
    y1 = (y);

    if (cubic == 0.0f && square == 0.0f)
        return y;

    low = (low + (y - low) * lowPass);
    // In this order a NaN passes, as through std::clamp.
    const Stereo m = min (Stereo::all (8.0f), max (Stereo::all (-8.0f), low * scale));
    return y - cubic * m * m * m - square * m * m;
}

/** A transformer: a one-pole high-pass, then a core whose flux (the 1 Hz low-passed signal)
    bends the waveform by cubic and square terms. */
inline float transformerStage (float& x1, float& y1, float& low, float x, float pole, float lowPass, float scale,
                               float cubic, float square) noexcept
{
    float y;
    if (pole == 1.0f)
    {
        // No high-pass: the output is the input. Written out, x - x1 + y1 would drift by the
        // rounding of every step.
        y = x;
    }
    else
    {
        y = x - x1 + pole * y1;
    }
    x1 = x;
    y1 = (y);

    if (cubic == 0.0f && square == 0.0f)
        return y;

    low = (low + (y - low) * lowPass);
    const float m = std::clamp (low * scale, -8.0f, 8.0f);
    return y - cubic * m * m * m - square * m * m;
}

/** Signed half square of the part of |x| above the threshold: the integral of max (0, |x| - t). */
inline double rectifierIntegral (double x, double threshold) noexcept
{
    const double over = std::max (0.0, std::abs (x) - threshold);
    const double half = 0.5 * over * over;
    return x > 0.0 ? half : -half;
}

/** "All": the mean of the rectified signal over the step from the previous sample p to c, so the
    sub-stepped detector sees what happens between samples; w |x| + slope max (0, |x| - threshold). */
inline float rectifiedStep (float c, float p, float threshold, float slope, float weight) noexcept
{
    const double cd = c, pd = p, td = threshold;
    double q1, q2;
    if (std::abs (cd - pd) < 1.0e-6)
    {
        const double mid = std::abs ((cd + pd) * 0.5);
        q1 = std::max (0.0, mid - td);
        q2 = mid;
    }
    else
    {
        const double inv = 1.0 / (cd - pd);
        q1 = (rectifierIntegral (cd, td) - rectifierIntegral (pd, td)) * inv;
        q2 = (0.5 * cd * std::abs (cd) - 0.5 * pd * std::abs (pd)) * inv;
    }
    return (float)((double)weight * q2 + (double)slope * q1);
}
} // namespace

FetModel::FetModel() noexcept
{
    buildLawTable();
    updateCoefficients();
    for (auto* s : {&inputGain, &outputGain, &slope, &threshold, &allAmount, &colourAmount})
        s->snap();
}

void FetModel::prepare (double newSampleRate, int newNumChannels, qm::dsp::VectorPath path) noexcept
{
    vectorPath = qm::dsp::runnablePath (path);
    sampleRate = newSampleRate;
    numChannels = std::clamp (newNumChannels, 1, maxChannels);
    updateCoefficients();
    clearState();
}

void FetModel::reset() noexcept
{
    clearState();
}

void FetModel::clearState() noexcept
{
    for (auto& c : channels)
        c = ChannelState{};

    envelope = recovery = memory = reduction = 0.0f;
    lastGainReductionDb = 0.0f;
    allEnv1 = allEnv2 = allEnv3 = allEnv4 = 0.0f;
    allBoostDb = 0.0f;
    allGain = 1.0f;
    previousControl = previousSmoothed = 0.0f;
    law = lawForReduction (0.0f);

    for (auto* s : {&inputGain, &outputGain, &slope, &threshold, &allAmount, &colourAmount})
        s->snap();

    firstBoost = true;
    snapSmoothers = true;
}

void FetModel::setParameters (const Parameters& newParameters) noexcept
{
    // The coefficients depend only on the record and the rate; most blocks bring the same record.
    const bool same = newParameters.inputDb == parameters.inputDb && newParameters.outputDb == parameters.outputDb &&
                      newParameters.attackUs == parameters.attackUs &&
                      newParameters.releaseMs == parameters.releaseMs &&
                      newParameters.ratioIndex == parameters.ratioIndex && newParameters.colour == parameters.colour;
    parameters = newParameters;
    if (!same)
        updateCoefficients();

    if (snapSmoothers)
    {
        for (auto* s : {&inputGain, &outputGain, &slope, &threshold, &allAmount, &colourAmount})
            s->snap();
        snapSmoothers = false;
    }
}

void FetModel::updateCoefficients() noexcept
{
    const double fs = sampleRate;
    const bool all = parameters.ratioIndex == allRatioIndex;
    const int ratio = std::clamp (parameters.ratioIndex, 0, numRatios - 1);
    auto& k = coefficients;

    inputGain.target = (float)std::pow (10.0, (double)parameters.inputDb / 20.0);
    outputGain.target = (float)std::pow (10.0, (double)parameters.outputDb / 20.0);
    slope.target = calibration.ratioSlope[ratio];
    threshold.target = calibration.ratioThreshold[ratio];
    allAmount.target = all ? 1.0f : 0.0f;
    colourAmount.target = parameters.colour ? 1.0f : 0.0f;

    k.smoothing = timeCoefficient (smoothingTime, fs);
    for (auto* s : {&inputGain, &outputGain, &slope, &threshold, &allAmount, &colourAmount})
        s->coefficient = k.smoothing;

    const double attackTime =
        (double)parameters.attackUs * 1.0e-6 * (double)calibration.attackScale * (all ? (double)calibration.allAttackFactor : 1.0);
    const double releaseTime =
        (double)parameters.releaseMs * 0.001 * (double)calibration.releaseScale * (all ? (double)calibration.allReleaseFactor : 1.0);
    k.attack = timeCoefficient (attackTime, fs);
    k.release = timeCoefficient (releaseTime, fs);
    k.exchange = timeCoefficient (calibration.recoveryTime, fs);
    k.leak = timeCoefficient (calibration.recoveryLeakTime, fs);

    k.memoryRise = timeCoefficient ((double)calibration.memoryRise * (all ? (double)calibration.allMemoryRiseFactor : 1.0), fs);
    k.memoryFall = timeCoefficient ((double)calibration.memoryFall * (all ? (double)calibration.allMemoryFallFactor : 1.0), fs);

    k.allEnvelopeRise = timeCoefficient (calibration.allEnvelopeRise, fs);
    k.allEnvelopeFall = timeCoefficient (calibration.allEnvelopeFall, fs);
    k.allEnvelopeFall2 = timeCoefficient (calibration.allEnvelopeFall2 > 0.0f ? calibration.allEnvelopeFall2 : calibration.allEnvelopeFall, fs);
    k.allEnvelopeSmoothing = timeCoefficient (calibration.allEnvelopeSmoothing, fs);
    k.allBoostSmoothing = timeCoefficient (boostSmoothingTime, fs);

    double stepLimit = 0.0;
    if (all && calibration.allAttackSlew > 0.0f)
        stepLimit = (double)calibration.allAttackSlew / fs;
    else if (calibration.attackSlew > 0.0f)
        stepLimit = (double)calibration.attackSlew / fs;
    k.attackStepLimit = (float)stepLimit;

    const int subSteps = std::clamp ((int)std::lround (calibration.allSubSteps), 1, 16);
    const double subRate = subSteps * fs;
    k.subSteps = subSteps;
    k.subAttack = timeCoefficient (attackTime, subRate);
    k.subRelease = timeCoefficient (releaseTime, subRate);
    k.subExchange = timeCoefficient (calibration.recoveryTime, subRate);
    k.subLeak = timeCoefficient (calibration.recoveryLeakTime, subRate);
    k.subStepLimit = (float)(stepLimit / subSteps);

    k.controlLowPass = lowPassCoefficient (calibration.allControlLowPass, fs);

    // Cookbook second-order high-pass.
    const double f = std::max (0.01, (double)calibration.hpfFrequency);
    const double q = std::max (0.05, (double)calibration.hpfQ);
    const double w = twoPi * f / fs;
    const double alpha = std::sin (w) / (2.0 * q);
    const double cosW = std::cos (w);
    const double a0 = 1.0 + alpha;
    k.highPassB0 = (1.0 + cosW) / (2.0 * a0);
    k.highPassB1 = -(1.0 + cosW) / a0;
    k.highPassB2 = k.highPassB0;
    k.highPassA1 = -2.0 * cosW / a0;
    k.highPassA2 = (1.0 - alpha) / a0;

    k.inputTransformerPole = 1.0f;
    k.outputTransformerPole = calibration.outputHighPass > 0.0f ? (float)pole (calibration.outputHighPass, fs) : 1.0f;
    k.transformerLowPass = (float)(1.0 - pole (transformerLowPassHz, fs));
    k.transformerScale = calibration.fluxScale;

    k.cellHighPassPole = calibration.cellHighPass > 0.0f ? (float)pole (calibration.cellHighPass, fs) : 1.0f;
    k.cellLowPass = lowPassCoefficient (calibration.cellLowPass, fs);
    k.dcBlockerPole = (float)pole (dcBlockerHz, fs);
}

double FetModel::reductionLaw (double voltage) const noexcept
{
    const double knee = std::max (0.0001, (double)calibration.kneeWidth);
    double z = (voltage - (double)calibration.kneeOffset) / knee;
    if (z <= 20.0)
        z = std::log1p (std::exp (z));
    return (double)calibration.reductionScale * std::pow (z * knee, (double)calibration.reductionExponent);
}

void FetModel::buildLawTable() noexcept
{
    auto fill = [this] (LawCell& cell, double low, double high)
    {
        double r[3], gain[3], cellTerm[3], allCellTerm[3], logGain[3];
        for (int k = 0; k < 3; ++k)
        {
            const double value = reductionLaw (low + (high - low) * 0.5 * k);
            const double g = 1.0 / (1.0 + value);
            r[k] = value;
            gain[k] = g;
            cellTerm[k] = 4.0 * (double)calibration.cellFeedback * std::sqrt (value) * g * g;
            allCellTerm[k] = 4.0 * (double)calibration.cellFeedback * (double)calibration.allCellFeedback *
                             std::pow (value, (double)calibration.allCellExponent) * g * g;
            logGain[k] = std::log1p (value);
        }
        // Through the cell's ends and middle: c0 + t c1 + t^2 c2.
        auto fit = [] (float (&c)[3], const double (&f)[3])
        {
            c[0] = (float)f[0];
            c[1] = (float)(4.0 * f[1] - 3.0 * f[0] - f[2]);
            c[2] = (float)(2.0 * f[2] - 4.0 * f[1] + 2.0 * f[0]);
        };
        fit (cell.reduction, r);
        fit (cell.gain, gain);
        fit (cell.cellTerm, cellTerm);
        fit (cell.allCellTerm, allCellTerm);
        fit (cell.logGain, logGain);
    };

    fill (lawTable[0], 0.0, std::ldexp (1.0, lawLowestOctave));
    for (int octave = 0; octave < lawOctaves; ++octave)
        for (int step = 0; step < lawCellsPerOctave; ++step)
        {
            const double base = std::ldexp (1.0, lawLowestOctave + octave);
            fill (lawTable[1 + octave * lawCellsPerOctave + step], base * (1.0 + step / (double)lawCellsPerOctave),
                  base * (1.0 + (step + 1) / (double)lawCellsPerOctave));
        }
}

FetModel::LawValues FetModel::lawOutsideTable (float voltage) const noexcept
{
    // Negative, huge or not a number: the law itself, in single precision.
    const float knee = std::max (0.0001f, calibration.kneeWidth);
    float z = (voltage - calibration.kneeOffset) / knee;
    if (z <= 20.0f)
        z = std::log1p (std::exp (z));
    return lawForReduction (calibration.reductionScale * std::pow (z * knee, calibration.reductionExponent));
}

FetModel::LawValues FetModel::lawForReduction (float r) const noexcept
{
    const float g = 1.0f / (1.0f + r);
    return {r, g, 4.0f * calibration.cellFeedback * std::sqrt (r) * g * g,
            4.0f * calibration.cellFeedback * calibration.allCellFeedback * std::pow (r, calibration.allCellExponent) * g * g, std::log1p (r)};
}

inline FetModel::LawValues FetModel::lawFor (float voltage) const noexcept
{
    constexpr int fractionBits = 23 - 6; // 64 cells per octave
    static_assert ((1 << (23 - fractionBits)) == lawCellsPerOctave);
    constexpr std::uint32_t lowest = (std::uint32_t) (127 + lawLowestOctave) << 23;
    constexpr std::uint32_t highest = (std::uint32_t) (127 + lawLowestOctave + lawOctaves) << 23;

    // For non-negative floats the bit pattern orders like the value: exponent, then mantissa.
    const auto bits = std::bit_cast<std::uint32_t> (voltage);
    int index = 0;
    float t;
    if (bits >= lowest && bits < highest)
    {
        index = 1 + (int)((bits - lowest) >> fractionBits);
        t = (float)(bits & ((1u << fractionBits) - 1u)) * (1.0f / (float)(1u << fractionBits));
    }
    else if (bits < lowest)
    {
        t = voltage * (float)(1 << -lawLowestOctave); // the linear cell below the first octave
    }
    else
    {
        return lawOutsideTable (voltage);
    }

    const auto& cell = lawTable[index];
    return {quadratic (cell.reduction, t), quadratic (cell.gain, t), quadratic (cell.cellTerm, t),
            quadratic (cell.allCellTerm, t), quadratic (cell.logGain, t)};
}

float FetModel::processChunk (float* const* channelData, int numChannelsGiven, int numSamples) noexcept
{
    const int count = std::clamp (std::min (numChannels, numChannelsGiven), 0, maxChannels);

    if (vectorPath == qm::dsp::VectorPath::avx2Fma)
        processAvx2Fma (channelData, count, numSamples);
    else
        processBaseline (channelData, count, numSamples);

    if (numSamples > 0)
        lastGainReductionDb = 8.685889f * law.logGain; // 20 log10 (1 + r)
    return lastGainReductionDb;
}

// The audio thread runs with denormals flushed to zero (the shell sees to it), so the loops carry
// their states unflushed and the tiny values are cleared once per chunk: a state that decays
// towards zero reaches exactly zero, and none stays in the denormal range where a thread without
// that flag would crawl.
void FetModel::flushCarriedState() noexcept
{
    for (int j = 0; j < numChannels; ++j)
        for (auto& c = channels[j]; float* x : {&c.inputX1, &c.inputY1, &c.inputLow, &c.outputX1, &c.outputY1, &c.outputLow,
                         &c.cellHighPassX1, &c.cellHighPassY1, &c.cellLowPass, &c.previousCell, &c.dcX1, &c.dcY1})
            *x = flushTiny (*x);
    for (int j = 0; j < numChannels; ++j)
    {
        auto& c = channels[j];
        c.highPass1 = flushTiny (c.highPass1);
        c.highPass2 = flushTiny (c.highPass2);
    }
    for (float* x : {&envelope, &recovery, &memory, &allEnv1, &allEnv2, &allEnv3, &allEnv4, &allBoostDb,
                     &previousSmoothed})
        *x = flushTiny (*x);
}

// The loop below, built twice: once for any x86-64 (or other) CPU, once with AVX2 and fused
// multiply-adds. Each build takes every chunk of the call.
QM_BASELINE_BUILD void FetModel::processBaseline (float* const* channelData, int count, int numSamples) noexcept
{
    for (int offset = 0; offset < numSamples; offset += maxChunk)
    {
        qm::dsp::dispatchChannels (count, [&] (auto fixed, int n) {
            processBlockOfChunk<decltype (fixed)::value> (channelData, n, offset, std::min (maxChunk, numSamples - offset));
        });
        flushCarriedState();
    }
}

QM_AVX2_FMA_BUILD void FetModel::processAvx2Fma (float* const* channelData, int count, int numSamples) noexcept
{
#if QM_HAS_AVX2_FMA_BUILD
    for (int offset = 0; offset < numSamples; offset += maxChunk)
    {
        qm::dsp::dispatchChannels (count, [&] (auto fixed, int n) {
            processBlockOfChunk<decltype (fixed)::value> (channelData, n, offset, std::min (maxChunk, numSamples - offset));
        });
        flushCarriedState();
    }
#else
    processBaseline (channelData, count, numSamples);
#endif
}

template <int fixedChannels>
void FetModel::processBlockOfChunk (float* const* channelData, int channelCount, int offset, int numSamples) noexcept
{
    const int nch = fixedChannels > 0 ? fixedChannels : channelCount;
    const auto& k = coefficients;

    const bool allSelected = parameters.ratioIndex == allRatioIndex;
    const float recoveryGain = 1.0f / std::max (0.001f, calibration.recoveryRatio);
    const bool allCellShaped = calibration.allCellFeedback != 1.0f || calibration.allCellExponent != 0.5f;
    const bool hasCellHighPass = calibration.cellHighPass > 0.0f;
    const bool hasCellLowPass = calibration.cellLowPass > 0.0f;
    const float quietBoost = std::max (0.0f, calibration.allQuietBoostDb);
    const bool hasReductionBoost = std::max (0.0f, calibration.allReductionBoost) > 0.0f;
    const int subSteps = k.subSteps;
    const float invSubSteps = 1.0f / (float)subSteps;
    const float inverseControlLimit = 1.0f / calibration.controlLimit;
    const float inverseBoostLimit = calibration.allReductionBoostLimit > 0.0f ? 1.0f / calibration.allReductionBoostLimit : 0.0f;

    // Smoothed parameters, one value per sample.
    alignas (16) float gainIn[maxChunk], gainOut[maxChunk], slopeOf[maxChunk], thresholdOf[maxChunk];
    alignas (16) float allOf[maxChunk], colourOf[maxChunk];
    if (inputGain.isSettled() && outputGain.isSettled() && slope.isSettled() && threshold.isSettled() &&
        allAmount.isSettled() && colourAmount.isSettled())
    {
        std::fill_n (gainIn, numSamples, inputGain.target);
        std::fill_n (gainOut, numSamples, outputGain.target);
        std::fill_n (slopeOf, numSamples, slope.target);
        std::fill_n (thresholdOf, numSamples, threshold.target);
        std::fill_n (allOf, numSamples, allAmount.target);
        std::fill_n (colourOf, numSamples, colourAmount.target);
    }
    else
        for (int i = 0; i < numSamples; ++i)
        {
            gainIn[i] = inputGain.next();
            gainOut[i] = outputGain.next();
            slopeOf[i] = slope.next();
            thresholdOf[i] = threshold.next();
            allOf[i] = allAmount.next();
            colourOf[i] = colourAmount.next();
        }

    // Input stage: gain, high-pass, input transformer. Nothing here depends on the detector, so
    // it runs ahead over the whole chunk, the channels side by side.
    alignas (16) float stageIn[maxChannels][maxChunk];
    if constexpr (fixedChannels == 2)
    {
        auto& c0 = channels[0];
        auto& c1 = channels[1];
        StereoDouble s1 = StereoDouble::of (c0.highPass1, c1.highPass1), s2 = StereoDouble::of (c0.highPass2, c1.highPass2);
        Stereo x1 = Stereo::of (c0.inputX1, c1.inputX1), y1 = Stereo::of (c0.inputY1, c1.inputY1);
        Stereo low = Stereo::of (c0.inputLow, c1.inputLow);
        const float* in0 = channelData[0] + offset;
        const float* in1 = channelData[1] + offset;
        for (int i = 0; i < numSamples; ++i)
        {
            const float a = gainIn[i];
            const auto x = StereoDouble::of ((double)(a * in0[i]), (double)(a * in1[i]));
            const StereoDouble hp = k.highPassB0 * x + s1;
            s1 = (k.highPassB1 * x - k.highPassA1 * hp + s2);
            s2 = (k.highPassB2 * x - k.highPassA2 * hp);
            const Stereo y = transformerStage2 (x1, y1, low, Stereo::of ((float)hp[0], (float)hp[1]),
                                                k.inputTransformerPole, k.transformerLowPass, k.transformerScale,
                                                colourOf[i] * calibration.inputCubic, colourOf[i] * calibration.inputSquare);
            stageIn[0][i] = y[0];
            stageIn[1][i] = y[1];
        }
        c0.highPass1 = s1[0];
        c1.highPass1 = s1[1];
        c0.highPass2 = s2[0];
        c1.highPass2 = s2[1];
        c0.inputX1 = x1[0];
        c1.inputX1 = x1[1];
        c0.inputY1 = y1[0];
        c1.inputY1 = y1[1];
        c0.inputLow = low[0];
        c1.inputLow = low[1];
    }
    else
        for (int i = 0; i < numSamples; ++i)
        {
            const float a = gainIn[i];
            const float cubicIn = colourOf[i] * calibration.inputCubic, squareIn = colourOf[i] * calibration.inputSquare;
            for (int j = 0; j < nch; ++j)
            {
                auto& st = channels[j];
                const double x = (double)(a * channelData[j][offset + i]);
                const double hp = k.highPassB0 * x + st.highPass1;
                st.highPass1 = (k.highPassB1 * x - k.highPassA1 * hp + st.highPass2);
                st.highPass2 = (k.highPassB2 * x - k.highPassA2 * hp);
                stageIn[j][i] =
                    transformerStage (st.inputX1, st.inputY1, st.inputLow, (float)hp, k.inputTransformerPole,
                                      k.transformerLowPass, k.transformerScale, cubicIn, squareIn);
            }
        }

    // Gain cell and detector, sample by sample: each sample's gain depends on the last one's. The
    // path from one sample's reduction to the next one's is the longest dependency here, so what
    // depends only on the previous sample is prepared beside it: the filters after the gain cell,
    // the detector's and the memory's contributions, and the law's values for the gain cell.
    alignas (16) float cellOf[maxChannels][maxChunk];
    alignas (16) float makeUp[maxChunk], peakOf[maxChunk], logGainOf[maxChunk];

    // One detector step (attack, release, exchange) is env3 = P (env + rise) + X rec, with P the
    // product of the release and exchange keeps and the rise A (control - env) when positive. P is
    // within 1e-4 of 1, so its complements are kept instead (in single precision 1 - P itself
    // would carry a bias of a few per mille into the release).
    const double releaseD = k.release, exchangeD = k.exchange, attackD = k.attack;
    const double keepD = (1.0 - releaseD) * (1.0 - exchangeD);
    const float notKeep = (float)(1.0 - keepD);
    const float notKeepRising = (float)(1.0 - keepD * (1.0 - attackD));
    const float keepAttack = (float)(keepD * attackD);
    const float exchangeOfStore = (float)(exchangeD / (1.0 - exchangeD)); // X (env2 - rec) from env3
    const float leakKeep = 1.0f - k.leak;
    const float cellHighPassPole = hasCellHighPass ? k.cellHighPassPole : 0.0f;
    const float cellLowPassIn = hasCellLowPass ? k.cellLowPass : 1.0f;
    const float cellLowPassKeep = hasCellLowPass ? 1.0f - k.cellLowPass : 0.0f;
    const float tinyDiscriminant = 1.0e-12f;

    float r = reduction;
    float cellGain = law.gain, cellTerm = law.cellTerm, allCellTerm = law.allCellTerm, logGainR = law.logGain;

    // The post-cell states of a stereo chunk, side by side.
    Stereo hpX1 = Stereo::of (channels[0].cellHighPassX1, channels[1].cellHighPassX1);
    Stereo hpY1 = Stereo::of (channels[0].cellHighPassY1, channels[1].cellHighPassY1);
    Stereo lowPassed = Stereo::of (channels[0].cellLowPass, channels[1].cellLowPass);
    Stereo previousCells = Stereo::of (channels[0].previousCell, channels[1].previousCell);

    for (int i = 0; i < numSamples; ++i)
    {
        const float e = slopeOf[i];
        const float theta = thresholdOf[i];
        const float l = allOf[i];
        const float o = colourOf[i];
        const float v = l * calibration.allBlend;

        // The gain cell solves u cell^2 + h cell = b with h = 1 + r: cell = 2 b / (h + sqrt (h^2 + 4 u b)),
        // here divided through by h, with 4 u / h^2 from the law's table (u per unit colour, so
        // colour scales b).
        float w = cellTerm;
        if (l > 0.0f && allCellShaped)
            w = l == 1.0f ? allCellTerm : cellTerm + (allCellTerm - cellTerm) * l;
        const float floorOfDiscriminant = tinyDiscriminant * cellGain * cellGain;

        float peak = 0.0f;
        float rectified = 0.0f;

        if constexpr (fixedChannels == 2)
        {
            const Stereo b = Stereo::of (stageIn[0][i], stageIn[1][i]);
            const Stereo beside = b * calibration.cellBleed + (cellHighPassPole * hpY1 - hpX1);
            const Stereo filtered = beside * cellLowPassIn + lowPassed * cellLowPassKeep;

            const Stereo d = 1.0f + w * (o * b);
            const Stereo discriminant = max (d, Stereo::all (floorOfDiscriminant));
            const Stereo cell = (2.0f * b * cellGain) / (1.0f + squareRoot (discriminant));
            cellOf[0][i] = cell[0];
            cellOf[1][i] = cell[1];

            const Stereo unflushed = cell * cellLowPassIn + filtered;
            const Stereo c = (unflushed);
            const Stereo cellIn = b * calibration.cellBleed + cell;
            if (hasCellHighPass)
                hpY1 = (k.cellHighPassPole * hpY1 + (cellIn - hpX1));
            hpX1 = cellIn;
            lowPassed = c;

            peak = std::max (std::max (peak, std::abs (unflushed[0])), std::abs (unflushed[1]));
            if (v > 0.0f)
                rectified = std::max (
                    std::max (rectified, rectifiedStep (c[0], previousCells[0], theta, e, calibration.allRectifierWeight)),
                    rectifiedStep (c[1], previousCells[1], theta, e, calibration.allRectifierWeight));
            previousCells = c;
        }
        else
            for (int j = 0; j < nch; ++j)
            {
                auto& st = channels[j];
                const float b = stageIn[j][i];

                // What the post-cell filters add to the cell output, known before the cell is:
                // high-pass y = cell + (b bleed + pole y1 - x1), low-pass lp + (y - lp) k.
                const float beside = b * calibration.cellBleed + (cellHighPassPole * st.cellHighPassY1 - st.cellHighPassX1);
                const float filtered = beside * cellLowPassIn + st.cellLowPass * cellLowPassKeep;

                const float discriminant = std::max (floorOfDiscriminant, 1.0f + w * (o * b));
                const float cell = (2.0f * b * cellGain) / (1.0f + std::sqrt (discriminant));
                cellOf[j][i] = cell;

                const float unflushed = cell * cellLowPassIn + filtered;
                const float c = (unflushed);

                const float cellIn = b * calibration.cellBleed + cell;
                if (hasCellHighPass)
                {
                    const float y = k.cellHighPassPole * st.cellHighPassY1 + (cellIn - st.cellHighPassX1);
                    st.cellHighPassY1 = (y);
                }
                st.cellHighPassX1 = cellIn;
                st.cellLowPass = c;

                // Below the flush level the peak cannot reach the threshold, so the unflushed value serves.
                peak = std::max (peak, std::abs (unflushed));

                if (v > 0.0f)
                    rectified = std::max (rectified, rectifiedStep (c, st.previousCell, theta, e, calibration.allRectifierWeight));

                st.previousCell = c;
            }

        // Sidechain and control signal, k = limit tanh (s / limit).
        float scaled;
        if (l > 0.0f)
        {
            float s = std::max (0.0f, peak - theta) * e;
            s += l * calibration.allRectifierWeight * peak;
            if (v > 0.0f)
                s = v == 1.0f ? rectified : s + (rectified - s) * v;
            scaled = s * inverseControlLimit;
        }
        else
        {
            const float slopeOverLimit = e * inverseControlLimit;
            scaled = std::max (0.0f, peak * slopeOverLimit - theta * slopeOverLimit);
        }
        const float shape = fastTanh (scaled); // exactly 0 for s = 0
        const float control = calibration.controlLimit * shape;

        // Detector: attack towards the control signal, release, and an exchange with the recovery
        // store that makes recovery slower after long reduction.
        float detected;
        if (v > 0.0f && subSteps > 1)
        {
            float sum = 0.0f;
            const float step = (control - previousControl) * invSubSteps;
            for (int n = 1; n <= subSteps; ++n)
            {
                const float target = n == subSteps ? control : previousControl + step * (float)n;
                // Rises only: a zero rise leaves the envelope exactly as it was, without a branch.
                float rise = std::max (0.0f, target - envelope) * k.subAttack;
                if (k.subStepLimit > 0.0f)
                    rise = std::min (rise, k.subStepLimit);
                envelope += rise;
                envelope -= envelope * k.subRelease;
                const float delta = (envelope - recovery) * k.subExchange;
                envelope = (envelope - delta);
                recovery = ((recovery + delta * recoveryGain) * (1.0f - k.subLeak));
                sum += envelope;
            }
            detected = sum * invSubSteps;
            if (v != 1.0f)
                detected = envelope + (detected - envelope) * v;
        }
        else
        {
            // The larger of "no rise", env - ((1 - P) env - X rec), and "rise",
            // env - ((1 - P (1 - A)) env - X rec) + P A k.
            const float stored = k.exchange * recovery;
            const float noRise = envelope - (notKeep * envelope - stored);
            const float rising = envelope - (notKeepRising * envelope - stored);
            float stepped = std::max (noRise, rising + (keepAttack * calibration.controlLimit) * shape);
            if (k.attackStepLimit > 0.0f)
            {
                const float limited = envelope + k.attackStepLimit;
                stepped = std::min (stepped, limited - (notKeep * limited - stored));
            }
            // The exchange this step: X (env2 - rec) = X / (1 - X) (env3 - rec).
            recovery = ((recovery + exchangeOfStore * (stepped - recovery) * recoveryGain) * leakKeep);
            envelope = (stepped);
            detected = stepped; // below the flush level the law reads the same
        }
        previousControl = control;

        float mu = calibration.memoryWeight;
        if (calibration.allMemoryWeight >= 0.0f && l != 0.0f)
            mu = l == 1.0f ? calibration.allMemoryWeight : calibration.memoryWeight + (calibration.allMemoryWeight - calibration.memoryWeight) * l;

        // Control voltage: memory' mu + D with memory' = memory + (env - memory) c, c by direction;
        // both directions are prepared and the comparison picks one.
        const float riseVoltage = detected * (1.0f + k.memoryRise * mu) + memory * (1.0f - k.memoryRise) * mu;
        const float fallVoltage = detected * (1.0f + k.memoryFall * mu) + memory * (1.0f - k.memoryFall) * mu;
        float voltage = detected > memory ? riseVoltage : fallVoltage;
        memory = (memory + (envelope - memory) * (envelope > memory ? k.memoryRise : k.memoryFall));

        if (l != 0.0f)
        {
            const float phi = l == 1.0f ? k.controlLowPass : 1.0f + (k.controlLowPass - 1.0f) * l;
            if (phi != 1.0f)
                voltage = (previousSmoothed + (voltage - previousSmoothed) * phi);
        }
        previousSmoothed = voltage;

        // Reduction law: a soft knee, then a power law.
        const auto next = lawFor (voltage);
        r = next.reduction;
        cellGain = next.gain;
        cellTerm = next.cellTerm;
        allCellTerm = next.allCellTerm;
        logGainR = next.logGain;

        peakOf[i] = peak;
        logGainOf[i] = logGainR;
    }

    // "All": a make-up gain that lifts quiet passages and gives back part of the reduction. It sees
    // the feedback loop only through each sample's peak and reduction, so it runs after it, its
    // memoryless parts over the whole chunk at once.
    if (calibration.allEnvelopeDrive > 0.0f)
    {
        alignas (16) float levelOf[maxChunk], reductionBoostOf[maxChunk], boostDbOf[maxChunk];
        for (int i = 0; i < numSamples; ++i)
            levelOf[i] = fastTanh (peakOf[i] * calibration.allEnvelopeDrive);

        const bool boostsReduction = allSelected && hasReductionBoost;
        if (boostsReduction)
            for (int i = 0; i < numSamples; ++i)
            {
                float q = calibration.allReductionBoost * 8.685889f * logGainOf[i];
                if (calibration.allReductionBoostLimit > 0.0f)
                    q = calibration.allReductionBoostLimit * fastTanh (q * inverseBoostLimit);
                reductionBoostOf[i] = q;
            }

        bool boosting = false;
        for (int i = 0; i < numSamples; ++i)
        {
            const float level = levelOf[i];
            allEnv1 = (allEnv1 + (level - allEnv1) * (level > allEnv1 ? k.allEnvelopeRise : k.allEnvelopeFall));
            allEnv2 = (allEnv2 + (level - allEnv2) * (level > allEnv2 ? k.allEnvelopeRise : k.allEnvelopeFall2));
            allEnv3 = (allEnv3 + (allEnv1 - allEnv3) * k.allEnvelopeSmoothing);
            allEnv4 = (allEnv4 + (allEnv2 - allEnv4) * k.allEnvelopeSmoothing);

            float boost = 0.0f;
            if (allSelected)
            {
                boost = (1.0f - allEnv3) * quietBoost;
                if (boostsReduction)
                    boost += (1.0f - allEnv4) * reductionBoostOf[i];
            }

            if (firstBoost)
            {
                allBoostDb = boost;
                firstBoost = false;
            }
            allBoostDb = (allBoostDb + (boost - allBoostDb) * k.allBoostSmoothing);
            boostDbOf[i] = allBoostDb;
            boosting = boosting || allBoostDb != 0.0f;
        }

        // Outside "All" the boost settles at exactly 0 dB, and the make-up is the output gain.
        if (boosting)
            for (int i = 0; i < numSamples; ++i)
            {
                const float boostDb = boostDbOf[i];
                makeUp[i] = gainOut[i] * (boostDb == 0.0f ? 1.0f : fastExp (boostDb * 0.11512925f));
            }
        else
            std::copy_n (gainOut, numSamples, makeUp);
        if (numSamples > 0)
            allGain = boostDbOf[numSamples - 1] == 0.0f ? 1.0f : fastExp (boostDbOf[numSamples - 1] * 0.11512925f);
    }
    else
    {
        std::copy_n (gainOut, numSamples, makeUp);
        allGain = 1.0f;
    }

    reduction = r;
    law = {r, cellGain, cellTerm, allCellTerm, logGainR};
    if constexpr (fixedChannels == 2)
    {
        for (int j = 0; j < 2; ++j)
        {
            channels[j].cellHighPassX1 = hpX1[j];
            channels[j].cellHighPassY1 = hpY1[j];
            channels[j].cellLowPass = lowPassed[j];
            channels[j].previousCell = previousCells[j];
        }
    }

    // Output stage: make-up, saturation, output transformer, DC blocker. The saturation has no
    // memory, so it runs over the whole chunk at once; the filters after it take the channels
    // side by side.
    alignas (16) float driven[maxChannels][maxChunk];
    for (int j = 0; j < nch; ++j)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float drive = colourOf[i] * calibration.outputDrive * (1.0f + (calibration.allDriveFactor - 1.0f) * allOf[i]);
            const float x = makeUp[i] * cellOf[j][i];
            const float saturated = fastTanh ((x + calibration.outputAsymmetry * x * x) * drive) / drive;
            driven[j][i] = drive > 0.0001f ? saturated : x;
        }
    }

    if constexpr (fixedChannels == 2)
    {
        auto& c0 = channels[0];
        auto& c1 = channels[1];
        Stereo x1 = Stereo::of (c0.outputX1, c1.outputX1), y1 = Stereo::of (c0.outputY1, c1.outputY1);
        Stereo low = Stereo::of (c0.outputLow, c1.outputLow);
        Stereo dcX1 = Stereo::of (c0.dcX1, c1.dcX1), dcY1 = Stereo::of (c0.dcY1, c1.dcY1);
        float* out0 = channelData[0] + offset;
        float* out1 = channelData[1] + offset;
        for (int i = 0; i < numSamples; ++i)
        {
            const Stereo y = transformerStage2 (x1, y1, low, Stereo::of (driven[0][i], driven[1][i]),
                                                k.outputTransformerPole, k.transformerLowPass, k.transformerScale,
                                                colourOf[i] * calibration.outputCubic, colourOf[i] * calibration.outputSquare);
            const Stereo z = k.dcBlockerPole * dcY1 + (y - dcX1);
            dcX1 = y;
            dcY1 = (z);
            out0[i] = z[0];
            out1[i] = z[1];
        }
        c0.outputX1 = x1[0];
        c1.outputX1 = x1[1];
        c0.outputY1 = y1[0];
        c1.outputY1 = y1[1];
        c0.outputLow = low[0];
        c1.outputLow = low[1];
        c0.dcX1 = dcX1[0];
        c1.dcX1 = dcX1[1];
        c0.dcY1 = dcY1[0];
        c1.dcY1 = dcY1[1];
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float cubicOut = colourOf[i] * calibration.outputCubic, squareOut = colourOf[i] * calibration.outputSquare;
        for (int j = 0; j < nch; ++j)
        {
            auto& st = channels[j];
            const float y =
                transformerStage (st.outputX1, st.outputY1, st.outputLow, driven[j][i], k.outputTransformerPole,
                                  k.transformerLowPass, k.transformerScale, cubicOut, squareOut);
            const float z = k.dcBlockerPole * st.dcY1 + (y - st.dcX1);
            st.dcX1 = y;
            st.dcY1 = (z);
            channelData[j][offset + i] = z;
        }
    }
}
