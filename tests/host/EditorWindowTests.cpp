// Each product's editor opened in a real window and closed again 50 times by qm-host while audio
// runs at real-time pace. Runs inside scripts/with-display.sh.
#include "ProductTable.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>

namespace qm::test
{
class EditorWindow : public ::testing::TestWithParam<ProductRow>
{
};

TEST_P (EditorWindow, OpensAndClosesFiftyTimesWithoutKeepingMemoryOrAllocatingOnTheAudioThread)
{
    const auto bundle = outDir().getChildFile ("vst3").getChildFile (GetParam().bundle);
    // The allocator's per-thread cache counts as memory in use; without it the heap figures show
    // only what the program keeps.
    const auto result = runProcess (outDir().getChildFile ("bin/qm-host"),
                                    {"editor", bundle.getFullPathName(), "--cycles", "50"}, {},
                                    {"GLIBC_TUNABLES=glibc.malloc.tcache_count=0"}, 240000);
    ASSERT_EQ (result.exitCode, 0) << result.out << result.err;
    const auto report = juce::JSON::parse (result.out);
    ASSERT_TRUE (report.isObject()) << result.out;

    EXPECT_EQ ((int) report["cycles"], 50);
    EXPECT_GT ((double) report["openToFirstPaintMs"], 0.0);
    // The first openings fill caches that stay for the process (decoded pictures, typefaces, glyphs
    // of each size drawn); after ten, forty more openings keep nothing.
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

INSTANTIATE_TEST_SUITE_P (Products, EditorWindow, ::testing::ValuesIn (productTable()),
                          [] (const auto& row) { return productTestName (row.param); });
} // namespace qm::test
