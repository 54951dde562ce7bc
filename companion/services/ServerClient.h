#pragma once

#include "DeadlineStream.h"
#include "Result.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Everything a conversation with the account and download server shares.
namespace qmh
{
/** The answer to one JSON request. */
struct Reply
{
    int status = 0; // HTTP status; 0 when the server did not answer at all
    juce::var body; // the reply parsed as JSON; void when nothing came back or it is not JSON
};

/** The server's base address without trailing "/": QM_HARBOR_SERVER when defined (also when
    empty), else the maker's server. Read anew on every call. */
juce::String serverBase();

/** The built-in base address. */
juce::String defaultServerBase();

/** Whether requests may go to this absolute address: https to any host, http only to a loopback
    host (127.0.0.0/8, ::1, localhost). Addresses with user information are refused. */
bool isAllowedServerAddress (const juce::String& url);

/** Whether a redirect from one address to another may be followed: the target must be an allowed
    address, https never leads to http, and a POST (whose body would be sent again) only goes to
    the same scheme, host and port. */
bool isRedirectAllowed (const juce::String& fromUrl, const juce::String& toUrl, bool isPost);

/** The scheme, host and port of an address in lower case ("http://127.0.0.1:8080"); empty when
    it is not an absolute http or https address. */
juce::String originOf (const juce::String& url);

/** One JSON POST to the base address followed by path (which starts with "/"). */
Reply postJson (const juce::String& path, const juce::var& body);

/** The request object, its properties set in the order given. */
juce::var jsonBody (const std::vector<std::pair<juce::String, juce::var>>& pairs);

/** The reply's "error" text, else "HTTP " and the status. */
juce::String replyError (const Reply& reply);

/** The computer's name as sign-in requests carry it. */
juce::String machineDisplayName();

/** The sentence every service reports when the server gave no answer. */
juce::String unreachableText();

/** An open GET: the stream of the reply body (null when none came back) and the final status
    after the redirects that were allowed. */
struct GetResponse
{
    int status = 0;
    std::unique_ptr<DeadlineStream> stream;

    /** Whether the reply was cut off by its time-out; it then counts as no answer. */
    bool timedOut() const { return stream != nullptr && stream->timedOut(); }
};

/** How a request is held to its time-out: as a whole (connecting, headers and body together),
    or, for a download, each stretch in which less than a chunk arrives. */
enum class TimeoutRule
{
    wholeRequest,
    untilProgressStops
};

/** A GET of an absolute address, following at most 5 allowed redirects; each hop is held to the
    time-out by the rule. */
GetResponse openGet (const juce::String& url, int timeoutMs, TimeoutRule rule = TimeoutRule::wholeRequest);

/** The time-out a request of timeoutMs really gets: its own, unless a ScopedRequestTimeout is
    alive. */
int effectiveTimeoutMs (int timeoutMs);

/** Gives every request the same short time-out for as long as it lives; for tests. */
class ScopedRequestTimeout
{
public:
    explicit ScopedRequestTimeout (int timeoutMs);
    ~ScopedRequestTimeout();

private:
    int previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedRequestTimeout)
};

/** Reads a stream to its end as UTF-8 text; false (and the text so far) once it passes maxBytes.
    Bytes that are not UTF-8 give an empty text. */
bool readTextLimited (juce::InputStream& stream, juce::int64 maxBytes, juce::String& text);
} // namespace qmh
