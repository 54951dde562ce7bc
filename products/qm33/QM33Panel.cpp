/*
 * Builds the front panel over its plate picture and ties the controls to the processor.
 * Attachments carry values both ways between the parameter tree and the knobs and levers, while
 * the meter pulls its reading through two callbacks that load the processor's atomics. Positions
 * come from the plate geometry, which resized turns into pixels with one factor taken from the
 * width.
 */
#include "QM33Panel.h"

#include "QM33AudioProcessor.h"
#include "plugin/ui/analog/ParameterTag.h"
#include "products/qm11/shell/PanelMeterStyle.h"
#include "products/qm33/QM33PanelGeometry.h"

using Geometry = qm::QM33PanelGeometry;
using Params = qm::QM33Params;

namespace
{
// Gives the Mode attachment the reference it needs in the initialiser list. The id must exist in
// the layout: the assertion is gone in release builds and the pointer is dereferenced either way.
juce::RangedAudioParameter& parameterOf (QM33AudioProcessor& p, const char* id)
{
    auto* parameter = p.parameters.getParameter (id);
    jassert (parameter != nullptr);
    return *parameter;
}

/** Names the Gain setting where the output level meets the input's, as the model's gain law puts it. */
juce::String gainTooltip()
{
    const OpticalModel::Calibration law;
    // Solves the straight line from gainAtZeroDb at 0 to gainAtFullDb at 100 for 0 dB. A law from
    // -20 to +30 dB, for example, would give 100 * 20 / 50 = 40.
    const float unity = 100.0f * (0.0f - law.gainAtZeroDb) / (law.gainAtFullDb - law.gainAtZeroDb);
    return "Gain: output level (about " + juce::String (juce::roundToInt (unity)) + " = unity)";
}
} // namespace

QM33Panel::QM33Panel (QM33AudioProcessor& p)
    : processor (p)
    , modeToggle ("Mode", Geometry::modeToggle.image)
    , powerToggle ("Power", Geometry::powerToggle.image)
    , tubeToggle ("Tube", Geometry::tubeToggle.image)
    // The Mode lever is bound by hand: its parameter is a choice, which JUCE's button attachment cannot drive.
    , modeAttachment (
          parameterOf (p, Params::mode.id),
          [this] (float value) { modeToggle.setToggleState (value > 0.5f, juce::dontSendNotification); }, nullptr)
    , meter (makeMeterStyle(), [this] { return meterLevel(); }, [this] { return meterActive(); })
    , plate (Geometry::plateImage)
{
    addKnob (gainKnob, gainAttachment, Geometry::gain, gainTooltip());
    addKnob (peakKnob, peakAttachment, Geometry::peakReduction, "Peak Reduction: how hard the optical cell levels");
    addKnob (selectorKnob, selectorAttachment, Geometry::selector, "Meter: Output +10 / Gain Reduction / Output +4");
    addKnob (emphasisKnob, emphasisAttachment, Geometry::emphasis,
             "HF Emphasis: more reduction on bright, sibilant material");
    addKnob (mixKnob, mixAttachment, Geometry::mix, "Mix: blend with the dry signal");
    selectorKnob.setMouseDragSensitivity (90); // three detents: a short throw

    // A click reports the old state first and then the new one; only the change makes a gesture.
    modeToggle.onClick = [this] { modeAttachment.setValueAsCompleteGesture (modeToggle.getToggleState() ? 1.0f : 0.0f); };
    addToggle (modeToggle, "Limit (up) / Compress (down)", Params::mode.id);
    // A ParameterAttachment does not report the current value by itself, so without this the lever
    // would ignore it until the next change. The callback sets the lever without notification, so
    // onClick does not write the value back. The button attachments below do their own initial
    // update.
    modeAttachment.sendInitialUpdate();

    addToggle (powerToggle, "Power: off bypasses the unit", Params::power.id);
    powerAttachment = std::make_unique<ButtonAttachment> (processor.parameters, Params::power.id, powerToggle);
    addToggle (tubeToggle, "Tube stage and transformer colour (up) / clean (down)", Params::colour.id);
    colourAttachment = std::make_unique<ButtonAttachment> (processor.parameters, Params::colour.id, tubeToggle);

    addAndMakeVisible (meter);
    // Comes last because it triggers resized, which places the finished controls. The height
    // follows the plate: 1100 * 530 / 1920 is about 304.
    setSize (1100, 304);
}

QM33Panel::~QM33Panel()
{
    // Knobs let go of knobLook while both still exist. getLookAndFeel falls back to a parent's or
    // the default one, so the comparison leaves a knob that uses another look untouched.
    for (juce::Slider* knob : {&gainKnob, &peakKnob, &selectorKnob, &emphasisKnob, &mixKnob})
        if (&knob->getLookAndFeel() == &knobLook)
            knob->setLookAndFeel (nullptr);
}

// Runs in the initialiser of the pictures member, before the knobs and levers are constructed, so
// it is static and reads only the geometry constants.
std::vector<const char*> QM33Panel::pictureNames()
{
    std::vector<const char*> names;
    for (const auto* knob : Geometry::knobs) // the largest pictures first
        names.push_back (knob->image);
    names.push_back (Geometry::plateImage);
    for (const auto* strip : {&Geometry::modeToggle, &Geometry::powerToggle, &Geometry::tubeToggle})
        names.push_back (strip->image);
    return names;
}

void QM33Panel::addKnob (juce::Slider& slider, std::unique_ptr<SliderAttachment>& attachment, const qm::plate::Knob& knob,
                         const juce::String& tooltip)
{
    // The result lands in the caller's member, which must keep it: destroying the attachment cuts
    // the knob off from its parameter.
    attachment = qm::analog::setUpStripKnob (
        slider, knobLook, processor.parameters,
        {knob.parameterId, knob.image, knob.frames, knob.sweep.startRadians(), knob.sweep.endRadians(), tooltip},
        *this);
}

void QM33Panel::addToggle (qm::analog::StripToggle& toggle, const juce::String& tooltip, const char* parameterId)
{
    toggle.setTooltip (tooltip);
    // The same property that getKnob compares on the knobs, here naming the lever's parameter.
    toggle.getProperties().set (qm::analog::parameterIdProperty, parameterId);
    addAndMakeVisible (toggle);
}

float QM33Panel::meterLevel() const
{
    // The raw value is the choice index as a float, rounded before the switch.
    switch (juce::roundToInt (processor.parameters.getRawParameterValue (Params::meter.id)->load()))
    {
        // The offset moves the reference level to 0: -12 dBFS + 12 reads 0 here, and -18 dBFS + 18
        // reads 0 in case 2. Silence, held at the -100 floor, reads -88 and -82.
        case 0: return processor.outputLevelDb.load() + 12.0f;
        case 2: return processor.outputLevelDb.load() + 18.0f;
        // Index 1, the reduction position, lands here. The sign is flipped, so a stored 6 dB moves
        // the needle to -6.
        default: return -processor.gainReductionDb.load();
    }
}

bool QM33Panel::meterActive() const
{
    // Follows the power parameter alone. A host bypass leaves that parameter as it is, so the
    // needle stays live then and the reduction position reads 0.
    return processor.parameters.getRawParameterValue (Params::power.id)->load() > 0.5f;
}

qm::analog::PlateMeterStyle QM33Panel::makeMeterStyle()
{
    // Needle colour, shade and shadow as the style record has them.
    auto style = qm::plate::meterStyleOf (Geometry::meter);
    style.glowColour = 0xffffb54a;
    style.glowAlpha = 0.62f;
    style.lampCount = 2;
    style.lampWash = 0.16f;
    style.vignette = 0.42f;
    return style;
}

juce::Slider& QM33Panel::getKnob (const char* parameterId)
{
    for (juce::Slider* knob : {&gainKnob, &peakKnob, &selectorKnob, &emphasisKnob, &mixKnob})
        if (knob->getProperties()[qm::analog::parameterIdProperty].toString() == parameterId)
            return *knob;
    // An unknown id stops a debug build; a release build still needs a valid reference and gets
    // the Gain knob.
    jassertfalse;
    return gainKnob;
}

void QM33Panel::paint (juce::Graphics& g)
{
    plate.paint (g, getLocalBounds());
}

void QM33Panel::resized()
{
    // Only the width counts, as the editor keeps the plate's proportions. At 1100 pixels s is
    // about 0.573, so the 162-unit Gain knob comes out about 93 pixels wide.
    const float s = (float) getWidth() / qm::plate::width;
    gainKnob.setBounds (Geometry::gain.bounds.onPanel (s));
    peakKnob.setBounds (Geometry::peakReduction.bounds.onPanel (s));
    selectorKnob.setBounds (Geometry::selector.bounds.onPanel (s));
    emphasisKnob.setBounds (Geometry::emphasis.bounds.onPanel (s));
    mixKnob.setBounds (Geometry::mix.bounds.onPanel (s));
    modeToggle.setBounds (Geometry::modeToggle.bounds.onPanel (s));
    powerToggle.setBounds (Geometry::powerToggle.bounds.onPanel (s));
    tubeToggle.setBounds (Geometry::tubeToggle.bounds.onPanel (s));
    meter.setBounds (Geometry::meter.bounds.onPanel (s));
    // The meter needs the factor as well as its bounds, and both must change together on a resize.
    meter.scale = s;
}
