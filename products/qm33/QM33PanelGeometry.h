#pragma once

// Where QM-33's front panel puts each control on its 1920-unit plate, which filmstrip each one
// shows and how far its knobs turn. The panel lays its components out from here and artgen
// prints the plate's scales around the same places.
#include "products/qm11/shell/PlateGeometry.h"
#include "products/qm33/QM33Params.h"

#include <array>

namespace qm
{
struct QM33PanelGeometry
{
    static constexpr const char* plateImage = "qm33_plate.jpg";
    static constexpr float plateHeight = 530.0f;
    /** The editor keeps the plate's proportions (960 / 265). */
    static constexpr float aspectRatio = plate::width / plateHeight;

    /** The level knobs turn 270 degrees from 225 (lower left) clockwise; the meter selector
        120 degrees from 300, one detent per meter choice. */
    static constexpr plate::Sweep knobSweep{225.0f, 270.0f};
    static constexpr plate::Sweep selectorSweep{300.0f, 120.0f};

    static constexpr plate::Knob gain{QM33Params::gain.id, "qm33_knob_gain.png", 45, {479, 219, 162, 162}, knobSweep};
    static constexpr plate::Knob peakReduction{
        QM33Params::peakReduction.id, "qm33_knob_peak.png", 45, {1279, 219, 162, 162}, knobSweep};
    static constexpr plate::Knob selector{
        QM33Params::meter.id, "qm33_knob_selector.png", 25, {1520, 136, 120, 120}, selectorSweep};
    static constexpr plate::Knob emphasis{
        QM33Params::emphasis.id, "qm33_knob_emphasis.png", 45, {1713, 157, 78, 78}, knobSweep};
    static constexpr plate::Knob mix{QM33Params::mix.id, "qm33_knob_mix.png", 45, {1713, 345, 78, 78}, knobSweep};
    static constexpr std::array<const plate::Knob*, 5> knobs{&gain, &peakReduction, &selector, &emphasis, &mix};

    /** What the plate prints at each selector detent, by meter index. */
    static constexpr std::array<const char*, 3> selectorLegends{"+10", "GR", "+4"};

    /** Every lever is on when up. */
    static constexpr plate::Strip modeToggle{QM33Params::mode.id, "qm33_toggle_mode.png", 9, {140, 312, 120, 120}};
    static constexpr plate::Strip powerToggle{QM33Params::power.id, "qm33_toggle_power.png", 9, {1520, 324, 120, 120}};
    static constexpr plate::Strip tubeToggle{QM33Params::colour.id, "qm33_toggle_tube.png", 9, {270, 312, 120, 120}};

    static constexpr plate::NeedleMeter meter{{800, 156, 320, 160}, {960, 372}, 170.0f, 46.0f, 56.0f, 0.74f};
};
} // namespace qm
