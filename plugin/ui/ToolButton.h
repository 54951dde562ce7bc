#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace qm::ui
{
/** A button of the editor's toolbar: a small rounded face with a vertical gradient and a glyph or
    label drawn from vector shapes and the interface font. It only paints; the Shell places it,
    sets its toggle state, text and dot, and decides what a click does. */
class ToolButton : public juce::Button
{
public:
    enum Kind
    {
        previousPreset = 0,
        nextPreset,
        presetField,
        savePreset,
        slotA,
        slotB,
        copySlot,
        undoButton,
        redoButton,
        metersButton,
        bypassButton,
        optionsButton,
        numKinds
    };

    ToolButton (Kind kind, std::uint32_t accentColour);


    /** The preset name on the preset field, the copy label on the copy button. Repaints only
        when the text changes. */
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    /** The modified dot (preset field) or the update dot (options button). Repaints only when it
        changes. */
    void setDot (bool shown);
    bool hasDot() const noexcept { return dot; }

    /** Whether this kind of button lights up with its toggle state on. */
    bool isLit() const;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    void paintGlyph (juce::Graphics&, juce::Colour glyph, float w, float h, float stroke) const;
    void paintPresetField (juce::Graphics&, float w, float h, float opacity) const;

    const Kind kind;
    const std::uint32_t accent;
    juce::String text;
    bool dot = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolButton)
};
} // namespace qm::ui
