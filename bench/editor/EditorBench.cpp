// Each product's whole editor (frame, front panel, drawer when shown) painted in full into an image
// with the software renderer, next to copying a finished picture of the same size onto the same
// image (the floor of any paint); one drawer tick with the repaint it causes, which is the drawer
// alone (it is opaque); and one needle tick with the repaint of the meter's bounds it causes.
#include "products/qm11/QM11AudioProcessor.h"
#include "products/qm33/QM33AudioProcessor.h"
#include "plugin/ui/Shell.h"
#include "plugin/ui/analog/PlateMeter.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>

namespace
{
struct Product
{
    std::unique_ptr<qm::ProcessorShell> processor;
    std::unique_ptr<qm::ui::Shell> editor;
};

// Made inside main, so that everything goes before JUCE shuts down.
std::map<std::string, Product> products;

qm::ui::Shell& editorOf (const std::string& name, int width, bool drawer)
{
    auto& p = products.at (name);
    p.editor->setMetersShown (drawer);
    p.editor->setEditorWidth (width);
    return *p.editor;
}

/** Levels on the taps, as a running processor leaves them between two ticks. */
void feedTaps (qm::MeterTaps& taps, int tick)
{
    const float level = 0.3f + 0.6f * (float) ((tick * 7) % 10) / 10.0f;
    for (int slot = 0; slot < 2; ++slot)
    {
        taps.input.record (slot, level, 0.5f * level);
        taps.output.record (slot, 0.7f * level, 0.35f * level);
    }
    taps.holdReduction (6.0f * level);
}

void EditorPaint (benchmark::State& state, std::string name, bool drawer)
{
    auto& editor = editorOf (name, (int) state.range (0), drawer);
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    state.counters["height"] = editor.getHeight();
}

void CopyFinishedPicture (benchmark::State& state, std::string name, bool drawer)
{
    auto& editor = editorOf (name, (int) state.range (0), drawer);
    const auto finished = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.drawImageAt (finished, 0, 0);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

void DrawerTick (benchmark::State& state, std::string name)
{
    auto& editor = editorOf (name, (int) state.range (0), true);
    auto& drawer = editor.getDrawer();
    auto& taps = products.at (name).processor->meterTaps;
    double now = 0.0;
    drawer.setClock ([&now] { return now; });
    juce::Image image (juce::Image::ARGB, drawer.getWidth(), drawer.getHeight(), true);
    int tick = 0;
    for (auto _ : state)
    {
        feedTaps (taps, ++tick);
        now += 0.016;
        drawer.tick();
        juce::Graphics g (image);
        drawer.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    drawer.setClock ({});
}

/** One 16 ms needle tick with a new level, and the repaint it asks for: the editor painted with the
    clip JUCE would give it, the meter's own bounds. The panel beneath comes from its scaled plate. */
void NeedleTick (benchmark::State& state, std::string name)
{
    auto& editor = editorOf (name, (int) state.range (0), true);
    auto& processor = *products.at (name).processor;
    qm::analog::PlateMeter* meter = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& c) {
        if (auto* m = dynamic_cast<qm::analog::PlateMeter*> (&c))
            meter = m;
        for (auto* child : c.getChildren())
            find (*child);
    };
    find (editor);
    if (meter == nullptr)
    {
        state.SkipWithError ("no needle meter");
        return;
    }
    const auto dirty = editor.getLocalArea (meter, meter->getLocalBounds());
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    int tick = 0;
    for (auto _ : state)
    {
        processor.gainReductionDb = (float) ((++tick * 7) % 20);
        meter->timerCallback();
        juce::Graphics g (image);
        g.reduceClipRegion (dirty);
        editor.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    state.counters["pixels"] = dirty.getWidth() * dirty.getHeight();
}

void registerAll()
{
    for (const std::string name : {"QM-11", "QM-33"})
    {
        const auto minimum = name == "QM-11" ? 860 : 800;
        for (bool drawer : {false, true})
        {
            const std::string suffix = name + (drawer ? "/drawer" : "/closed");
            benchmark::RegisterBenchmark (("copy/" + suffix).c_str(), CopyFinishedPicture, name, drawer)
                ->Arg (minimum)->Arg (1100)->Arg (1920)->Unit (benchmark::kMillisecond);
            benchmark::RegisterBenchmark (("paint/" + suffix).c_str(), EditorPaint, name, drawer)
                ->Arg (minimum)->Arg (1100)->Arg (1920)->Unit (benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark (("drawerTick/" + name).c_str(), DrawerTick, name)
            ->Arg (1100)->Arg (1920)->Unit (benchmark::kMicrosecond);
        benchmark::RegisterBenchmark (("needleTick/" + name).c_str(), NeedleTick, name)
            ->Arg (minimum)->Arg (1100)->Arg (1920)->Unit (benchmark::kMicrosecond);
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    for (const std::string name : {"QM-11", "QM-33"})
    {
        Product p;
        if (name == "QM-11")
            p.processor = std::make_unique<QM11AudioProcessor>();
        else
            p.processor = std::make_unique<QM33AudioProcessor>();
        p.editor.reset (dynamic_cast<qm::ui::Shell*> (p.processor->createEditor()));
        products.emplace (name, std::move (p));
    }
    registerAll();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& [name, p] : products)
        p.editor.reset();
    products.clear();
    return 0;
}
