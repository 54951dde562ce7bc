#pragma once

#include <juce_graphics/juce_graphics.h>

// Stands in for a plug-in's shared code: a static library that asks for pictures and fonts.
namespace qm::test
{
juce::Image panelPlate();
juce::Font panelLabelFont();
} // namespace qm::test
