// Feeds arbitrary bytes to QM Harbor's readers. The first byte chooses the reader:
//   0  manifest text: checked with the built-in key and taken as the server's reply
//   1  manifest payload: read without a signature; the Base64 decoder on the same text
//   2  account file (QM_HARBOR_ACCOUNT points at it)
//   3  settings file (QM_HARBOR_STATE points at its folder), then written and read again
//   4  server reply: body and error text, the reply reader's limit, a redirect's Location
//   5  a bundle's version files: moduleinfo.json, or Info.plist when the second byte is odd
// With QM_FUZZ_WRITE_SEEDS=<folder> the target writes seeds from QM Harbor's own writers and
// exits.
#include "fuzz/session/FuzzEnvironment.h"

#include "companion/services/Account.h"
#include "companion/services/Catalogue.h"
#include "companion/services/Files.h"
#include "companion/services/Manifest.h"
#include "companion/services/ServerClient.h"
#include "platform/TextChecks.h"
#include "companion/services/Settings.h"

#include <cstdlib>
#include <string>
#include <utility>

namespace
{
juce::File work;

juce::File accountPath()
{
    return work.getChildFile ("account.json");
}
juce::File stateFolder()
{
    return work.getChildFile ("state");
}
juce::File bundle()
{
    return work.getChildFile ("QM-11.vst3");
}

bool outsideTheBasicPlane (const juce::String& text)
{
    for (auto c : text)
        if (c > 0xffff || (c >= 0xd800 && c <= 0xdfff))
            return true;
    return false;
}

// The entries a round trip through the framework's JSON can keep: not the empty key (which
// has no property name), nor characters beyond U+FFFF (written as surrogate pairs, which its
// parser reads back as two separate surrogates).
juce::StringPairArray comparable (const juce::StringPairArray& pairs)
{
    juce::StringPairArray result (true);
    for (int i = 0; i < pairs.size(); ++i)
    {
        const auto key = pairs.getAllKeys()[i];
        const auto value = pairs.getAllValues()[i];
        if (key.isNotEmpty() && !outsideTheBasicPlane (key) && !outsideTheBasicPlane (value))
            result.set (key, value);
    }
    return result;
}

void checkSettingsRoundTrip()
{
    const auto loaded = qmh::loadSettings();
    if (!qmh::saveSettings (loaded))
        return;
    const auto again = qmh::loadSettings();
    const bool same = again.openAtLogin == loaded.openAtLogin && again.closeHintShown == loaded.closeHintShown &&
                      comparable (again.notified) == comparable (loaded.notified);
    if (!same)
        std::fprintf (stderr, "fuzz: settings written as:\n%s\n", qmh::settingsFile().loadFileAsString().toRawUTF8());
    qm::fuzz::check (same, "written settings read back the same");
}

void writeSeeds (const juce::File& folder)
{
    const auto fixtures = juce::File (QM_FUZZ_FIXTURE_DIR);
    for (const auto& file : fixtures.findChildFiles (juce::File::findFiles, false, "*.qmm"))
        qm::fuzz::writeSeed (folder, "manifest-" + file.getFileNameWithoutExtension(), 0, file.loadFileAsString());

    const auto signedText = fixtures.getChildFile ("signed-by-test-key.qmm").loadFileAsString();
    juce::StringArray parts;
    parts.addTokens (signedText.trim(), ".", {});
    if (parts.size() == 3)
    {
        juce::MemoryBlock payload;
        if (qmh::base64ToBytes (parts[1], payload))
            qm::fuzz::writeSeed (folder, "payload-test-key", 1, payload.getData(), payload.getSize());
    }

    qmh::saveAccount ({"someone@example.com", "qmt_0123456789abcdef"});
    qm::fuzz::writeSeed (folder, "account", 2, accountPath().loadFileAsString());

    qmh::AppSettings settings;
    settings.openAtLogin = false;
    settings.notified.set ("qm11", "1.0.2");
    settings.notified.set ("harbor", "2.0");
    qmh::saveSettings (settings);
    qm::fuzz::writeSeed (folder, "settings", 3, stateFolder().getChildFile ("settings.json").loadFileAsString());

    // The byte after the selector is the reply's status / 3 (or, for a bundle, which file).
    const std::pair<const char*, std::string> raw[] = {
        {"reply-error", std::string ("\x91") + R"({"error": "bad_login", "email": "a@b"})"},
        {"reply-token", std::string ("\x42") + R"({"email": "a@b", "token": "qmt_x"})"},
        {"moduleinfo",
         std::string ("\x02") + "{\n  \"Name\": \"QM-11\",\n  \"Version\": \"1.0.1\",\n  \"Classes\": [ {}, ],\n}"},
        {"plist", std::string ("\x01") + "<dict><key>CFBundleShortVersionString</key><string>1.0.2</string></dict>"},
    };
    for (const auto& [name, bytes] : raw)
        qm::fuzz::writeSeed (folder, name, name[0] == 'r' ? 4 : 5, bytes.data(), bytes.size());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    work = qm::fuzz::startIsolated().getChildFile ("harbor");
    work.createDirectory();
    ::setenv ("QM_HARBOR_ACCOUNT", accountPath().getFullPathName().toRawUTF8(), 1);
    ::setenv ("QM_HARBOR_STATE", stateFolder().getFullPathName().toRawUTF8(), 1);
    // Nothing here may reach a real server, whatever an input does.
    ::setenv ("QM_HARBOR_SERVER", "http://127.0.0.1:9", 1);
    bundle().getChildFile ("Contents/Resources").createDirectory();

    qm::fuzz::writeSeedsIfAsked (writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto selector = data[0] % 6;
    ++data;
    --size;
    const auto text = qm::fuzz::textOf (data, size);

    switch (selector)
    {
    case 0:
    {
        // Only the signed fixtures can check out (when this build trusts the test key).
        const auto manifest = qmh::checkManifest (text);
        for (const auto& [id, entry] : manifest.entries)
            qm::fuzz::check (manifest.valid && entry.isComplete(), "a checked manifest lists complete entries only");
        qmh::acceptManifestReply (200, text);
        break;
    }
    case 1:
    {
        const auto manifest = qmh::readManifest (qmh::parseJson (text));
        for (const auto& [id, entry] : manifest.entries)
            qm::fuzz::check (entry.isComplete() && entry.notes.length() <= 4000 &&
                                 manifest.entryFor (id).file == entry.file,
                             "the list holds complete entries with short notes");
        juce::MemoryBlock bytes;
        qmh::base64ToBytes (text, bytes);
        break;
    }
    case 2:
    {
        qm::fuzz::writeBytes (accountPath(), data, size);
        const auto account = qmh::loadAccount();
        qm::fuzz::check (account.token.isEmpty() || account.token.startsWith (qmh::tokenPrefix),
                         "only a token the server issues reads as signed in");
        break;
    }
    case 3:
        qm::fuzz::writeBytes (stateFolder().getChildFile ("settings.json"), data, size);
        checkSettingsRoundTrip();
        break;
    case 4:
    {
        if (size == 0)
            break;
        const auto body = qm::fuzz::textOf (data + 1, size - 1);
        qmh::Reply reply{(int)data[0] * 3, qmh::parseJson (body)};
        qmh::replyError (reply);

        juce::MemoryInputStream stream (data + 1, size - 1, false);
        juce::String limited;
        qmh::readTextLimited (stream, (juce::int64)data[0] * 16, limited);

        // The body's first line as the Location of a redirect from the server.
        const auto location = qm::isValidUtf8 (body) ? body.upToFirstOccurrenceOf ("\n", false, false) : body;
        const auto from = juce::String ("https://www.quillmere.com/v1/downloads/manifest.qmm");
        for (const bool isPost : {false, true})
            qm::fuzz::check (!qmh::isRedirectAllowed (from, location, isPost) ||
                                 location.startsWithIgnoreCase ("https:"),
                             "a redirect from https stays on https");
        qmh::originOf (location);
        break;
    }
    default:
    {
        if (size == 0)
            break;
        const bool plist = (data[0] & 1) != 0;
        const auto contents = bundle().getChildFile ("Contents");
        contents.getChildFile ("Info.plist").deleteFile();
        qm::fuzz::writeBytes (plist ? contents.getChildFile ("Info.plist")
                                    : contents.getChildFile ("Resources/moduleinfo.json"),
                              data + 1, size - 1);
        qmh::readBundleVersion (bundle());
        break;
    }
    }

    qm::fuzz::deliverPendingMessages();
    return 0;
}
