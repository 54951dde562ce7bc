#pragma once

// The needle's outline, shared by the meter and the picture tool's previews so both draw the same
// needle. Header-only: it needs nothing but the graphics module.
#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace qm::analog
{
struct NeedleShape
{
    juce::Line<float> shadow; // stroked 2.6 w wide
    float shadowThickness = 0.0f;
    juce::Path body; // filled: a taper from 3.6 w at the inner end to 1.4 w at the tip
};

/** The needle at an angle (radians, 0 upright, clockwise positive) about its pivot: visible from
    the start radius out to length + 16 w, its shadow offset by (6 w, 4 w). */
inline NeedleShape needleShape (juce::Point<float> pivot, float angle, float start, float length, float w)
{
    const juce::Point<float> d (std::sin (angle), -std::cos (angle));
    const auto s = pivot + d * start;
    const auto t = pivot + d * (length + 16.0f * w);
    const juce::Point<float> offset (6.0f * w, 4.0f * w);

    NeedleShape shape;
    shape.shadow = {s + offset, t + offset};
    shape.shadowThickness = 2.6f * w;

    const auto u = (t - s) / juce::jmax (1.0e-6f, s.getDistanceFrom (t));
    const juce::Point<float> n (-u.y, u.x);
    shape.body.startNewSubPath (s + n * (1.8f * w));
    shape.body.lineTo (t + n * (0.7f * w));
    shape.body.lineTo (t - n * (0.7f * w));
    shape.body.lineTo (s - n * (1.8f * w));
    shape.body.closeSubPath();
    return shape;
}
} // namespace qm::analog
