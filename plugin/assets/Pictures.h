#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace qm
{
/** Decodes a PNG or JPEG file held in memory. Returns an invalid image for any other data,
    damaged data, or a picture beyond 16384 x 65536 pixels.

    This stands in for juce::ImageFileFormat::loadFrom: JUCE 7's error handlers, built against
    the system libpng and libjpeg, return into the codec after an error instead of jumping out,
    so one damaged picture could crash the whole host. */
juce::Image loadPicture (const void* data, size_t size);
} // namespace qm
