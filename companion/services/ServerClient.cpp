/*
 * Sends the GET and POST requests to the server and decides which addresses they may go to. Both
 * kinds run the same loop: check the address, open one connection under a time-out, then either
 * follow a redirect or hand back the reply. Redirects are followed here instead of by the
 * framework, so each new address passes the same checks before anything is sent to it. A request
 * that was not allowed or got no answer shows as status 0 or a null stream, not as an exception. A
 * process-wide override can replace the time-outs that callers ask for.
 */
#include "ServerClient.h"

#include "Files.h"
#include "platform/MachineName.h"
#include "platform/TextChecks.h"

#include <atomic>

namespace qmh
{
namespace
{
    // Redirects followed per request, so a request makes at most six connections.
    constexpr int maxRedirects = 5;
    constexpr juce::int64 maxReplyBytes = 1 << 20;

    // The parts of an address in comparable form: scheme and host in lower case, the host without
    // IPv6 brackets, the port filled in. The parts may be half filled while valid is false, so
    // valid has to be checked first.
    struct Address
    {
        bool valid = false;
        juce::String scheme, host, port, rest; // rest: path, query and fragment
    };

    bool isDigits (const juce::String& s)
    {
        return s.isNotEmpty() && s.containsOnly ("0123456789");
    }

    // Splits an address strictly and gives up at the first thing it does not expect. The result
    // turns valid only on the last step, so each early return is a refusal.
    Address parseAddress (const juce::String& url)
    {
        Address a;
        if (!qm::isValidUtf8 (url))
            return a;
        // Blanks and control characters are refused, not trimmed, so a line break cannot slip into
        // a request through the address.
        for (auto c : url)
            if (c <= 0x20 || c == 0x7f)
                return a;

        const auto schemeEnd = url.indexOf ("://");
        if (schemeEnd <= 0)
            return a;
        a.scheme = url.substring (0, schemeEnd).toLowerCase();
        if (a.scheme != "http" && a.scheme != "https")
            return a;

        const auto afterScheme = url.substring (schemeEnd + 3);
        // The host part ends at the first of these, so a query directly after the host is not
        // mistaken for part of it.
        auto authorityEnd = afterScheme.indexOfAnyOf ("/?#");
        if (authorityEnd < 0)
            authorityEnd = afterScheme.length();
        const auto authority = afterScheme.substring (0, authorityEnd);
        a.rest = afterScheme.substring (authorityEnd);

        // user@host forms are refused outright: they only ever serve to disguise the host.
        if (authority.containsAnyOf ("@\\"))
            return a;

        juce::String portText;
        // An IPv6 host contains colons itself, so it must be bracketed for the port to be found.
        // After the closing bracket only a colon with a port may follow.
        if (authority.startsWithChar ('['))
        {
            const auto close = authority.indexOfChar (']');
            if (close < 0)
                return a;
            a.host = authority.substring (1, close).toLowerCase();
            const auto after = authority.substring (close + 1);
            if (after.isNotEmpty())
            {
                if (!after.startsWithChar (':'))
                    return a;
                portText = after.substring (1);
                if (portText.isEmpty())
                    return a;
            }
        }
        else
        {
            // The first colon splits host from port. An IPv6 host without brackets leaves more
            // colons in the port text and fails the digit check below.
            const auto colon = authority.indexOfChar (':');
            a.host = (colon < 0 ? authority : authority.substring (0, colon)).toLowerCase();
            if (colon >= 0)
            {
                portText = authority.substring (colon + 1);
                if (portText.isEmpty())
                    return a;
            }
        }

        if (a.host.isEmpty())
            return a;
        if (portText.isNotEmpty())
        {
            // The length is tested before the number is read, so a long run of digits cannot
            // overflow getIntValue.
            if (!isDigits (portText) || portText.length() > 5 || portText.getIntValue() < 1 ||
                portText.getIntValue() > 65535)
                return a;
            // Writing the number back drops leading zeros: "0443" becomes "443", so equal ports
            // compare equal as text.
            a.port = juce::String (portText.getIntValue());
        }
        else
        {
            a.port = a.scheme == "https" ? "443" : "80";
        }
        a.valid = true;
        return a;
    }

    bool isLoopbackHost (const juce::String& host)
    {
        if (host == "localhost" || host == "::1")
            return true;

        juce::StringArray parts;
        parts.addTokens (host, ".", {});
        if (parts.size() != 4)
            return false;
        for (auto& part : parts)
            if (!isDigits (part) || part.length() > 3 || part.getIntValue() > 255)
                return false;
        return parts[0].getIntValue() == 127;
    }

    // Makes a full address from a redirect's Location header, or an empty text when there is
    // nothing usable. It does not judge the target; that is left to isRedirectAllowed.
    juce::String resolveLocation (const juce::String& from, const juce::String& location)
    {
        if (!qm::isValidUtf8 (location))
            return {};
        const auto loc = location.trim();
        if (loc.isEmpty())
            return {};
        if (loc.contains ("://"))
            return loc;

        const auto base = parseAddress (from);
        if (!base.valid)
            return {};
        // Such a location names a new host and takes over only the scheme.
        if (loc.startsWith ("//"))
            return base.scheme + ":" + loc;

        const auto origin = originOf (from);
        if (loc.startsWithChar ('/'))
            return origin + loc;

        // A relative location replaces the part after the last slash: with rest "/a/b?x=1" and
        // location "c" the path becomes "/a/" and the result ends in "/a/c". The query is cut
        // first because it may contain slashes of its own.
        auto path = base.rest.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
        path = path.upToLastOccurrenceOf ("/", true, false);
        if (path.isEmpty())
            path = "/";
        return origin + path + loc;
    }

    // Bytes that are not valid UTF-8 give an empty text, which is also what a multi-byte character
    // cut off at the end leads to.
    juce::String utf8TextOf (const juce::MemoryOutputStream& bytes)
    {
        const auto* data = static_cast<const char*> (bytes.getData());
        const auto size = static_cast<int> (bytes.getDataSize());
        return juce::CharPointer_UTF8::isValidString (data, size) ? juce::String::fromUTF8 (data, size) : juce::String();
    }

    bool isRedirectStatus (int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    // Download progress that renews the time-out: one chunk as the download reads it.
    constexpr juce::int64 downloadProgressBytes = 65536;

    // 0 means no override. It is atomic because requests on any thread read it.
    std::atomic<int>& timeoutOverrideMs()
    {
        static std::atomic<int> value { 0 };
        return value;
    }

    // The stream is null when the connection failed; the status and headers are filled in either
    // way.
    struct Opened
    {
        int status = 0;
        juce::StringPairArray headers;
        std::unique_ptr<DeadlineStream> stream;
    };

    // One request without redirects, connected under its deadline. A request whose time ran out
    // before the reply's headers came is one that got no answer.
    Opened openOnce (const juce::URL& url, bool post, const juce::String& extraHeaders, int timeoutMs,
                     TimeoutRule rule)
    {
        Opened opened;
        auto web = std::make_unique<juce::WebInputStream> (url, post);
        if (extraHeaders.isNotEmpty())
            web->withExtraHeaders (extraHeaders);
        // With the framework's own redirects off, a 3xx reply comes back to the loops in openGet
        // and postJson, which check the target first.
        web->withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);

        // A step of 0 is passed for requests whose time-out covers the whole exchange.
        const auto step = rule == TimeoutRule::untilProgressStops ? downloadProgressBytes : juce::int64 {0};
        auto stream = std::make_unique<DeadlineStream> (std::move (web), timeoutMs, step);
        const auto connected = stream->connect();
        // Status and headers have to be read before the stream is moved away below.
        opened.status = stream->getStatusCode();
        opened.headers = stream->getResponseHeaders();
        if (connected)
            opened.stream = std::move (stream);
        return opened;
    }
} // namespace

juce::String defaultServerBase()
{
    return "https://accounts.quillmere.com";
}

juce::String serverBase()
{
    bool defined = false;
    auto base = environmentValue ("QM_HARBOR_SERVER", defined);
    // Only an undefined variable selects the default. One defined as empty gives an empty base,
    // which no address check accepts, so requests fail instead of going to the default server.
    if (!defined)
        base = defaultServerBase();
    // Callers append paths that begin with "/", so a slash kept here would be doubled.
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);
    return base;
}

juce::String originOf (const juce::String& url)
{
    const auto a = parseAddress (url);
    if (!a.valid)
        return {};
    // The port is written even when it is the scheme's default, so an address with ":443" and the
    // same https address without it have equal origins. Brackets go back around an IPv6 host to
    // keep its colons apart from the port.
    const auto host = a.host.containsChar (':') ? "[" + a.host + "]" : a.host;
    return a.scheme + "://" + host + ":" + a.port;
}

// Any host is accepted over https; plain http is accepted only for this machine itself.
bool isAllowedServerAddress (const juce::String& url)
{
    const auto a = parseAddress (url);
    if (!a.valid)
        return false;
    return a.scheme == "https" || isLoopbackHost (a.host);
}

bool isRedirectAllowed (const juce::String& fromUrl, const juce::String& toUrl, bool isPost)
{
    const auto from = parseAddress (fromUrl);
    const auto to = parseAddress (toUrl);
    if (!from.valid || !to.valid || !isAllowedServerAddress (toUrl))
        return false;
    // This also refuses a step from https to http on the loopback host, which the check above
    // would let through.
    if (from.scheme == "https" && to.scheme != "https")
        return false;
    // A POST carries a body, which must not be passed on to another host, scheme or port.
    if (isPost && originOf (fromUrl) != originOf (toUrl))
        return false;
    return true;
}

// Reads to the end or until more than maxBytes have arrived; exactly maxBytes still counts as
// complete. A failed read ends the loop like a normal end and returns true, so callers have to ask
// the stream itself whether it timed out.
bool readTextLimited (juce::InputStream& stream, juce::int64 maxBytes, juce::String& text)
{
    juce::MemoryOutputStream bytes;
    juce::HeapBlock<char> buffer (16384);
    for (;;)
    {
        const auto n = stream.read (buffer.get(), 16384);
        if (n <= 0)
            break;
        bytes.write (buffer.get(), static_cast<size_t> (n));
        if (static_cast<juce::int64> (bytes.getDataSize()) > maxBytes)
        {
            text = utf8TextOf (bytes);
            return false;
        }
    }
    text = utf8TextOf (bytes);
    return true;
}

// Both request functions read the override once at their start, so changing it does not affect a
// request already under way.
int effectiveTimeoutMs (int timeoutMs)
{
    const auto shortened = timeoutOverrideMs().load();
    return shortened > 0 ? shortened : timeoutMs;
}

// The override applies to requests on all threads while this object lives. Keeping the previous
// value allows nesting, provided that scopes end in the reverse order of their start.
ScopedRequestTimeout::ScopedRequestTimeout (int timeoutMs)
    : previous (timeoutOverrideMs().exchange (timeoutMs))
{
}

ScopedRequestTimeout::~ScopedRequestTimeout()
{
    timeoutOverrideMs().store (previous);
}

// Returns the last reply reached, with its body still unread in the stream. A redirect that is
// refused, lacks a usable Location or comes after the fifth hop is returned as it is, so the
// caller sees its 3xx status.
GetResponse openGet (const juce::String& url, int timeoutMs, TimeoutRule rule)
{
    const auto timeout = effectiveTimeoutMs (timeoutMs);
    auto current = url;
    for (int hop = 0;; ++hop)
    {
        GetResponse response;
        if (!isAllowedServerAddress (current))
            return response;

        // Every hop opens a new stream with the full time-out, so a chain of redirects can take
        // longer than one time-out in total.
        auto opened = openOnce (juce::URL (current), false, {}, timeout, rule);
        response.status = opened.status;
        response.stream = std::move (opened.stream);
        if (response.stream == nullptr)
            return response;

        if (isRedirectStatus (response.status) && hop < maxRedirects)
        {
            const auto next = resolveLocation (current, opened.headers["Location"]);
            if (next.isNotEmpty() && isRedirectAllowed (current, next, false))
            {
                current = next;
                continue;
            }
        }
        return response;
    }
}

// Sends the body as JSON and reads the whole reply before returning. The reply's body stays void
// when the text is too long or is not JSON, while its status is kept.
Reply postJson (const juce::String& path, const juce::var& body)
{
    const auto text = juce::JSON::toString (body, true, 15);
    // The byte count leaves out the terminating zero, so only the JSON text itself is sent.
    juce::MemoryBlock data (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto timeout = effectiveTimeoutMs (15000);

    auto current = serverBase() + path;
    for (int hop = 0;; ++hop)
    {
        Reply reply;
        if (!isAllowedServerAddress (current))
            return reply;

        auto opened = openOnce (juce::URL (current).withPOSTData (data), true,
                                "Content-Type: application/json\r\nAccept: application/json", timeout,
                                TimeoutRule::wholeRequest);
        reply.status = opened.status;
        if (opened.stream == nullptr)
            return reply;

        // Only 307 and 308 keep the method; the body goes again only to the same origin.
        if ((reply.status == 307 || reply.status == 308) && hop < maxRedirects)
        {
            const auto next = resolveLocation (current, opened.headers["Location"]);
            if (next.isNotEmpty() && isRedirectAllowed (current, next, true))
            {
                current = next;
                continue;
            }
        }

        juce::String replyText;
        const auto complete = readTextLimited (*opened.stream, maxReplyBytes, replyText);
        // Time can run out during the read, which readTextLimited does not report. The status
        // already received is dropped too, so callers see status 0.
        if (opened.stream->timedOut())
            return {}; // half a reply is no answer
        if (complete)
            reply.body = parseJson (replyText);
        return reply;
    }
}

juce::var jsonBody (const std::vector<std::pair<juce::String, juce::var>>& pairs)
{
    auto object = std::make_unique<juce::DynamicObject>();
    for (auto& [key, value] : pairs)
        object->setProperty (juce::Identifier (key), value);
    // The var takes over the reference-counted object, so the unique_ptr must let go of it here or
    // it would be deleted twice.
    return juce::var (object.release());
}

// Prefers the server's own "error" text and falls back to the status; a request that got no answer
// reads "HTTP 0".
juce::String replyError (const Reply& reply)
{
    if (reply.body.isObject())
    {
        const auto error = reply.body.getProperty ("error", {}).toString();
        if (error.isNotEmpty())
            return error;
    }
    return "HTTP " + juce::String (reply.status);
}

juce::String machineDisplayName()
{
    return qm::platform::machineName();
}

juce::String unreachableText()
{
    return "The Quillmere server could not be reached. Check the internet connection and try again.";
}
} // namespace qmh
