// A server that answers, but only a few bytes at a time: every request still ends by its
// time-out, and a download ends only once it stops making progress.
#include "HarborTestSupport.h"
#include "LoopbackServer.h"

#include "companion/services/Account.h"
#include "companion/services/Downloads.h"
#include "companion/services/ServerClient.h"
#include "platform/Folders.h"
#include "platform/Launcher.h"

#include <gmock/gmock.h>
#include <juce_cryptography/juce_cryptography.h>

using namespace qmh;
using qmh::test::LoopbackServer;
using qmh::test::ScopedEnv;

namespace
{
constexpr int timeoutMs = 2000;

// 64 bytes every 100 ms: well above the 100 bytes a second that a plain transfer time-out
// tolerates, and it keeps every reply below going for twenty seconds or more.
LoopbackServer::Response dripping (int status, const juce::MemoryBlock& body, int paddingHeaders = 0)
{
    LoopbackServer::Response r;
    r.status = status;
    r.body = body;
    for (int i = 0; i < paddingHeaders; ++i)
        r.headers.set ("X-Padding-" + juce::String (i), juce::String::repeatedString ("p", 100));
    r.dripBytes = 64;
    r.dripPauseMs = 100;
    return r;
}

juce::MemoryBlock textBytes (const juce::String& text, int padTo = 0)
{
    // Blanks after a JSON reply or a manifest line change nothing about what they say.
    const auto padded = text + juce::String::repeatedString (" ", juce::jmax (0, padTo - text.length()));
    return {padded.toRawUTF8(), padded.getNumBytesAsUTF8()};
}

juce::MemoryBlock randomBytes (size_t size)
{
    juce::MemoryBlock data (size);
    juce::Random random (11);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char> (random.nextInt (256));
    return data;
}

class SlowServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = qm::test::freshFolder ("slow-server");
        qm::platform::temporaryFolder().deleteRecursively();
        qm::platform::temporaryFolder().createDirectory();
    }

    ManifestEntry publishDownload (const juce::MemoryBlock& data)
    {
        ManifestEntry e;
        e.file = "qm11/setup.exe";
        e.version = "1.0.2";
        e.size = static_cast<juce::int64> (data.getSize());
        e.sha256 = juce::SHA256 (data.getData(), data.getSize()).toHexString();
        Manifest m;
        m.valid = true;
        m.entries["qm11"] = e;
        setCurrentManifest (m);
        return e;
    }

    const qmh::test::ScopedCurrentManifest keep;
    juce::File folder;
    qm::platform::RecordingLauncher recorder;
    qm::platform::ScopedLauncher useRecorder {recorder};
};
} // namespace

TEST_F (SlowServerTest, DrippedRepliesEndAsNoAnswerWithinTheTimeOut)
{
    const ScopedRequestTimeout shortTimeout (timeoutMs);
    const auto account = folder.getChildFile ("account.json");
    const ScopedEnv accountFile ("QM_HARBOR_ACCOUNT", account.getFullPathName());
    const auto signedIn = textBytes (R"({"email":"ann@example.com","token":"qmt_slow"})", 13000);
    const auto manifest = textBytes (qmh::test::fixtureText ("signed-by-test-key.qmm").trim(), 13000);
    const auto installer = randomBytes (13000);

    struct Row
    {
        const char* name;
        const char* path;
        LoopbackServer::Response reply;
        std::function<Result()> call;
        juce::String message;
    };
    const auto download = [] { return installPlugin ("qm11", {}); };
    const Row rows[] = {
        {"sign-in, slow headers", "/v1/account/signin", dripping (200, signedIn, 120),
         [] { return signIn ("ann@example.com", "correct horse"); }, unreachableText()},
        {"sign-in, slow body", "/v1/account/signin", dripping (200, signedIn),
         [] { return signIn ("ann@example.com", "correct horse"); }, unreachableText()},
        {"code request, slow headers", "/v1/account/login", dripping (200, textBytes ("{}"), 120),
         [] { return sendCode ("ann@example.com", CodePurpose::signup); }, unreachableText()},
        {"manifest, slow headers", "/v1/downloads/manifest.qmm", dripping (200, manifest, 120), fetchManifest,
         unreachableText()},
        {"manifest, slow body", "/v1/downloads/manifest.qmm", dripping (200, manifest), fetchManifest,
         unreachableText()},
        {"download, slow headers", "/v1/downloads/qm11/setup.exe", dripping (200, installer, 120), download,
         unreachableText()},
        {"download, slow body", "/v1/downloads/qm11/setup.exe", dripping (200, installer), download,
         "The download is incomplete or damaged; nothing was installed. Try again."},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A server of its own per row: where a cancel cannot close the connection (Windows),
        // the last row's server is still busy dripping into it.
        LoopbackServer server;
        const ScopedEnv serverEnv ("QM_HARBOR_SERVER", server.baseUrl());
        account.deleteFile();
        const auto before = publishDownload (installer);
        server.route (row.path, row.reply);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = row.call();
        const auto took = juce::Time::getMillisecondCounterHiRes() - started;

        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.message, row.message);
        // Each reply would take twenty seconds or more; the bound only tells "ended by the
        // time-out" from "waited for the server".
        EXPECT_LT (took, 3 * timeoutMs);
        EXPECT_FALSE (account.exists());
        EXPECT_EQ (currentManifest().entryFor ("qm11").sha256, before.sha256);
        EXPECT_TRUE (recorder.calls.empty());
        EXPECT_TRUE (qm::platform::temporaryFolder()
                         .findChildFiles (juce::File::findDirectories, false, "qmharbor-*")
                         .isEmpty());
    }
}

TEST_F (SlowServerTest, ADownloadThatKeepsComingOutlastsItsTimeOut)
{
    const ScopedRequestTimeout shortTimeout (1500);
    // Eight chunks 300 ms apart: the whole takes longer than the time-out, no chunk does.
    const auto installer = randomBytes (8 * 65536);
    publishDownload (installer);
    auto reply = dripping (200, installer);
    reply.dripBytes = 65536;
    reply.dripPauseMs = 300;
    LoopbackServer server;
    const ScopedEnv serverEnv ("QM_HARBOR_SERVER", server.baseUrl());
    server.route ("/v1/downloads/qm11/setup.exe", reply);

    const auto result = installPlugin ("qm11", {});
    EXPECT_TRUE (result.ok) << result.message;
    ASSERT_EQ (recorder.calls.size(), 1u);
    EXPECT_EQ (juce::File (recorder.calls[0].target).getSize(), 8 * 65536);
}
