#pragma once

#include "plugin/session/MeterTaps.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>

namespace qm::ui
{
/** 0 at -60 dB and below, 1 at 0 dB and above, on a 1.5-power curve. */
float levelMeterScale (float db);
/** 0 for no reduction, 1 for 24 dB or more, on a square-root curve. */
float reductionScale (float reductionDb);
/** "—" at -59.95 dB and below, else one decimal, with "+" above 0.05 dB. */
juce::String formatMeterDecibels (float db);
/** 20 log10 (v) floored at -100; -100 for v <= 0. */
float linearToMeterDb (float linear);

/** The strip of level meters below the front panel: INPUT and OUTPUT meters (two bars with clip
    lamps, peak hold and a readout each), a scrolling history of gain reduction over the input
    level, and the current and peak gain reduction in large digits.

    Reads the processor's meter taps on a 16 ms timer that runs only while the drawer is
    visible, so a hidden drawer takes nothing from the taps. A tick allocates nothing. */
class Drawer : public juce::Component, private juce::Timer
{
public:
    /** One bar's ballistics. */
    struct MeterChannel
    {
        float peakDb = -100.0f;
        float holdDb = -100.0f;
        float meanSquare = 0.0f;
        double holdUntil = 0.0;
        bool clipped = false;
    };

    struct Layout
    {
        juce::Rectangle<float> input, history, output, reductionBox;
    };

    static constexpr int historyLength = 480;
    static constexpr int tickMilliseconds = 16;

    Drawer (MeterTaps* taps, std::uint32_t accentColour);
    ~Drawer() override;

    /** Seconds on a steady clock; tests hand in their own. */
    using Clock = std::function<double()>;
    void setClock (Clock newClock);

    /** One timer tick: takes the taps, moves the ballistics and the history, repaints. */
    void tick();

    /** With true, the drawer's own timer stays off and ticks come only from tick() (a tool that
        steps a windowless editor block by block). */
    void setTickedFromOutside (bool fromOutside);

    Layout layout() const;

    const MeterChannel& getChannel (int index) const noexcept { return channels[(size_t) index]; }
    float getReductionShown() const noexcept { return reductionShown; }
    float getReductionMax() const noexcept { return reductionMax; }
    int getHistoryIndex() const noexcept { return historyIndex; }
    float getReductionHistory (int slot) const noexcept { return reductionHistory[(size_t) slot]; }
    float getInputHistory (int slot) const noexcept { return inputHistory[(size_t) slot]; }

    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { tick(); }
    float updateMeter (LevelTap& tap, MeterChannel* pair, double now, float dt);

    // The still parts (background, labels, scales, grid) go into a cached picture; the others
    // are drawn on every frame.
    void paintStill (juce::Graphics&) const;
    void drawLevelMeterStill (juce::Graphics&, juce::Rectangle<float> area, float u, const juce::String& label) const;
    void drawLevelMeter (juce::Graphics&, juce::Rectangle<float> area, float u, const MeterChannel* pair) const;
    void drawReductionHistoryStill (juce::Graphics&, juce::Rectangle<float> area, float u) const;
    void drawReductionHistory (juce::Graphics&, juce::Rectangle<float> area, float u) const;
    void buildHistoryPaths (juce::Rectangle<float> area, float u, int firstAge, int lastAge, float xShift) const;
    void fillHistoryPaths (juce::Graphics&, float u) const;
    void updateHistoryPicture (juce::Rectangle<float> area, float u, float scale) const;
    void drawHistoryLegend (juce::Graphics&, juce::Rectangle<float> area, float u) const;
    void drawReductionBoxStill (juce::Graphics&, juce::Rectangle<float> area, float u) const;
    void drawReductionBox (juce::Graphics&, juce::Rectangle<float> area, float u) const;

    MeterTaps* taps;
    std::uint32_t accent;
    std::array<MeterChannel, 4> channels; // input L, input R, output L, output R
    float reductionShown = 0.0f;
    float reductionMax = 0.0f;
    std::array<float, historyLength> reductionHistory{};
    std::array<float, historyLength> inputHistory{};
    int historyIndex = 0;
    double lastTickTime = 0.0;
    Clock clock;
    bool tickedFromOutside = false;

    juce::Image background;
    juce::Rectangle<int> backgroundSize;
    float backgroundScale = 0.0f;
    mutable std::array<juce::Path, 3> historyPaths; // input shape, reduction shape, reduction line

    /** The plotted history as last drawn, moved along as the ring advances. */
    struct HistoryPicture
    {
        juce::Image picture;
        juce::Rectangle<float> area; // in the drawer, unscaled
        float scale = 0.0f;
        int index = 0;     // historyIndex when it was last brought up to date
        float lag = 0.0f;  // pixels it still has to move left
    };
    mutable HistoryPicture history;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Drawer)
};
} // namespace qm::ui
