#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qm::analog
{
/** What a front panel tells its needle meter. Lengths are plate units: the coordinates of the
    panel's reference plate, 1920 units wide. */
struct PlateMeterStyle
{
    juce::Rectangle<float> bounds;   // the meter window; everything the meter draws lies in it
    juce::Point<float> pivot;        // the needle's pivot (may lie outside bounds)
    float needleLength = 205.0f;     // tip radius before the width term
    float halfSweep = 50.0f;         // degrees either side of upright
    float needleStart = 72.0f;       // radius where the visible needle begins
    juce::uint32 needleColour = 0xff101010;
    juce::uint32 glowColour = 0xffffc46a;
    float glowAlpha = 0.22f;         // lamp light at full glow
    float inactiveShade = 0.62f;     // dark shade with the glow fully out
    float shadowAlpha = 0.16f;       // needle shadow
    int lampCount = 0;               // lamps behind the face; 0 or less: one glow from below the pivot
    float lampWash = 0.0f;           // warm wash over the window at full glow (lamps only)
    float vignette = 0.0f;           // dark corners (lamps only)
    float needleWidth = 1.0f;        // width factor of the needle, its shadow and its length term
    const char* plateImage = nullptr; // optional picture drawn over the whole meter last
};

/** The needle meter in a window of a front panel's plate. A damped spring moves the needle
    towards the level; lamps light the face while the unit is active and a shade darkens it as
    they go out. Clicks pass through to the panel. Message thread only.

    The 16 ms repaint stays cheap: the light, vignette and shade are kept in an image per size
    and glow step, so a tick redraws one blit and the needle. */
class PlateMeter : public juce::Component, private juce::Timer
{
public:
    using LevelFunction = std::function<float()>;
    using ActivePredicate = std::function<bool()>;

    static constexpr float stiffness = 174.0998f; // (2 pi 2.1 Hz)^2
    static constexpr float damping = 20.583714f;  // 2 * 0.78 * 2 pi 2.1 Hz
    static constexpr int subSteps = 4;
    static constexpr float subStepSeconds = 1.0f / 240.0f;
    static constexpr float glowFollow = 0.12f;

    /** level gives the level to show in dB (may be empty: 0 dB); active whether the unit is
        working (may be empty: always). The needle starts at the current level. */
    PlateMeter (PlateMeterStyle style, LevelFunction level, ActivePredicate active);
    ~PlateMeter() override;

    /** Needle position of a level: linear in amplitude, +3 dB at full swing, 0 dB at 0.708. */
    static float needleTarget (float db);
    /** Needle angle of a position in radians, 0 upright, positive clockwise on screen. */
    float needleAngle (float position) const;
    /** One 1/60 s step of the spring towards target. */
    static void stepNeedle (float target, float& position, float& velocity);

    const PlateMeterStyle& getStyle() const noexcept { return style; }
    float getPosition() const noexcept { return position; }
    float getGlow() const noexcept { return glow; }

    /** Meter pixels per plate unit; the owning panel writes it in its resized. */
    float scale = 0.5f;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    /** The alpha bytes the light and shade are drawn with at the current glow; equal keys draw
        equal pixels, so the cached layer is redrawn only when one of them changes. */
    struct LightKey
    {
        juce::uint8 wash = 0, centre = 0, middle = 0, shade = 0;
        bool shaded = false;
        int width = 0, height = 0;
        float pixelScale = 0.0f;
        bool operator== (const LightKey&) const = default;
    };
    LightKey lightKey (float pixelScale) const;
    void paintLight (juce::Graphics& g) const;
    void paintShade (juce::Graphics& g) const;
    void paintNeedle (juce::Graphics& g) const;
    const juce::Image& lightLayer (float pixelScale);

    PlateMeterStyle style;
    LevelFunction level;
    ActivePredicate active;
    float position = 0.0f;
    float velocity = 0.0f;
    float glow = 1.0f;

    juce::Image cachedLight;
    LightKey cachedLightKey;
    juce::Image cachedPlate;
    float paintedPosition = -1.0f;
    LightKey paintedLightKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlateMeter)
};
} // namespace qm::analog
