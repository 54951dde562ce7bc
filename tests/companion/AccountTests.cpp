/*
 * Drives the account calls from outside: a loopback HTTP server answers them, and the tests check
 * the returned sentence, the JSON that was sent and the account file on disk. The fixture points
 * two environment variables at the server and at a fresh folder, which is how the calls find both.
 * A test sets a route's reply first, makes the call, then looks at the recorded requests and the
 * file. The tables run their rows against one server and one folder, so requests pile up and a
 * file left by one row is there for the next.
 */
#include "HarborTestSupport.h"
#include "LoopbackServer.h"

#include "companion/services/Account.h"
#include "companion/services/Files.h"
#include "companion/services/ServerClient.h"
#include "platform/FileWrite.h"
#include "platform/OwnerOnly.h"

#include <gmock/gmock.h>

using namespace qmh;
using qmh::test::LoopbackServer;
using qmh::test::ScopedEnv;

namespace
{
class AccountTest : public ::testing::Test
{
protected:
    // The server is a member, so it is already built when its address is read here. The folder
    // must be assigned before its path goes into the environment.
    void SetUp() override
    {
        folder = qm::test::freshFolder ("account");
        accountEnv =
            std::make_unique<ScopedEnv> ("QM_HARBOR_ACCOUNT", folder.getChildFile ("account.json").getFullPathName());
        serverEnv = std::make_unique<ScopedEnv> ("QM_HARBOR_SERVER", server.baseUrl());
    }

    // Searches subfolders too and takes every file name, so a temporary file left beside the
    // account file would be read as well.
    juce::String allFilesText() const
    {
        juce::String text;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
            text << entry.getFile().loadFileAsString();
        return text;
    }

    // Members are destroyed in reverse order: both environment overrides end before the folder and
    // the server they point at.
    LoopbackServer server;
    juce::File folder;
    std::unique_ptr<ScopedEnv> accountEnv, serverEnv;
};

// Text that is not JSON parses to an empty value, and looking up a key in that gives an empty
// string, so a bad body fails the comparison instead of stopping the run.
juce::var bodyOf (const LoopbackServer::Request& r)
{
    return juce::JSON::parse (r.body);
}
} // namespace

TEST_F (AccountTest, SignInSendsTrimmedAddressAndStoresTheReplyOwnerOnly)
{
    folder.getChildFile ("account.json").replaceWithText ("{}"); // an older file, with the usual mode
    server.routeText ("/v1/account/signin", 200, R"({"email":"Ann@Example.com","token":"qmt_abc123"})");

    // The spaces around the address must be gone in the request, while the space inside the
    // password has to survive.
    const auto result = signIn ("  ann@example.com ", "correct horse 9");
    EXPECT_TRUE (result.ok);
    // The sentence and the file use the address as the server spells it, with its capitals, not as
    // it was typed.
    EXPECT_EQ (result.message, "Signed in as Ann@Example.com.");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    // Position 1 is straight after the opening brace, so this fixes both the compact form and the
    // e-mail address as the first key.
    EXPECT_EQ (requests[0].body.indexOf ("\"email\""), 1);
    EXPECT_EQ (bodyOf (requests[0])["email"].toString(), "ann@example.com");
    EXPECT_EQ (bodyOf (requests[0])["password"].toString(), "correct horse 9");
    EXPECT_EQ (bodyOf (requests[0])["machine_name"].toString(), machineDisplayName());

    const auto file = folder.getChildFile ("account.json");
    // The file existed before the sign-in with ordinary rights, so this fails if saving merely
    // keeps the mode of the file it replaces.
    EXPECT_TRUE (qm::test::isOwnerOnly (file, 0600));
    // The stored text has CR LF line ends on whichever platform the test runs.
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
    EXPECT_EQ (loadAccount().email, "Ann@Example.com");
    EXPECT_EQ (loadAccount().token, "qmt_abc123");

    // Nothing but the account file is left, and the password is in no file.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
    EXPECT_FALSE (allFilesText().contains ("correct horse 9"));
}

// None of these replies may count as a sign-in, not even those with status 200.
TEST_F (AccountTest, SignInRepliesGiveTheirSentences)
{
    struct Row
    {
        int status;
        const char* body;
        bool ok;
        const char* message;
    };
    // An error word in the body outranks the status: bad_email with status 200 still gives the
    // address sentence. An unknown word is shown in brackets, as with teapot, and without a word
    // the status number is shown. A token must be text that starts with qmt_ in lower case and
    // goes on after it, so "qmt_" alone fails. A reply with no token at all falls back to the HTTP
    // sentence, but one with a good token and no address gets the address sentence.
    const Row rows[] = {
        {401, R"({"error":"bad_login"})", false,
         "Wrong e-mail or password. No account yet? Create one with the e-mail address of your purchase."},
        {429, R"({"error":"too_many_tries"})", false,
         "Too many wrong passwords. Wait 15 minutes, or set a new password."},
        {200, R"({"error":"bad_email"})", false, "That does not look like an e-mail address."},
        {400, R"({"error":"weak_password"})", false, "The password needs at least 8 characters."},
        {500, "{}", false, "Could not sign in (HTTP 500)."},
        {502, "<html>down</html>", false, "Could not sign in (HTTP 502)."},
        {418, R"({"error":"teapot"})", false, "Could not sign in (teapot)."},
        {200, R"({"email":"a@b.c"})", false, "Could not sign in (HTTP 200)."},
        {200, R"({"email":"a@b.c","token":"abc_123"})", false, "Could not sign in (the server sent no valid token)."},
        {200, R"({"email":"a@b.c","token":"qmt_"})", false, "Could not sign in (the server sent no valid token)."},
        {200, R"({"email":"a@b.c","token":"QMT_1"})", false, "Could not sign in (the server sent no valid token)."},
        {200, R"({"email":"a@b.c","token":{"t":"qmt_1"}})", false,
         "Could not sign in (the server sent no valid token)."},
        {200, R"({"email":"a@b.c","token":["qmt_1"]})", false, "Could not sign in (the server sent no valid token)."},
        // An address that is no text would be shown and stored as the framework's name for it.
        {200, R"({"email":{"x":1},"token":"qmt_1"})", false,
         "Could not sign in (the server sent no valid e-mail address)."},
        {200, R"({"email":["a@b.c"],"token":"qmt_1"})", false,
         "Could not sign in (the server sent no valid e-mail address)."},
        {200, R"({"email":42,"token":"qmt_1"})", false, "Could not sign in (the server sent no valid e-mail address)."},
        {200, R"({"email":null,"token":"qmt_1"})", false,
         "Could not sign in (the server sent no valid e-mail address)."},
        {200, R"({"token":"qmt_1"})", false, "Could not sign in (the server sent no valid e-mail address)."},
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.body);
        // Setting the route again replaces the reply of the row before.
        server.routeText ("/v1/account/signin", row.status, row.body);
        const auto result = signIn ("a@b.c", "pw-123456");
        EXPECT_EQ (result.ok, row.ok);
        EXPECT_EQ (result.message, row.message);
        // The folder starts empty and no row may save, so one wrongly accepted reply would also
        // make the later rows fail here.
        EXPECT_FALSE (folder.getChildFile ("account.json").exists());
    }
}

TEST_F (AccountTest, UnreachableServerAndUnsavableFile)
{
    {
        // Nothing is expected to listen on port 1, so the connection is refused at once. The
        // override ends with this block, and the calls below reach the fixture's server again.
        const ScopedEnv down ("QM_HARBOR_SERVER", juce::String ("http://127.0.0.1:1"));
        EXPECT_EQ (signIn ("a@b.c", "x").message, unreachableText());
        EXPECT_EQ (sendCode ("a@b.c", CodePurpose::reset).message, unreachableText());
        // The password has ten characters, enough to pass the length check that is made before
        // sending; a shorter one would give the password sentence instead.
        EXPECT_EQ (verifyCode ("a@b.c", "1", "longenough").message, unreachableText());
    }

    // A folder where the account file should be: the sign-in cannot be kept.
    folder.getChildFile ("account.json").createDirectory();
    // The server accepts the sign-in, so the failure can only come from saving it.
    server.routeText ("/v1/account/signin", 200, R"({"email":"a@b.c","token":"qmt_1"})");
    const auto result = signIn ("a@b.c", "x");
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, "Could not save the sign-in on this computer.");
}

TEST_F (AccountTest, AFailedWriteKeepsTheSignInThatWasSaved)
{
    server.routeText ("/v1/account/signin", 200, R"({"email":"a@b.c","token":"qmt_first"})");
    ASSERT_TRUE (signIn ("a@b.c", "x").ok);
    const auto file = folder.getChildFile ("account.json");
    // Kept as text so that the file can be compared whole after the failed write.
    const auto saved = file.loadFileAsString();

    server.routeText ("/v1/account/signin", 200, R"({"email":"d@e.f","token":"qmt_second"})");
    {
        // Writes fail only while this object lives. The second sign-in gets a good reply from the
        // server and breaks at the save, which must report failure and leave the first account in
        // place.
        const qm::platform::ScopedFailingWrites failing;
        const auto result = signIn ("d@e.f", "y");
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.message, "Could not save the sign-in on this computer.");
    }
    EXPECT_EQ (file.loadFileAsString(), saved);
    // A failed save must not loosen the rights of the file that stays.
    EXPECT_TRUE (qm::test::isOwnerOnly (file, 0600));
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1) << "no partial file is left";
}

TEST_F (AccountTest, CodeRequestsByStatus)
{
    struct Row
    {
        int status;
        const char* body;
        bool ok;
        const char* message;
    };
    // Here the status alone picks the sentence for 400, 429 and 503, as their bodies are empty
    // objects. For other failures the error word is shown if there is one: 500 with mail_down
    // gives "mail_down", while 404 with a body that is not JSON gives "HTTP 404".
    const Row rows[] = {
        {200, "{}", true, "A 6-digit code is on its way to ann@example.com."},
        {400, "{}", false, "That does not look like an e-mail address."},
        {429, "{}", false, "Too many codes asked for this address (5 an hour, 10 a day). Try again later."},
        {503, "{}", false, "Accounts are not available yet."},
        {500, R"({"error":"mail_down"})", false, "Could not send the code (mail_down)."},
        {404, "not json", false, "Could not send the code (HTTP 404)."},
    };
    for (auto& row : rows)
    {
        server.routeText ("/v1/account/login", row.status, row.body);
        // The sentence shows the address in lower case, but the request below carries it trimmed
        // with its capitals kept.
        const auto result = sendCode ("  Ann@Example.COM ", CodePurpose::signup);
        EXPECT_EQ (result.ok, row.ok) << row.status;
        EXPECT_EQ (result.message, row.message);
    }
    // The rows all send the same body, so looking at the last request is enough.
    const auto sent = server.requests().back();
    EXPECT_EQ (bodyOf (sent)["email"].toString(), "Ann@Example.COM");
    EXPECT_EQ (bodyOf (sent)["purpose"].toString(), "signup");
    // The order of the keys is part of the check: the address comes before the purpose.
    EXPECT_LT (sent.body.indexOf ("\"email\""), sent.body.indexOf ("\"purpose\""));
}

TEST_F (AccountTest, VerifyCode)
{
    // Seven characters are too few even when their UTF-8 form is longer than eight bytes.
    const auto shortPassword = juce::String::fromUTF8 ("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
    ASSERT_EQ (shortPassword.length(), 7);
    // The length is counted in characters: seven two-byte letters make 14 bytes and are still
    // refused. The refusal comes before the network, so the server has seen nothing.
    EXPECT_EQ (verifyCode ("a@b.c", "123456", shortPassword).message, "The password needs at least 8 characters.");
    EXPECT_TRUE (server.requests().empty());

    struct Row
    {
        const char* body;
        bool ok;
        const char* message;
    };
    const Row rows[] = {
        {R"({"error":"bad_code"})", false, "That code is not right. Check the e-mail and try again."},
        {R"({"error":"code_expired"})", false, "That code has expired. Ask for a new one."},
        {R"({"error":"weak_password"})", false, "The password needs at least 8 characters."},
        {R"({"email":"a@b.c","token":"qmt_z"})", true, "Signed in as a@b.c."},
    };
    for (auto& row : rows)
    {
        // Picks the status from the body's first key. Characters 2 and 3 are "er" in {"error" and
        // "em" in {"email", so the error rows are sent with 400 and the good one with 200.
        server.routeText ("/v1/account/verify", row.body[2] == 'e' && row.body[3] == 'r' ? 400 : 200, row.body);
        // Spaces are taken out of the code wherever they stand, so " 123 456 " is sent as 123456.
        // The password keeps its space.
        const auto result = verifyCode (" a@b.c ", " 123 456 ", "new password");
        EXPECT_EQ (result.ok, row.ok) << row.body;
        EXPECT_EQ (result.message, row.message);
    }
    const auto sent = bodyOf (server.requests().back());
    EXPECT_EQ (sent["code"].toString(), "123456");
    EXPECT_EQ (sent["email"].toString(), "a@b.c");
    EXPECT_EQ (sent["password"].toString(), "new password");
}

// Signing out has to work locally whatever the server does; telling the server is only tried when
// there is a usable token.
TEST_F (AccountTest, SignOutAlwaysDeletesTheFile)
{
    server.routeText ("/v1/account/logout", 200, "{}");
    const auto file = folder.getChildFile ("account.json");

    // Without the prefix: not signed in, so no request, but the file still goes.
    file.replaceWithText (R"({"email":"a@b.c","token":"abc"})");
    EXPECT_EQ (signOut().message, "Signed out.");
    EXPECT_TRUE (server.requests().empty());
    EXPECT_FALSE (file.exists());

    ASSERT_TRUE (saveAccount ({"a@b.c", "qmt_live"}));
    EXPECT_TRUE (signOut().ok);
    // The first sign-out sent nothing, so this one request belongs to the second.
    ASSERT_EQ (server.requests().size(), 1u);
    EXPECT_EQ (bodyOf (server.requests()[0])["token"].toString(), "qmt_live");
    EXPECT_FALSE (file.exists());

    ASSERT_TRUE (saveAccount ({"a@b.c", "qmt_live"}));
    // The override lasts to the end of the test. The lost request is not reported: the user still
    // reads "Signed out." and the file is gone.
    const ScopedEnv down ("QM_HARBOR_SERVER", juce::String ("http://127.0.0.1:1"));
    EXPECT_EQ (signOut().message, "Signed out.");
    EXPECT_FALSE (file.exists());
}

// The prefix rule holds on writing as well as on reading, so a token that could not be loaded
// again is never stored.
TEST_F (AccountTest, SaveRefusesTokensWithoutThePrefix)
{
    EXPECT_FALSE (saveAccount ({"a@b.c", "bearer 1"}));
    EXPECT_FALSE (folder.getChildFile ("account.json").exists());
}

TEST_F (AccountTest, HostileAccountFilesReadAsNotSignedIn)
{
    const auto file = folder.getChildFile ("account.json");
    // The length comes from strlen, so the bytes passed in must not contain a zero.
    auto raw = [] (const char* bytes) { return juce::String::fromUTF8 (bytes, (int)std::strlen (bytes)); };
    // Covers wrong JSON types, missing fields, bad prefixes, nesting 100000 levels deep, which a
    // parser without a depth limit could answer with a stack overflow, and a file of more than
    // 70000 characters.
    const juce::String rows[] = {
        "",
        "null",
        "[]",
        "\"qmt_1\"",
        "{",
        R"({"email":"a@b.c"})",
        R"({"email":"a@b.c","token":12345})",
        R"({"email":"a@b.c","token":"qmt_"})",
        R"({"email":"a@b.c","token":"xqmt_1"})",
        R"({"email":"a@b.c","token":["qmt_1"]})",
        R"({"email":{"x":1},"token":"qmt_1"})",
        R"({"email":42,"token":"qmt_1"})",
        R"({"token":"qmt_1"})",
        juce::String::repeatedString ("[", 100000),
        juce::String::repeatedString ("{\"a\":", 100000),
        "{\"email\":\"a@b.c\",\"token\":\"qmt_1\"," + juce::String::repeatedString (" ", 70000) + "}",
        // Bytes that are not UTF-8: in a value, and a lead byte at the very end.
        raw ("{\"email\":\"a@b.c\x80\",\"token\":\"qmt_1\"}"),
        raw ("{\"email\":\"a@b.c\",\"token\":\"qmt_1\"}\xff"),
    };
    for (auto& text : rows)
    {
        file.replaceWithText (text);
        const auto account = loadAccount();
        // One bad field empties both: with "email":42 the token is good and still must not come
        // back. The message is cut to 60 characters because the longest row has 500000.
        EXPECT_TRUE (account.token.isEmpty()) << text.substring (0, 60);
        EXPECT_TRUE (account.email.isEmpty()) << text.substring (0, 60);
    }

    juce::MemoryBlock garbage (4096);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random random (7);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = static_cast<char> (random.nextInt (256));
    // Written as data, since these bytes are not text and must reach the disk unchanged.
    file.replaceWithData (garbage.getData(), garbage.getSize());
    EXPECT_TRUE (loadAccount().token.isEmpty());

    // The file has to go first, because a folder cannot be made under a name that a file holds.
    file.deleteFile();
    file.createDirectory();
    EXPECT_TRUE (loadAccount().token.isEmpty());
}

TEST_F (AccountTest, AddressesBeyondTheBasicPlaneKeepTheirBytes)
{
    // "a", U+1F600, "b@x.y" in UTF-8: the address as typed and as it must come back out.
    const std::string smiley = "\xF0\x9F\x98\x80", replacement = "\xEF\xBF\xBD";
    const auto typed = "a" + smiley + "b@x.y";
    const auto address = juce::String::fromUTF8 (typed.data(), (int)typed.size());
    struct Row
    {
        const char* name;
        juce::String reply;
        std::string shown;
    };
    // The pair d83d, de00 stands for 0x10000 + 0x3d * 0x400 + 0x200 = 0x1F600. Swapped halves do
    // not join, so each becomes its own replacement character. After an escaped backslash the
    // letters ud83d are plain text and must stay as they are.
    const Row rows[] = {
        {"escaped as a surrogate pair", R"({"email":"a\ud83d\ude00b@x.y","token":"qmt_1"})", typed},
        {"escaped in upper case", R"({"email":"a\uD83D\uDE00b@x.y","token":"qmt_1"})", typed},
        {"as UTF-8", "{\"email\":\"" + address + "\",\"token\":\"qmt_1\"}", typed},
        // Half a pair is no character: it reads as the replacement character, never as bytes
        // that are not UTF-8.
        {"a lone high half", R"({"email":"a\ud83db@x.y","token":"qmt_1"})", "a" + replacement + "b@x.y"},
        {"a lone low half", R"({"email":"a\ude00b@x.y","token":"qmt_1"})", "a" + replacement + "b@x.y"},
        {"a lone half written out",
         "{\"email\":\"a" + juce::String::charToString (0xd83d) + "b@x.y\",\"token\":\"qmt_1\"}",
         "a" + replacement + "b@x.y"},
        {"halves swapped", R"({"email":"a\ude00\ud83db@x.y","token":"qmt_1"})",
         "a" + replacement + replacement + "b@x.y"},
        {"an escaped backslash before u", R"({"email":"a\\ud83db@x.y","token":"qmt_1"})", "a\\ud83db@x.y"},
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        server.routeText ("/v1/account/signin", 200, row.reply);
        const auto result = signIn (address, "pw-123456");
        EXPECT_TRUE (result.ok);
        // Compared as std::string, so the UTF-8 bytes themselves have to match.
        EXPECT_EQ (result.message.toStdString(), "Signed in as " + row.shown + ".");
        EXPECT_EQ (loadAccount().email.toStdString(), row.shown);

        // What was sent, and what the file holds, read by a parser that joins the halves.
        const auto sent = server.requests().back().body.toStdString();
        // The character leaves as two escapes in lower case, not as raw UTF-8.
        EXPECT_NE (sent.find ("a\\ud83d\\ude00b@x.y"), std::string::npos) << sent;
        const auto stored = folder.getChildFile ("account.json").loadFileAsString();
        EXPECT_EQ (parseJson (stored)["email"].toString().toStdString(), row.shown);
    }
}

TEST_F (AccountTest, LocationFollowsTheEnvironment)
{
    // Takes away the path set by the fixture, so the default place below the user's configuration
    // folder is used.
    const ScopedEnv unset ("QM_HARBOR_ACCOUNT", juce::String());
    EXPECT_EQ (accountFile(), qm::test::userConfigFolder().getChildFile ("Quillmere/Harbor/account.json"));
    ASSERT_TRUE (saveAccount ({"a@b.c", "qmt_1"}));
    // The default place gets the same owner-only mode as a path given by the environment.
    EXPECT_TRUE (qm::test::isOwnerOnly (accountFile(), 0600));
}
