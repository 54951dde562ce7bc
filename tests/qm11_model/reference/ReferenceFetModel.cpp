#include "ReferenceFetModel.h"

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

inline float fastExp (float x) noexcept
{
    return std::exp (x);
}

inline float fastTanh (float x) noexcept
{
    return std::tanh (x);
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

float ReferenceFetModel::Smoother::next() noexcept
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

ReferenceFetModel::ReferenceFetModel() noexcept
{
    buildLawTable();
    updateCoefficients();
    for (auto* s : {&inputGain, &outputGain, &slope, &threshold, &allAmount, &colourAmount})
        s->snap();
}

void ReferenceFetModel::prepare (double newSampleRate, int newNumChannels) noexcept
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (newNumChannels, 1, maxChannels);
    updateCoefficients();
    clearState();
}

void ReferenceFetModel::reset() noexcept
{
    clearState();
}

void ReferenceFetModel::clearState() noexcept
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

void ReferenceFetModel::setParameters (const Parameters& newParameters) noexcept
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

void ReferenceFetModel::updateCoefficients() noexcept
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

double ReferenceFetModel::reductionLaw (double voltage) const noexcept
{
    const double knee = std::max (0.0001, (double)kneeWidth);
    double z = (voltage - (double)kneeOffset) / knee;
    if (z <= 20.0)
        z = std::log1p (std::exp (z));
    return (double)reductionScale * std::pow (z * knee, (double)reductionExponent);
}

void ReferenceFetModel::buildLawTable() noexcept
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
            cellTerm[k] = 4.0 * (double)cellFeedback * std::sqrt (value) * g * g;
            allCellTerm[k] = 4.0 * (double)cellFeedback * (double)allCellFeedback *
                             std::pow (value, (double)allCellExponent) * g * g;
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

ReferenceFetModel::LawValues ReferenceFetModel::lawOutsideTable (float voltage) const noexcept
{
    // Negative, huge or not a number: the law itself, in single precision.
    const float knee = std::max (0.0001f, kneeWidth);
    float z = (voltage - kneeOffset) / knee;
    if (z <= 20.0f)
        z = std::log1p (std::exp (z));
    return lawForReduction (reductionScale * std::pow (z * knee, reductionExponent));
}

ReferenceFetModel::LawValues ReferenceFetModel::lawForReduction (float r) const noexcept
{
    const float g = 1.0f / (1.0f + r);
    return {r, g, 4.0f * cellFeedback * std::sqrt (r) * g * g,
            4.0f * cellFeedback * allCellFeedback * std::pow (r, allCellExponent) * g * g, std::log1p (r)};
}

ReferenceFetModel::LawValues ReferenceFetModel::lawFor (float voltage) const noexcept
{
    return lawOutsideTable (voltage);
}

float ReferenceFetModel::processChunk (float* const* channelData, int numChannelsGiven, int numSamples) noexcept
{
    const int count = std::clamp (std::min (numChannels, numChannelsGiven), 0, maxChannels);

    for (int offset = 0; offset < numSamples; offset += maxChunk)
    {
        const int n = std::min (maxChunk, numSamples - offset);
        processBlockOfChunk<0> (channelData, count, offset, n);
    }

    if (numSamples > 0)
        lastGainReductionDb = 8.685889f * law.logGain; // 20 log10 (1 + r)
    return lastGainReductionDb;
}

template <int fixedChannels>
void ReferenceFetModel::processBlockOfChunk (float* const* channelData, int channelCount, int offset, int numSamples) noexcept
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

    for (int i = 0; i < numSamples; ++i)
    {
        const float e = slopeOf[i];
        const float theta = thresholdOf[i];
        const float l = allOf[i];
        const float o = colourOf[i];
        const float v = l * allBlend;

        // The gain cell solves u cell^2 + h cell = b with h = 1 + r: cell = 2 b / (h + sqrt (h^2 + 4 u b)),
        // here divided through by h, with 4 u / h^2 from the law's table (u per unit colour, so
        // colour scales b).
        float w = cellTerm;
        if (l > 0.0f && allCellShaped)
            w = l == 1.0f ? allCellTerm : cellTerm + (allCellTerm - cellTerm) * l;
        const float floorOfDiscriminant = tinyDiscriminant * cellGain * cellGain;

        float peak = 0.0f;
        float rectified = 0.0f;

for (int j = 0; j < nch; ++j)
            {
                auto& st = channels[j];
                const float b = stageIn[j][i];

                // What the post-cell filters add to the cell output, known before the cell is:
                // high-pass y = cell + (b bleed + pole y1 - x1), low-pass lp + (y - lp) k.
                const float beside = b * cellBleed + (cellHighPassPole * st.cellHighPassY1 - st.cellHighPassX1);
                const float filtered = beside * cellLowPassIn + st.cellLowPass * cellLowPassKeep;

                const float discriminant = std::max (floorOfDiscriminant, 1.0f + w * (o * b));
                const float cell = (2.0f * b * cellGain) / (1.0f + std::sqrt (discriminant));
                cellOf[j][i] = cell;

                const float unflushed = cell * cellLowPassIn + filtered;
                const float c = flush (unflushed);

                const float cellIn = b * cellBleed + cell;
                if (hasCellHighPass)
                {
                    const float y = k.cellHighPassPole * st.cellHighPassY1 + (cellIn - st.cellHighPassX1);
                    st.cellHighPassY1 = flush (y);
                }
                st.cellHighPassX1 = cellIn;
                st.cellLowPass = c;

                // Below the flush level the peak cannot reach the threshold, so the unflushed value serves.
                peak = std::max (peak, std::abs (unflushed));

                if (v > 0.0f)
                    rectified = std::max (rectified, rectifiedStep (c, st.previousCell, theta, e, allRectifierWeight));

                st.previousCell = c;
            }

        // Sidechain and control signal, k = limit tanh (s / limit).
        float scaled;
        if (l > 0.0f)
        {
            float s = std::max (0.0f, peak - theta) * e;
            s += l * allRectifierWeight * peak;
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
        const float control = controlLimit * shape;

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
            // The larger of "no rise", env - ((1 - P) env - X rec), and "rise",
            // env - ((1 - P (1 - A)) env - X rec) + P A k.
            const float stored = k.exchange * recovery;
            const float noRise = envelope - (notKeep * envelope - stored);
            const float rising = envelope - (notKeepRising * envelope - stored);
            float stepped = std::max (noRise, rising + (keepAttack * controlLimit) * shape);
            if (k.attackStepLimit > 0.0f)
            {
                const float limited = envelope + k.attackStepLimit;
                stepped = std::min (stepped, limited - (notKeep * limited - stored));
            }
            // The exchange this step: X (env2 - rec) = X / (1 - X) (env3 - rec).
            recovery = flush ((recovery + exchangeOfStore * (stepped - recovery) * recoveryGain) * leakKeep);
            envelope = flush (stepped);
            detected = stepped; // below the flush level the law reads the same
        }
        previousControl = control;

        float mu = memoryWeight;
        if (allMemoryWeight >= 0.0f && l != 0.0f)
            mu = l == 1.0f ? allMemoryWeight : memoryWeight + (allMemoryWeight - memoryWeight) * l;

        // Control voltage: memory' mu + D with memory' = memory + (env - memory) c, c by direction;
        // both directions are prepared and the comparison picks one.
        const float riseVoltage = detected * (1.0f + k.memoryRise * mu) + memory * (1.0f - k.memoryRise) * mu;
        const float fallVoltage = detected * (1.0f + k.memoryFall * mu) + memory * (1.0f - k.memoryFall) * mu;
        float voltage = detected > memory ? riseVoltage : fallVoltage;
        memory = flush (memory + (envelope - memory) * (envelope > memory ? k.memoryRise : k.memoryFall));

        if (l != 0.0f)
        {
            const float phi = l == 1.0f ? k.controlLowPass : 1.0f + (k.controlLowPass - 1.0f) * l;
            if (phi != 1.0f)
                voltage = flush (previousSmoothed + (voltage - previousSmoothed) * phi);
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
    if (allEnvelopeDrive > 0.0f)
    {
        alignas (16) float levelOf[maxChunk], reductionBoostOf[maxChunk], boostDbOf[maxChunk];
        for (int i = 0; i < numSamples; ++i)
            levelOf[i] = fastTanh (peakOf[i] * allEnvelopeDrive);

        const bool boostsReduction = allSelected && hasReductionBoost;
        if (boostsReduction)
            for (int i = 0; i < numSamples; ++i)
            {
                float q = allReductionBoost * 8.685889f * logGainOf[i];
                if (allReductionBoostLimit > 0.0f)
                    q = allReductionBoostLimit * fastTanh (q * inverseBoostLimit);
                reductionBoostOf[i] = q;
            }

        bool boosting = false;
        for (int i = 0; i < numSamples; ++i)
        {
            const float level = levelOf[i];
            allEnv1 = flush (allEnv1 + (level - allEnv1) * (level > allEnv1 ? k.allEnvelopeRise : k.allEnvelopeFall));
            allEnv2 = flush (allEnv2 + (level - allEnv2) * (level > allEnv2 ? k.allEnvelopeRise : k.allEnvelopeFall2));
            allEnv3 = flush (allEnv3 + (allEnv1 - allEnv3) * k.allEnvelopeSmoothing);
            allEnv4 = flush (allEnv4 + (allEnv2 - allEnv4) * k.allEnvelopeSmoothing);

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
            allBoostDb = flush (allBoostDb + (boost - allBoostDb) * k.allBoostSmoothing);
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
