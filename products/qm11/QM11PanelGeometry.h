#pragma once

// Where QM-11's front panel puts each control on its 1920-unit plate, which filmstrip each one
// shows and how far its knobs turn. The panel lays its components out from here and artgen
// prints the plate's scales around the same places.
#include "products/qm11/QM11Params.h"
#include "products/qm11/shell/PlateGeometry.h"

#include <array>

namespace qm
{
struct QM11PanelGeometry
{
    static constexpr const char* plateImage = "qm11_plate.jpg";
    static constexpr float plateHeight = 354.0f;
    /** The editor keeps the plate's proportions (960 / 177). */
    static constexpr float aspectRatio = plate::width / plateHeight;

    /** Every knob turns 270 degrees, from 225 (lower left) clockwise. */
    static constexpr plate::Sweep knobSweep{225.0f, 270.0f};
    /** Radius of the knobs' turning centre disc, as a fraction of half the knob's width: the
        cap and its chamfer turn smoothly between frames, the skirt steps. */
    static constexpr double knobSpinClip = 0.655;

    static constexpr plate::Knob input{QM11Params::input.id, "qm11_knob_input.png", 45, {181, 55, 222, 222}, knobSweep};
    static constexpr plate::Knob output{
        QM11Params::output.id, "qm11_knob_output.png", 45, {579, 55, 222, 222}, knobSweep};
    static constexpr plate::Knob attack{
        QM11Params::attack.id, "qm11_knob_attack.png", 45, {949, 51, 102, 102}, knobSweep, true};
    static constexpr plate::Knob release{
        QM11Params::release.id, "qm11_knob_release.png", 45, {949, 199, 102, 102}, knobSweep, true};
    static constexpr plate::Knob mix{QM11Params::mix.id, "qm11_knob_mix.png", 45, {455, 222, 72, 72}, knobSweep};
    static constexpr std::array<const plate::Knob*, 5> knobs{&input, &output, &attack, &release, &mix};

    /** Clean to the left, colour to the right. */
    static constexpr plate::Strip colourToggle{QM11Params::colour.id, "qm11_toggle_colour.png", 9, {461, 78, 60, 60}};
    static constexpr plate::Strip powerToggle{QM11Params::power.id, "qm11_toggle_power.png", 9, {1806, 192, 68, 68}};
    static constexpr plate::Strip lamp{nullptr, "qm11_lamp.png", 2, {1811.4f, 91.4f, 57.2f, 57.2f}};

    /** The face of a bank button that lights and carries the legend, in fractions of its size. */
    static constexpr plate::Rect buttonLitArea{0.3229167f, 0.0185185f, 0.3541667f, 0.962963f};

    /** Ratio buttons by ratio index (4:1 to 20:1): "4" at the bottom of the column, "20" at the
        top; the pictures are numbered from the top. */
    static constexpr std::array<plate::Button, 4> ratioButtons{{
        {"qm11_button_ratio3.png", {1154, 232, 96, 54}, "4"},
        {"qm11_button_ratio2.png", {1154, 178, 96, 54}, "8"},
        {"qm11_button_ratio1.png", {1154, 124, 96, 54}, "12"},
        {"qm11_button_ratio0.png", {1154, 70, 96, 54}, "20"},
    }};

    /** Meter buttons by meter index, from the top: GR, +8, +4, off. */
    static constexpr std::array<plate::Button, 4> meterButtons{{
        {"qm11_button_meter0.png", {1630, 70, 96, 54}, "GR"},
        {"qm11_button_meter1.png", {1630, 124, 96, 54}, "+8"},
        {"qm11_button_meter2.png", {1630, 178, 96, 54}, "+4"},
        {"qm11_button_meter3.png", {1630, 232, 96, 54}, "OFF"},
    }};

    static constexpr plate::NeedleMeter meter{{1317, 83, 246, 128}, {1440, 252}, 128.0f, 46.0f, 44.5f, 0.6f};
};
} // namespace qm
