/*
 * Lets a host tool drive a Shell editor that has no window: open it, step it tick by tick, read
 * its pixels and close it. A private Interface object, owned by EditorProbe, holds that editor
 * together with a hand-moved clock, so meter motion depends on the number of ticks and not on real
 * time. openHeadless has to succeed first; ticking and rendering return kResultFalse without it.
 * Two further calls work instead on the editor the processor reports as active.
 */
#include "EditorProbe.h"

#include "EditorProbeInterface.h"
#include "Shell.h"
#include "plugin/ui/analog/PlateMeter.h"

#include <cstring>

namespace qm::ui
{
using namespace Steinberg;

class EditorProbe::Interface final : public probe::IEditorProbe
{
public:
    explicit Interface (juce::AudioProcessor& p) : processor (p) {}

    ~Interface()
    {
        // Components may only be destroyed on the message thread or under its lock, so the editor
        // goes here rather than with the other members, which are destroyed after the lock is
        // released.
        const juce::MessageManagerLock lock;
        headless.reset();
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        // sizeof (TUID) is the full 16 bytes, while queried itself is only a pointer inside the
        // function.
        if (std::memcmp (queried, probe::editorProbeIid, sizeof (TUID)) != 0)
        {
            *obj = nullptr;
            return kNoInterface;
        }
        *obj = static_cast<IEditorProbe*> (this);
        return kResultOk;
    }
    // Owned by the processor for its whole life: references change nothing.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API openHeadless (int32 width, int32 drawer) override
    {
        const juce::MessageManagerLock lock;
        // Destroys the old editor before createEditor runs; the reset below alone would build the
        // second one while the first still lived.
        headless.reset();
        headless.reset (dynamic_cast<Shell*> (processor.createEditor()));
        if (headless == nullptr)
            return kResultFalse;
        if (drawer >= 0)
            headless->setMetersShown (drawer != 0);
        if (width > 0)
            headless->setEditorWidth (width);
        // A fixed clock steps the meters exactly one tick per call, and only then.
        headless->getDrawer().setClock ([this] { return clockSeconds; });
        headless->getDrawer().setTickedFromOutside (true);
        return kResultOk;
    }

    tresult PLUGIN_API tickHeadless() override
    {
        const juce::MessageManagerLock lock;
        if (headless == nullptr)
            return kResultFalse;
        // Moved before the tick so that the drawer sees the new time; 1000.0 keeps the division in
        // floating point, giving 0.016 s a tick and 2 s after 125.
        clockSeconds += Drawer::tickMilliseconds / 1000.0;
        headless->getDrawer().tick();
        if (auto* panel = headless->getContent())
            tickNeedles (*panel);
        // Painted after every tick as a window is, so the picture shows what a screen shows.
        if (frame.getWidth() != headless->getWidth() || frame.getHeight() != headless->getHeight())
            frame = juce::Image (juce::Image::ARGB, headless->getWidth(), headless->getHeight(), true);
        juce::Graphics g (frame);
        headless->paintEntireComponent (g, false);
        return kResultOk;
    }

    tresult PLUGIN_API renderHeadless (uint32* pixels, int32 capacity, int32* width, int32* height) override
    {
        const juce::MessageManagerLock lock;
        if (headless == nullptr)
            return kResultFalse;
        *width = headless->getWidth();
        *height = headless->getHeight();
        if (pixels == nullptr)
            return kResultOk;
        // Capacity counts pixels, not bytes: 960 x 500 needs 480000. The product is taken in 64
        // bits against overflow, and a refused caller has still received the size.
        if ((juce::int64) *width * *height > capacity)
            return kResultFalse;

        auto image = headless->createComponentSnapshot (headless->getLocalBounds(), true, 1.0f);
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < *height; ++y)
            for (int x = 0; x < *width; ++x)
                pixels[(size_t) y * (size_t) *width + (size_t) x] = data.getPixelColour (x, y).getARGB();
        return kResultOk;
    }

    tresult PLUGIN_API closeHeadless() override
    {
        const juce::MessageManagerLock lock;
        headless.reset();
        return kResultOk;
    }

    tresult PLUGIN_API configureOpenEditor (int32 width, int32 drawer) override
    {
        const juce::MessageManagerLock lock;
        // createEditor in openHeadless does not register its editor as the active one, so the
        // windowless editor is out of reach here.
        auto* shell = dynamic_cast<Shell*> (processor.getActiveEditor());
        if (shell == nullptr)
            return kResultFalse;
        if (drawer >= 0)
            shell->setMetersShown (drawer != 0);
        if (width > 0)
            shell->setEditorWidth (width);
        return kResultOk;
    }

    tresult PLUGIN_API getOpenToFirstPaint (double* milliseconds) override
    {
        const juce::MessageManagerLock lock;
        auto* shell = dynamic_cast<Shell*> (processor.getActiveEditor());
        if (shell == nullptr || shell->getFirstPaintMilliseconds() < 0.0)
            return kResultFalse;
        *milliseconds = shell->getFirstPaintMilliseconds();
        return kResultOk;
    }

private:
    /** The panel's needle meters step with the drawer, one 16 ms tick each, as their timers would. */
    static void tickNeedles (juce::Component& component)
    {
        if (auto* meter = dynamic_cast<analog::PlateMeter*> (&component))
            meter->timerCallback();
        for (auto* child : component.getChildren())
            tickNeedles (*child);
    }

    juce::AudioProcessor& processor;
    std::unique_ptr<Shell> headless;
    juce::Image frame;
    // Not reset by openHeadless: a reopened editor carries on from the time reached so far.
    double clockSeconds = 0.0;
};

EditorProbe::EditorProbe (juce::AudioProcessor& processor) : probe (std::make_unique<Interface> (processor)) {}

// Defined here because unique_ptr needs the complete Interface to delete it.
EditorProbe::~EditorProbe() = default;

int EditorProbe::queryInterface (const char* iid, void** obj)
{
    return probe->queryInterface (iid, obj) == kResultOk ? 0 : -1;
}
} // namespace qm::ui
