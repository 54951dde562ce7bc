#pragma once

// The pictures artgen makes and how it composes them into previews. Where each control sits, how
// far it turns and which parameter it shows come from the products' panel geometry headers, in
// units of a plate 1920 wide; every picture has at least one pixel per unit.
#include "Canvas.h"

#include "products/qm11/shell/PlateGeometry.h"

#include <map>

namespace artgen
{
constexpr int plateWidth = (int)qm::plate::width;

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
    float previewPosition = 0; // 0..1: the frame shown in previews (the parameter's default)
};

/** A panel as the previews compose it: its plate, its controls at their default settings and
    its needle meter. */
struct Panel
{
    juce::String id; // "qm11"
    juce::String plateImage;
    int plateHeight = 0;
    std::vector<Placement> controls;
    qm::plate::NeedleMeter meter;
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
