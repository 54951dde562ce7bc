#pragma once
// The per-channel stages of the FET model, each templated on its lane type: float for one channel,
// qm::dsp::StereoFloat for a stereo pair side by side. The stereo path and the any-channel-count
// path are the same code. Each stage holds its own state; members() lists it for loading a pair
// into lanes, storing it back and flushing it.

#include "plugin/dsp/ModelSupport.h"
#include "plugin/dsp/StereoLanes.h"

#include <cstddef>
#include <tuple>
#include <utility>

namespace qm::fet
{
using qm::dsp::max;
using qm::dsp::min;
using qm::dsp::splat;
using qm::dsp::squareRoot;
using qm::dsp::StereoFloat;
using qm::dsp::WideLane;

/** The transformer core's flux is clamped here before it bends the waveform. */
constexpr float fluxLimit = 8.0f;

struct InputCoefficients
{
    double b0, b1, b2, a1, a2; // the high-pass, normalised
    float transformerPole, fluxLowPass, fluxScale;
};

struct CellCoefficients
{
    float bleed;                  // of the cell's input around it
    float highPassPole;           // 0 without the high-pass
    bool hasHighPass;
    float lowPassIn, lowPassKeep; // 1 and 0 without the low-pass
};

/** What the law gives the gain cell for one sample. */
struct CellLaw
{
    float cellTerm, gain, floorOfDiscriminant, colour;
};

struct OutputCoefficients
{
    float transformerPole, fluxLowPass, fluxScale, dcBlockerPole;
};

/** A transformer: a one-pole high-pass, then a core whose flux (the 1 Hz low-passed signal) bends
    the waveform by cubic and square terms. */
template <typename L> struct Transformer
{
    L x1{}, y1{}, flux{};

    auto members() noexcept { return std::tie (x1, y1, flux); }

    L processSample (L x, float pole, float fluxLowPass, float fluxScale, float cubic, float square) noexcept
    {
        // Without a high-pass the output is the input: written out, x - x1 + y1 would drift by the
        // rounding of every step.
        const L y = pole == 1.0f ? x : x - x1 + pole * y1;
        x1 = x;
        y1 = y;
        if (cubic == 0.0f && square == 0.0f)
            return y;

        flux = flux + (y - flux) * fluxLowPass;
        // In this order a NaN passes, as through std::clamp.
        const L m = min (splat<L> (fluxLimit), max (splat<L> (-fluxLimit), flux * fluxScale));
        return y - cubic * m * m * m - square * m * m;
    }
};

/** Input stage: a second-order high-pass a few Hz above DC (in double: in single precision it goes
    unstable at the highest rates), then the input transformer. */
template <typename L> struct InputStage
{
    WideLane<L> highPass1{}, highPass2{};
    Transformer<L> transformer;

    auto members() noexcept { return std::tuple_cat (std::tie (highPass1, highPass2), transformer.members()); }

    L processSample (L x, const InputCoefficients& k, float cubic, float square) noexcept
    {
        const auto wide = qm::dsp::widen (x);
        const auto hp = k.b0 * wide + highPass1;
        highPass1 = k.b1 * wide - k.a1 * hp + highPass2;
        highPass2 = k.b2 * wide - k.a2 * hp;
        return transformer.processSample (qm::dsp::narrow (hp), k.transformerPole, k.fluxLowPass, k.fluxScale, cubic,
                                          square);
    }
};

/** The gain cell and the filters after it. The cell solves u cell^2 + h cell = b with h = 1 + r:
    cell = 2 b / (h + sqrt (h^2 + 4 u b)), here divided through by h, with 4 u / h^2 (the law's
    cell term) given per sample, so colour scales b. */
template <typename L> struct CellStage
{
    L highPassX1{}, highPassY1{}, lowPass{}, previous{};

    auto members() noexcept { return std::tie (highPassX1, highPassY1, lowPass, previous); }

    struct Output
    {
        L cell;     // the cell's own output, for the output stage
        L filtered; // after the filters, for the detector
    };

    Output processSample (L b, const CellCoefficients& k, const CellLaw& law) noexcept
    {
        // What the filters add to the cell output, known before the cell is: high-pass
        // y = cell + (b bleed + pole y1 - x1), low-pass lp + (y - lp) k.
        const L beside = b * k.bleed + (k.highPassPole * highPassY1 - highPassX1);
        const L besideFiltered = beside * k.lowPassIn + lowPass * k.lowPassKeep;

        const L discriminant = max (1.0f + law.cellTerm * (law.colour * b), splat<L> (law.floorOfDiscriminant));
        const L cell = (2.0f * b * law.gain) / (1.0f + squareRoot (discriminant));
        const L filtered = cell * k.lowPassIn + besideFiltered;

        const L cellIn = b * k.bleed + cell;
        if (k.hasHighPass)
            highPassY1 = k.highPassPole * highPassY1 + (cellIn - highPassX1);
        highPassX1 = cellIn;
        lowPass = filtered;
        return {cell, filtered};
    }
};

/** Output stage after the saturation: the output transformer, then a DC blocker. */
template <typename L> struct OutputStage
{
    Transformer<L> transformer;
    L dcX1{}, dcY1{};

    auto members() noexcept { return std::tuple_cat (transformer.members(), std::tie (dcX1, dcY1)); }

    L processSample (L x, const OutputCoefficients& k, float cubic, float square) noexcept
    {
        const L y = transformer.processSample (x, k.transformerPole, k.fluxLowPass, k.fluxScale, cubic, square);
        const L z = k.dcBlockerPole * dcY1 + (y - dcX1);
        dcX1 = y;
        dcY1 = z;
        return z;
    }
};

inline StereoFloat joinLanes (float a, float b) noexcept { return StereoFloat::of (a, b); }
inline qm::dsp::StereoDouble joinLanes (double a, double b) noexcept { return qm::dsp::StereoDouble::of (a, b); }

/** Two channels' states as one stereo state, member by member. */
template <template <typename> class Stage> Stage<StereoFloat> joinChannels (Stage<float>& left, Stage<float>& right)
{
    Stage<StereoFloat> both;
    auto b = both.members();
    auto l = left.members();
    auto r = right.members();
    [&]<std::size_t... I> (std::index_sequence<I...>)
    {
        ((std::get<I> (b) = joinLanes (std::get<I> (l), std::get<I> (r))), ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype (b)>>{});
    return both;
}

template <template <typename> class Stage>
void splitChannels (Stage<StereoFloat>& both, Stage<float>& left, Stage<float>& right)
{
    auto b = both.members();
    auto l = left.members();
    auto r = right.members();
    [&]<std::size_t... I> (std::index_sequence<I...>)
    {
        ((std::get<I> (l) = std::get<I> (b)[0], std::get<I> (r) = std::get<I> (b)[1]), ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype (b)>>{});
}

/** Clears a channel's tiny state values (see FetModel::flushCarriedState). */
template <typename Stage> void flushState (Stage& stage) noexcept
{
    std::apply ([] (auto&... x) { ((x = qm::dsp::flushTiny (x)), ...); }, stage.members());
}
} // namespace qm::fet
