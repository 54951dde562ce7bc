#include "products/qm11/model/FetModel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr float denormalFloor = 1.0e-20f;
constexpr double smoothingTime = 0.004;
constexpr double boostSmoothingTime = 0.02;
constexpr double dcBlockerHz = 0.2;
constexpr double transformerLowPassHz = 1.0;

inline float flush (float x) noexcept
{
    return std::abs (x) < denormalFloor ? 0.0f : x;
}

inline double flush (double x) noexcept
{
    return std::abs (x) < (double)denormalFloor ? 0.0 : x;
}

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
    y1 = flush (y);

    if (cubic == 0.0f && square == 0.0f)
        return y;

    low = flush (low + (y - low) * lowPass);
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
} // namespace

float FetModel::Smoother::next() noexcept
{
    if (stage1 == target && stage2 == target)
        return target;

    stage1 += (target - stage1) * coefficient;
    stage2 += (stage1 - stage2) * coefficient;

    const float tolerance = (std::abs (target) + 1.0f) * 1.0e-6f;
    if (std::abs (target - stage2) <= tolerance && std::abs (target - stage1) <= tolerance)
    {
        snap();
        return target;
    }
    return stage2;
}

FetModel::FetModel() noexcept
{
    buildLawTable();
    updateCoefficients();
    for (auto* s : {&inputGain, &outputGain, &slope, &threshold, &allAmount, &colourAmount})
        s->snap();
}

void FetModel::prepare (double newSampleRate, int newNumChannels) noexcept
{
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
    slope.target = ratioSlope[ratio];
    threshold.target = ratioThreshold[ratio];
    allAmount.target = all ? 1.0f : 0.0f;
    colourAmount.target = parameters.colour ? 1.0f : 0.0f;

    k.smoothing = timeCoefficient (smoothingTime, fs);
    for (auto* s : {&inputGain, &outputGain, &slope, &threshold, &allAmount, &colourAmount})
        s->coefficient = k.smoothing;

    const double attackTime =
        (double)parameters.attackUs * 1.0e-6 * (double)attackScale * (all ? (double)allAttackFactor : 1.0);
    const double releaseTime =
        (double)parameters.releaseMs * 0.001 * (double)releaseScale * (all ? (double)allReleaseFactor : 1.0);
    k.attack = timeCoefficient (attackTime, fs);
    k.release = timeCoefficient (releaseTime, fs);
    k.exchange = timeCoefficient (recoveryTime, fs);
    k.leak = timeCoefficient (recoveryLeakTime, fs);

    k.memoryRise = timeCoefficient ((double)memoryRise * (all ? (double)allMemoryRiseFactor : 1.0), fs);
    k.memoryFall = timeCoefficient ((double)memoryFall * (all ? (double)allMemoryFallFactor : 1.0), fs);

    k.allEnvelopeRise = timeCoefficient (allEnvelopeRise, fs);
    k.allEnvelopeFall = timeCoefficient (allEnvelopeFall, fs);
    k.allEnvelopeFall2 = timeCoefficient (allEnvelopeFall2 > 0.0f ? allEnvelopeFall2 : allEnvelopeFall, fs);
    k.allEnvelopeSmoothing = timeCoefficient (allEnvelopeSmoothing, fs);
    k.allBoostSmoothing = timeCoefficient (boostSmoothingTime, fs);

    double stepLimit = 0.0;
    if (all && allAttackSlew > 0.0f)
        stepLimit = (double)allAttackSlew / fs;
    else if (attackSlew > 0.0f)
        stepLimit = (double)attackSlew / fs;
    k.attackStepLimit = (float)stepLimit;

    const int subSteps = std::clamp ((int)std::lround (allSubSteps), 1, 16);
    const double subRate = subSteps * fs;
    k.subSteps = subSteps;
    k.subAttack = timeCoefficient (attackTime, subRate);
    k.subRelease = timeCoefficient (releaseTime, subRate);
    k.subExchange = timeCoefficient (recoveryTime, subRate);
    k.subLeak = timeCoefficient (recoveryLeakTime, subRate);
    k.subStepLimit = (float)(stepLimit / subSteps);

    k.controlLowPass = lowPassCoefficient (allControlLowPass, fs);

    // Cookbook second-order high-pass.
    const double f = std::max (0.01, (double)hpfFrequency);
    const double q = std::max (0.05, (double)hpfQ);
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
    k.outputTransformerPole = outputHighPass > 0.0f ? (float)pole (outputHighPass, fs) : 1.0f;
    k.transformerLowPass = (float)(1.0 - pole (transformerLowPassHz, fs));
    k.transformerScale = fluxScale;

    k.cellHighPassPole = cellHighPass > 0.0f ? (float)pole (cellHighPass, fs) : 1.0f;
    k.cellLowPass = lowPassCoefficient (cellLowPass, fs);
    k.dcBlockerPole = (float)pole (dcBlockerHz, fs);
}

double FetModel::reductionLaw (double voltage) const noexcept
{
    const double knee = std::max (0.0001, (double)kneeWidth);
    double z = (voltage - (double)kneeOffset) / knee;
    if (z <= 20.0)
        z = std::log1p (std::exp (z));
    return (double)reductionScale * std::pow (z * knee, (double)reductionExponent);
}

void FetModel::buildLawTable() noexcept
{
    auto fill = [this] (LawCell& cell, double low, double high)
    {
        double r[3], root[3], shaped[3], logGain[3];
        for (int k = 0; k < 3; ++k)
        {
            const double value = reductionLaw (low + (high - low) * 0.5 * k);
            r[k] = value;
            root[k] = std::sqrt (value);
            shaped[k] = std::pow (value, (double)allCellExponent);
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
        fit (cell.root, root);
        fit (cell.shaped, shaped);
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
    const float knee = std::max (0.0001f, kneeWidth);
    float z = (voltage - kneeOffset) / knee;
    if (z <= 20.0f)
        z = std::log1p (std::exp (z));
    const float r = reductionScale * std::pow (z * knee, reductionExponent);
    return {r, std::sqrt (r), std::pow (r, allCellExponent), std::log1p (r)};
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
    return {quadratic (cell.reduction, t), quadratic (cell.root, t), quadratic (cell.shaped, t),
            quadratic (cell.logGain, t)};
}

float FetModel::processChunk (float* const* channelData, int numChannelsGiven, int numSamples) noexcept
{
    const int count = std::clamp (std::min (numChannels, numChannelsGiven), 0, maxChannels);

    for (int offset = 0; offset < numSamples; offset += maxChunk)
    {
        const int n = std::min (maxChunk, numSamples - offset);
        if (count == 2)
            processBlockOfChunk<2> (channelData, count, offset, n);
        else if (count == 1)
            processBlockOfChunk<1> (channelData, count, offset, n);
        else
            processBlockOfChunk<0> (channelData, count, offset, n);
    }

    if (numSamples > 0)
        lastGainReductionDb = 8.685889f * std::log1p (reduction);
    return lastGainReductionDb;
}

template <int fixedChannels>
void FetModel::processBlockOfChunk (float* const* channelData, int channelCount, int offset, int numSamples) noexcept
{
    const int nch = fixedChannels > 0 ? fixedChannels : channelCount;
    const auto& k = coefficients;

    const bool allSelected = parameters.ratioIndex == allRatioIndex;
    const float recoveryGain = 1.0f / std::max (0.001f, recoveryRatio);
    const bool allCellShaped = allCellFeedback != 1.0f || allCellExponent != 0.5f;
    const bool hasCellHighPass = cellHighPass > 0.0f;
    const bool hasCellLowPass = cellLowPass > 0.0f;
    const float quietBoost = std::max (0.0f, allQuietBoostDb);
    const bool hasReductionBoost = std::max (0.0f, allReductionBoost) > 0.0f;
    const int subSteps = k.subSteps;
    const float invSubSteps = 1.0f / (float)subSteps;
    const float inverseControlLimit = 1.0f / controlLimit;
    const float inverseBoostLimit = allReductionBoostLimit > 0.0f ? 1.0f / allReductionBoostLimit : 0.0f;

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
    for (int i = 0; i < numSamples; ++i)
    {
        const float a = gainIn[i];
        const float cubicIn = colourOf[i] * inputCubic, squareIn = colourOf[i] * inputSquare;
        for (int j = 0; j < nch; ++j)
        {
            auto& st = channels[j];
            const double x = (double)(a * channelData[j][offset + i]);
            const double hp = k.highPassB0 * x + st.highPass1;
            st.highPass1 = flush (k.highPassB1 * x - k.highPassA1 * hp + st.highPass2);
            st.highPass2 = flush (k.highPassB2 * x - k.highPassA2 * hp);
            stageIn[j][i] = transformerStage (st.inputX1, st.inputY1, st.inputLow, (float)hp, k.inputTransformerPole,
                                              k.transformerLowPass, k.transformerScale, cubicIn, squareIn);
        }
    }

    // Gain cell and detector, sample by sample: each sample's gain depends on the last one's.
    alignas (16) float cellOf[maxChannels][maxChunk];
    alignas (16) float makeUp[maxChunk];

    float r = reduction;
    float rootR = std::sqrt (r);
    float shapedR = std::pow (r, allCellExponent);
    float logGainR = std::log1p (r);

    for (int i = 0; i < numSamples; ++i)
    {
        const float e = slopeOf[i];
        const float theta = thresholdOf[i];
        const float l = allOf[i];
        const float o = colourOf[i];
        const float v = l * allBlend;

        float u = o * cellFeedback * rootR;
        if (l > 0.0f && allCellShaped)
        {
            const float shaped = o * cellFeedback * allCellFeedback * shapedR;
            u = l == 1.0f ? shaped : u + (shaped - u) * l;
        }
        const float h = 1.0f + r;
        const float hh = h * h;
        const float fourU = 4.0f * u;

        float peak = 0.0f;
        float rectified = 0.0f;

        for (int j = 0; j < nch; ++j)
        {
            auto& st = channels[j];
            const float b = stageIn[j][i];

            // Root of u cell^2 + h cell = b.
            const float cell = u == 0.0f ? b / h : 2.0f * b / (std::sqrt (std::max (1.0e-12f, hh + fourU * b)) + h);
            cellOf[j][i] = cell;

            float c = b * cellBleed + cell;

            if (hasCellHighPass)
            {
                const float y = k.cellHighPassPole * st.cellHighPassY1 + (c - st.cellHighPassX1);
                st.cellHighPassX1 = c;
                st.cellHighPassY1 = flush (y);
                c = y;
            }

            if (hasCellLowPass)
            {
                c = flush (st.cellLowPass + (c - st.cellLowPass) * k.cellLowPass);
                st.cellLowPass = c;
            }

            peak = std::max (peak, std::abs (c));

            if (v > 0.0f)
            {
                // Mean of the rectified signal over the step from the previous sample, so the
                // sub-stepped detector sees what happens between samples.
                const double cd = c, pd = st.previousCell, td = theta;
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
                rectified = std::max (rectified, (float)((double)allRectifierWeight * q2 + (double)e * q1));
            }

            st.previousCell = c;
        }

        // Sidechain and control signal.
        float s = std::max (0.0f, peak - theta) * e;
        if (l > 0.0f)
            s += l * allRectifierWeight * peak;
        if (v > 0.0f)
            s = v == 1.0f ? rectified : s + (rectified - s) * v;

        const float control = controlLimit * fastTanh (s * inverseControlLimit); // exactly 0 for s = 0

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
                envelope = flush (envelope - delta);
                recovery = flush ((recovery + delta * recoveryGain) * (1.0f - k.subLeak));
                sum += envelope;
            }
            detected = sum * invSubSteps;
            if (v != 1.0f)
                detected = envelope + (detected - envelope) * v;
        }
        else
        {
            float rise = std::max (0.0f, control - envelope) * k.attack;
            if (k.attackStepLimit > 0.0f)
                rise = std::min (rise, k.attackStepLimit);
            envelope += rise;
            envelope -= envelope * k.release;
            const float delta = (envelope - recovery) * k.exchange;
            envelope = flush (envelope - delta);
            recovery = flush ((recovery + delta * recoveryGain) * (1.0f - k.leak));
            detected = envelope;
        }
        previousControl = control;

        memory = flush (memory + (envelope - memory) * (envelope > memory ? k.memoryRise : k.memoryFall));

        float mu = memoryWeight;
        if (allMemoryWeight >= 0.0f && l != 0.0f)
            mu = l == 1.0f ? allMemoryWeight : memoryWeight + (allMemoryWeight - memoryWeight) * l;

        float voltage = memory * mu + detected;
        if (l != 0.0f)
        {
            const float phi = l == 1.0f ? k.controlLowPass : 1.0f + (k.controlLowPass - 1.0f) * l;
            if (phi != 1.0f)
                voltage = flush (previousSmoothed + (voltage - previousSmoothed) * phi);
        }
        previousSmoothed = voltage;

        // Reduction law: a soft knee, then a power law.
        const auto law = lawFor (voltage);
        r = law.reduction;
        rootR = law.root;
        shapedR = law.shaped;
        logGainR = law.logGain;

        // "All": a make-up gain that lifts quiet passages and gives back part of the reduction.
        if (allEnvelopeDrive > 0.0f)
        {
            const float level = fastTanh (peak * allEnvelopeDrive);
            allEnv1 = flush (allEnv1 + (level - allEnv1) * (level > allEnv1 ? k.allEnvelopeRise : k.allEnvelopeFall));
            allEnv2 = flush (allEnv2 + (level - allEnv2) * (level > allEnv2 ? k.allEnvelopeRise : k.allEnvelopeFall2));
            allEnv3 = flush (allEnv3 + (allEnv1 - allEnv3) * k.allEnvelopeSmoothing);
            allEnv4 = flush (allEnv4 + (allEnv2 - allEnv4) * k.allEnvelopeSmoothing);

            float boost = 0.0f;
            if (allSelected)
            {
                boost = (1.0f - allEnv3) * quietBoost;
                if (hasReductionBoost)
                {
                    float q = allReductionBoost * 8.685889f * logGainR;
                    if (allReductionBoostLimit > 0.0f)
                        q = allReductionBoostLimit * fastTanh (q * inverseBoostLimit);
                    boost += (1.0f - allEnv4) * q;
                }
            }

            if (firstBoost)
            {
                allBoostDb = boost;
                firstBoost = false;
            }
            allBoostDb = flush (allBoostDb + (boost - allBoostDb) * k.allBoostSmoothing);
            allGain = allBoostDb == 0.0f ? 1.0f : fastExp (allBoostDb * 0.11512925f);
        }
        else
        {
            allGain = 1.0f;
        }

        makeUp[i] = gainOut[i] * allGain;
    }
    reduction = r;

    // Output stage: make-up, saturation, output transformer, DC blocker. The saturation has no
    // memory, so it runs over the whole chunk at once; the filters after it take the channels
    // side by side.
    alignas (16) float driven[maxChannels][maxChunk];
    for (int j = 0; j < nch; ++j)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float drive = colourOf[i] * outputDrive * (1.0f + (allDriveFactor - 1.0f) * allOf[i]);
            const float x = makeUp[i] * cellOf[j][i];
            const float saturated = fastTanh ((x + outputAsymmetry * x * x) * drive) / drive;
            driven[j][i] = drive > 0.0001f ? saturated : x;
        }
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float cubicOut = colourOf[i] * outputCubic, squareOut = colourOf[i] * outputSquare;
        for (int j = 0; j < nch; ++j)
        {
            auto& st = channels[j];
            const float y =
                transformerStage (st.outputX1, st.outputY1, st.outputLow, driven[j][i], k.outputTransformerPole,
                                  k.transformerLowPass, k.transformerScale, cubicOut, squareOut);
            const float z = k.dcBlockerPole * st.dcY1 + (y - st.dcX1);
            st.dcX1 = y;
            st.dcY1 = flush (z);
            channelData[j][offset + i] = z;
        }
    }
}
