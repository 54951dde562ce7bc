#pragma once

// Records of a front panel's geometry. Both panels are laid out on a reference plate 1920 units
// wide; each product lists its controls in one header of these records, which the panel and the
// picture generator both read, so the controls sit where the plate picture prints them.
#include <juce_graphics/juce_graphics.h>

namespace qm::plate
{
inline constexpr float width = 1920.0f;

/** Degrees clockwise from upright to the framework's rotary radians. */
inline float radians (float degrees)
{
    return degrees * juce::MathConstants<float>::pi / 180.0f;
}

/** A rectangle in plate units. */
struct Rect
{
    float x, y, width, height;

    juce::Rectangle<float> toFloat() const { return {x, y, width, height}; }
    juce::Point<float> centre() const { return {x + width * 0.5f, y + height * 0.5f}; }

    /** The bounds on a panel with `scale` pixels per plate unit: each coordinate scaled and
        rounded on its own, so neighbouring controls never shift against the picture. */
    juce::Rectangle<int> onPanel (float scale) const
    {
        return {juce::roundToInt (x * scale), juce::roundToInt (y * scale), juce::roundToInt (width * scale),
                juce::roundToInt (height * scale)};
    }
};

/** A knob's rotation, in degrees clockwise from upright, from the first frame of its strip to
    the last (the framework's rotary angles). */
struct Sweep
{
    float startDegrees, sweepDegrees;

    float startRadians() const { return radians (startDegrees); }
    float endRadians() const { return radians (startDegrees + sweepDegrees); }
};

/** A filmstrip knob bound to a parameter. */
struct Knob
{
    const char* parameterId;
    const char* image;
    int frames;
    Rect bounds;
    Sweep sweep;
    bool reversed = false; // turned clockwise, the value falls
};

/** A lever toggle (nine frames, off to on) or a two-frame lamp. */
struct Strip
{
    const char* parameterId; // nullptr for a lamp
    const char* image;
    int frames;
    Rect bounds;
};

/** A two-frame push button that selects one index of a choice parameter. */
struct Button
{
    const char* image;
    Rect bounds;
    const char* legend; // what the face prints
};

/** The needle meter in its window of the plate. The needle turns about `pivot` by
    `halfSweep` degrees either side of upright and shows from `needleStart` out to
    `tipRadius()`; the printed scale and the moving needle both follow the laws below. */
struct NeedleMeter
{
    Rect bounds;
    juce::Point<float> pivot;
    float needleLength, halfSweep, needleStart, needleWidth;

    float tipRadius() const { return needleLength + 16.0f * needleWidth; }

    /** Needle position (0 left end, 1 right end) of a level: linear in amplitude, 0 dB at
        0.708 and +3 dB at full swing. */
    static float positionOf (float db) { return std::pow (10.0f, (juce::jlimit (-40.0f, 4.0f, db) - 3.0f) / 20.0f); }

    /** Needle angle of a position in radians, 0 upright and clockwise positive. */
    float angleOf (float position) const
    {
        return radians (2.0f * halfSweep * juce::jlimit (-0.03f, 1.03f, position) - halfSweep);
    }
};
} // namespace qm::plate
