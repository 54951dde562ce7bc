#include "HarborTestSupport.h"
#include "LoopbackServer.h"

#include "companion/services/Downloads.h"
#include "companion/services/ServerClient.h"
#include "platform/Folders.h"
#include "platform/Launcher.h"
#include "platform/OwnerOnly.h"

#include <gmock/gmock.h>
#include <juce_cryptography/juce_cryptography.h>

using namespace qmh;
using qmh::test::LoopbackServer;
using qmh::test::ScopedEnv;

namespace
{
juce::MemoryBlock bytesOf (size_t size, int seed)
{
    juce::MemoryBlock data (size);
    juce::Random random (seed);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char> (random.nextInt (256));
    return data;
}

juce::String digestOf (const juce::MemoryBlock& data)
{
    return juce::SHA256 (data.getData(), data.getSize()).toHexString();
}

class DownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env = std::make_unique<ScopedEnv> ("QM_HARBOR_SERVER", server.baseUrl());
        qm::platform::temporaryFolder().deleteRecursively();
        qm::platform::temporaryFolder().createDirectory();
    }

    /** Serves data at /v1/downloads/<file> and makes it the current manifest's entry for id. */
    ManifestEntry publish (const juce::String& id, const juce::String& file, const juce::MemoryBlock& served,
                           juce::int64 listedSize = -1, juce::String listedDigest = {})
    {
        LoopbackServer::Response r;
        r.body = served;
        server.route ("/v1/downloads/" + downloadRequestPath (file), r);

        ManifestEntry e;
        e.file = file;
        e.version = "1.0.2";
        e.size = listedSize >= 0 ? listedSize : static_cast<juce::int64> (served.getSize());
        e.sha256 = listedDigest.isNotEmpty() ? listedDigest : digestOf (served);
        auto m = currentManifest();
        m.valid = true;
        m.entries[id] = e;
        setCurrentManifest (m);
        return e;
    }

    juce::Array<juce::File> downloadFolders() const
    {
        return qm::platform::temporaryFolder().findChildFiles (juce::File::findDirectories, false, "qmharbor-*");
    }

    const qmh::test::ScopedCurrentManifest keep;
    LoopbackServer server;
    std::unique_ptr<ScopedEnv> env;
    qm::platform::RecordingLauncher recorder;
    qm::platform::ScopedLauncher useRecorder{recorder};
};
} // namespace

TEST_F (DownloadTest, CheckedInstallerIsStartedOwnerOnlyFromAFreshFolder)
{
    setCurrentManifest ({});
    const auto data = bytesOf (300000, 1);
    const auto entry = publish ("qm11", "qm11/QM-11-setup.exe", data);

    std::vector<double> progress;
    const auto result = installPlugin ("qm11", [&] (double p) { progress.push_back (p); });
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.message, "The installer is open: follow its steps to install QM-11 1.0.2.");

    ASSERT_EQ (recorder.calls.size(), 1u);
    const juce::File started (recorder.calls[0].target);
    EXPECT_EQ (recorder.calls[0].kind, "default"); // as a double click opens it
    EXPECT_TRUE (recorder.calls[0].arguments.isEmpty());
    EXPECT_EQ (started.getFileName(), "QM-11-setup.exe");
    EXPECT_TRUE (qm::test::isOwnerOnly (started, 0700));
    EXPECT_EQ (started.getSize(), 300000);

    const auto folder = started.getParentDirectory();
    EXPECT_EQ (folder.getParentDirectory(), qm::platform::temporaryFolder());
    EXPECT_TRUE (folder.getFileName().startsWith ("qmharbor-"));
    EXPECT_EQ (folder.getFileName().length(), 9 + 32);
    EXPECT_TRUE (folder.getFileName().substring (9).containsOnly ("0123456789abcdef"));
    EXPECT_TRUE (qm::test::isOwnerOnly (folder, 0700));

    ASSERT_FALSE (progress.empty());
    EXPECT_DOUBLE_EQ (progress.back(), 0.9);
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    EXPECT_GT (progress.front(), 0.0);

    ASSERT_EQ (server.requests().size(), 1u);
    EXPECT_EQ (server.requests()[0].path, "/v1/downloads/qm11/QM-11-setup.exe");
}

TEST_F (DownloadTest, FailedChecksLeaveNothingRunnable)
{
    const auto data = bytesOf (200000, 2);
    struct Row
    {
        const char* name;
        juce::int64 listedSize;
        juce::String digest;
        const char* message;
    };
    const Row rows[] = {
        {"more bytes than listed", 100000, {}, "The download is not what the server listed; nothing was installed."},
        {"fewer bytes than listed",
         300000,
         {},
         "The download is incomplete or damaged; nothing was installed. Try again."},
        {"other content", -1, juce::String::repeatedString ("0", 64),
         "The download is incomplete or damaged; nothing was installed. Try again."},
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        publish ("qm33", "qm33/setup.exe", data, row.listedSize, row.digest);
        const auto result = installPlugin ("qm33", {});
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.message, row.message);
        EXPECT_TRUE (downloadFolders().isEmpty()); // a plug-in's folder goes with a failed download
    }

    // QM Harbor's own failed download stays where it is, but never becomes runnable.
    publish ("harbor", "harbor/setup.exe", data, 300000);
    EXPECT_EQ (installApp ({}).message, "The download is incomplete or damaged; nothing was installed. Try again.");
    ASSERT_EQ (downloadFolders().size(), 1);
    const auto left = downloadFolders()[0].getChildFile ("setup.exe");
    EXPECT_TRUE (left.existsAsFile());
#if ! JUCE_WINDOWS // Windows runs whatever it can read: there is no execute bit to keep off
    EXPECT_EQ (qm::platform::permissionBits (left) & 0111, 0);
#endif
    EXPECT_TRUE (recorder.calls.empty());
}

TEST_F (DownloadTest, ListedDigestInUpperCaseMatchesOnceReadFromTheManifest)
{
    const auto data = bytesOf (1000, 3);
    const auto payload = juce::JSON::parse (
        "{\"type\":\"qm-manifest\",\"harbor\":{\"version\":\"2.0\",\"win\":{\"file\":\"h/setup\",\"sha256\":\"" +
        digestOf (data).toUpperCase() + "\",\"size\":1000}}}");
    setCurrentManifest (readManifest (payload));
    LoopbackServer::Response r;
    r.body = data;
    server.route ("/v1/downloads/h/setup", r);

    const auto result = installApp ({});
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.message, "The QM Harbor 2.0 installer is open: follow its steps, then open QM Harbor again.");
}

TEST_F (DownloadTest, FileNamesNeverLeaveTheFreshFolder)
{
    struct Row
    {
        const char* listed;
        const char* saved;
    };
    const Row rows[] = {
        {"setup.exe", "setup.exe"}, {"a/b/setup.exe", "setup.exe"}, {"..\\..\\evil.exe", "evil.exe"},
        {"../..", "installer"},     {"dir/", "installer"},          {"..", "installer"},
        {".", "installer"},
    };
    for (auto& row : rows)
        EXPECT_EQ (downloadFileName (row.listed), row.saved) << row.listed;

    EXPECT_EQ (downloadRequestPath ("qm11/QM-11 Setup.exe"), "qm11/QM-11%20Setup.exe");
    EXPECT_EQ (downloadRequestPath ("a/b?c#d\\e"), "a/b%3Fc%23d%5Ce");

    const auto data = bytesOf (10, 4);
    publish ("qm11", "dl/..\\..\\escape.exe", data);
    EXPECT_TRUE (installPlugin ("qm11", {}).ok);
    ASSERT_EQ (recorder.calls.size(), 1u);
    EXPECT_EQ (juce::File (recorder.calls[0].target).getParentDirectory().getParentDirectory(),
               qm::platform::temporaryFolder());
}

TEST_F (DownloadTest, NamesThePathParserReadsAsElsewhereAreWrittenInsideTheFreshFolder)
{
    // A name read as "~..." on Linux resolves to a file in the working folder.
    const auto workingFolder = qm::test::freshFolder ("working");
    struct ScopedWorkingFolder
    {
        explicit ScopedWorkingFolder (const juce::File& folder) { folder.setAsCurrentWorkingDirectory(); }
        ~ScopedWorkingFolder() { previous.setAsCurrentWorkingDirectory(); }
        const juce::File previous = juce::File::getCurrentWorkingDirectory();
    } const inWorkingFolder (workingFolder);
    ASSERT_EQ (juce::File::getCurrentWorkingDirectory(), workingFolder);

    struct Row
    {
        const char* listed;
        const char* saved;
    };
    const Row rows[] = {
        {"qm11/~evil.sh", "~evil.sh"},     // "~" first: the home folder, or the working folder
        {"qm11/~root", "~root"},           // another user's home folder
        {"~", "~"},
        {"qm11/C:evil.exe", "C_evil.exe"}, // a drive-relative path on Windows
        {"setup.exe:hidden", "setup.exe_hidden"},
        {"qm11/CON", "_CON"}, // device names Windows opens in every folder
        {"nul.exe", "_nul.exe"},
        {"COM1", "_COM1"},
        {"Lpt9.setup.exe", "_Lpt9.setup.exe"},
        {"aux .exe", "_aux .exe"},
        {"setup.exe. .", "setup.exe"}, // Windows drops trailing dots and blanks
        {"...", "installer"},
        {"a<b>c|d?e*f\"g", "a_b_c_d_e_f_g"},
    };
    const auto installAndCheck = [&] (const Row& row)
    {
        qm::platform::temporaryFolder().deleteRecursively();
        qm::platform::temporaryFolder().createDirectory();
        recorder.calls.clear();
        const auto data = bytesOf (100, 8);
        publish ("qm11", row.listed, data);
        EXPECT_TRUE (installPlugin ("qm11", {}).ok);

        // The one file written is the one started, and it sits right inside the fresh folder.
        ASSERT_EQ (downloadFolders().size(), 1);
        const auto folder = downloadFolders()[0];
        const auto written = folder.findChildFiles (juce::File::findFilesAndDirectories, false);
        ASSERT_EQ (written.size(), 1);
        EXPECT_EQ (written[0].getFileName(), row.saved);
        EXPECT_EQ (written[0].getSize(), 100);
        ASSERT_EQ (recorder.calls.size(), 1u);
        EXPECT_EQ (juce::File (recorder.calls[0].target), written[0]);
        EXPECT_EQ (juce::File (recorder.calls[0].target).getParentDirectory(), folder);
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.listed);
        installAndCheck (row);
    }
    EXPECT_TRUE (workingFolder.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}

TEST_F (DownloadTest, ServerAnswersAndMissingEntries)
{
    setCurrentManifest ({});
    EXPECT_EQ (installPlugin ("qm11", {}).message, "There is no download for this plug-in yet.");
    EXPECT_EQ (installApp ({}).message, "There is no QM Harbor download yet.");
    EXPECT_TRUE (server.requests().empty());

    publish ("harbor", "harbor/setup.exe", bytesOf (10, 5));
    EXPECT_EQ (installPlugin ("harbor", {}).message, "There is no download for this plug-in yet.");

    auto entry = publish ("qm11", "qm11/setup.exe", bytesOf (10, 5));
    server.routeText ("/v1/downloads/qm11/setup.exe", 404, "gone");
    EXPECT_EQ (installPlugin ("qm11", {}).message, "The download failed (HTTP 404).");
    EXPECT_TRUE (downloadFolders().isEmpty());

    const ScopedEnv down ("QM_HARBOR_SERVER", juce::String ("http://127.0.0.1:1"));
    EXPECT_EQ (installPlugin ("qm11", {}).message, unreachableText());

    // A folder where the file should go.
    const auto target = qm::test::freshFolder ("blocked").getChildFile ("setup.exe");
    target.getChildFile ("keep").create();
    const ScopedEnv up ("QM_HARBOR_SERVER", server.baseUrl());
    server.route ("/v1/downloads/qm11/setup.exe", {200, {}, bytesOf (10, 5)});
    EXPECT_EQ (downloadFile (entry, target, {}).message, "Could not write " + target.getFullPathName() + ".");
}

#if JUCE_WINDOWS
TEST_F (DownloadTest, InstallerOfAFileTypeOnlyTheShellCanStartIsOpened)
{
    // Installers such as ".msi" are no programs: only the shell's default action finds what opens
    // them. A type registered for this test stands in, opened by the probe, which records its file.
    const auto record = qm::test::freshFolder ("shell-started").getChildFile ("arguments.bin");
    ASSERT_TRUE (qm::test::registerFileType (".qmsetup", "\"" + juce::File (QM_TEST_PROBE).getFullPathName() + "\" \""
                                                             + record.getFullPathName() + "\" \"%1\""));
    const qm::platform::ScopedLauncher system (qm::platform::systemLauncher());
    publish ("qm11", "qm11/QM-11-setup.qmsetup", bytesOf (5000, 8));

    const auto result = installPlugin ("qm11", {});
    EXPECT_EQ (result.message, "The installer is open: follow its steps to install QM-11 1.0.2.");
    ASSERT_TRUE (result.ok);
    ASSERT_EQ (downloadFolders().size(), 1);
    const auto installer = downloadFolders()[0].getChildFile ("QM-11-setup.qmsetup");
    EXPECT_TRUE (qm::test::isOwnerOnly (installer, 0700));

    for (int i = 0; i < 400 && ! record.existsAsFile(); ++i)
        juce::Thread::sleep (25);
    juce::MemoryBlock received;
    ASSERT_TRUE (record.loadFileAsData (received)) << "nothing opened the installer";
    // One argument, ended by a zero byte: the installer's own path.
    ASSERT_GT (received.getSize(), 1u);
    EXPECT_EQ (received[received.getSize() - 1], 0);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (received.getData()), (int) received.getSize() - 1),
               installer.getFullPathName());
}
#endif

TEST_F (DownloadTest, StartFailureIsReported)
{
    recorder.result = false;
    publish ("qm11", "qm11/setup.exe", bytesOf (10, 6));
    const auto result = installPlugin ("qm11", {});
    EXPECT_FALSE (result.ok);
    ASSERT_EQ (recorder.calls.size(), 1u);
    EXPECT_EQ (result.message, "Could not open the installer " + recorder.calls[0].target + ".");
}

TEST_F (DownloadTest, StopRequestEndsTheDownloadAfterTheChunkInHand)
{
    const auto entry = publish ("qm11", "qm11/big.exe", bytesOf (2 << 20, 7));
    const auto target = qm::test::freshFolder ("stop").getChildFile ("big.exe");

    struct Worker final : juce::Thread
    {
        Worker (ManifestEntry e, juce::File t)
            : juce::Thread ("download")
            , entry (e)
            , target (t)
        {
        }
        void run() override
        {
            signalThreadShouldExit(); // as shutdown does while the download runs
            result = downloadFile (entry, target, {});
        }
        ManifestEntry entry;
        juce::File target;
        Result result;
    } worker (entry, target);

    worker.startThread();
    ASSERT_TRUE (worker.waitForThreadToExit (30000));
    EXPECT_FALSE (worker.result.ok);
    EXPECT_EQ (worker.result.message, "Download stopped.");
    EXPECT_LT (target.getSize(), 2 << 20);
}

TEST (DownloadFolders, EachIsNewAndOwnerOnly)
{
    const auto a = makeDownloadFolder();
    const auto b = makeDownloadFolder();
    ASSERT_TRUE (a.isDirectory());
    ASSERT_TRUE (b.isDirectory());
    EXPECT_NE (a, b);
    EXPECT_TRUE (qm::test::isOwnerOnly (a, 0700));

    // The platform call refuses a path that already exists, so a planted folder is never reused.
    EXPECT_FALSE (qm::platform::createOwnerOnlyFolder (a));
#if ! JUCE_WINDOWS // making a symbolic link takes a privilege on Windows
    const auto link = qm::platform::temporaryFolder().getChildFile ("qmharbor-planted");
    ASSERT_TRUE (qm::test::freshFolder ("elsewhere").createSymbolicLink (link, false));
    EXPECT_FALSE (qm::platform::createOwnerOnlyFolder (link));
#endif
}
