#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <vector>

// A small HTTP/1.1 server on a loopback address for the tests that need real requests: each
// route gives one scripted reply, and every request is recorded.
namespace qmh::test
{
class LoopbackServer final : private juce::Thread
{
public:
    struct Response
    {
        int status = 200;
        juce::StringPairArray headers;
        juce::MemoryBlock body;
        // When set, the whole reply, status line and headers included, goes out this many bytes
        // at a time with a pause between: a server that drips its answer.
        int dripBytes = 0;
        int dripPauseMs = 0;
    };

    struct Request
    {
        juce::String method, path, host;
        juce::String body;
    };

    explicit LoopbackServer (const juce::String& address = "127.0.0.1");
    ~LoopbackServer() override;

    /** "http://127.0.0.1:<port>" */
    juce::String baseUrl() const;
    int port() const { return boundPort; }

    void route (const juce::String& path, Response response);
    void routeText (const juce::String& path, int status, const juce::String& text);

    std::vector<Request> requests() const;

private:
    void run() override;
    void serve (juce::StreamingSocket& client);
    void send (juce::StreamingSocket& client, const juce::MemoryBlock& bytes, const Response& response);

    juce::String address;
    juce::StreamingSocket listener;
    int boundPort = 0;
    mutable std::mutex lock;
    std::map<juce::String, Response> routes;
    std::vector<Request> received;
};
} // namespace qmh::test
