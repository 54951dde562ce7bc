#pragma once
// The stages of the optical model. The sidechain and the cell run once per sample for all
// channels together (one gain serves them all); the colour and output stages run per channel and
// are templated on their lane type: float for one sample of one channel, qm::dsp::QuadFloat for
// four samples of one channel where a stage has no memory. Each stage holds its own state.
//
// The order of each expression's operations is part of the output: the AVX2+FMA build fuses the
// multiply-adds it finds in them.

#include "products/qm33/model/FastMath.h"
#include "plugin/dsp/ModelSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm::optical
{
/** Largest relative step of a power's base that the followers take by their series. The coupling
    stage's exponent is steep (5.4), so its follower takes only small steps. */
constexpr float followerStepLimit = 0.1f;
constexpr float couplingFollowerStepLimit = 0.03f;
/** The coupling stage's implicit solution: at most this many Newton steps, ending when a step is
    below this share of the solution. */
constexpr int couplingNewtonSteps = 4;
constexpr float couplingNewtonTolerance = 1.0e-6f;
/** Below this share of its level, the low clip's tanh (r) - r is its series. */
constexpr float lowClipSeriesLimit = 0.05f;
/** The cell's colour starts at this conductance and is held within +-colourLimit. */
constexpr float colourOnset = 0.001f;
constexpr float colourLimit = 200.0f;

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

        const float step = (x - base) * inverseBase;
        float result;
        if (base > 0.0f && std::abs (step) < limit)
        {
            const float step2 = step * step;
            result = power * ((1.0f + c1 * step) + step2 * ((c2 + c3 * step) + step2 * c4));
        }
        else
        {
            result = qm::fastmath::pow (x, y);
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

/** The followers of one piece, one per power on the sidechain. */
struct PieceFollowers
{
    PowerFollower detector{followerStepLimit}, boost{followerStepLimit}, saturation{couplingFollowerStepLimit};
    PowerFollower charge{followerStepLimit}, conductance{followerStepLimit};
};

/** What the sidechain and the cell need for one piece, gathered from the calibration and the
    coefficients; the reciprocals spare the loop its divisions. */
struct SidechainConstants
{
    // Sidechain filters.
    float emphasisLowPass, emphasisKeep, lowBoostLowPass, lowBoostKeep, lowBoostFactor, lowBoostInput;
    // Saturating amplifier.
    float amplifierCeiling, amplifierSquare, inverseCeiling;
    // Coupling stage.
    float couplingStep, inverseStep, leakStep, couplingGain, newtonDenominatorSlope, newtonThreshold;
    float inverseSaturation, couplingExponent;
    // Low clip.
    float lowClipLowPass, lowClipKeep, inverseLowClipLowPass, lowClipLevel, inverseLowClipLevel;
    // Detector.
    float detectorThreshold, detectorAttack, detectorRelease;
    // Cell.
    float samplePeriod, inverseRise, riseStep, cellSquareLoss;
    float slowChargeRate, inverseSlowDischarge, slowCoupling;
    float fastChargeRate, fastChargeExponent, inverseFastDischarge, fastCoupling, inverseFastKnee;
    // Conductance and colour.
    float conductanceScale, conductanceDetectorShare, inverseColourKnee, colourOddRatio;
};

/** The loudest sample of the channels at index i, sign kept; the lower channel wins a tie. */
inline float loudestInput (float* const* channels, int channelCount, int i) noexcept
{
    float peak = 0.0f, peakMagnitude = 0.0f;
    for (int ch = 0; ch < channelCount; ++ch)
    {
        const float x = channels[ch][i];
        const bool louder = std::abs (x) > peakMagnitude;
        peak = louder ? x : peak;
        peakMagnitude = louder ? std::abs (x) : peakMagnitude;
    }
    return peak;
}

/** The sidechain's two low-passes: the emphasis acts on what the first leaves out, the low boost
    on what the second keeps. */
struct SidechainFilters
{
    float emphasisState = 0.0f; // 2 kHz low-pass
    float lowBoostState = 0.0f; // 150 Hz low-pass

    /** (input - emphasis state) * emphasis + input + low-boost state * boost. With the filters'
        updates written out that is input * gain + offset, whose parts do not wait for the input:
        the feedback sample arrives last. */
    float processSample (float input, float emphasis, const SidechainConstants& k) noexcept
    {
        const float inputGain = k.emphasisKeep * emphasis + k.lowBoostInput;
        const float offset =
            lowBoostState * k.lowBoostKeep * k.lowBoostFactor - emphasisState * k.emphasisKeep * emphasis;
        emphasisState += (input - emphasisState) * k.emphasisLowPass;
        lowBoostState += (input - lowBoostState) * k.lowBoostLowPass;
        return input * inputGain + offset;
    }
};

/** The sidechain amplifier: a slight square term, then a tanh towards its ceiling. */
inline float saturateAmplifier (float x, const SidechainConstants& k) noexcept
{
    return k.amplifierCeiling * qm::fastmath::tanh ((x + k.amplifierSquare * x * x) * k.inverseCeiling);
}

/** A leaky integrator whose leak saturates, solved implicitly; returns its output, the slope of
    its charge. */
struct CouplingStage
{
    float charge = 0.0f;

    float processSample (float x, PowerFollower& saturationPower, const SidechainConstants& k) noexcept
    {
        const float previous = charge;
        const float target = previous + k.couplingStep * x;
        float next = target * k.couplingGain;

        if (std::abs (next) > k.newtonThreshold)
        {
            // From the solution without the saturating leak, which is close: one step mostly meets
            // the tolerance where starting from the last state took two.
            float estimate = next;
            for (int step = 0; step < couplingNewtonSteps; ++step)
            {
                const float leak = saturationPower.next (std::abs (estimate) * k.inverseSaturation, k.couplingExponent);
                // The slope does not wait for this sample's input, so only a product follows it.
                const float inverseSlope = 1.0f / (k.newtonDenominatorSlope * leak + k.leakStep + 1.0f);
                const float delta = (estimate * k.leakStep * (leak + 1.0f) + estimate - target) * inverseSlope;
                estimate -= delta;
                if (std::abs (estimate) * couplingNewtonTolerance >= std::abs (delta))
                    break;
            }
            next = estimate;
        }

        charge = next;
        return (next - previous) * k.inverseStep;
    }
};

/** Soft-limits the low band of the sidechain: its low-passed part is bent by a tanh. */
struct LowClip
{
    float lowPass = 0.0f, correction = 0.0f;

    float processSample (float x, const SidechainConstants& k) noexcept
    {
        const float low = lowPass + (x - lowPass) * k.lowClipLowPass;
        const float ratio = low * k.inverseLowClipLevel;
        const float series = k.lowClipLevel * ratio * ratio * ratio * (0.13333334f * ratio * ratio - 0.33333334f);
        const float bend =
            std::abs (ratio) < lowClipSeriesLimit ? series : k.lowClipLevel * qm::fastmath::tanh (ratio) - low;
        const float y = x + (bend - k.lowClipKeep * correction) * k.inverseLowClipLowPass;
        correction = bend;
        lowPass = low;
        return y;
    }
};

/** The detector's level after this sample: fast attack, short release above the threshold. */
inline float nextDetectorLevel (float level, float x, const SidechainConstants& k) noexcept
{
    const float over = std::max (0.0f, std::abs (x) - k.detectorThreshold);
    return level + (over - level) * (over > level ? k.detectorAttack : k.detectorRelease);
}

/** The optical cell: its light follows the detector, held back by a fast and a slow memory. */
struct Cell
{
    float detector = 0.0f; // the detector level the light is driven by
    float light = 0.0f;
    float fastMemory = 0.0f, slowMemory = 0.0f;

    /** Takes the detector's new level and returns the new light. */
    float processSample (float newDetector, PowerFollower& chargePower, const SidechainConstants& k) noexcept
    {
        const float slowChange = k.slowChargeRate * light * (1.0f - slowMemory) - slowMemory * k.inverseSlowDischarge;
        const float charge = light > 0.0f ? chargePower.next (light, k.fastChargeExponent) : 0.0f;
        const float fastChange = k.fastChargeRate * charge * (1.0f - fastMemory) - fastMemory * k.inverseFastDischarge;
        const float fastCoupling = k.fastCoupling / (1.0f + light * k.inverseFastKnee);
        const float losses = k.cellSquareLoss * light * light + fastCoupling * fastChange + k.slowCoupling * slowChange;
        // light + change * dt with change = (detector - light) / rise - losses, arranged so that
        // only one product waits for the new detector level.
        const float next =
            std::max (0.0f, (light - (light * k.inverseRise + losses) * k.samplePeriod) + newDetector * k.riseStep);

        slowMemory = std::clamp (slowMemory + slowChange * k.samplePeriod, 0.0f, 1.0f);
        fastMemory = std::clamp (fastMemory + fastChange * k.samplePeriod, 0.0f, 1.0f);
        light = next;
        detector = newDetector;
        return next;
    }
};

/** How strongly the cell colours the signal at conductance b: none below the onset, then rising
    with the sixth power of b over the knee. */
inline float colourAmount (float b, float colour, float colourDrive, const SidechainConstants& k) noexcept
{
    if (!(colour > 0.0f && colourDrive != 0.0f && b > colourOnset))
        return 0.0f;
    const float ratio = b * k.inverseColourKnee;
    const float ratio3 = ratio * ratio * ratio;
    const float ratio6 = ratio3 * ratio3;
    return colour * std::clamp (colourDrive * ratio6 / (b * (ratio6 + 1.0f)), -colourLimit, colourLimit);
}

/** The gain-reduced signal of one channel with the cell's colour: even and odd terms. */
template <typename L> inline L cellOutput (L x, float cellGain, float even, float odd) noexcept
{
    const L y = x * cellGain;
    using std::abs;
    return even != 0.0f ? y + even * y * y + odd * y * abs (y) : y;
}

/** Per-channel coefficients of the colour stage. */
struct ColourCoefficients
{
    float tubeDcPole, lowPass, shelf, shelfFactor;
};

/** The tube's DC blocker, a low-pass and a high shelf, blended in by the colour amount. */
template <typename L> struct ColourStage
{
    L tubeIn{}, tubeOut{}, lowPass{}, shelf{};

    L processSample (L x, float colour, const ColourCoefficients& k) noexcept
    {
        const L blocked = (x + tubeOut - tubeIn) * k.tubeDcPole;
        tubeIn = x;
        tubeOut = blocked;
        const L low = lowPass + (blocked - lowPass) * k.lowPass;
        lowPass = low;
        const L shelfStep = (low - shelf) * k.shelf;
        const L shelfLow = shelfStep + shelf;
        shelf = shelfLow + shelfStep;
        const L out = low + (low - shelfLow) * k.shelfFactor;
        return colour == 1.0f ? out : x + (out - x) * colour;
    }

    void flush() noexcept
    {
        for (L* x : {&tubeIn, &tubeOut, &lowPass, &shelf})
            *x = qm::dsp::flushTiny (*x);
    }
};

/** The output transformer's curve for the gain-applied sample o, less its value at rest:
    n / (1 + |n|^e)^(1/e) of n = (o + square o^2) / scale + bias, in the same arithmetic for every
    lane type so that silence maps to silence. */
struct TransformerCurve
{
    float square, inverseScale, scale, bias, kneeExponent, atRest;

    template <typename L> static L shape (L n, float kneeExponent) noexcept
    {
        using std::abs;
        const float inverseExponent = -1.0f / kneeExponent;
        const L lifted = 1.0f + qm::fastmath::pow (abs (n), kneeExponent);
        return n * qm::fastmath::exp2 (qm::fastmath::log2 (lifted) * inverseExponent);
    }

    template <typename L> L operator() (L o) const noexcept
    {
        const L n = (o + square * o * o) * inverseScale + bias;
        return (shape (n, kneeExponent) - atRest) * scale;
    }
};

/** The DC blocker after the output transformer, blended in by the colour amount. */
struct OutputDcBlocker
{
    float in = 0.0f, out = 0.0f;

    float processSample (float plain, float shaped, float colour, float pole) noexcept
    {
        const float blocked = pole * out + (shaped - in);
        in = qm::dsp::flushTiny (shaped);
        out = qm::dsp::flushTiny (blocked);
        return colour == 1.0f ? blocked : plain + (blocked - plain) * colour;
    }
};

/** Longest run of samples processed in one pass. */
constexpr int maxPiece = 32;

/** The parameters' smoothed values for each sample of one piece (they do not depend on the
    signal, so they are worked out ahead of it). */
struct PieceGlides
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

/** The sidechain and the cell, shared by every channel: it listens to the previous output sample
    (plus, in Limit, a little of the input) and gives the cell's conductance. */
struct Sidechain
{
    SidechainFilters filters;
    CouplingStage coupling;
    LowClip lowClip;
    Cell cell;
    float feedback = 0.0f;    // the loudest output of the last sample
    float conductance = 0.0f; // of the last sample

    /** Sample i of the piece, whose loudest input is inputPeak. */
    float processSample (float inputPeak, const PieceGlides& g, int i, PieceFollowers& followers,
                         const SidechainConstants& k) noexcept
    {
        // Emphasis grows with the gain reduction already in place (the detector before this
        // sample): boost^tracking with boost = 1 + scale * detector^exponent.
        float tracked = 1.0f;
        if (cell.detector > 0.0f)
        {
            const float detectorPower = followers.detector.next (cell.detector, g.exponent[i]);
            tracked = followers.boost.next (1.0f + k.conductanceScale * detectorPower, g.tracking[i]);
        }
        const float emphasis = tracked * g.onePlusEmphasis[i] - 1.0f;

        const float input = g.feedForward[i] * inputPeak + feedback;
        float x = filters.processSample (input, emphasis, k) * g.drive[i];
        x = saturateAmplifier (x, k);
        x = coupling.processSample (x, followers.saturation, k);
        x = lowClip.processSample (x, k);
        const float newDetector = nextDetectorLevel (cell.detector, x, k);
        const float light = cell.processSample (newDetector, followers.charge, k);

        // From the unflushed values, so nothing waits for a flush.
        const float base = k.conductanceDetectorShare * newDetector + light;
        conductance = base > 0.0f ? k.conductanceScale * followers.conductance.next (base, g.exponent[i]) : 0.0f;
        return conductance;
    }

    /** Clears the tiny values (the conductance is kept: it is only read). */
    void flush() noexcept
    {
        for (float* x : {&feedback, &filters.emphasisState, &filters.lowBoostState, &cell.detector, &cell.light,
                         &cell.fastMemory, &cell.slowMemory, &coupling.charge, &lowClip.lowPass, &lowClip.correction})
            *x = qm::dsp::flushTiny (*x);
    }
};
} // namespace qm::optical
