#include "HarborTestSupport.h"

#include "companion/services/Account.h"
#include "companion/services/Catalogue.h"
#include "companion/services/Settings.h"
#include "companion/services/UpdateNotice.h"
#include "platform/LoginItem.h"

#include <gmock/gmock.h>

using namespace qmh;
using qmh::test::ScopedEnv;

// A FIFO at one of these paths used to stop QM Harbor for good, waiting for a writer.
TEST (HarborFileReads, AnythingButARegularFileReadsAsMissingAtOnce)
{
    const qmh::test::ScopedCurrentManifest keep;
    const auto root = qm::test::freshFolder ("not-regular");
    int round = 0;
    for (const auto& kind : qm::test::notRegularFiles())
    {
        SCOPED_TRACE (kind.label);
        const auto folder = root.getChildFile (juce::String (++round));
        ASSERT_TRUE (folder.getChildFile ("Contents/Resources").createDirectory());

        const auto account = folder.getChildFile ("account.json");
        ASSERT_TRUE (kind.make (account));
        {
            const ScopedEnv env ("QM_HARBOR_ACCOUNT", account.getFullPathName());
            EXPECT_TRUE (loadAccount().token.isEmpty());
        }

        ASSERT_TRUE (kind.make (folder.getChildFile ("settings.json")));
        {
            const ScopedEnv env ("QM_HARBOR_STATE", folder.getFullPathName());
            const auto settings = loadSettings();
            EXPECT_TRUE (settings.openAtLogin);
            EXPECT_FALSE (settings.closeHintShown);
        }

        // An Info.plist that is not a file is a missing one: the version comes from moduleinfo.json.
        ASSERT_TRUE (kind.make (folder.getChildFile ("Contents/Info.plist")));
        ASSERT_TRUE (
            folder.getChildFile ("Contents/Resources/moduleinfo.json").replaceWithText (R"({"Version":"1.0.4"})"));
        EXPECT_EQ (readBundleVersion (folder), "1.0.4");
        ASSERT_TRUE (folder.getChildFile ("Contents/Resources/moduleinfo.json").deleteFile());
        ASSERT_TRUE (kind.make (folder.getChildFile ("Contents/Resources/moduleinfo.json")));
        EXPECT_EQ (readBundleVersion (folder), "");

        // The updates file is read to see whether it needs rewriting; a folder is never replaced.
        const auto updates = folder.getChildFile ("updates.json");
        ASSERT_TRUE (kind.make (updates));
        {
            const ScopedEnv env ("QM_UPDATES_FILE", updates.getFullPathName());
            setCurrentManifest (qmh::test::manifestWith ({{"qm11", "1.0.3"}}));
            publishUpdates();
        }
        if (updates.isDirectory())
            EXPECT_EQ (updates.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        else
            EXPECT_EQ (juce::JSON::parse (updates.loadFileAsString())["products"]["qm11"]["version"].toString(),
                       "1.0.3");

#if !defined(_WIN32)
        const auto entry = qm::platform::loginItemFile (loginItemName);
        entry.getParentDirectory().createDirectory();
        entry.deleteRecursively();
        ASSERT_TRUE (kind.make (entry));
        EXPECT_EQ (qm::platform::readLoginItem (loginItemName), "");
        entry.deleteRecursively();
#endif
    }
}
