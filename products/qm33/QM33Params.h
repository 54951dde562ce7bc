#pragma once

// QM-33's eight host parameters, in host order. The processor, its presets, the session set-up,
// the panel and artgen's printed scales all read them here.
#include "products/qm11/shell/ParameterRecord.h"

namespace qm
{
struct QM33Params
{
    static constexpr FloatParameterRecord peakReduction{
        "peakReduction", "Peak Reduction", 0.0f, 100.0f, 0.01f, 0.0f, ""};
    static constexpr FloatParameterRecord gain{"gain", "Gain", 0.0f, 100.0f, 0.01f, 30.0f, ""};
    static constexpr ChoiceParameterRecord<2> mode{"mode", "Mode", {"Compress", "Limit"}, 0};
    static constexpr FloatParameterRecord emphasis{"emphasis", "Emphasis", 0.0f, 100.0f, 0.1f, 50.0f, ""};
    static constexpr FloatParameterRecord mix{"mix", "Mix", 0.0f, 100.0f, 0.1f, 100.0f, "%"};
    static constexpr BoolParameterRecord colour{"colour", "Colour", true};
    static constexpr ChoiceParameterRecord<3> meter{"meter", "Meter", {"Output +10", "GR", "Output +4"}, 1};
    /** Also the editor's bypass button. */
    static constexpr BoolParameterRecord power{"power", "Power", true};

    /** Left alone by presets and the A/B slots, and never marking a preset as modified. */
    static constexpr std::array<const char*, 2> excludedFromPresets{power.id, meter.id};
};
} // namespace qm
