#pragma once

// The pictures artgen makes and where the panels put them. Plate coordinates are units of a
// plate 1920 wide; every picture has at least one pixel per unit.
#include "Canvas.h"

#include <map>

namespace artgen
{
constexpr int plateWidth = 1920;

struct Picture
{
    juce::String name;   // file name, e.g. "qm11_knob_input.png"
    juce::String folder; // "qm11", "qm33" or "harbor"
    juce::Image image;
    int frames = 1;
};

/** One control's picture on its panel. */
struct Placement
{
    juce::String image;
    juce::Rectangle<float> bounds; // plate units
    int frames = 1;
    float previewPosition = 0; // 0..1: the frame shown in previews (defaults of the parameter)
};

/** What the needle meter of a panel does with its window (the plate carries the face). */
struct MeterGeometry
{
    juce::Rectangle<float> bounds;
    juce::Point<float> pivot;
    float needleLength = 0, halfSweep = 0, needleStart = 0, needleWidth = 1;

    /** Needle position of a level: 0 dB sits at 0.708, +3 dB at full swing. */
    static float positionOf (float db) { return std::pow (10.0f, (juce::jlimit (-40.0f, 4.0f, db) - 3.0f) / 20.0f); }
    float angleOf (float position) const
    {
        return degToRad (2.0f * halfSweep * juce::jlimit (-0.03f, 1.03f, position) - halfSweep);
    }
    float tipRadius() const { return needleLength + 16.0f * needleWidth; }
};

struct Panel
{
    juce::String id; // "qm11"
    int plateHeight = 0;
    std::vector<Placement> controls;
    MeterGeometry meter;
};

Panel qm11Panel();
Panel qm33Panel();

/** A knob's printed scale: a tick for each position, a number on the labelled ones. */
struct ScaleMark
{
    float position;     // slider position 0..1
    juce::String label; // empty for a minor tick
};

// Pictures. Each returns the finished strips (and plates) of one product.
std::vector<Picture> drawQm11 (const Fonts& fonts);
std::vector<Picture> drawQm33 (const Fonts& fonts);

/** Knob strips, one frame per step of the sweep. */
enum class KnobKind
{
    fetLarge, // QM-11: black anodised cap, machined chamfer, knurled skirt
    fetSmall,
    leveler, // QM-33: domed bakelite cap on a spun aluminium skirt
    levelerSmall,
    selector // QM-33 meter selector: a pointer-bar knob
};
juce::Image drawKnobStrip (KnobKind kind, int size, int frames, float startDeg, float sweepDeg);

/** Lever toggle strips (nine frames from off to on); onDirection is where the handle points
    when on, in screen terms (0, -1) up or (1, 0) right. */
juce::Image drawLeverStrip (int size, juce::Point<float> onDirection, bool warm);

/** The two-frame push button of the QM-11 button banks, with its legend. */
juce::Image drawBankButton (int width, int height, juce::Rectangle<float> litArea, const juce::String& legend,
                            const Fonts& fonts, bool topOfBank, bool bottomOfBank);

/** The jewelled power lamp, dark and lit. */
juce::Image drawLampStrip (int size);

/** One frame of a strip at a slider position, as a panel shows it (crossfading neighbours). */
void drawStripAt (juce::Graphics& g, const juce::Image& strip, int frames, float position, juce::Rectangle<float> dest);

/** The panel with every control at its preview position, at the given width. */
juce::Image composePanel (const Panel& panel, const std::map<juce::String, juce::Image>& pictures, int width,
                          bool withNeedle);

/** QM Harbor's banner, thumbnails and logo, drawn from the finished panels. */
std::vector<Picture> drawHarbor (const Fonts& fonts, const juce::Image& qm11Panel, const juce::Image& qm33Panel);

/** Preview files: one composite per panel at 1100 wide and a contact sheet of every strip. */
bool writePreviews (const juce::File& folder, const std::vector<Picture>& pictures, const Fonts& fonts);
} // namespace artgen
