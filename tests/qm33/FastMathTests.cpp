// The model's fast exp2, log2, pow and tanh against the library, and the whole model against a
// straightforward per-sample rendering of the same circuit in library arithmetic.
#include "products/qm33/model/FastMath.h"
#include "products/qm33/model/OpticalModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace fm = qm::fastmath;

namespace
{
/** Largest value of error (x) / bound (x) over a geometric sweep from low to high. */
template <typename Error, typename Bound>
double worstRatio (double low, double high, double step, Error error, Bound bound)
{
    // Multiplying by step spreads the samples evenly per octave, so tiny and huge x get equal
    // attention. The loop needs low above 0 and step above 1, otherwise x would not advance to
    // high.
    double worst = 0.0;
    for (double x = low; x < high; x *= step)
        worst = std::max (worst, error ((float)x) / bound ((float)x));
    return worst;
}
} // namespace

TEST (FastMath, Exp2StaysWithinItsBound)
{
    double worst = 0.0;
    for (double x = -126.0; x <= 126.0; x += 0.000377)
    {
        // The reference is taken at the rounded float, not at the double x, so the rounding of the
        // sweep position is not counted as an error of exp2.
        const float xf = (float)x;
        const double reference = std::exp2 ((double)xf);
        worst = std::max (worst, std::abs (fm::exp2 (xf) - reference) / reference);
    }
    EXPECT_LT (worst, 2.0e-7);

    // Clamped ends: never infinite, never zero or denormal.
    for (const float x : {-1000.0f, -127.0f, 127.0f, 1000.0f})
    {
        EXPECT_TRUE (std::isfinite (fm::exp2 (x))) << x;
        EXPECT_TRUE (std::isnormal (fm::exp2 (x))) << x;
    }
    // Exact equality, because a gain or power with a zero exponent must not drift from unity.
    EXPECT_EQ (fm::exp2 (0.0f), 1.0f);
}

TEST (FastMath, Log2StaysWithinItsBound)
{
    // Absolute error, plus the rounding of a result as large as |log2 x|.
    const double worst = worstRatio (
        1.0e-37, 1.0e37, 1.00007, [] (float x) { return std::abs (fm::log2 (x) - std::log2 ((double)x)); },
        [] (float x) { return 3.0e-7 + 6.0e-8 * std::abs (std::log2 ((double)x)); });
    // A ratio below 1 means each sampled x met its own bound. The bound is 3e-7 at x = 1 and grows
    // to about 7.7e-6 at 1e37, where log2 is about 123.
    EXPECT_LT (worst, 1.0);
    EXPECT_EQ (fm::log2 (1.0f), 0.0f);
    EXPECT_EQ (fm::log2 (8.0f), 3.0f);

    // Zero only ever reaches exp2, which turns it into a negligible positive value.
    EXPECT_NEAR (fm::log2 (0.0f), -127.0f, 1.0f);
    // The exponent is about -127 * 1.28257 = -163, far past the low end of exp2's range, so this
    // checks the clamped end through pow.
    EXPECT_LT (fm::pow (0.0f, 1.28257f), 1.0e-37f);
}

TEST (FastMath, PowStaysWithinItsBoundForTheModelsExponents)
{
    // The exponents of the cell, the conductance in both modes, the colour drive, the coupling
    // stage and the output shaper; bases over the range the model reaches.
    for (const float y : {0.861213f, 1.196751f, 1.28257f, 3.66182f, 5.40446f, 5.93f, -0.168634f, 0.126f})
    {
        const double worst = worstRatio (
            1.0e-6, 3000.0, 1.0003,
            [y] (float x)
            {
                // The float exponent is widened, not retyped as a double literal, so both sides
                // raise to the same y.
                const double reference = std::pow ((double)x, (double)y);
                return std::abs (fm::pow (x, y) - reference) / reference;
            },
            [y] (float x) { return 3.0e-7 + 1.2e-7 * std::abs (y * std::log2 ((double)x)); });
        // An absolute error in y * log2 (x) becomes a relative error of the power, so the bound
        // grows with that product. For x = 3000 and y = 5.93 it is about 68.5, which allows 3e-7 +
        // 1.2e-7 * 68.5 = 8.5e-6.
        EXPECT_LT (worst, 1.0) << "exponent " << y;
    }
}

TEST (FastMath, TanhStaysWithinItsBound)
{
    double worst = 0.0;
    for (double x = 1.0e-6; x < 30.0; x *= 1.00005)
        for (const float xf : {(float)x, -(float)x})
        {
            // The error is relative, so near zero the result must keep its leading digits and not
            // merely be small. Zero itself would divide by zero and is checked separately below.
            const double reference = std::tanh ((double)xf);
            worst = std::max (worst, std::abs (fm::tanh (xf) - reference) / std::abs (reference));
        }
    EXPECT_LT (worst, 3.0e-7);

    EXPECT_EQ (fm::tanh (0.0f), 0.0f);
    EXPECT_NEAR (fm::tanh (1.0e30f), 1.0f, 1.0e-7f);
    EXPECT_NEAR (fm::tanh (-std::numeric_limits<float>::infinity()), -1.0f, 1.0e-7f);
    // A NaN has to come through, since a clamp on the input could otherwise turn it into an
    // ordinary number and hide it.
    EXPECT_TRUE (std::isnan (fm::tanh (std::numeric_limits<float>::quiet_NaN())));
}

TEST (FastMath, FourLaneVersionsMatchTheScalarOnesExactly)
{
    using qm::dsp::QuadFloat;
    // A fixed seed makes a failing trial repeat on the next run.
    std::mt19937 random (7);
    // The exponents reach past 127 on both sides, so the clamped ends are compared as well as the
    // normal range.
    std::uniform_real_distribution<float> exponent (-130.0f, 130.0f), mantissa (1.0f, 2.0f);

    for (int trial = 0; trial < 20000; ++trial)
    {
        float x[4], base[4], viaExp2[4], viaLog2[4], viaPow[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            x[lane] = exponent (random);
            // The bases run from about 2^-32.5 to 2^33.5. Raised to 5.93, the outer ones pass an
            // exponent of 127 and so exercise the clamps inside pow too.
            base[lane] = mantissa (random) * std::exp2 (0.25f * exponent (random));
        }
        fm::exp2 (QuadFloat::load (x)).store (viaExp2);
        fm::log2 (QuadFloat::load (base)).store (viaLog2);
        fm::pow (QuadFloat::load (base), 5.93f).store (viaPow);

        for (int lane = 0; lane < 4; ++lane)
        {
            // The lanes hold different values, so a result stored in the wrong lane fails as
            // surely as a wrong rounding.
            ASSERT_EQ (viaExp2[lane], fm::exp2 (x[lane])) << x[lane];
            ASSERT_EQ (viaLog2[lane], fm::log2 (base[lane])) << base[lane];
            ASSERT_EQ (viaPow[lane], fm::pow (base[lane], 5.93f)) << base[lane];
        }
    }
}

// --- the model against the circuit in library arithmetic ----------------------------------------

namespace
{
/** The circuit sample by sample with the library's functions, at rest on the model's targets. */
class ReferenceCircuit
{
public:
    explicit ReferenceCircuit (const OpticalModel& model)
        : k (model.getCalibration())
        , c (model.getCoefficients())
    {
    }

    // Takes one sample per channel, overwrites the frame with the output and returns the gain
    // reduction in dB. One control path serves all channels: it turns the input peak and the
    // previous output into b, and then each channel is divided by 1 + b.
    float process (std::array<float, 2>& frame, int channels)
    {
        const float D = c.driveTarget, G = c.outputGainTarget, p = c.exponentTarget;
        const float f = c.feedForwardTarget, colour = c.colourTarget, P = c.colourDrive;
        float e = c.emphasisTarget;

        // The loudest channel's sample is kept with its sign, because the squared term in the
        // amplifier below treats the two polarities differently.
        float peak = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            if (std::abs (frame[(size_t)ch]) > std::abs (peak))
                peak = frame[(size_t)ch];

        // The feedback is the previous call's output, a delay of one sample that lets the loop be
        // computed without solving for itself.
        const float u = f * peak + feedback;
        h += (u - h) * c.emphasisLowPass;
        l += (u - l) * c.lowBoostLowPass;
        // L still holds the previous sample's detector value here. At rest boost is 1, which
        // leaves e at its target in the next line.
        const float boost = L > 0.0f ? 1.0f + k.conductanceScale * std::pow (L, p) : 1.0f;
        e = std::pow (boost, k.emphasisTracking * std::log10 (1.0f + e)) * (1.0f + e) - 1.0f;

        float s = ((u - h) * e + u + l * c.lowBoostFactor) * D;
        s = k.amplifierCeiling * std::tanh ((s + k.amplifierSquare * s * s / k.amplifierCeiling) / k.amplifierCeiling);

        // The coupling stage is solved implicitly: the new state x must satisfy x + leakStep * x *
        // (a + 1) = E, where a is the saturation term and depends on x itself.
        const float leakStep = c.couplingLeak * c.couplingStep;
        const float E = w + c.couplingStep * s;
        // This is the exact answer when a is zero. It is kept while (|F| / couplingSaturation) ^
        // couplingExponent stays at or below 1e-8.
        float F = E / (1.0f + leakStep);
        if (std::abs (F) > k.couplingSaturation * std::pow (1.0e-8f, 1.0f / k.couplingExponent))
        {
            // Newton's method, started from the previous state. From x = 0 the first step gives E
            // / (1 + leakStep), the linear answer, and later steps add the saturation.
            float x = w;
            for (int step = 0; step < 4; ++step)
            {
                const float a = std::pow (std::abs (x) / k.couplingSaturation, k.couplingExponent);
                const float delta =
                    (x * leakStep * (a + 1.0f) + x - E) / (((k.couplingExponent + 1.0f) * a + 1.0f) * leakStep + 1.0f);
                x -= delta;
                // Stops once a step is within a millionth of x; otherwise four steps are the
                // limit.
                if (std::abs (x) * 1.0e-6f >= std::abs (delta))
                    break;
            }
            F = x;
        }
        // The output is the state's change per step, so it must be read before w is overwritten.
        s = (F - w) / c.couplingStep;
        w = F;

        const float a = c.lowClipLowPass;
        const float y = clipY + (s - clipY) * a;
        const float r = y / k.lowClipLevel;
        // Level times tanh (r) - r. For small r the two nearly cancel and a float loses digits, so
        // the series -r^3/3 + 2r^5/15 is used instead.
        const float X = std::abs (r) < 0.05f ? k.lowClipLevel * r * r * r * (0.13333334f * r * r - 0.33333334f)
                                             : k.lowClipLevel * std::tanh (r) - y;
        // Runs the low-pass backwards, so that filtering the new s would give y + X, the limited
        // low band, while the rest of the signal passes. It needs the old clipX, hence the stores
        // come afterwards.
        s += (X - (1.0f - a) * clipX) / a;
        clipX = X;
        clipY = y;

        const float v = std::max (0.0f, std::abs (s) - k.detectorThreshold);
        const float B = L + (v - L) * (v > L ? c.detectorAttack : c.detectorRelease);
        const float dt = c.samplePeriod;
        // The three rates of change are all worked out from the previous sample's light, M and N
        // before any of them is updated. Moving an update up would change the result.
        const float dN = k.slowChargeRate * light * (1.0f - N) - N / k.slowDischargeSeconds;
        const float charge = light > 0.0f ? std::pow (light, k.fastChargeExponent) : 0.0f;
        const float dM = k.fastChargeRate * charge * (1.0f - M) - M / k.fastDischargeSeconds;
        const float coupling = k.fastCoupling / (1.0f + light / k.fastCouplingKnee);
        const float dL =
            (B - light) / k.cellRiseSeconds - k.cellSquareLoss * light * light - coupling * dM - k.slowCoupling * dN;
        N = std::clamp (N + dN * dt, 0.0f, 1.0f);
        M = std::clamp (M + dM * dt, 0.0f, 1.0f);
        light = std::max (0.0f, light + dL * dt);
        L = B;

        const float base = k.conductanceDetectorShare * L + light;
        const float b = base > 0.0f ? k.conductanceScale * std::pow (base, p) : 0.0f;
        float q = 0.0f;
        // The lower limit on b keeps the division P / b away from zero.
        if (colour > 0.0f && P != 0.0f && b > 0.001f)
        {
            // U / (U + 1) fades the colour in around the knee: at b = colourKnee it is one half,
            // and well below it almost nothing.
            const float U = std::pow (b / k.colourKnee, 6.0f);
            q = colour * std::clamp (P / b * U / (U + 1.0f), -200.0f, 200.0f);
        }

        float loudest = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& st = state[(size_t)ch];
            float yy = frame[(size_t)ch] / (1.0f + b);
            if (q != 0.0f)
                yy = yy + q * yy * yy + k.colourOddRatio * q * yy * std::abs (yy);
            if (colour > 0.0f)
            {
                // Blocks DC: a constant input cancels against st[0], and what is left decays by
                // the pole.
                const float t = (yy + st[1] - st[0]) * c.tubeDcPole;
                st[0] = yy;
                st[1] = t;
                st[2] += (t - st[2]) * c.colourLowPass;
                const float m = st[2];
                // The shelf's low-pass is integrated by the trapezoidal rule, so g is added twice:
                // once for the output and once for the stored state.
                const float g = (m - st[3]) * c.shelf;
                const float lp = g + st[3];
                st[3] = lp + g;
                yy = m + (m - lp) * c.shelfFactor;
            }
            // Taken before the output gain and the output shaper, so neither of them affects the
            // detector.
            if (ch == 0 || std::abs (yy) > std::abs (loudest))
                loudest = yy;

            float o = G * yy;
            if (colour > 0.0f)
            {
                auto shaper = [this] (float n)
                {
                    const float ke = k.outputKneeExponent;
                    // Approaches 1 in magnitude for large n. With an exponent of 5.93, n = 1 gives
                    // about 0.89.
                    return n / std::pow (1.0f + std::pow (std::abs (n), ke), 1.0f / ke);
                };
                const float n = (o + k.outputSquare * o * o) / k.outputScale + k.outputBias;
                // Subtracting the shaped bias makes silence come out as exactly zero.
                const float t2 = (shaper (n) - shaper (k.outputBias)) * k.outputScale;
                const float d = c.outputDcPole * st[5] + (t2 - st[4]);
                st[4] = t2;
                st[5] = d;
                o = d;
            }
            frame[(size_t)ch] = o;
        }
        feedback = loudest;
        // b = 1 halves the signal and reads as 6.02 dB.
        return 20.0f * std::log10 (1.0f + b);
    }

private:
    // References, not copies: the model must outlive this object, and process() reads its current
    // targets on each call.
    const OpticalModel::Calibration& k;
    const OpticalModel::Coefficients& c;
    float feedback = 0.0f, h = 0.0f, l = 0.0f, L = 0.0f, light = 0.0f, M = 0.0f, N = 0.0f;
    float w = 0.0f, clipY = 0.0f, clipX = 0.0f;
    std::array<std::array<float, 6>, 2> state{}; // tube in/out, low-pass, shelf, output DC in/out
};
} // namespace

TEST (FastMath, ModelFollowsTheCircuitInLibraryArithmetic)
{
    struct Case
    {
        float peakReduction;
        int mode;
        bool colour;
        double rate;
        int channels;
    };
    const Case cases[] = {
        {70.0f, 0, true, 96000.0, 2},  {70.0f, 1, true, 96000.0, 2},  {100.0f, 1, true, 88200.0, 2},
        {40.0f, 0, false, 96000.0, 2}, {90.0f, 0, true, 384000.0, 1}, {25.0f, 1, false, 192000.0, 1},
    };

    for (const auto& tc : cases)
    {
        OpticalModel model;
        model.prepare (tc.rate, tc.channels);
        OpticalModel::Parameters p;
        p.peakReduction = tc.peakReduction;
        p.mode = tc.mode;
        p.colour = tc.colour;
        p.gain = 40.0f;
        model.setParameters (p);
        // The circuit knows targets but no glides. It can follow the model because the first
        // setParameters after prepare applies at once.
        ReferenceCircuit reference (model);

        // Noise and a low tone, then a louder burst and a quieter tail, so the cell works hard,
        // releases and the coupling stage saturates.
        std::mt19937 random (99);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const int chunks = (int)(1.5 * tc.rate / 32.0);
        float worstSample = 0.0f, worstReduction = 0.0f, largestReduction = 0.0f;

        for (int chunk = 0; chunk < chunks; ++chunk)
        {
            // Three parts of half a second each, at 0.3, 0.9 and 0.05.
            const float level = chunk < chunks / 3 ? 0.3f : (chunk < 2 * chunks / 3 ? 0.9f : 0.05f);
            std::array<std::array<float, 32>, 2> data{};
            std::array<std::array<float, 2>, 32> expected{};
            float referenceReduction = 0.0f;

            for (int i = 0; i < 32; ++i)
            {
                const double t = (chunk * 32 + i) / tc.rate;
                for (int ch = 0; ch < tc.channels; ++ch)
                    data[(size_t)ch][(size_t)i] =
                        level *
                        (0.5f * noise (random) + 0.5f * (float)std::sin (6.283185307 * (110.0 + 30.0 * ch) * t));
                std::array<float, 2> frame{data[0][(size_t)i], data[1][(size_t)i]};
                referenceReduction = reference.process (frame, tc.channels);
                expected[(size_t)i] = frame;
            }

            // The reference has to run first, since processChunk replaces the input in data with
            // its output.
            float* pointers[] = {data[0].data(), data[1].data()};
            const float reduction = model.processChunk (pointers, tc.channels, 32);

            for (int i = 0; i < 32; ++i)
                for (int ch = 0; ch < tc.channels; ++ch)
                {
                    const float want = expected[(size_t)i][(size_t)ch];
                    // The error is relative, with a floor of 0.01 on the divisor so that zero
                    // crossings do not inflate it: an error of 1e-6 at want = 0 counts as 1e-4.
                    worstSample = std::max (worstSample, std::abs (data[(size_t)ch][(size_t)i] - want) /
                                                             std::max (std::abs (want), 0.01f));
                }
            // The model gives one reading per chunk, compared here with the circuit's value after
            // the chunk's last sample.
            worstReduction = std::max (worstReduction, std::abs (reduction - referenceReduction));
            largestReduction = std::max (largestReduction, referenceReduction);
        }

        const auto label = ::testing::Message() << "peak reduction " << tc.peakReduction << ", mode " << tc.mode
                                                << ", colour " << tc.colour << ", " << tc.rate << " Hz";
        EXPECT_GT (largestReduction, 3.0f) << label; // the comparison covers real levelling
        EXPECT_LT (worstReduction, 1.0e-3f) << label;
        // The transformer's steep knee (exponent 5.93) magnifies the pow error; clean paths stay closer.
        EXPECT_LT (worstSample, tc.colour ? 5.0e-4f : 2.0e-5f) << label;
    }
}
