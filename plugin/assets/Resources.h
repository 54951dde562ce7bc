#pragma once

#include <juce_graphics/juce_graphics.h>

// Files compiled into this module (fonts, the image pack, a program's own pictures). Every
// module (each plug-in, each program) defines this itself from a generated index, so that two
// plug-ins loaded into one host never see each other's resources.
namespace BinaryData
{
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__ ((visibility ("hidden")))
#endif
/** The bytes of the named resource and their count, or null with 0 for an unknown, empty or
    null name. Names are matched by their 32-bit hash only. */
const char*
getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
} // namespace BinaryData

namespace qm
{
/** The resource name of a file name: every "." and then every "-" becomes "_". */
juce::String toResourceName (const juce::String& fileName);

/** A picture by its file name: from the image pack when it holds it, else from the embedded
    resources. Invalid when neither has it. Served from juce::ImageCache after the first call. */
juce::Image getPackImage (const char* fileName);

/** The interface face at a height: weight 0 Medium, 1 SemiBold (other values are clamped). */
juce::Font getUiFont (float height, int weight);
} // namespace qm
