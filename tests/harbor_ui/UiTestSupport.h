#pragma once

#include "companion/app/ui/HarborLook.h"

#include <gtest/gtest.h>

// Rendering and mouse helpers for the page tests.
namespace qmh::test
{
inline ::testing::AssertionResult sameColour (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const auto diff = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int)a - (int)b); };
    if (diff (actual.getAlpha(), expected.getAlpha()) <= tolerance &&
        diff (actual.getRed(), expected.getRed()) <= tolerance &&
        diff (actual.getGreen(), expected.getGreen()) <= tolerance &&
        diff (actual.getBlue(), expected.getBlue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

/** The component drawn at a scale onto an opaque image. */
inline juce::Image snapshot (juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

/** A mouse event at a point of a component, as the mouse source would deliver it. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p)
{
    const auto time = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), {},
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, time, p.toFloat(),
                             time, 1, false);
}

/** Counts the repaints asked of a component or any of its children: the framework hands each one
    to the component's cached image, which this stands in for (the component owns it). */
struct RepaintCounter final : juce::CachedComponentImage
{
    static int& attach (juce::Component& component)
    {
        auto* counter = new RepaintCounter();
        component.setCachedComponentImage (counter);
        counter->count = 0; // taking the image on repaints once
        return counter->count;
    }
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return ++count > 0; }
    bool invalidate (const juce::Rectangle<int>&) override { return ++count > 0; }
    void releaseResources() override {}
    int count = 0;
};

/** Holds a look for a tree of components for as long as it lives. */
struct LookScope
{
    explicit LookScope (juce::Component& c)
        : component (c)
    {
        component.setLookAndFeel (&look);
    }
    ~LookScope() { component.setLookAndFeel (nullptr); }
    juce::Component& component;
    HarborLook look;
};
} // namespace qmh::test
