/*
 * Checks the client's address rules, JSON requests and redirect handling. The first tests feed
 * tables of strings to the deciding functions. The later ones start a LoopbackServer, point
 * QM_HARBOR_SERVER at it through ScopedEnv, call postJson or openGet, and then read back what the
 * server received. The base is read from the environment on every call, so the ScopedEnv has to
 * outlive the requests. Status 0 means the client refused to send at all.
 */
#include "HarborTestSupport.h"
#include "LoopbackServer.h"

#include "companion/services/ServerClient.h"

#include <gmock/gmock.h>

using namespace qmh;
using qmh::test::LoopbackServer;
using qmh::test::ScopedEnv;

// Plain http passes only for a host spelled as this machine: localhost in any case, the IPv6
// loopback, or four decimal numbers beginning with 127. The short and hex spellings are refused
// even though many resolvers read them as loopback.
TEST (ServerAddress, HttpsAnywhereHttpOnlyToLoopback)
{
    struct Row
    {
        const char* url;
        bool allowed;
    };
    // The host has to match to its end, so a name that merely begins with a loopback address
    // fails. In a user@host address the real host follows the @. Ports end at 65535, so 99999
    // fails, as does a colon with no number.
    const Row rows[] = {
        {"https://accounts.quillmere.com", true},
        {"HTTPS://Accounts.Quillmere.com:8443/v1", true},
        {"https://10.0.0.1", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.255.3.4/v1/x", true},
        {"http://[::1]:9000/", true},
        {"http://localhost", true},
        {"http://LOCALHOST:1", true},
        {"http://0.0.0.0:8080", false},
        {"http://10.1.2.3", false},
        {"http://192.168.0.1", false},
        {"http://accounts.quillmere.com", false},
        {"http://127.0.0.1.example.com", false},
        {"http://127.1", false},
        {"http://0x7f.0.0.1", false},
        {"http://127.0.0.256", false},
        {"http://localhost.example", false},
        {"http://[::2]", false},
        {"http://127.0.0.1@evil.example", false},
        {"https://user@accounts.quillmere.com", false},
        {"http://127.0.0.1:99999", false},
        {"http://127.0.0.1:", false},
        {"http://127.0.0.1 /x", false},
        {"ftp://127.0.0.1", false},
        {"file:///etc/passwd", false},
        {"127.0.0.1:8080", false},
        {"", false},
    };
    // EXPECT_EQ carries on after a mismatch, so the address is printed to tell which row failed.
    for (auto& row : rows)
        EXPECT_EQ (isAllowedServerAddress (row.url), row.allowed) << row.url;
}

// A target must be an allowed address and must not drop from https to http. A POST must also keep
// scheme, host and port, so going from loopback http to https is fine for a GET but not for a
// POST.
TEST (ServerAddress, RedirectRules)
{
    struct Row
    {
        const char* from;
        const char* to;
        bool post;
        bool allowed;
    };
    // Port 443 is the https default, so writing it out does not change the origin.
    const Row rows[] = {
        {"https://a.example/x", "https://b.example/y", false, true},
        {"https://a.example/x", "http://127.0.0.1/y", false, false}, // never https -> http
        {"http://127.0.0.1:1/x", "https://a.example/y", false, true},
        {"http://127.0.0.1:1/x", "http://127.0.0.2:1/y", false, true},
        {"http://127.0.0.1:1/x", "http://10.0.0.1/y", false, false},
        {"https://a.example/x", "https://a.example:443/z", true, true}, // same origin: body may go again
        {"https://a.example/x", "https://b.example/x", true, false},    // never to another host
        {"http://127.0.0.1:1/x", "http://127.0.0.1:2/x", true, false},  // nor another port
        {"http://127.0.0.1:1/x", "https://127.0.0.1:1/x", true, false},
        {"https://a.example/x", "not a url", false, false},
    };
    for (auto& row : rows)
        EXPECT_EQ (isRedirectAllowed (row.from, row.to, row.post), row.allowed) << row.from << " -> " << row.to;
}

// An unset variable gives the built-in default, while a set one is used with its trailing slashes
// removed. The inner braces end one override before the next begins.
TEST (ServerAddress, BaseComesFromTheEnvironmentOnEveryCall)
{
    {
        const ScopedEnv env ("QM_HARBOR_SERVER", std::nullopt);
        EXPECT_EQ (serverBase(), defaultServerBase());
        EXPECT_TRUE (defaultServerBase().startsWith ("https://"));
        // Request paths begin with a slash, so a base ending in one would double it.
        EXPECT_FALSE (defaultServerBase().endsWithChar ('/'));
    }
    {
        const ScopedEnv env ("QM_HARBOR_SERVER", juce::String ("http://127.0.0.1:5000//"));
        EXPECT_EQ (serverBase(), "http://127.0.0.1:5000");
    }
    // Set but empty differs from unset: the default does not step in, and the post below has
    // nowhere to go.
    const ScopedEnv env ("QM_HARBOR_SERVER", juce::String());
    EXPECT_EQ (serverBase(), "");
    EXPECT_EQ (postJson ("/v1/account/login", jsonBody ({})).status, 0);
}

// A non-empty error member of a JSON object becomes the text; anything else falls back to "HTTP"
// and the status. The array row contains the word error but has no member of that name.
TEST (ServerReplies, ErrorTextAndRequestBodyOrder)
{
    struct Row
    {
        int status;
        const char* body;
        const char* error;
    };
    const Row rows[] = {
        {400, R"({"error":"bad_email"})", "bad_email"},
        {502, nullptr, "HTTP 502"},
        {500, R"({"error":""})", "HTTP 500"},
        {500, R"(["error"])", "HTTP 500"},
        {0, nullptr, "HTTP 0"},
    };
    for (auto& row : rows)
    {
        Reply reply{row.status, row.body != nullptr ? juce::JSON::parse (row.body) : juce::var()};
        EXPECT_EQ (replyError (reply), row.error);
    }

    // Passing true asks for one line. Pairs keep the order they were given in, which lets later
    // tests compare whole bodies as text.
    const auto text = juce::JSON::toString (jsonBody ({{"email", "a@b.c"}, {"purpose", "reset"}}), true);
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_LT (text.indexOf ("\"email\""), text.indexOf ("\"purpose\""));
}

// An error status is still an answer: 400 and 502 come through unchanged, and the body stays void
// when it is not JSON.
TEST (ServerReplies, PostGoesToTheBaseWithJsonAndReadsAnyReply)
{
    LoopbackServer server;
    server.routeText ("/v1/account/login", 400, R"({"error":"bad_email"})");
    server.routeText ("/v1/account/signin", 502, "<html>bad gateway</html>");
    // Without trimming, the requested path would start with three slashes and miss the route.
    const ScopedEnv env ("QM_HARBOR_SERVER", server.baseUrl() + "//");

    const auto reply = postJson ("/v1/account/login", jsonBody ({{"email", "a@b.c"}, {"purpose", "signup"}}));
    EXPECT_EQ (reply.status, 400);
    EXPECT_EQ (replyError (reply), "bad_email");

    const auto html = postJson ("/v1/account/signin", jsonBody ({}));
    EXPECT_EQ (html.status, 502);
    EXPECT_TRUE (html.body.isVoid());

    const auto requests = server.requests();
    // Stops the test on a wrong count, since the indexing below would run past the end.
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].path, "/v1/account/login");
    EXPECT_EQ (requests[0].body, R"({"email": "a@b.c", "purpose": "signup"})");
}

// The status stays 200 for these bodies, so a caller cannot take the status alone as proof of a
// usable reply.
TEST (ServerReplies, HostileReplyBodiesReadAsNoJson)
{
    LoopbackServer server;
    const ScopedEnv env ("QM_HARBOR_SERVER", server.baseUrl());
    auto raw = [] (const char* bytes) { return juce::String::fromUTF8 (bytes, (int)std::strlen (bytes)); };
    // 2 << 20 is 2097152 characters. The third body is cut off after the colon; the last three are
    // complete JSON apart from stray bytes that are not valid UTF-8, placed before, inside and
    // after the text.
    const juce::String bodies[] = {
        juce::String::repeatedString ("[", 200000),                            // would exhaust the stack
        "{\"error\":\"" + juce::String::repeatedString ("x", 2 << 20) + "\"}", // larger than any reply
        "{\"error\":",
        juce::String::fromUTF8 ("\xff\xfe{\"error\":\"bad_email\"}"),
        raw ("{\"error\":\"bad_email\x80\"}"),
        raw ("{\"error\":\"bad_email\"}\xff"),
    };
    for (auto& body : bodies)
    {
        server.routeText ("/v1/account/login", 200, body);
        const auto reply = postJson ("/v1/account/login", jsonBody ({}));
        EXPECT_EQ (reply.status, 200);
        EXPECT_TRUE (reply.body.isVoid()) << body.substring (0, 40);
    }
}

// 307 and 308 ask for the same method and body at the new address, so following one to another
// host would hand over the password.
TEST (ServerRedirects, PostBodyNeverGoesToAnotherHost)
{
    LoopbackServer first;
    // This address is loopback too, so it is allowed in itself and only the same-origin rule for a
    // POST can stop the redirect.
    LoopbackServer other ("127.0.0.2");
    // If this server were not listening, its empty request list below would prove nothing.
    ASSERT_GT (other.port(), 0);
    other.routeText ("/v1/account/signin", 200, R"({"token":"qmt_stolen"})");

    LoopbackServer::Response away;
    away.status = 307;
    away.headers.set ("Location", other.baseUrl() + "/v1/account/signin");
    first.route ("/v1/account/signin", away);

    LoopbackServer::Response sameHost;
    sameHost.status = 308;
    // A relative Location resolves against the request's own address and so keeps the origin.
    sameHost.headers.set ("Location", "/v1/account/signin-here");
    first.route ("/v1/account/login", sameHost);
    first.routeText ("/v1/account/signin-here", 200, R"({"ok":true})");

    const ScopedEnv env ("QM_HARBOR_SERVER", first.baseUrl());
    const auto refused = postJson ("/v1/account/signin", jsonBody ({{"password", "secret-pass"}}));
    // A refused redirect is handed back as the reply itself, not as status 0.
    EXPECT_EQ (refused.status, 307);
    EXPECT_TRUE (other.requests().empty());

    const auto followed = postJson ("/v1/account/login", jsonBody ({{"email", "a@b.c"}}));
    EXPECT_EQ (followed.status, 200);
    const auto requests = first.requests();
    // The refused sign-in, the login, and the login repeated at its new path.
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[2].path, "/v1/account/signin-here");
    EXPECT_EQ (requests[2].body, R"({"email": "a@b.c"})");
}

TEST (ServerRedirects, GetFollowsAllowedRedirectsOnly)
{
    LoopbackServer first;
    LoopbackServer other ("127.0.0.2");
    other.routeText ("/manifest", 200, "listed");

    LoopbackServer::Response toOther;
    toOther.status = 302;
    toOther.headers.set ("Location", other.baseUrl() + "/manifest");
    first.route ("/go", toOther);

    LoopbackServer::Response toOffMachine;
    toOffMachine.status = 302;
    // Plain http to a host off this machine, so the redirect is refused and its 302 is returned.
    toOffMachine.headers.set ("Location", "http://10.255.255.1/manifest");
    first.route ("/away", toOffMachine);

    LoopbackServer::Response loop;
    loop.status = 302;
    loop.headers.set ("Location", "/loop");
    first.route ("/loop", loop);

    auto followed = openGet (first.baseUrl() + "/go", 5000);
    ASSERT_NE (followed.stream, nullptr);
    EXPECT_EQ (followed.status, 200);
    EXPECT_EQ (followed.stream->readEntireStreamAsString(), "listed");

    EXPECT_EQ (openGet (first.baseUrl() + "/away", 5000).status, 302);
    EXPECT_EQ (openGet (first.baseUrl() + "/loop", 5000).status, 302);
    // One request for /go, one for /away, and six for /loop: the first try plus five redirects.
    // The manifest request reached the other server and is not counted here.
    EXPECT_EQ (first.requests().size(), 1u + 1u + 6u); // the loop gives up after 5 redirects
}

// Status 0 alone could also come from a failed connection; the empty request list is what shows
// that neither the POST nor the GET went out.
TEST (ServerAddress, RefusedBaseSendsNothing)
{
    // 0.0.0.0 reaches this machine on Linux, so a request that wrongly went out would be seen.
    LoopbackServer server;
    const ScopedEnv env ("QM_HARBOR_SERVER", "http://0.0.0.0:" + juce::String (server.port()));
    EXPECT_EQ (postJson ("/v1/account/login", jsonBody ({})).status, 0);
    EXPECT_EQ (openGet (serverBase() + "/v1/downloads/manifest.qmm", 5000).status, 0);
    EXPECT_TRUE (server.requests().empty());
}
