/*
 * Paints pack pictures as flat silhouettes, stacks two of them into the logo, and decodes pictures
 * embedded in the program through the framework's shared image cache.
 */
#include "HarborPictures.h"

#include "plugin/assets/Pictures.h"
#include "plugin/assets/Resources.h"

namespace qmh
{
void drawPackImage (juce::Graphics& g, const char* fileName, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto image = qm::getPackImage (fileName);
    if (!image.isValid())
        return;

    const auto bounds = image.getBounds().toFloat();
    // Keeps the picture's proportions; the clip below then maps the picture exactly onto this
    // target.
    const auto target = juce::RectanglePlacement (juce::RectanglePlacement::centred).appliedTo (bounds, area);

    juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setColour (colour);
    // The picture's alpha becomes the clip, so fillAll colours only its shape. The saved state
    // above undoes the clip for the caller.
    g.reduceClipRegion (
        image, juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit).getTransformToFit (bounds, target));
    g.fillAll();
}

juce::Rectangle<float> drawLogo (juce::Graphics& g, juce::Point<float> topCentre, float width, juce::Colour colour)
{
    // Measures are in units of 1/2000 of the width. At 200 wide the emblem is 50.2 high, the word
    // starts at 57.1 and the whole is 72.
    const float s = width / 2000.0f;
    const float left = topCentre.x - width / 2.0f;
    drawPackImage (g, "logo_star.png", {left, topCentre.y, width, 502.0f * s}, colour);
    drawPackImage (g, "logo_word.png", {left, topCentre.y + 571.0f * s, width, 149.0f * s}, colour);
    if (width <= 0.0f)
        return {};
    return {left, topCentre.y, width, 720.0f * s};
}

juce::Image embeddedPicture (const juce::String& resourceName)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName.toRawUTF8(), size);
    if (data == nullptr || size <= 0)
        return {};

    const auto key = (juce::int64)resourceName.hashCode64();
    if (auto cached = juce::ImageCache::getFromHashCode (key); cached.isValid())
        return cached;

    auto image = qm::loadPicture (data, (size_t)size);
    // Failures are not cached, so they are tried again on the next call.
    if (image.isValid())
        juce::ImageCache::addImageToCache (image, key);
    return image;
}
} // namespace qmh
