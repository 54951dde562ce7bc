#include "LoopbackServer.h"

#include <csignal>

namespace qmh::test
{
LoopbackServer::LoopbackServer (const juce::String& addressToUse)
    : juce::Thread ("LoopbackServer")
    , address (addressToUse)
{
    // A client that hangs up early (a stopped download) must not end the test process.
#ifdef SIGPIPE
    std::signal (SIGPIPE, SIG_IGN);
#endif
    if (listener.createListener (0, address))
        boundPort = listener.getBoundPort();
    startThread();
}

LoopbackServer::~LoopbackServer()
{
    signalThreadShouldExit();
    listener.close();
    stopThread (5000);
}

juce::String LoopbackServer::baseUrl() const
{
    return "http://" + address + ":" + juce::String (boundPort);
}

void LoopbackServer::route (const juce::String& path, Response response)
{
    const std::lock_guard<std::mutex> guard (lock);
    routes[path] = std::move (response);
}

void LoopbackServer::routeText (const juce::String& path, int status, const juce::String& text)
{
    Response r;
    r.status = status;
    r.body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    route (path, std::move (r));
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return received;
}

void LoopbackServer::run()
{
    while (!threadShouldExit())
    {
        if (listener.waitUntilReady (true, 100) <= 0)
            continue;
        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
        if (client != nullptr)
            serve (*client);
    }
}

void LoopbackServer::serve (juce::StreamingSocket& client)
{
    juce::MemoryOutputStream incoming;
    char buffer[4096];
    int headerEnd = -1;
    // Bounded: a request that never completes is given up after about five seconds.
    for (int waits = 0; waits < 50 && headerEnd < 0; ++waits)
    {
        if (client.waitUntilReady (true, 100) <= 0)
            continue;
        const int n = client.read (buffer, sizeof (buffer), false);
        if (n <= 0)
            return;
        incoming.write (buffer, static_cast<size_t> (n));
        headerEnd = incoming.toString().indexOf ("\r\n\r\n");
    }
    if (headerEnd < 0)
        return;

    const auto text = incoming.toString();
    const auto head = text.substring (0, headerEnd);
    juce::StringArray lines;
    lines.addLines (head);
    Request request;
    request.method = lines[0].upToFirstOccurrenceOf (" ", false, false);
    request.path = lines[0].fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" ", false, false);
    int contentLength = 0;
    for (auto& line : lines)
    {
        if (line.startsWithIgnoreCase ("Content-Length:"))
            contentLength = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
        if (line.startsWithIgnoreCase ("Host:"))
            request.host = line.fromFirstOccurrenceOf (":", false, false).trim();
    }

    auto body = text.substring (headerEnd + 4);
    for (int waits = 0; waits < 50 && body.getNumBytesAsUTF8() < static_cast<size_t> (contentLength); ++waits)
    {
        if (client.waitUntilReady (true, 100) <= 0)
            continue;
        const int n = client.read (buffer, sizeof (buffer), false);
        if (n <= 0)
            break;
        body += juce::String::fromUTF8 (buffer, n);
    }
    request.body = body;

    // Copy-constructed, not assigned: JUCE's MemoryBlock assignment from an empty body hands
    // memcpy a null pointer.
    const Response response = [&]
    {
        const std::lock_guard<std::mutex> guard (lock);
        received.push_back (request);
        const auto found = routes.find (request.path);
        if (found != routes.end())
            return found->second;
        Response missing;
        missing.status = 404;
        return missing;
    }();

    juce::String reply;
    reply << "HTTP/1.1 " << response.status << " Scripted\r\n"
          << "Content-Length: " << static_cast<juce::int64> (response.body.getSize()) << "\r\n"
          << "Connection: close\r\n";
    for (auto& key : response.headers.getAllKeys())
        reply << key << ": " << response.headers[key] << "\r\n";
    reply << "\r\n";
    juce::MemoryBlock bytes (reply.toRawUTF8(), reply.getNumBytesAsUTF8());
    bytes.append (response.body.getData(), response.body.getSize());
    send (client, bytes, response);
}

void LoopbackServer::send (juce::StreamingSocket& client, const juce::MemoryBlock& bytes, const Response& response)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto piece = response.dripBytes > 0 ? static_cast<size_t> (response.dripBytes) : size_t { 65536 };
    // The socket may refuse more while its buffer is full: wait for room, a bounded number of times.
    int stalls = 0;
    for (size_t sent = 0; sent < bytes.getSize() && !threadShouldExit() && stalls < 100;)
    {
        const auto n = client.write (data + sent, static_cast<int> (juce::jmin (piece, bytes.getSize() - sent)));
        if (n > 0)
        {
            sent += static_cast<size_t> (n);
            stalls = 0;
            if (response.dripPauseMs > 0)
                juce::Thread::sleep (response.dripPauseMs);
        }
        else if (client.waitUntilReady (false, 100) < 0 || !client.isConnected())
            break;
        else
            ++stalls;
    }
}
} // namespace qmh::test
