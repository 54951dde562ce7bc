#include "HarborTestSupport.h"

#include "LoopbackServer.h"
#include "companion/services/Files.h"
#include "companion/services/ServerClient.h"

#include <gmock/gmock.h>

using namespace qmh;
using qmh::test::fixtureText;

namespace
{
juce::String modulus (const char* keyName)
{
    return fixtureText (juce::String (keyName) + ".modulus.txt").trim();
}

juce::StringArray partsOf (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text.trim(), ".", {});
    return parts;
}

juce::MemoryBlock decoded (const juce::String& base64)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (base64ToBytes (base64, bytes));
    return bytes;
}

juce::String encoded (const juce::MemoryBlock& bytes)
{
    return juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
}

juce::String withPart (const juce::String& text, int index, const juce::String& replacement)
{
    auto parts = partsOf (text);
    parts.set (index, replacement);
    return parts.joinIntoString (".");
}

juce::MemoryBlock hexToBytes (const juce::String& hex)
{
    juce::MemoryBlock out;
    for (int i = 0; i + 1 < hex.length(); i += 2)
    {
        const auto b = static_cast<char> (hex.substring (i, i + 2).getHexValue32());
        out.append (&b, 1);
    }
    return out;
}

struct TextCase
{
    const char* name;
    std::function<juce::String (const juce::String& signedText)> make;
    const char* key;
    bool accepted;
};

std::vector<TextCase> textCases()
{
    const auto flipByte = [] (juce::MemoryBlock bytes, size_t index)
    {
        bytes[index] = static_cast<char> (bytes[index] ^ 0x01);
        return bytes;
    };

    return {
        {"openssl-signed text", [] (auto& t) { return t.trim(); }, "manifest-test-key", true},
        {"line feed at the end", [] (auto& t) { return t.trim() + "\n"; }, "manifest-test-key", true},
        {"blanks and CR LF around it", [] (auto& t) { return "  " + t.trim() + "\r\n"; }, "manifest-test-key", true},
        {"one payload byte flipped",
         [=] (auto& t) { return withPart (t, 1, encoded (flipByte (decoded (partsOf (t)[1]), 20))); },
         "manifest-test-key", false},
        {"one signature byte flipped",
         [=] (auto& t) { return withPart (t, 2, encoded (flipByte (decoded (partsOf (t)[2]), 100))); },
         "manifest-test-key", false},
        {"lower-case prefix", [] (auto& t) { return "qmm1" + t.trim().substring (4); }, "manifest-test-key", false},
        {"four parts", [] (auto& t) { return t.trim() + ".AAAA"; }, "manifest-test-key", false},
        {"empty fourth part", [] (auto& t) { return t.trim() + "."; }, "manifest-test-key", false},
        {"Base64 wrapped over two lines",
         [] (auto& t)
         {
             const auto payload = partsOf (t)[1];
             return withPart (t, 1, payload.substring (0, 64) + "\n" + payload.substring (64));
         },
         "manifest-test-key", false},
        {"signature one byte short (its leading zero dropped)",
         [] (auto& t)
         {
             const auto sig = decoded (partsOf (t)[2]);
             EXPECT_EQ (sig[0], 0); // the fixture was made so that this row keeps the same number
             juce::MemoryBlock shorter (static_cast<const char*> (sig.getData()) + 1, sig.getSize() - 1);
             return withPart (t, 2, encoded (shorter));
         },
         "manifest-test-key", false},
        {"signature one zero byte longer",
         [] (auto& t)
         {
             juce::MemoryBlock longer (1, true);
             longer.append (decoded (partsOf (t)[2]).getData(), decoded (partsOf (t)[2]).getSize());
             return withPart (t, 2, encoded (longer));
         },
         "manifest-test-key", false},
        {"signature equal to the modulus",
         [] (auto& t) { return withPart (t, 2, encoded (hexToBytes (modulus ("manifest-test-key")))); },
         "manifest-test-key", false},
        {"signature of all 0xff bytes (above the modulus)",
         [] (auto& t)
         {
             juce::MemoryBlock ff (256);
             ff.fillWith (0xff);
             return withPart (t, 2, encoded (ff));
         },
         "manifest-test-key", false},
        {"signed with another key", [] (auto& t) { return t.trim(); }, "key-2001-bit", false},
        {"2000-bit key", [] (auto&) { return fixtureText ("signed-by-2000-bit-key.qmm"); }, "key-2000-bit", false},
        {"2001-bit key", [] (auto&) { return fixtureText ("signed-by-2001-bit-key.qmm"); }, "key-2001-bit", true},
        {"empty text", [] (auto&) { return juce::String(); }, "manifest-test-key", false},
        {"prefix only", [] (auto&) { return juce::String ("QMM1.."); }, "manifest-test-key", false},
        {"characters outside Base64", [] (auto& t) { return withPart (t, 1, "e30!"); }, "manifest-test-key", false},
        {"a byte that is not UTF-8", [] (auto&) { return juce::String::fromUTF8 ("QMM1\xae.", 6); },
         "manifest-test-key", false},
        {"Base64 not a whole group", [] (auto& t) { return withPart (t, 2, partsOf (t)[2].dropLastCharacters (1)); },
         "manifest-test-key", false},
    };
}
} // namespace

TEST (ManifestCheck, EachTextFormIsAcceptedOrRefusedAndOnlyAcceptedOnesBecomeCurrent)
{
    const qmh::test::ScopedCurrentManifest keep;
    const auto signedText = fixtureText ("signed-by-test-key.qmm");
    ASSERT_TRUE (signedText.startsWith ("QMM1."));

    for (auto& row : textCases())
    {
        SCOPED_TRACE (row.name);
        const auto text = row.make (signedText);
        const auto key = modulus (row.key);

        const auto checked = checkManifest (text, key);
        EXPECT_EQ (checked.valid, row.accepted);

        // Whatever was current before stays current after a refused text.
        Manifest sentinel;
        sentinel.valid = true;
        sentinel.published = 42;
        setCurrentManifest (sentinel);
        const auto result = acceptManifestReply (200, text, key);
        EXPECT_EQ (result.ok, row.accepted);
        EXPECT_EQ (result.message, row.accepted ? juce::String() : manifestRefusedText());
        EXPECT_EQ (currentManifest().published, row.accepted ? checked.published : 42);
    }
}

TEST (ManifestCheck, AcceptedTextReadsAsItsPayload)
{
    const auto m = checkManifest (fixtureText ("signed-by-test-key.qmm"), modulus ("manifest-test-key"));
    ASSERT_TRUE (m.valid);
    EXPECT_GT (m.published, 1766300000 - 1);
    EXPECT_EQ (m.versions["qm11"], "1.0.2");
    EXPECT_EQ (m.entryFor ("qm11").file, "qm11/QM-11-1.0.2-setup.exe");
    EXPECT_EQ (m.entryFor ("qm11").size, 1048576);
    EXPECT_EQ (m.entryFor ("harbor").version, "1.0.4");
    EXPECT_FALSE (m.versions.containsKey ("harbor"));
}

TEST (ManifestCheck, BuiltInKeyIsTheConfiguredOneAndNotStoredInPlain)
{
    const auto builtIn = builtInModulusHex();
    EXPECT_EQ (builtIn.length() % 2, 0);
#if QMH_TRUSTS_TEST_KEY
    EXPECT_TRUE (builtIn.equalsIgnoreCase (modulus ("manifest-test-key")));
    EXPECT_TRUE (checkManifest (fixtureText ("signed-by-test-key.qmm")).valid);
#endif

    // Neither the modulus bytes nor its hexadecimal text stand in the program file.
    juce::MemoryBlock program;
    ASSERT_TRUE (juce::File::getSpecialLocation (juce::File::currentExecutableFile).loadFileAsData (program));
    const auto raw = hexToBytes (builtIn);
    const std::string haystack (static_cast<const char*> (program.getData()), program.getSize());
    const std::string rawNeedle (static_cast<const char*> (raw.getData()) + 1, 64); // any 64-byte stretch would do
    EXPECT_EQ (haystack.find (rawNeedle), std::string::npos);
    EXPECT_EQ (haystack.find (builtIn.toLowerCase().substring (0, 64).toStdString()), std::string::npos);
    EXPECT_EQ (haystack.find (builtIn.toUpperCase().substring (0, 64).toStdString()), std::string::npos);
}

TEST (ManifestCheck, VerifyRefusesMalformedModulusText)
{
    juce::MemoryBlock message ("x", 1), signature (256, true);
    for (auto bad : {"", "zz", "0x00ff", "12 34"})
        EXPECT_FALSE (verifyRsaSha256 (message, signature, bad)) << bad;
}

TEST (ManifestCheck, Base64DecoderIsStrict)
{
    struct Row
    {
        const char* text;
        bool ok;
        const char* bytes;
    };
    const Row rows[] = {
        {"", true, ""},           {"YWJj", true, "abc"},    {"YWI=", true, "ab"},      {"YQ==", true, "a"},
        {"YWJ", false, nullptr},  {"Y===", false, nullptr}, {"YW Jj", false, nullptr}, {"YWJj\n", false, nullptr},
        {"YW-j", false, nullptr},
    };
    for (auto& row : rows)
    {
        juce::MemoryBlock bytes;
        EXPECT_EQ (base64ToBytes (row.text, bytes), row.ok) << row.text;
        if (row.ok)
        {
            EXPECT_EQ (bytes.toString(), juce::String (row.bytes)) << row.text;
        }
    }
}

TEST (ManifestRead, PayloadFieldsAndHostileShapes)
{
    const auto payload = qmh::parseJson (R"({"type":"qm-manifest","published":1700000000,
        "products":{
          "qm11":{"version":"1.0.2","notes":"n","win":{"file":"a/b.exe","sha256":")" +
                                         juce::String::repeatedString ("AB", 32) + R"(","size":5}},
          "qm33":{"version":"1.0.3"},
          "qmbad":{"version":"2","win":{"file":"x","sha256":"abc","size":5}},
          "qmneg":{"version":"2","win":{"file":"x","sha256":")" +
                                         juce::String::repeatedString ("ab", 32) + R"(","size":-5}},
          "qmstr":{"version":"2","win":{"file":"x","sha256":")" +
                                         juce::String::repeatedString ("ab", 32) + R"(","size":"5"}},
          "qmarr":[1,2]},
        "harbor":{"version":"1.0.9","win":{"file":"h.exe","sha256":")" +
                                         juce::String::repeatedString ("cd", 32) + R"(","size":7}},
        "installer":{"version":"1","win":{"file":"","sha256":")" +
                                         juce::String::repeatedString ("cd", 32) + R"(","size":7}}})");
    const auto m = readManifest (payload);
    ASSERT_TRUE (m.valid);
    EXPECT_EQ (m.published, 1700000000);
    EXPECT_EQ (m.entryFor ("qm11").sha256, juce::String::repeatedString ("ab", 32));
    EXPECT_EQ (m.versions["qm33"], "1.0.3");
    EXPECT_FALSE (m.entryFor ("qm33").isComplete());
    for (auto id : {"qmbad", "qmneg", "qmstr", "qmarr", "installer"})
        EXPECT_EQ (m.entries.count (id), 0u) << id;
    EXPECT_TRUE (m.entryFor ("harbor").isComplete());

    // Entry ids match exactly; version lookups ignore case.
    EXPECT_FALSE (m.entryFor ("QM11").isComplete());
    EXPECT_EQ (m.versions["QM11"], "1.0.2");

    // Notes keep their first 4000 characters.
    const auto longNotes =
        qmh::parseJson (R"({"version":"1","notes":")" + juce::String::repeatedString ("x", 4100) + R"("})");
    EXPECT_EQ (readManifestEntry ("win", longNotes).notes.length(), 4000);

    // Payloads that are no manifest.
    for (auto text : {R"({"type":"qm-manifests"})", R"({"type":"QM-MANIFEST"})", R"({"type":1})", "[]", "null",
                      "\"qm-manifest\"", "{"})
        EXPECT_FALSE (readManifest (qmh::parseJson (text)).valid) << text;
    EXPECT_TRUE (readManifest (qmh::parseJson (R"({"type":"qm-manifest","products":"none"})")).valid);
}

TEST (ManifestFetchReply, StatusDecidesWhatHappensToTheCurrentManifest)
{
    const qmh::test::ScopedCurrentManifest keep;
    const auto key = modulus ("manifest-test-key");
    const auto good = fixtureText ("signed-by-test-key.qmm");

    setCurrentManifest ({});
    const auto unreachable = acceptManifestReply (0, good, key);
    EXPECT_FALSE (unreachable.ok);
    EXPECT_EQ (unreachable.message, unreachableText());
    EXPECT_FALSE (currentManifest().valid);

    ASSERT_TRUE (acceptManifestReply (200, good, key).ok);
    const auto proved = currentManifest().published;
    for (int status : {404, 503})
    {
        const auto r = acceptManifestReply (status, "<html>gone</html>", key);
        EXPECT_TRUE (r.ok);
        EXPECT_TRUE (r.message.isEmpty());
        EXPECT_EQ (currentManifest().published, proved);
    }
    const auto errorPage = acceptManifestReply (500, "<html>oops</html>", key);
    EXPECT_FALSE (errorPage.ok);
    EXPECT_EQ (errorPage.message, manifestRefusedText());
    EXPECT_EQ (currentManifest().published, proved);
}

#if QMH_TRUSTS_TEST_KEY
TEST (ManifestFetch, ServerTextBecomesCurrentAndA404KeepsIt)
{
    const qmh::test::ScopedCurrentManifest keep;
    setCurrentManifest ({});
    qmh::test::LoopbackServer server;
    server.routeText ("/v1/downloads/manifest.qmm", 200, fixtureText ("signed-by-test-key.qmm"));
    const qmh::test::ScopedEnv env ("QM_HARBOR_SERVER", server.baseUrl());

    const auto fetched = fetchManifest();
    EXPECT_TRUE (fetched.ok);
    EXPECT_TRUE (fetched.message.isEmpty());
    EXPECT_TRUE (currentManifest().entryFor ("qm11").isComplete());

    server.routeText ("/v1/downloads/manifest.qmm", 404, "gone");
    EXPECT_TRUE (fetchManifest().ok);
    EXPECT_TRUE (currentManifest().entryFor ("qm11").isComplete());

    ASSERT_EQ (server.requests().size(), 2u);
    EXPECT_EQ (server.requests()[0].method, "GET");
}
#endif
