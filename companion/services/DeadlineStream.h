#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <memory>
#include <thread>

// A time limit for one web request. JUCE's own time-out only ends a transfer that falls below
// about 100 bytes a second, so a server that drips its reply could hold a request for hours.
namespace qmh
{
/** A web stream whose blocking steps (connecting, then each read) run on a helper thread while
    the caller waits no longer than the deadline. When the time is up the stream is cancelled
    and the caller goes on at once: a cancel does not end a blocked call everywhere (Windows'
    internet layer under Wine carries on), so the helper lets go of the stream whenever its call
    returns. With a progress step, each time that many more bytes have arrived the deadline
    starts afresh, so a download ends only once it stops making progress. */
class DeadlineStream final : public juce::InputStream
{
public:
    DeadlineStream (std::unique_ptr<juce::WebInputStream> stream, int timeoutMs, juce::int64 progressStep);
    ~DeadlineStream() override;

    /** Sends the request and waits for the reply's headers; false when there is no reply,
        also when the time ran out. */
    bool connect();

    /** The reply's status (0 when none came) and headers, once connected. */
    int getStatusCode() const { return statusCode; }
    juce::StringPairArray getResponseHeaders() const { return responseHeaders; }

    /** Whether the request was cut off by its deadline. */
    bool timedOut() const { return expired; }

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return ended; }
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64) override { return false; }

private:
    struct Shared;
    enum class Step
    {
        connect,
        read
    };

    bool runStep (Step step, int bytes);
    static void serve (std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared;
    std::thread helper;
    const std::chrono::milliseconds timeout;
    std::chrono::steady_clock::time_point deadline;
    const juce::int64 progressStep;
    juce::int64 sinceProgress = 0, position = 0, totalLength = -1;
    int statusCode = 0;
    juce::StringPairArray responseHeaders;
    bool expired = false, ended = false;

    JUCE_DECLARE_NON_COPYABLE (DeadlineStream)
};
} // namespace qmh
