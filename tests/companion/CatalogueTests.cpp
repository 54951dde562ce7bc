/*
 * Checks the product table, the reading of a version from a plug-in bundle, the search for
 * installed bundles and the decision whether an update is on offer. Bundles are built on disk as
 * small folder trees, and the version and size found there are compared with what was written. The
 * update tests instead set the current manifest, a shared state that the update functions read, so
 * it has to be set before each question and put back afterwards.
 */
#include "HarborTestSupport.h"

#include "companion/services/Catalogue.h"
#include "platform/Folders.h"

#include <gmock/gmock.h>

using namespace qmh;

namespace
{
// Making Contents/Resources also makes the folders above it. The bundle has no version file and no
// binary yet; the tests add what they need.
juce::File makeBundle (const juce::File& root, const juce::String& name)
{
    const auto bundle = root.getChildFile (name + ".vst3");
    bundle.getChildFile ("Contents/Resources").createDirectory();
    return bundle;
}
} // namespace

TEST (Catalogue, FixedRowsAndExactLookup)
{
    ASSERT_EQ (catalogue().size(), 2);
    EXPECT_EQ (catalogue()[0].id, "qm33");
    EXPECT_EQ (catalogue()[0].description, "Optical leveling amplifier");
    EXPECT_EQ (catalogue()[1].name, "QM-11");
    EXPECT_EQ (catalogue()[1].category, "Compressors & Limiters");
    // Compares addresses: the lookup hands out the row of the table itself, so the table must stay
    // the same object between calls.
    EXPECT_EQ (findProduct ("qm11"), &catalogue().getReference (1));
    // Identifiers match by exact case, and the app's own "harbor" is no product in this table
    // although the manifest can hold an entry for it.
    EXPECT_EQ (findProduct ("QM11"), nullptr);
    EXPECT_EQ (findProduct ("harbor"), nullptr);
}

TEST (BundleVersion, VersionFilesIncludingHostileOnes)
{
    const auto root = qm::test::freshFolder ("bundles");
    struct Row
    {
        const char* name;
        const char* plist;
        const char* moduleInfo;
        const char* version;
    };
    // A null column means that the file is not made at all. When Info.plist exists it decides
    // alone: without the version key the answer is empty, even with a good moduleinfo.json beside
    // it. Spaces around a version are cut, and trailing commas in moduleinfo.json are accepted.
    // Bytes that are not UTF-8 spoil the whole file, even where the version itself is readable.
    const Row rows[] = {
        {"plistKeyThenString", "<dict><key>CFBundleShortVersionString</key>\n  <string> 1.0.2 </string></dict>",
         nullptr, "1.0.2"},
        {"plistWithoutKeyIgnoresModuleInfo", "<dict><key>Other</key><string>9</string></dict>",
         R"({"Version":"1.0.1"})", ""},
        {"moduleInfoOnly", nullptr, R"({"Name":"QM-11","Version":"1.0.1"})", "1.0.1"},
        {"moduleInfoRelaxedForm", nullptr,
         "{\n  \"Name\": \"QM-11\",\n  \"Version\": \" 1.0.3 \",\n  \"Classes\": [ {}, ],\n}", "1.0.3"},
        {"moduleInfoNotJson", nullptr, "\x01\x02garbage", ""},
        {"moduleInfoVersionNotText", nullptr, R"({"Version":{"major":1}})", ""},
        {"moduleInfoArray", nullptr, R"([{"Version":"1.0.1"}])", ""},
        {"moduleInfoDeep", nullptr,
         "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[", ""},
        {"moduleInfoNotUtf8", nullptr, "{\"Name\":\"QM-11\x80\",\"Version\":\"1.0.1\"}", ""},
        {"moduleInfoLeadByteAtTheEnd", nullptr, "{\"Version\":\"1.0.1\"}\xff", ""},
        {"plistNotUtf8", "<key>CFBundleShortVersionString</key><string>1.0.2</string>\x80", nullptr, ""},
        {"nothing", nullptr, nullptr, ""},
    };
    for (auto& row : rows)
    {
        const auto bundle = makeBundle (root, row.name);
        // Written byte for byte: some rows hold bytes that are not UTF-8.
        if (row.plist != nullptr)
            bundle.getChildFile ("Contents/Info.plist").replaceWithData (row.plist, std::strlen (row.plist));
        if (row.moduleInfo != nullptr)
            bundle.getChildFile ("Contents/Resources/moduleinfo.json")
                .replaceWithData (row.moduleInfo, std::strlen (row.moduleInfo));
        // An unreadable version is an empty string, the same answer as for a bundle without
        // version files.
        EXPECT_EQ (readBundleVersion (bundle), row.version) << row.name;
    }

    // A folder where the version file should be, and a bundle that is a plain file.
    const auto odd = makeBundle (root, "folderInPlace");
    // The name exists but cannot be read as a file, which must give an empty version too.
    odd.getChildFile ("Contents/Resources/moduleinfo.json").createDirectory();
    EXPECT_EQ (readBundleVersion (odd), "");
    root.getChildFile ("file.vst3").replaceWithText ("not a bundle");
    EXPECT_EQ (readBundleVersion (root.getChildFile ("file.vst3")), "");
}

TEST (InstalledPlugins, FoundInTheVst3FolderWithSizeAndVersion)
{
    const auto vst3 = qm::platform::vst3Folder();
    // The search must start with no QM-11 in the folder, or the count of one below would prove
    // nothing.
    EXPECT_TRUE (findInstalled (*findProduct ("qm11")).paths.isEmpty());

    const auto bundle = makeBundle (vst3, "QM-11");
    bundle.getChildFile ("Contents/Resources/moduleinfo.json").replaceWithText (R"({"Version":"1.0.1"})"); // 19 bytes
    bundle.getChildFile ("Contents/x86_64-linux").createDirectory();
    bundle.getChildFile ("Contents/x86_64-linux/QM-11.so").replaceWithData ("12345", 5);
#if ! JUCE_WINDOWS // making a symbolic link takes a privilege on Windows
    // A link back to the bundle must not send the walk round in circles.
    ASSERT_TRUE (bundle.createSymbolicLink (bundle.getChildFile ("Contents/loop"), false));
#endif

    const auto installed = findInstalled (*findProduct ("qm11"));
    ASSERT_EQ (installed.paths.size(), 1);
    EXPECT_EQ (installed.paths[0], bundle.getFullPathName());
    EXPECT_EQ (installed.version, "1.0.1");
    // 19 bytes of moduleinfo.json and 5 of the binary make 24; folders and the link add nothing.
    EXPECT_EQ (installed.bytes, 24);
    EXPECT_TRUE (findInstalled (*findProduct ("qm33")).paths.isEmpty());
    // Removes the bundle again so that tests running later find no plug-in installed.
    vst3.deleteRecursively();
}

TEST (UpdateAvailable, NaturalVersionComparison)
{
    // Puts the manifest back when the test ends, since setCurrentManifest changes it for the whole
    // process.
    const qmh::test::ScopedCurrentManifest keep;
    InstalledPlugin installed;
    // A path in the list marks the plug-in as installed; no bundle is made there.
    installed.paths.add ("/x/QM-11.vst3");

    struct Row
    {
        const char* offered;
        const char* installed;
        bool available;
    };
    // Runs of digits compare as numbers: 10 is above 9, while plain text order would put "1.0.10"
    // before "1.0.9". Letter case does not count, an older offer is no update, and an installed
    // plug-in of unknown version is offered one.
    const Row rows[] = {
        {"1.0.10", "1.0.9", true}, {"1.0.9", "1.0.10", false},  {"1.0.2", "1.0.2", false},
        {"1.0.2", "", true},       {"1.0.2b", "1.0.2B", false},
    };
    for (auto& row : rows)
    {
        setCurrentManifest (qmh::test::manifestWith ({{"qm11", row.offered}}));
        installed.version = row.installed;
        EXPECT_EQ (isUpdateAvailable ("qm11", installed), row.available) << row.offered << " vs " << row.installed;
    }

    setCurrentManifest (qmh::test::manifestWith ({{"qm33", "1.0.0"}}));
    EXPECT_TRUE (isUpdateAvailable ("qm33", {}));         // published and not installed
    EXPECT_FALSE (isUpdateAvailable ("qm11", installed)); // not offered

    auto incomplete = qmh::test::manifestWith ({{"qm33", "9"}});
    // A SHA-256 in hex has 64 digits, so this entry is incomplete and is not offered, however high
    // its version.
    incomplete.entries["qm33"].sha256 = "abc";
    setCurrentManifest (incomplete);
    EXPECT_FALSE (isUpdateAvailable ("qm33", {}));

    // The two checks below rest on this number: 1.0.10 is newer than 1.0.1, and 1.0.1 is not newer
    // than itself.
    EXPECT_EQ (runningAppVersion(), "1.0.1");
    setCurrentManifest (qmh::test::manifestWith ({{"harbor", "1.0.10"}}));
    EXPECT_TRUE (isAppUpdateAvailable());
    setCurrentManifest (qmh::test::manifestWith ({{"harbor", "1.0.1"}}));
    EXPECT_FALSE (isAppUpdateAvailable());
}
