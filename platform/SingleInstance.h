#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// One window copy per user, and the hand-over of a second copy's command line to it.
//
// On Windows the framework's own lock and broadcast do this before the application starts, so
// the channel there only reports that this copy is the first. Elsewhere the framework's
// broadcast carries nothing, so the channel holds a per-user lock (released by the kernel when
// the holder ends, however it ends) and listens on a socket in an owner-only folder.
namespace qm::platform
{
/** Whether the framework's single-instance handling (lock plus command-line broadcast) works on
    this platform. Where it does not, the application must let every copy start and ask an
    InstanceChannel instead. */
bool frameworkHandlesSingleInstance();

class InstanceChannel
{
public:
    /** Receives a later copy's command line, on the message thread. */
    using Receiver = std::function<void (const juce::String& commandLine)>;

    enum class Claim
    {
        first,       // this copy holds the lock and listens for later copies
        handedOver,  // another copy runs and has received this copy's command line
        unreachable, // another copy holds the lock but took nothing within the wait
        unavailable  // the per-user folder could not be made safe: run alone, without hand-over
    };

    /** folder: where the lock and the socket live; it is created owner-only when missing and
        refused when it belongs to another user or others may enter it. */
    InstanceChannel (const juce::File& folder, Receiver receiver);
    ~InstanceChannel();

    /** Takes the lock, or hands the command line to the copy that holds it. A copy that lost
        the race for the lock waits up to waitMs for the winner to listen. */
    Claim claimOrHandOver (const juce::String& commandLine, int waitMs = 5000);

    /** The per-user folder used when nothing else is asked for: the session's runtime folder
        when it is present and private, else inside the application-data folder. */
    static juce::File defaultFolder (const juce::String& applicationName);

    struct Pimpl;

private:
    std::unique_ptr<Pimpl> pimpl;
    JUCE_DECLARE_NON_COPYABLE (InstanceChannel)
};
} // namespace qm::platform
