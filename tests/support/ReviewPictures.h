#pragma once

#include "TestEnvironment.h"

#include <juce_graphics/juce_graphics.h>

namespace qm::test
{
/** Writes a picture for people to look at as build/out/pictures/FOLDER/NAME.png, replacing the
    one an earlier run left. */
inline void writeReviewPicture (const juce::Image& image, const juce::String& folder, const juce::String& name)
{
    const auto dir = outDir().getChildFile ("pictures").getChildFile (folder);
    dir.createDirectory();
    const auto file = dir.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace qm::test
