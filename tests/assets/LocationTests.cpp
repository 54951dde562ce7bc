#include "PackTestSupport.h"
#include "plugin/assets/Pack.h"
#include "plugin/assets/Resources.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

// This module embeds a pack made from a folder that does not exist, and "only-embedded.png".
// Each test runs in a process of its own, so each sees its own first getUiPack.

TEST (PackLocationSeam, AMissingPictureFolderEmbedsAnEmptyPack)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource ("ui_qmpak", size);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (size, 16);

    UiPack pack;
    EXPECT_TRUE (pack.openPackMemory (data, (size_t)size).wasOk());
    EXPECT_TRUE (pack.entries.empty());
}

TEST (PackLocationSeam, TheChosenFileComesFirstAndBrokenEntriesFallBack)
{
    const auto fromFile = pngOf (solid (7, 5, juce::Colours::blue));
    const Bytes pack = makePack ({{"from-file.png", fromFile}, {"only-embedded.png", Bytes (64, 3)}});
    const auto file = freshFolder ("harbor").getChildFile ("Resources").getChildFile ("ui.qmpak");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (pack.data(), pack.size()));

    setUiPackLocation ([file] { return file; });
    EXPECT_EQ (uiPackFile(), file);
    ASSERT_NE (getUiPack(), nullptr);
    EXPECT_EQ (getUiPack()->entries.size(), 2u);

    EXPECT_EQ (getPackImage ("from-file.png").getWidth(), 7);
    // The pack's entry of this name does not decode, so the embedded picture is used.
    EXPECT_EQ (getPackImage ("only-embedded.png").getWidth(), 6);
}

TEST (PackLocationSeam, UnusablePackFilesAreSkippedForTheEmbeddedPack)
{
    const auto folder = freshFolder ("candidates");
    const Bytes good = makePack ({{"a.png", pngOf (solid (2, 2, juce::Colours::red))}});

    const auto cutShort = folder.getChildFile ("short.qmpak");
    cutShort.replaceWithData (good.data(), good.size() - 1);
    const auto notAPack = folder.getChildFile ("text.qmpak");
    notAPack.replaceWithText ("this is not a pack");
    const auto aFolder = folder.getChildFile ("ui.qmpak");
    aFolder.createDirectory();
    const auto valid = folder.getChildFile ("good.qmpak");
    valid.replaceWithData (good.data(), good.size());

    const struct
    {
        juce::File file;
        size_t entries; // the embedded pack has none
        bool fromFile;
    } cases[] = {
        {valid, 1, true},
        {cutShort, 0, false},
        {notAPack, 0, false},
        {aFolder, 0, false},
        {folder.getChildFile ("missing.qmpak"), 0, false},
        {{}, 0, false},
    };
    for (const auto& c : cases)
    {
        const auto pack = openUiPack (c.file);
        ASSERT_NE (pack, nullptr);
        EXPECT_TRUE (pack->opened) << c.file.getFullPathName();
        EXPECT_EQ (pack->entries.size(), c.entries) << c.file.getFullPathName();
        EXPECT_EQ (pack->stream != nullptr, c.fromFile) << c.file.getFullPathName();
    }

    // Opening a FIFO would wait for a writer for ever.
    int odd = 0;
    for (const auto& kind : notRegularFiles())
    {
        const auto file = folder.getChildFile ("odd" + juce::String (++odd) + ".qmpak");
        ASSERT_TRUE (kind.make (file)) << kind.label;
        const auto pack = openUiPack (file);
        EXPECT_TRUE (pack->opened) << kind.label;
        EXPECT_EQ (pack->stream, nullptr) << kind.label;
    }
}
