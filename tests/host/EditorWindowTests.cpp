// Each product's editor opened in a real window by qm-host while audio runs at real-time pace:
// closed again many times, and kept open while a thread automates every parameter and its width is
// swept across its range. Runs inside scripts/with-display.sh.
#include "ProductTable.h"
#include "plugin/ui/Shell.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>

namespace qm::test
{
class EditorWindow : public ::testing::TestWithParam<ProductRow>
{
};

// qm-host reads the heap after its tenth close as the warmed-up baseline. Under Wine a cycle
// takes several times as long, so the Windows suite stops at twenty: ten closes after the warm-up
// still show an editor that leaks or crashes.
#if JUCE_WINDOWS
constexpr int openCloseCycles = 20;
#else
constexpr int openCloseCycles = 50;
#endif

TEST_P (EditorWindow, OpensAndClosesRepeatedlyWithoutKeepingMemoryOrAllocatingOnTheAudioThread)
{
    const auto bundle = outDir().getChildFile ("vst3").getChildFile (GetParam().bundle);
    // The allocator's per-thread cache counts as memory in use; without it the heap figures show
    // only what the program keeps.
    const auto result = runProcess (builtProgram ("qm-host"),
                                    {"editor", bundle.getFullPathName(), "--cycles", juce::String (openCloseCycles)}, {},
                                    {"GLIBC_TUNABLES=glibc.malloc.tcache_count=0"}, 240000);
    ASSERT_EQ (result.exitCode, 0) << result.out << result.err;
    const auto report = juce::JSON::parse (result.out);
    ASSERT_TRUE (report.isObject()) << result.out;

    EXPECT_EQ ((int) report["cycles"], openCloseCycles);
    EXPECT_GT ((double) report["openToFirstPaintMs"], 0.0);
    // The first openings fill caches that stay for the process (decoded pictures, typefaces, glyphs
    // of each size drawn); after ten, the openings that follow keep nothing.
    EXPECT_LE ((juce::int64) report["heapGrowthAfterWarmUpBytes"], 64 * 1024) << result.out;
    // Whatever the processor does on the audio thread on its own, an open editor adds nothing to it.
    const auto closedBlocks = (double) report["audioBlocksEditorClosed"];
    const auto openBlocks = (double) report["audioBlocksEditorOpen"];
    ASSERT_GT (closedBlocks, 0.0);
    ASSERT_GT (openBlocks, 0.0);
    EXPECT_LE ((double) report["audioAllocationsEditorOpen"] / openBlocks,
               (double) report["audioAllocationsEditorClosed"] / closedBlocks + 0.05)
        << result.out;
}

TEST_P (EditorWindow, KeepsWorkingWhileAutomatedFromAnotherThreadAndResizedAcrossItsRange)
{
    // The frame's limits as the product's own editor has them.
    auto processor = GetParam().create();
    std::unique_ptr<juce::AudioProcessorEditor> own (processor->createEditor());
    const auto* shell = dynamic_cast<ui::Shell*> (own.get());
    ASSERT_NE (shell, nullptr);
    const int minWidth = shell->getConfig().minWidth, maxWidth = shell->getConfig().maxWidth;
    own.reset();

    const auto bundle = outDir().getChildFile ("vst3").getChildFile (GetParam().bundle);
    // Eight seconds let the sweep reach both limits on a slow (or sanitized) build.
    const auto result = runProcess (builtProgram ("qm-host"),
                                    {"editor", bundle.getFullPathName(), "--seconds", "8", "--drawer", "--automate",
                                     "--resize"},
                                    {}, {}, 240000);
    ASSERT_EQ (result.exitCode, 0) << result.out << result.err;
    const auto report = juce::JSON::parse (result.out);
    ASSERT_TRUE (report.isObject()) << result.out;

    EXPECT_GT ((juce::int64) report["automatedChanges"], 0);
    EXPECT_GT ((int) report["resizes"], 10);
    // The sweep asks for widths beyond both limits; the editor keeps to them.
    EXPECT_EQ ((int) report["narrowestWidth"], minWidth) << result.out;
    EXPECT_EQ ((int) report["widestWidth"], maxWidth) << result.out;
}

TEST_P (EditorWindow, OpensAtAStoredWidthOfEitherLimitExactly)
{
    auto processor = GetParam().create();
    std::unique_ptr<juce::AudioProcessorEditor> own (processor->createEditor());
    auto* shell = dynamic_cast<ui::Shell*> (own.get());
    ASSERT_NE (shell, nullptr);
    const auto bundle = outDir().getChildFile ("vst3").getChildFile (GetParam().bundle);

    // The host checks every size the editor asks for against the editor's constraints.
    for (const int width : {shell->getConfig().minWidth, shell->getConfig().maxWidth})
    {
        shell->getSession().setGlobalSetting ("width", width);
        const auto result = runProcess (builtProgram ("qm-host"), {"editor", bundle.getFullPathName(), "--seconds", "1"},
                                        {}, {}, 120000);
        ASSERT_EQ (result.exitCode, 0) << result.out << result.err;
        const auto report = juce::JSON::parse (result.out);
        EXPECT_EQ ((int) report["width"], width) << result.out;
        EXPECT_EQ ((int) report["height"], shell->heightForWidth (width)) << result.out;
    }
    shell->getSession().getSettingsFile().deleteFile();
}

INSTANTIATE_TEST_SUITE_P (Products, EditorWindow, ::testing::ValuesIn (productTable()),
                          [] (const auto& row) { return productTestName (row.param); });
} // namespace qm::test
