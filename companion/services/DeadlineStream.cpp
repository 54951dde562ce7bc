#include "DeadlineStream.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace qmh
{
// What the caller and the helper share; it lives until the later of the two lets go.
struct DeadlineStream::Shared
{
    std::mutex lock;
    std::condition_variable changed;
    std::unique_ptr<juce::WebInputStream> stream;

    // The step in hand, and what it gave.
    bool pending = false, done = false, quit = false;
    Step step = Step::connect;
    int wanted = 0;
    juce::HeapBlock<char> buffer;
    int capacity = 0;
    int got = 0;
    bool connected = false;
    int status = 0;
    juce::int64 length = -1;
    juce::StringPairArray headers;
};

DeadlineStream::DeadlineStream (std::unique_ptr<juce::WebInputStream> streamToUse, int timeoutMs,
                                juce::int64 step)
    : shared (std::make_shared<Shared>())
    , timeout (juce::jmax (1, timeoutMs))
    , deadline (std::chrono::steady_clock::now() + timeout)
    , progressStep (step)
{
    shared->stream = std::move (streamToUse);
    helper = std::thread (serve, shared);
}

DeadlineStream::~DeadlineStream()
{
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->quit = true;
    }
    shared->changed.notify_all();
    // A helper still inside a cancelled call finishes on its own; an idle one ends now.
    if (expired)
        helper.detach();
    else
        helper.join();
}

void DeadlineStream::serve (std::shared_ptr<Shared> s)
{
    std::unique_lock<std::mutex> guard (s->lock);
    for (;;)
    {
        s->changed.wait (guard, [&] { return s->pending || s->quit; });
        if (s->quit)
            break;
        const auto step = s->step;
        const auto wanted = s->wanted;
        auto* stream = s->stream.get();
        guard.unlock();

        bool connected = false;
        int status = 0, got = 0;
        juce::int64 length = -1;
        juce::StringPairArray headers;
        if (step == Step::connect)
        {
            connected = stream->connect (nullptr) && !stream->isError();
            status = stream->getStatusCode();
            headers = stream->getResponseHeaders();
            length = stream->getTotalLength();
        }
        else
        {
            got = stream->read (s->buffer.get(), wanted);
        }

        guard.lock();
        s->connected = connected;
        s->status = status;
        s->headers = headers;
        s->length = length;
        s->got = got;
        s->pending = false;
        s->done = true;
        s->changed.notify_all();
    }
    guard.unlock();
    s->stream.reset(); // here, so the stream never goes while a call on it runs
}

bool DeadlineStream::runStep (Step step, int bytes)
{
    if (expired)
        return false;
    std::unique_lock<std::mutex> guard (shared->lock);
    shared->step = step;
    shared->wanted = bytes;
    shared->pending = true;
    shared->done = false;
    shared->changed.notify_all();
    if (shared->changed.wait_until (guard, deadline, [this] { return shared->done; }))
        return true;

    expired = true;
    ended = true;
    guard.unlock();
    // JUCE's cancel is made for another thread: it ends the blocked call where it can.
    shared->stream->cancel();
    return false;
}

bool DeadlineStream::connect()
{
    if (!runStep (Step::connect, 0))
        return false;
    statusCode = juce::jmax (0, shared->status);
    responseHeaders = shared->headers;
    totalLength = shared->length;
    // Headers that came in time count as progress.
    if (progressStep > 0)
        deadline = std::chrono::steady_clock::now() + timeout;
    return shared->connected;
}

int DeadlineStream::read (void* destBuffer, int maxBytesToRead)
{
    if (ended || maxBytesToRead <= 0)
        return 0;
    // The helper reads into a buffer of its own: a call it has to abandon must not write into
    // the caller's memory later.
    if (maxBytesToRead > shared->capacity)
    {
        shared->buffer.allocate (static_cast<size_t> (maxBytesToRead), false);
        shared->capacity = maxBytesToRead;
    }
    if (!runStep (Step::read, maxBytesToRead))
        return 0;

    const auto got = shared->got;
    if (got <= 0)
    {
        ended = true;
        return 0;
    }
    std::memcpy (destBuffer, shared->buffer.get(), static_cast<size_t> (got));
    position += got;
    if (progressStep > 0)
    {
        sinceProgress += got;
        if (sinceProgress >= progressStep)
        {
            sinceProgress = 0;
            deadline = std::chrono::steady_clock::now() + timeout;
        }
    }
    return got;
}
} // namespace qmh
