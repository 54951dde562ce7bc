/*
 * Lets one copy per user hold a file lock and serve a Unix socket, through which later copies pass
 * it their command lines. claimOrHandOver prepares the folder, then alternates between taking the
 * lock and sending to its holder. The winner starts a thread that reads the socket and posts each
 * text to the message thread. The destructor stops that thread through a pipe before closing the
 * descriptors they share, and releases the lock last. On Windows the class is a stub that reports
 * itself as first.
 */
#include "SingleInstance.h"

#include "Folders.h"
#include "TextChecks.h"

#include <juce_events/juce_events.h>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <poll.h>
 #include <sys/file.h>
 #include <sys/socket.h>
 #include <sys/stat.h>
 #include <sys/un.h>
 #include <unistd.h>

 #include <string>
 #include <thread>
#endif

namespace qm::platform
{
#if JUCE_WINDOWS

bool frameworkHandlesSingleInstance() { return true; }

// Empty, but it must be a complete type here, because unique_ptr deletes it in the destructor
// below.
struct InstanceChannel::Pimpl
{
};

InstanceChannel::InstanceChannel (const juce::File&, Receiver) : pimpl (std::make_unique<Pimpl>()) {}
InstanceChannel::~InstanceChannel() = default;

// The framework has already forwarded and ended any second copy before the application starts.
InstanceChannel::Claim InstanceChannel::claimOrHandOver (const juce::String&, int) { return Claim::first; }

juce::File InstanceChannel::defaultFolder (const juce::String& applicationName)
{
    return applicationDataFolder().getChildFile (applicationName);
}

#else

bool frameworkHandlesSingleInstance() { return false; }

namespace
{
    constexpr size_t maxMessageBytes = 65536;
    // Bounds each blocking send or receive, so a silent peer cannot hold up the single listener
    // thread or a starting copy for good.
    constexpr int ioTimeoutMs = 2000;

    // A folder only this user may enter: ours, a real folder (not a link), no access for others.
    bool isPrivateFolder (const juce::File& folder)
    {
        struct stat info {};
        // The mask 077 covers group and others: mode 0700 leaves 0 and passes, while 0750 leaves
        // 050 and is refused.
        return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
               && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
    }

    // Copies starting together race to create the same folders, so a failed creation means
    // nothing by itself: only what stands there afterwards counts.
    bool makePrivateFolder (const juce::File& folder)
    {
        // A creation that lost the race stops at the level it lost; the next attempt goes on.
        const auto parent = folder.getParentDirectory();
        for (int attempt = 0; attempt < 16 && ! parent.isDirectory(); ++attempt)
            parent.createDirectory();
        ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);
        // mkdir does not change a folder that is already there, so an existing one is accepted or
        // refused as found, never tightened.
        return isPrivateFolder (folder);
    }

    void setTimeouts (int fd)
    {
        // The remainder is scaled to microseconds: 2000 ms gives 2 s and 0 µs, 2500 ms would give
        // 2 s and 500000 µs.
        timeval tv { ioTimeoutMs / 1000, (ioTimeoutMs % 1000) * 1000 };
        ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof (tv));
        ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof (tv));
    }

    bool writeAll (int fd, const char* data, size_t size)
    {
        // send may accept only part of the data, so the loop moves past what was taken until
        // nothing is left. Empty input succeeds without a call.
        while (size > 0)
        {
            // MSG_NOSIGNAL turns writing to a closed peer into an error return; otherwise SIGPIPE
            // would by default end the program.
            const auto written = ::send (fd, data, size, MSG_NOSIGNAL);
            if (written <= 0)
            {
                if (written < 0 && errno == EINTR)
                    continue;
                return false;
            }
            data += written;
            size -= (size_t) written;
        }
        return true;
    }

    // The kernel records the peer's user id for the connection, so the answer does not depend on
    // anything the peer sends.
    bool peerIsThisUser (int fd)
    {
        ucred peer {};
        socklen_t length = sizeof (peer);
        return ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
    }
} // namespace

struct InstanceChannel::Pimpl
{
    Pimpl (const juce::File& f, Receiver r)
        : folder (f), receiver (std::make_shared<Receiver> (std::move (r)))
    {
    }

    ~Pimpl()
    {
        // The thread must have ended before the descriptors close, since it polls them. The value
        // of the byte does not matter: serve returns on any event on the pipe.
        if (listener.joinable())
        {
            const char stop = 0;
            [[maybe_unused]] auto ignored = ::write (wake[1], &stop, 1);
            listener.join();
        }
        for (int fd : { listenFd, wake[0], wake[1], folderFd })
            if (fd >= 0)
                ::close (fd);
        // Only the copy that listens removes the socket file; one that merely handed over has
        // listenFd at -1 and must leave the holder's socket alone. The lock is still held here, so
        // no successor can have bound a new socket yet.
        if (listenFd >= 0)
            ::unlink (socketPath().toRawUTF8());
        if (lockFd >= 0)
            ::close (lockFd); // releases the lock
    }

    bool prepare()
    {
        if (folderFd >= 0)
            return true;
        if (! makePrivateFolder (folder))
            return false;
        folderFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (folderFd < 0)
            return false;
        // Opened relative to the folder descriptor, so it lands in the folder just opened even if
        // the path changes meanwhile. An flock belongs to the open file description, so without
        // O_CLOEXEC a program started from here could inherit it and keep the lock held after this
        // copy ends.
        lockFd = ::openat (folderFd, "lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        return lockFd >= 0;
    }

    juce::String socketPath() const { return folder.getChildFile ("socket").getFullPathName(); }

    // A path that fits the socket address: the full one, or the same file through the open
    // folder descriptor when a deep home folder makes the full path too long.
    bool socketAddress (sockaddr_un& address) const
    {
        address = {};
        address.sun_family = AF_UNIX;
        auto path = socketPath().toStdString();
        // The path needs room for its terminating zero, hence >=. With the 108 bytes Linux
        // provides, 107 characters fit and 108 switch to a short form such as
        // /proc/self/fd/5/socket.
        if (path.size() >= sizeof (address.sun_path))
            path = "/proc/self/fd/" + std::to_string (folderFd) + "/socket";
        if (path.size() >= sizeof (address.sun_path))
            return false;
        // The address was zeroed above, which supplies the terminator after the copied characters.
        std::copy (path.begin(), path.end(), address.sun_path);
        return true;
    }

    // LOCK_NB makes this return at once, so the caller can try the socket instead of waiting for
    // the holder to end.
    bool tryLock() { return ::flock (lockFd, LOCK_EX | LOCK_NB) == 0; }

    // Called holding the lock, so a socket file left behind belongs to a copy that has ended.
    void listen()
    {
        sockaddr_un address;
        if (! socketAddress (address))
            return;
        ::unlinkat (folderFd, "socket", 0);
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (fd, 8) != 0
            || ::pipe2 (wake, O_CLOEXEC) != 0)
        {
            ::close (fd);
            return;
        }
        // Set before the thread starts, because serve reads it without synchronisation; it then
        // stays unchanged while the thread runs.
        listenFd = fd;
        listener = std::thread ([this] { serve(); });
    }

    // One hand-over from the sender's side. Shutting down the writing half marks the end of the
    // text, and only the answer '1' counts as delivery; a refused connection, a timeout or a
    // closed socket returns false.
    bool send (const juce::String& commandLine) const
    {
        sockaddr_un address;
        if (! socketAddress (address))
            return false;
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        setTimeouts (fd);
        char ack = 0;
        const auto* bytes = commandLine.toRawUTF8();
        const bool ok = ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
                        && writeAll (fd, bytes, std::strlen (bytes)) && ::shutdown (fd, SHUT_WR) == 0
                        && ::recv (fd, &ack, 1, 0) == 1 && ack == '1';
        ::close (fd);
        return ok;
    }

    void serve()
    {
        for (;;)
        {
            pollfd fds[] = { { listenFd, POLLIN, 0 }, { wake[0], POLLIN, 0 } };
            if (::poll (fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            // The pipe is checked before the socket, so a stop request wins over connections still
            // waiting.
            if (fds[1].revents != 0)
                return;
            if ((fds[0].revents & POLLIN) != 0)
                if (const int client = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC); client >= 0)
                {
                    // Clients are served one after another on this thread; the timeouts set inside
                    // keep a stalled one from blocking it indefinitely.
                    receiveFrom (client);
                    ::close (client);
                }
        }
    }

    void receiveFrom (int client)
    {
        setTimeouts (client);
        if (! peerIsThisUser (client))
            return;

        std::string message;
        char buffer[4096];
        for (;;)
        {
            const auto got = ::recv (client, buffer, sizeof (buffer), 0);
            // Messages carry no length: zero bytes means the sender has shut down its writing half
            // and the text is complete.
            if (got == 0)
                break;
            // An error, a timeout or an oversized message ends without an answer, so the sender
            // sees a failure. Exactly 65536 bytes still pass; one more does not.
            if (got < 0 || message.size() + (size_t) got > maxMessageBytes)
                return;
            message.append (buffer, (size_t) got);
        }

        const auto text = juce::String::fromUTF8 (message.data(), (int) message.size());
        if (! isValidUtf8 (text))
            return;
        // Answered once the text is complete and valid but before the receiver runs, so the sender
        // does not wait for the message thread.
        writeAll (client, "1", 1);

        // The callback can run after the channel is gone; the weak pointer then no longer locks
        // and the text is dropped.
        juce::MessageManager::callAsync ([weak = std::weak_ptr<Receiver> (receiver), text]
                                         {
                                             if (auto r = weak.lock(); r != nullptr && *r)
                                                 (*r) (text);
                                         });
    }

    juce::File folder;
    std::shared_ptr<Receiver> receiver;
    // -1 marks a descriptor that was never opened; the destructor relies on it.
    int folderFd = -1, lockFd = -1, listenFd = -1;
    // serve polls wake[0]; the destructor writes to wake[1].
    int wake[2] = { -1, -1 };
    std::thread listener;
};

InstanceChannel::InstanceChannel (const juce::File& folder, Receiver receiver)
    : pimpl (std::make_unique<Pimpl> (folder, std::move (receiver)))
{
}

InstanceChannel::~InstanceChannel() = default;

InstanceChannel::Claim InstanceChannel::claimOrHandOver (const juce::String& commandLine, int waitMs)
{
    if (! pimpl->prepare())
        return Claim::unavailable;

    // The copy holding the lock may not be listening yet, or may just have ended: keep trying
    // both until one works.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, waitMs);
    for (;;)
    {
        if (pimpl->tryLock())
        {
            pimpl->listen();
            return Claim::first;
        }
        if (pimpl->send (commandLine))
            return Claim::handedOver;
        // Tested after both attempts, so a waitMs of zero or less still makes one try at each.
        if (juce::Time::getMillisecondCounter() >= deadline)
            return Claim::unreachable;
        juce::Thread::sleep (20);
    }
}

juce::File InstanceChannel::defaultFolder (const juce::String& applicationName)
{
    // The runtime folder is per user and per boot; use it only when it is really private.
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    if (juce::File::isAbsolutePath (runtime) && isPrivateFolder (juce::File (runtime)))
        return juce::File (runtime).getChildFile (applicationName);
    return applicationDataFolder().getChildFile (applicationName);
}

#endif
} // namespace qm::platform
