// The Plug-ins page as the window shows it (906 x 740 at 1x, two rows: an update with release
// notes and an offered install), painted in full with the software renderer. The baseline is
// copying a finished picture of the same size onto the same image: the floor of any paint.
#include "companion/app/ui/PluginsPage.h"
#include "harbor_ui/RecordingController.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
constexpr int pageWidth = 906;
constexpr int pageHeight = 740;

struct Page
{
    Page()
    {
        controller.pendingUpdates.add ({"qm33", "QM-33", "1.0.2", "Smoother release."});
        controller.pendingUpdates.add ({"harbor", "QM Harbor", "1.0.2", "Fixes."});
        page.setLookAndFeel (&look);
        page.setSize (pageWidth, pageHeight);
        page.setProducts ({qmh::test::productState ("qm33", "1.0.1", 15000000), qmh::test::productState ("qm11")});
        page.refreshButtons();
    }
    ~Page() { page.setLookAndFeel (nullptr); }

    qmh::test::ScopedManifest manifest{qmh::test::entry ("qm33", "1.0.2", "Smoother release."),
                                       qmh::test::entry ("qm11", "1.0.1", "First release.")};
    qmh::HarborLook look;
    qmh::test::RecordingController controller;
    qmh::PluginsPage page{controller};
};

// Made inside main, so that the page goes before JUCE shuts down.
std::unique_ptr<Page> benchPage;

Page& thePage()
{
    return *benchPage;
}

void PluginsPagePaint (benchmark::State& state)
{
    auto& page = thePage().page;
    juce::Image image (juce::Image::ARGB, pageWidth, pageHeight, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        page.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

void CopyFinishedPicture (benchmark::State& state)
{
    auto& page = thePage().page;
    const auto finished = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
    juce::Image image (juce::Image::ARGB, pageWidth, pageHeight, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.drawImageAt (finished, 0, 0);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

// Typing into the search field: filtering and stacking only, no picture is decoded or redrawn here.
void FilterList (benchmark::State& state)
{
    auto& page = thePage().page;
    const char* const queries[] = {"fet", "QM-", "zzz", ""};
    size_t i = 0;
    for (auto _ : state)
    {
        page.getSearchBox().setText (queries[i++ % 4], false);
        page.layoutRows();
    }
}

BENCHMARK (CopyFinishedPicture)->Unit (benchmark::kMillisecond);
BENCHMARK (PluginsPagePaint)->Unit (benchmark::kMillisecond);
BENCHMARK (FilterList)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchPage = std::make_unique<Page>();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchPage.reset();
    return 0;
}
