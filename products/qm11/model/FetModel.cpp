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
/** The gain cell's discriminant never falls below this share of its value at rest. */
constexpr float tinyDiscriminant = 1.0e-12f;
/** Below this drive the output stage is linear. */
constexpr float minimumDrive = 0.0001f;
/** 20 / ln 10 and its inverse: from ln (gain) to dB and from dB to ln (gain). */
constexpr float decibelsPerNeper = 8.685889f;
constexpr float nepersPerDecibel = 0.11512925f;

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
    for (int j = 0; j < maxChannels; ++j)
    {
        inputStages[j] = {};
        cellStages[j] = {};
        outputStages[j] = {};
    }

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
        lastGainReductionDb = decibelsPerNeper * law.logGain; // 20 log10 (1 + r)
    return lastGainReductionDb;
}

// The audio thread runs with denormals flushed to zero (the shell sees to it), so the loops carry
// their states unflushed and the tiny values are cleared once per chunk: a state that decays
// towards zero reaches exactly zero, and none stays in the denormal range where a thread without
// that flag would crawl.
void FetModel::flushCarriedState() noexcept
{
    for (int j = 0; j < numChannels; ++j)
    {
        qm::fet::flushState (inputStages[j]);
        qm::fet::flushState (cellStages[j]);
        qm::fet::flushState (outputStages[j]);
    }
    for (float* x : {&envelope, &recovery, &memory, &allEnv1, &allEnv2, &allEnv3, &allEnv4, &allBoostDb,
                     &previousSmoothed})
        *x = flushTiny (*x);
}

inline void FetModel::processChunks (float* const* channelData, int count, int numSamples) noexcept
{
    for (int offset = 0; offset < numSamples; offset += maxChunk)
    {
        qm::dsp::dispatchChannels (count, [&] (auto fixed, int n) {
            processBlockOfChunk<decltype (fixed)::value> (channelData, n, offset, std::min (maxChunk, numSamples - offset));
        });
        flushCarriedState();
    }
}

// The chunk loop, built twice: once for any x86-64 (or other) CPU, once with AVX2 and fused
// multiply-adds.
QM_BASELINE_BUILD void FetModel::processBaseline (float* const* channelData, int count, int numSamples) noexcept
{
    processChunks (channelData, count, numSamples);
}

QM_AVX2_FMA_BUILD void FetModel::processAvx2Fma (float* const* channelData, int count, int numSamples) noexcept
{
    processChunks (channelData, count, numSamples);
}

namespace
{
template <typename L, template <typename> class Stage> Stage<L> loadGroup (Stage<float>* stages, int group) noexcept
{
    if constexpr (std::is_same_v<L, float>)
        return stages[group];
    else
        return qm::fet::joinChannels (stages[2 * group], stages[2 * group + 1]);
}

template <typename L, template <typename> class Stage>
void storeGroup (Stage<L>& stage, Stage<float>* stages, int group) noexcept
{
    if constexpr (std::is_same_v<L, float>)
        stages[group] = stage;
    else
        qm::fet::splitChannels (stage, stages[2 * group], stages[2 * group + 1]);
}
} // namespace

void FetModel::glide (Glides& g, int numSamples) noexcept
{
    if (inputGain.isSettled() && outputGain.isSettled() && slope.isSettled() && threshold.isSettled() &&
        allAmount.isSettled() && colourAmount.isSettled())
    {
        std::fill_n (g.gainIn, numSamples, inputGain.target);
        std::fill_n (g.gainOut, numSamples, outputGain.target);
        std::fill_n (g.slope, numSamples, slope.target);
        std::fill_n (g.threshold, numSamples, threshold.target);
        std::fill_n (g.all, numSamples, allAmount.target);
        std::fill_n (g.colour, numSamples, colourAmount.target);
        return;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        g.gainIn[i] = inputGain.next();
        g.gainOut[i] = outputGain.next();
        g.slope[i] = slope.next();
        g.threshold[i] = threshold.next();
        g.all[i] = allAmount.next();
        g.colour[i] = colourAmount.next();
    }
}

template <int fixedChannels>
void FetModel::processBlockOfChunk (float* const* channelData, int channelCount, int offset, int numSamples) noexcept
{
    // A stereo chunk runs its channels side by side in one lane value; any other count one by one.
    using Lane = std::conditional_t<fixedChannels == 2, qm::dsp::StereoFloat, float>;
    const int groups = (fixedChannels > 0 ? fixedChannels : channelCount) / qm::dsp::channelsPerLane<Lane>;

    float* io[maxChannels]{};
    for (int j = 0; j < groups * qm::dsp::channelsPerLane<Lane>; ++j)
        io[j] = channelData[j] + offset;

    Glides g;
    glide (g, numSamples);

    Chunk chunk;
    runInputStage<Lane> (io, groups, numSamples, g, chunk);
    runCellAndDetector<Lane> (groups, numSamples, g, chunk);
    runMakeUp (numSamples, g, chunk);
    runOutputStage<Lane> (io, groups, numSamples, g, chunk);
}

// Input stage: gain, high-pass, input transformer. Nothing here depends on the detector, so it
// runs ahead over the whole chunk.
template <typename Lane>
void FetModel::runInputStage (float* const* io, int groups, int numSamples, const Glides& g, Chunk& chunk) noexcept
{
    const auto& k = coefficients;
    const qm::fet::InputCoefficients stage{k.highPassB0,           k.highPassB1,         k.highPassB2,
                                           k.highPassA1,           k.highPassA2,         k.inputTransformerPole,
                                           k.transformerLowPass, k.transformerScale};
    float* stageIn[maxChannels]{};
    for (int j = 0; j < maxChannels; ++j)
        stageIn[j] = chunk.stageIn[j];

    constexpr int lanes = qm::dsp::channelsPerLane<Lane>;
    for (int group = 0; group < groups; ++group)
    {
        auto input = loadGroup<Lane> (inputStages, group);
        for (int i = 0; i < numSamples; ++i)
        {
            const Lane x = g.gainIn[i] * qm::dsp::loadLanes<Lane> (io, group * lanes, i);
            const Lane y = input.processSample (x, stage, g.colour[i] * calibration.inputCubic,
                                                g.colour[i] * calibration.inputSquare);
            qm::dsp::storeLanes (stageIn, group * lanes, i, y);
        }
        storeGroup (input, inputStages, group);
    }
}

// Gain cell and detector, sample by sample: each sample's gain depends on the last one's. The
// path from one sample's reduction to the next one's is the longest dependency here, so what
// depends only on the previous sample is prepared beside it: the filters after the gain cell,
// the detector's and the memory's contributions, and the law's values for the gain cell.
template <typename Lane>
void FetModel::runCellAndDetector (int groups, int numSamples, const Glides& g, Chunk& chunk) noexcept
{
    constexpr int lanes = qm::dsp::channelsPerLane<Lane>;
    const bool hasCellHighPass = calibration.cellHighPass > 0.0f;
    const bool hasCellLowPass = calibration.cellLowPass > 0.0f;
    const qm::fet::CellCoefficients cellCoefficients{calibration.cellBleed,
                                                     hasCellHighPass ? coefficients.cellHighPassPole : 0.0f,
                                                     hasCellHighPass, hasCellLowPass ? coefficients.cellLowPass : 1.0f,
                                                     hasCellLowPass ? 1.0f - coefficients.cellLowPass : 0.0f};
    const bool allCellShaped = calibration.allCellFeedback != 1.0f || calibration.allCellExponent != 0.5f;
    const auto detector = detectorConstants();

    const float* stageIn[maxChannels]{};
    float* cellOut[maxChannels]{};
    for (int j = 0; j < maxChannels; ++j)
    {
        stageIn[j] = chunk.stageIn[j];
        cellOut[j] = chunk.cell[j];
    }

    qm::fet::CellStage<Lane> cells[maxChannels];
    for (int group = 0; group < groups; ++group)
        cells[group] = loadGroup<Lane> (cellStages, group);

    for (int i = 0; i < numSamples; ++i)
    {
        const float e = g.slope[i];
        const float theta = g.threshold[i];
        const float l = g.all[i];
        const float v = l * calibration.allBlend;

        float w = law.cellTerm;
        if (l > 0.0f && allCellShaped)
            w = l == 1.0f ? law.allCellTerm : law.cellTerm + (law.allCellTerm - law.cellTerm) * l;
        const qm::fet::CellLaw cellLaw{w, law.gain, tinyDiscriminant * law.gain * law.gain, g.colour[i]};

        float peak = 0.0f, rectified = 0.0f;
        for (int group = 0; group < groups; ++group)
        {
            auto& cell = cells[group];
            const auto out = cell.processSample (qm::dsp::loadLanes<Lane> (stageIn, group * lanes, i),
                                                 cellCoefficients, cellLaw);
            qm::dsp::storeLanes (cellOut, group * lanes, i, out.cell);

            peak = std::max (peak, qm::dsp::largerLane (qm::dsp::abs (out.filtered)));
            if (v > 0.0f)
                qm::dsp::forEachLane (out.filtered, cell.previous,
                                      [&] (float c, float p)
                                      {
                                          rectified = std::max (rectified, rectifiedStep (c, p, theta, e,
                                                                                          calibration.allRectifierWeight));
                                      });
            cell.previous = out.filtered;
        }

        law = lawFor (detectorStep (peak, rectified, e, theta, l, detector));
        chunk.peak[i] = peak;
        chunk.logGain[i] = law.logGain;
    }

    for (int group = 0; group < groups; ++group)
        storeGroup (cells[group], cellStages, group);
    reduction = law.reduction;
}

FetModel::DetectorConstants FetModel::detectorConstants() const noexcept
{
    // One detector step (attack, release, exchange) is env3 = P (env + rise) + X rec, with P the
    // product of the release and exchange keeps and the rise A (control - env) when positive. P is
    // within 1e-4 of 1, so its complements are kept instead (in single precision 1 - P itself
    // would carry a bias of a few per mille into the release).
    const auto& k = coefficients;
    const double releaseD = k.release, exchangeD = k.exchange, attackD = k.attack;
    const double keepD = (1.0 - releaseD) * (1.0 - exchangeD);
    DetectorConstants d;
    d.notKeep = (float)(1.0 - keepD);
    d.notKeepRising = (float)(1.0 - keepD * (1.0 - attackD));
    d.keepAttack = (float)(keepD * attackD);
    d.exchangeOfStore = (float)(exchangeD / (1.0 - exchangeD)); // X (env2 - rec) from env3
    d.leakKeep = 1.0f - k.leak;
    d.recoveryGain = 1.0f / std::max (0.001f, calibration.recoveryRatio);
    d.inverseSubSteps = 1.0f / (float)k.subSteps;
    d.inverseControlLimit = 1.0f / calibration.controlLimit;
    return d;
}

// The sidechain, the detector and the memory for one sample; returns the control voltage.
inline float FetModel::detectorStep (float peak, float rectified, float e, float theta, float l,
                                     const DetectorConstants& d) noexcept
{
    const auto& k = coefficients;
    const float v = l * calibration.allBlend;

    // Sidechain and control signal, k = limit tanh (s / limit).
    float scaled;
    if (l > 0.0f)
    {
        float s = std::max (0.0f, peak - theta) * e;
        s += l * calibration.allRectifierWeight * peak;
        if (v > 0.0f)
            s = v == 1.0f ? rectified : s + (rectified - s) * v;
        scaled = s * d.inverseControlLimit;
    }
    else
    {
        const float slopeOverLimit = e * d.inverseControlLimit;
        scaled = std::max (0.0f, peak * slopeOverLimit - theta * slopeOverLimit);
    }
    const float shape = fastTanh (scaled); // exactly 0 for s = 0
    const float control = calibration.controlLimit * shape;

    // Detector: attack towards the control signal, release, and an exchange with the recovery
    // store that makes recovery slower after long reduction.
    float detected;
    if (v > 0.0f && k.subSteps > 1)
    {
        float sum = 0.0f;
        const float step = (control - previousControl) * d.inverseSubSteps;
        for (int n = 1; n <= k.subSteps; ++n)
        {
            const float target = n == k.subSteps ? control : previousControl + step * (float)n;
            // Rises only: a zero rise leaves the envelope exactly as it was, without a branch.
            float rise = std::max (0.0f, target - envelope) * k.subAttack;
            if (k.subStepLimit > 0.0f)
                rise = std::min (rise, k.subStepLimit);
            envelope += rise;
            envelope -= envelope * k.subRelease;
            const float delta = (envelope - recovery) * k.subExchange;
            envelope = envelope - delta;
            recovery = (recovery + delta * d.recoveryGain) * (1.0f - k.subLeak);
            sum += envelope;
        }
        detected = sum * d.inverseSubSteps;
        if (v != 1.0f)
            detected = envelope + (detected - envelope) * v;
    }
    else
    {
        // The larger of "no rise", env - ((1 - P) env - X rec), and "rise",
        // env - ((1 - P (1 - A)) env - X rec) + P A k.
        const float stored = k.exchange * recovery;
        const float noRise = envelope - (d.notKeep * envelope - stored);
        const float rising = envelope - (d.notKeepRising * envelope - stored);
        float stepped = std::max (noRise, rising + (d.keepAttack * calibration.controlLimit) * shape);
        if (k.attackStepLimit > 0.0f)
        {
            const float limited = envelope + k.attackStepLimit;
            stepped = std::min (stepped, limited - (d.notKeep * limited - stored));
        }
        // The exchange this step: X (env2 - rec) = X / (1 - X) (env3 - rec).
        recovery = (recovery + d.exchangeOfStore * (stepped - recovery) * d.recoveryGain) * d.leakKeep;
        envelope = stepped;
        detected = stepped;
    }
    previousControl = control;

    float mu = calibration.memoryWeight;
    if (calibration.allMemoryWeight >= 0.0f && l != 0.0f)
        mu = l == 1.0f ? calibration.allMemoryWeight
                       : calibration.memoryWeight + (calibration.allMemoryWeight - calibration.memoryWeight) * l;

    // Control voltage: memory' mu + D with memory' = memory + (env - memory) c, c by direction;
    // both directions are prepared and the comparison picks one.
    const float riseVoltage = detected * (1.0f + k.memoryRise * mu) + memory * (1.0f - k.memoryRise) * mu;
    const float fallVoltage = detected * (1.0f + k.memoryFall * mu) + memory * (1.0f - k.memoryFall) * mu;
    float voltage = detected > memory ? riseVoltage : fallVoltage;
    memory = memory + (envelope - memory) * (envelope > memory ? k.memoryRise : k.memoryFall);

    if (l != 0.0f)
    {
        const float phi = l == 1.0f ? k.controlLowPass : 1.0f + (k.controlLowPass - 1.0f) * l;
        if (phi != 1.0f)
            voltage = previousSmoothed + (voltage - previousSmoothed) * phi;
    }
    previousSmoothed = voltage;
    return voltage;
}

// "All": a make-up gain that lifts quiet passages and gives back part of the reduction. It sees
// the feedback loop only through each sample's peak and reduction, so it runs after it, its
// memoryless parts over the whole chunk at once.
void FetModel::runMakeUp (int numSamples, const Glides& g, Chunk& chunk) noexcept
{
    const auto& k = coefficients;
    const bool allSelected = parameters.ratioIndex == allRatioIndex;
    const float quietBoost = std::max (0.0f, calibration.allQuietBoostDb);
    const bool hasReductionBoost = std::max (0.0f, calibration.allReductionBoost) > 0.0f;
    const float inverseBoostLimit =
        calibration.allReductionBoostLimit > 0.0f ? 1.0f / calibration.allReductionBoostLimit : 0.0f;

    if (calibration.allEnvelopeDrive > 0.0f)
    {
        alignas (16) float levelOf[maxChunk], reductionBoostOf[maxChunk], boostDbOf[maxChunk];
        for (int i = 0; i < numSamples; ++i)
            levelOf[i] = fastTanh (chunk.peak[i] * calibration.allEnvelopeDrive);

        if (!allSelected && allAmount.isSettled() && allAmount.target == 0.0f && allBoostDb == 0.0f)
        {
            followLevelsWithoutBoost (levelOf, numSamples);
            std::copy_n (g.gainOut, numSamples, chunk.makeUp);
            allGain = 1.0f;
            return;
        }

        const bool boostsReduction = allSelected && hasReductionBoost;
        if (boostsReduction)
            for (int i = 0; i < numSamples; ++i)
            {
                float q = calibration.allReductionBoost * decibelsPerNeper * chunk.logGain[i];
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
                chunk.makeUp[i] = g.gainOut[i] * (boostDb == 0.0f ? 1.0f : fastExp (boostDb * nepersPerDecibel));
            }
        else
            std::copy_n (g.gainOut, numSamples, chunk.makeUp);
        if (numSamples > 0)
            allGain = boostDbOf[numSamples - 1] == 0.0f ? 1.0f : fastExp (boostDbOf[numSamples - 1] * nepersPerDecibel);
    }
    else
    {
        std::copy_n (g.gainOut, numSamples, chunk.makeUp);
        allGain = 1.0f;
    }

}

// Outside "All", once its boost has settled at 0 dB, the make-up's envelopes only keep up with the
// programme so that "All" starts from the right level when it is pressed (starting from nothing
// would be 4 dB off for seconds). At their time constants of seconds one step per chunk does: the
// rise of the samples above each envelope and the fall of those below it, each with its own
// coefficient, and the smoothing towards the chunk's middle. That stays within a few thousandths
// of a dB of stepping every sample, and the chunk's levels are summed without a serial chain.
void FetModel::followLevelsWithoutBoost (const float* levelOf, int numSamples) noexcept
{
    const auto& k = coefficients;
    const float start1 = allEnv1, start2 = allEnv2;
    float rise1 = 0.0f, fall1 = 0.0f, rise2 = 0.0f, fall2 = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        const float d1 = levelOf[i] - start1, d2 = levelOf[i] - start2;
        rise1 += d1 > 0.0f ? d1 : 0.0f;
        fall1 += d1 > 0.0f ? 0.0f : d1;
        rise2 += d2 > 0.0f ? d2 : 0.0f;
        fall2 += d2 > 0.0f ? 0.0f : d2;
    }
    allEnv1 = start1 + rise1 * k.allEnvelopeRise + fall1 * k.allEnvelopeFall;
    allEnv2 = start2 + rise2 * k.allEnvelopeRise + fall2 * k.allEnvelopeFall2;

    const float smoothing = std::min (1.0f, k.allEnvelopeSmoothing * (float)numSamples);
    allEnv3 += (0.5f * (start1 + allEnv1) - allEnv3) * smoothing;
    allEnv4 += (0.5f * (start2 + allEnv2) - allEnv4) * smoothing;
    firstBoost = false; // the boost is 0 dB, as the first sample would have set it
}

// Output stage: make-up, saturation, output transformer, DC blocker. The saturation has no memory,
// so it runs over the whole chunk at once, channel by channel.
template <typename Lane>
void FetModel::runOutputStage (float* const* io, int groups, int numSamples, const Glides& g, Chunk& chunk) noexcept
{
    constexpr int lanes = qm::dsp::channelsPerLane<Lane>;
    const auto& k = coefficients;
    float* driven[maxChannels]{};
    for (int j = 0; j < groups * lanes; ++j)
    {
        driven[j] = chunk.stageIn[j]; // the input stage's samples are spent by now
        for (int i = 0; i < numSamples; ++i)
        {
            const float drive =
                g.colour[i] * calibration.outputDrive * (1.0f + (calibration.allDriveFactor - 1.0f) * g.all[i]);
            const float x = chunk.makeUp[i] * chunk.cell[j][i];
            const float saturated = fastTanh ((x + calibration.outputAsymmetry * x * x) * drive) / drive;
            driven[j][i] = drive > minimumDrive ? saturated : x;
        }
    }

    const qm::fet::OutputCoefficients stage{k.outputTransformerPole, k.transformerLowPass, k.transformerScale,
                                            k.dcBlockerPole};
    for (int group = 0; group < groups; ++group)
    {
        auto output = loadGroup<Lane> (outputStages, group);
        for (int i = 0; i < numSamples; ++i)
        {
            const Lane y = output.processSample (qm::dsp::loadLanes<Lane> (driven, group * lanes, i), stage,
                                                 g.colour[i] * calibration.outputCubic,
                                                 g.colour[i] * calibration.outputSquare);
            qm::dsp::storeLanes (io, group * lanes, i, y);
        }
        storeGroup (output, outputStages, group);
    }
}
