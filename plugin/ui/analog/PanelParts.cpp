/*
 * Sets up knobs, loads pictures and paints the plate for a front panel. setUpStripKnob leaves its
 * strip settings in the slider's properties and hands the parameter link to the caller.
 * PanelPictures and ScaledPlate both fetch through getPackImage; the first decodes a batch in
 * parallel and keeps it, the second keeps only a copy resampled to the size last painted.
 */
#include "PanelParts.h"

#include "ParameterTag.h"
#include "plugin/assets/Resources.h"

#include <atomic>
#include <thread>

namespace qm::analog
{
std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
    setUpStripKnob (juce::Slider& slider, StripKnobLookAndFeel& look, juce::AudioProcessorValueTreeState& tree,
                    const KnobSetup& setup, juce::Component& parent)
{
    if (&slider.getLookAndFeel() != &look)
        slider.setLookAndFeel (&look);

    auto& props = slider.getProperties();
    props.set ("qm_strip", setup.image);
    props.set ("qm_frames", setup.frames);
    if (setup.spinClip > 0.0)
        props.set ("qm_spin_clip", setup.spinClip);

    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setRotaryParameters (setup.rotaryStart, setup.rotaryEnd, true);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setPopupDisplayEnabled (true, true, &parent, 2000);
    slider.setMouseDragSensitivity (260);
    slider.setVelocityModeParameters (0.25, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    slider.setTooltip (setup.tooltip);
    props.set (parameterIdProperty, setup.parameterId);

    // The attachment refers to the slider, so the caller must destroy it before the slider goes.
    auto attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        tree, setup.parameterId, slider);

    if (auto* parameter = tree.getParameter (setup.parameterId))
    {
        const auto& range = parameter->getNormalisableRange();
        const float normalisedDefault = juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue());
        // getDefaultValue is normalised, while the slider works in the parameter's own units, so
        // the value is converted and snapped to a legal step first.
        slider.setDoubleClickReturnValue (true, range.snapToLegalValue (range.convertFrom0to1 (normalisedDefault)));
    }

    parent.addAndMakeVisible (slider);
    return attachment;
}

PanelPictures::PanelPictures (const std::vector<const char*>& names) : pictures (names.size())
{
    // Each thread takes its next index from this counter, so no index is taken twice. The vector
    // already has its full size and each slot has one writer, which is why no lock is needed.
    std::atomic<size_t> next{0};
    auto decode = [&] {
        for (size_t i = next++; i < names.size(); i = next++)
            pictures[i] = getPackImage (names[i]);
    };

    // The calling thread decodes too, so 8 names on 8 processors run on 3 helpers plus itself, and
    // a single name starts no thread.
    const size_t helpers = juce::jmin<size_t> (3, names.size() / 2, (size_t) juce::SystemStats::getNumCpus() - 1);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < helpers; ++t)
        threads.emplace_back (decode);
    decode();
    for (auto& thread : threads)
        thread.join();
}

void ScaledPlate::paint (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;

    // Scale for the display's physical pixels, so a high-density screen gets a sharp plate.
    const float pixelScale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int w = juce::roundToInt ((float) area.getWidth() * pixelScale);
    const int h = juce::roundToInt ((float) area.getHeight() * pixelScale);
    if (scaled.isNull() || scaled.getWidth() != w || scaled.getHeight() != h || scaledFor != pixelScale)
    {
        scaled = {};
        const auto plate = getPackImage (imageName);
        if (!plate.isValid())
            return;
        scaled = juce::Image (juce::Image::RGB, w, h, false);
        juce::Graphics sg (scaled);
        sg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        sg.drawImage (plate, {0.0f, 0.0f, (float) w, (float) h}, juce::RectanglePlacement::stretchToFit);
        scaledFor = pixelScale;
    }

    juce::Graphics::ScopedSaveState save (g);
    g.setOrigin (area.getPosition());
    // scaled is measured in physical pixels: an area 300 wide at factor 2 makes an image of 600,
    // drawn back at half scale.
    g.addTransform (juce::AffineTransform::scale (1.0f / pixelScale));
    g.drawImageAt (scaled, 0, 0);
}
} // namespace qm::analog
