/*
 * Builds the panel's controls from the geometry table, binds them to the processor's parameters
 * and lays them out by one scale factor. Clicks on the bank buttons only write the parameter; the
 * attachment then calls lightBank, so the lights follow host and preset changes by the same path.
 * The meter pulls its level through callbacks, and a timer feeds the lamp.
 */
#include "QM11Panel.h"

#include "QM11AudioProcessor.h"
#include "plugin/ui/analog/ParameterTag.h"
#include "products/qm11/QM11PanelGeometry.h"
#include "products/qm11/shell/PanelMeterStyle.h"

using Geometry = qm::QM11PanelGeometry;
using Params = qm::QM11Params;

namespace
{
// The id must be one that createParameterLayout registers, because the result is dereferenced; the
// assertion checks this in debug builds only.
juce::RangedAudioParameter& parameterOf (QM11AudioProcessor& p, const char* id)
{
    auto* parameter = p.parameters.getParameter (id);
    jassert (parameter != nullptr);
    return *parameter;
}

// Indexed like Geometry::meterButtons and the cases in meterLevel, so the three must keep the same
// order.
const char* const meterTooltips[4] = {"Meter shows gain reduction", "Meter shows output level, 0 VU = -14 dBFS",
                                      "Meter shows output level, 0 VU = -18 dBFS", "Meter off"};
} // namespace

QM11Panel::QM11Panel (QM11AudioProcessor& p)
    : processor (p)
    , ratioAttachment (parameterOf (p, Params::ratio.id), [this] (float x) { lightBank (ratioButtons, x, true); }, nullptr)
    , meterAttachment (parameterOf (p, Params::meter.id), [this] (float x) { lightBank (meterButtons, x, false); }, nullptr)
    , colourToggle ("Colour", Geometry::colourToggle.image)
    , powerToggle ("Power", Geometry::powerToggle.image)
    , meter (makeMeterStyle(), [this] { return meterLevel(); }, [this] { return meterActive(); })
    , plate (Geometry::plateImage)
{
    addKnob (inputKnob, inputAttachment, Geometry::input, "Input: drive into the fixed threshold (more = more compression)");
    addKnob (outputKnob, outputAttachment, Geometry::output, "Output level");
    addKnob (attackKnob, attackAttachment, Geometry::attack, "Attack: 800 down to 20 microseconds (clockwise = faster)");
    addKnob (releaseKnob, releaseAttachment, Geometry::release,
             "Release: 1100 down to 50 milliseconds (clockwise = faster)");
    addKnob (mixKnob, mixAttachment, Geometry::mix, "Mix: blend with the dry signal (parallel compression)");

    // Must run before setSize below, which triggers resized() and there dereferences the eight
    // bank buttons.
    addBankButtons();

    colourToggle.setTooltip ("Colour: gain-cell and output-stage colour on (right) / clean (left)");
    colourAttachment = std::make_unique<ButtonAttachment> (processor.parameters, Params::colour.id, colourToggle);
    colourToggle.getProperties().set (qm::analog::parameterIdProperty, Params::colour.id);
    addAndMakeVisible (colourToggle);

    powerToggle.setTooltip ("Power: off bypasses the unit");
    powerAttachment = std::make_unique<ButtonAttachment> (processor.parameters, Params::power.id, powerToggle);
    powerToggle.getProperties().set (qm::analog::parameterIdProperty, Params::power.id);
    addAndMakeVisible (powerToggle);

    addAndMakeVisible (lamp);
    addAndMakeVisible (meter);
    // Set here as well so the lamp has the right target before the first timer tick.
    lamp.target = powerIsOn() ? 1.0f : 0.0f;

    // The plate's proportions at this width: 1100 * 354 / 1920 is about 203.
    setSize (1100, 203);
    startTimer (33);
}

QM11Panel::~QM11Panel()
{
    stopTimer();
    // Ends the knobs' use of knobLook before the members are destroyed. The casts give the braced
    // list a single element type, which the loop needs to deduce it.
    for (juce::Slider* knob : {&inputKnob, &outputKnob, &mixKnob,
                               static_cast<juce::Slider*> (&attackKnob), static_cast<juce::Slider*> (&releaseKnob)})
        knob->setLookAndFeel (nullptr);
}

// Collects 17 names: five knobs, the plate, three strips and two banks of four. It is static
// because the pictures member is initialised from it, ahead of the controls. A control with a new
// picture has to be added here too.
std::vector<const char*> QM11Panel::pictureNames()
{
    std::vector<const char*> names;
    for (const auto* knob : Geometry::knobs) // the largest pictures first
        names.push_back (knob->image);
    names.push_back (Geometry::plateImage);
    for (const auto* strip : {&Geometry::colourToggle, &Geometry::powerToggle, &Geometry::lamp})
        names.push_back (strip->image);
    for (const auto& button : Geometry::ratioButtons)
        names.push_back (button.image);
    for (const auto& button : Geometry::meterButtons)
        names.push_back (button.image);
    return names;
}

// The attachment goes into the caller's member. Those members are declared after the knobs, so
// they are destroyed first and can still detach from a live slider.
void QM11Panel::addKnob (juce::Slider& slider, std::unique_ptr<SliderAttachment>& attachment, const qm::plate::Knob& knob,
                         const juce::String& tooltip)
{
    attachment = qm::analog::setUpStripKnob (slider, knobLook, processor.parameters,
                                             {knob.parameterId, knob.image, knob.frames, knob.sweep.startRadians(),
                                              knob.sweep.endRadians(), tooltip, Geometry::knobSpinClip},
                                             *this);
}

void QM11Panel::addBankButtons()
{
    for (int i = 0; i < 4; ++i)
    {
        const auto& place = Geometry::ratioButtons[(size_t) i];
        const juce::String legend (place.legend);
        auto button = std::make_unique<qm::analog::StripButton> (juce::String(), place.image,
                                                                Geometry::buttonLitArea.toFloat());
        button->setTitle ("Ratio " + legend);
        button->setTooltip ("Ratio " + legend + ":1  (Shift-click: ALL, every key in: aggressive, distorted)");
        // The raw pointer b stays valid because the button owns this callback, and moving the
        // unique_ptr into the array leaves the button at the same address. A plain click on the
        // first key writes index 0; with Shift held, any key writes ratio.lastIndex. The complete
        // gesture lets the host record the click as one change.
        button->onClick = [this, i, b = button.get()] {
            const bool all = b->getClickModifiers().isShiftDown();
            ratioAttachment.setValueAsCompleteGesture ((float) (all ? Params::ratio.lastIndex : i));
        };
        button->getProperties().set (qm::analog::parameterIdProperty, Params::ratio.id);
        addAndMakeVisible (*button);
        ratioButtons[(size_t) i] = std::move (button);
    }
    // Creating the attachment does not call its callback, so this lights the bank for the current
    // value. It comes after the loop because lightBank skips buttons that do not exist yet.
    ratioAttachment.sendInitialUpdate();

    for (int i = 0; i < 4; ++i)
    {
        const auto& place = Geometry::meterButtons[(size_t) i];
        auto button = std::make_unique<qm::analog::StripButton> (juce::String(), place.image,
                                                                Geometry::buttonLitArea.toFloat());
        button->setTitle ("Meter " + juce::String (place.legend));
        button->setTooltip (meterTooltips[i]);
        button->onClick = [this, i] { meterAttachment.setValueAsCompleteGesture ((float) i); };
        button->getProperties().set (qm::analog::parameterIdProperty, Params::meter.id);
        addAndMakeVisible (*button);
        meterButtons[(size_t) i] = std::move (button);
    }
    meterAttachment.sendInitialUpdate();
}

// Shows a choice value on four buttons. With allLightsAll false, 2.0 lights only bank[2]; with it
// true, ratio.lastIndex lights the whole bank. The toggle state is set without notification, so
// showing a value does not write it back to the parameter.
void QM11Panel::lightBank (std::array<std::unique_ptr<qm::analog::StripButton>, 4>& bank, float value,
                           bool allLightsAll)
{
    const int selected = juce::roundToInt (value);
    const bool all = allLightsAll && selected == Params::ratio.lastIndex;
    for (size_t i = 0; i < bank.size(); ++i)
        if (bank[i] != nullptr)
            bank[i]->setToggleState (all || selected == (int) i, juce::dontSendNotification);
}

bool QM11Panel::powerIsOn() const
{
    return processor.parameters.getRawParameterValue (Params::power.id)->load() > 0.5f;
}

// Offsets the output level so the mode's reference reads 0: in mode 1, -14 dBFS gives 0 and -20
// gives -6; in mode 2, -18 gives 0. Other modes show reduction negated, so 6 dB of it reads -6.
// The off position lands there too, but meterActive is false for it.
float QM11Panel::meterLevel() const
{
    switch (juce::roundToInt (processor.parameters.getRawParameterValue (Params::meter.id)->load()))
    {
        case 1: return processor.outputLevelDb.load() + 14.0f;
        case 2: return processor.outputLevelDb.load() + 18.0f;
        default: return -processor.gainReductionDb.load();
    }
}

bool QM11Panel::meterActive() const
{
    const int meterMode = juce::roundToInt (processor.parameters.getRawParameterValue (Params::meter.id)->load());
    return powerIsOn() && meterMode != Params::meter.lastIndex;
}

// Static so the constructor's initialiser list can use it for the meter. The assignments replace
// whatever meterStyleOf put in those five fields.
qm::analog::PlateMeterStyle QM11Panel::makeMeterStyle()
{
    // Needle colour, shade and shadow as the style record has them.
    auto style = qm::plate::meterStyleOf (Geometry::meter);
    style.glowColour = 0xffffb54a;
    style.glowAlpha = 0.95f;
    style.lampCount = 2;
    style.lampWash = 0.24f;
    style.vignette = 0.26f;
    return style;
}

// Finds a knob by the parameter id stored in its properties. An unknown id asserts in debug builds
// and returns inputKnob, so the reference is still valid.
juce::Slider& QM11Panel::getKnob (const char* parameterId)
{
    for (juce::Slider* knob : {&inputKnob, &outputKnob, &mixKnob, static_cast<juce::Slider*> (&attackKnob),
                               static_cast<juce::Slider*> (&releaseKnob)})
        if (knob->getProperties()[qm::analog::parameterIdProperty].toString() == parameterId)
            return *knob;
    jassertfalse;
    return inputKnob;
}

void QM11Panel::paint (juce::Graphics& g)
{
    plate.paint (g, getLocalBounds());
}

void QM11Panel::resized()
{
    // Pixels per plate unit. At a width of 1100 this is 1100 / 1920, about 0.573, so the 222-unit
    // input knob becomes about 127 pixels wide. Height plays no part, so the panel relies on being
    // given the plate's proportions.
    const float s = (float) getWidth() / qm::plate::width;
    inputKnob.setBounds (Geometry::input.bounds.onPanel (s));
    outputKnob.setBounds (Geometry::output.bounds.onPanel (s));
    attackKnob.setBounds (Geometry::attack.bounds.onPanel (s));
    releaseKnob.setBounds (Geometry::release.bounds.onPanel (s));
    mixKnob.setBounds (Geometry::mix.bounds.onPanel (s));
    colourToggle.setBounds (Geometry::colourToggle.bounds.onPanel (s));
    powerToggle.setBounds (Geometry::powerToggle.bounds.onPanel (s));
    for (size_t i = 0; i < 4; ++i)
    {
        ratioButtons[i]->setBounds (Geometry::ratioButtons[i].bounds.onPanel (s));
        meterButtons[i]->setBounds (Geometry::meterButtons[i].bounds.onPanel (s));
    }
    lamp.setBounds (Geometry::lamp.bounds.onPanel (s));
    meter.setBounds (Geometry::meter.bounds.onPanel (s));
    meter.scale = s;
}

void QM11Panel::timerCallback()
{
    // Polling catches a power change from the lever, the host or a preset alike.
    lamp.target = powerIsOn() ? 1.0f : 0.0f;
}
