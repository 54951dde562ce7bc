#pragma once

#include "products/qm11/shell/PlateGeometry.h"

#include <juce_graphics/juce_graphics.h>

namespace qm::test
{
/** The darkest pixel of a plate picture (one pixel per plate unit) across the meter scale's tick
    band, along a needle angle: low where the picture prints a mark. */
inline float darkestAlongNeedle (const juce::Image& plate, const plate::NeedleMeter& m, float angle)
{
    float darkest = 1.0f;
    const juce::Point<float> direction (std::sin (angle), -std::cos (angle));
    for (float r = m.tipRadius() * 0.87f; r < m.tipRadius() * 0.94f; r += 0.5f)
    {
        const auto p = m.pivot + direction * r;
        darkest = std::min (darkest, plate.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y)).getBrightness());
    }
    return darkest;
}
} // namespace qm::test
