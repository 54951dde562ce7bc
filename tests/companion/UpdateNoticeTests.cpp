/*
 * Checks the updates file on disk after a manifest has been made current and published. The
 * fixture gives a test its own folder and points QM_UPDATES_FILE at a path there that does not
 * exist yet. A test then calls setCurrentManifest() and publishUpdates(), in that order, because
 * publishing takes its rows from the current manifest, and reads the file back.
 */
#include "HarborTestSupport.h"

#include "companion/services/UpdateNotice.h"

#include <gmock/gmock.h>

using namespace qmh;
using qmh::test::ScopedEnv;

namespace
{
class UpdatesFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = qm::test::freshFolder ("notice").getChildFile ("updates.json");
        env = std::make_unique<ScopedEnv> ("QM_UPDATES_FILE", file.getFullPathName());
    }

    const qmh::test::ScopedCurrentManifest keep;
    juce::File file;
    std::unique_ptr<ScopedEnv> env;
};
} // namespace

TEST_F (UpdatesFileTest, ListsCatalogueProductsInCatalogueOrderWithoutHarbor)
{
    auto m = qmh::test::manifestWith ({{"qm11", "1.0.3"}, {"qm33", "1.0.2"}, {"harbor", "1.0.9"}});
    m.versions.set ("qm99", "5.0"); // listed, but no catalogue product
    setCurrentManifest (m);
    publishUpdates();

    const auto text = file.loadFileAsString();
    // CR LF pairs are taken out first, so a newline that is left would be a bare LF.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    const auto parsed = juce::JSON::parse (text);
    EXPECT_EQ (parsed["type"].toString(), "qm-updates");
    const auto& products = parsed["products"].getDynamicObject()->getProperties();
    // Four ids are listed; harbor and qm99 drop out. This must hold before the two names are read
    // by index.
    ASSERT_EQ (products.size(), 2);
    EXPECT_EQ (products.getName (0).toString(), "qm33");
    EXPECT_EQ (products.getName (1).toString(), "qm11");
    EXPECT_EQ (parsed["products"]["qm11"]["name"].toString(), "QM-11");
    EXPECT_EQ (parsed["products"]["qm11"]["version"].toString(), "1.0.3");
    EXPECT_LT (text.indexOf ("\"name\""), text.indexOf ("\"version\""));
}

TEST_F (UpdatesFileTest, OnlyTheListedProductAndNoRewriteOfTheSameText)
{
    setCurrentManifest (qmh::test::manifestWith ({{"qm11", "1.0.2"}}));
    publishUpdates();
    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    EXPECT_EQ (parsed["products"].getDynamicObject()->getProperties().size(), 1);
    EXPECT_TRUE (parsed["products"].hasProperty ("qm11"));

    // Months count from 0, so this is 1 January 2001, far enough back that a rewrite shows even
    // with coarse file times.
    const juce::Time old (2001, 0, 1, 0, 0);
    ASSERT_TRUE (file.setLastModificationTime (old));
    publishUpdates();
    EXPECT_EQ (file.getLastModificationTime(), old);

    setCurrentManifest (qmh::test::manifestWith ({{"qm11", "1.0.3"}}));
    publishUpdates();
    EXPECT_NE (file.getLastModificationTime(), old);
    EXPECT_TRUE (file.loadFileAsString().contains ("1.0.3"));

    // A hand-edited file is put right at the next publish.
    file.replaceWithText ("{\"type\":\"edited\"}");
    // The manifest has not changed since the last publish, so the comparison has to be with the
    // text on disk.
    publishUpdates();
    EXPECT_TRUE (file.loadFileAsString().contains ("1.0.3"));
}

TEST_F (UpdatesFileTest, WithoutValidManifestNothingIsTouched)
{
    setCurrentManifest ({});
    publishUpdates();
    EXPECT_FALSE (file.exists());

    file.replaceWithText ("hand written");
    publishUpdates();
    EXPECT_EQ (file.loadFileAsString(), "hand written");
}

TEST_F (UpdatesFileTest, EmptyVariableMeansTheDefaultPathAndAFolderIsLeftAlone)
{
    setCurrentManifest (qmh::test::manifestWith ({{"qm33", "1.0.2"}}));
    {
        // Overrides the fixture's setting for this block; the publish below it needs the fixture's
        // path back.
        const ScopedEnv empty ("QM_UPDATES_FILE", juce::String());
        const auto expected = qm::test::userConfigFolder().getChildFile ("Quillmere/updates.json");
        EXPECT_EQ (updatesFile(), expected);
        publishUpdates();
        EXPECT_TRUE (expected.existsAsFile());
        // The default path lies outside the fixture's folder, so the file has to be removed by
        // hand.
        expected.deleteFile();
    }

    file.createDirectory();
    publishUpdates();
    EXPECT_TRUE (file.isDirectory());
}
