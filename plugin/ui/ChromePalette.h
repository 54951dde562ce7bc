#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace qm::ui
{
/** The colours of the editor's frame, shared by the toolbar, its buttons, the dialog and the
    meters drawer. */
namespace chrome
{
    inline constexpr std::uint32_t chromeFaceLow = 0xff222428;  // lower end of a button face
    inline constexpr std::uint32_t chromeFaceHigh = 0xff2c2f35; // upper end of a button face
    inline constexpr std::uint32_t chromeText = 0xffc9cdd3;     // light text and icons
    inline constexpr std::uint32_t chromeWell = 0xff0b0c0e;     // recessed fields, meter wells
    inline constexpr std::uint32_t chromeInk = 0xff141517;      // text on a lit (accent) face
    inline constexpr std::uint32_t chromeWhite = 0xffffffff;    // highlights, resize grip
    inline constexpr std::uint32_t chromeBlack = 0xff000000;    // outlines
    inline constexpr std::uint32_t chromeMuted = 0xff7d838c;    // secondary text, headers

    // The pop-ups: menus, alert boxes, tooltips and the value bubbles of dragged knobs.
    inline constexpr std::uint32_t menuBackground = 0xff1d1f23;   // menus and alert boxes
    inline constexpr std::uint32_t menuText = 0xffd6d9de;         // menu, tooltip and bubble text
    inline constexpr std::uint32_t bubbleBackground = 0xf01d1f23; // tooltips and value bubbles

    /** A palette colour with its alpha byte replaced by round (255 * alpha). */
    inline juce::Colour withAlpha (std::uint32_t argb, float alpha)
    {
        return juce::Colour (argb).withAlpha ((juce::uint8) juce::jlimit (0, 255, juce::roundToInt (255.0f * alpha)));
    }

    /** A palette colour with the given alpha byte. */
    inline juce::Colour withAlphaByte (std::uint32_t argb, int alphaByte)
    {
        return juce::Colour (argb).withAlpha ((juce::uint8) juce::jlimit (0, 255, alphaByte));
    }
} // namespace chrome
} // namespace qm::ui
