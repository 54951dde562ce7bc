#pragma once

// QM-11's nine host parameters, in host order. The processor, its presets, the session set-up,
// the panel and artgen's printed scales all read them here.
#include "products/qm11/shell/ParameterRecord.h"

namespace qm
{
struct QM11Params
{
    static constexpr FloatParameterRecord input{"input", "Input", -20.0f, 40.0f, 0.1f, 0.0f, "dB"};
    static constexpr FloatParameterRecord output{"output", "Output", -40.0f, 20.0f, 0.1f, 0.0f, "dB"};
    static constexpr FloatParameterRecord attack{"attack", "Attack", 20.0f, 800.0f, 0.0f, 200.0f, "us", 150.0f};
    static constexpr FloatParameterRecord release{"release", "Release", 50.0f, 1100.0f, 0.0f, 300.0f, "ms", 300.0f};
    static constexpr ChoiceParameterRecord<5> ratio{"ratio", "Ratio", {"4:1", "8:1", "12:1", "20:1", "All"}, 0};
    static constexpr FloatParameterRecord mix{"mix", "Mix", 0.0f, 100.0f, 0.1f, 100.0f, "%"};
    static constexpr BoolParameterRecord colour{"colour", "Colour", true};
    static constexpr ChoiceParameterRecord<4> meter{"meter", "Meter", {"GR", "+8", "+4", "Off"}, 0};
    /** Also the editor's bypass button. */
    static constexpr BoolParameterRecord power{"power", "Power", true};

    /** Left alone by presets and the A/B slots, and never marking a preset as modified. */
    static constexpr std::array<const char*, 2> excludedFromPresets{power.id, meter.id};
};
} // namespace qm
