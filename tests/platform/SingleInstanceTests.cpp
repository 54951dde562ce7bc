/*
 * Tests how a second copy of a program passes its command line to the first one, and how desktop
 * notifications are started. The channel tests build several channels on one fresh folder inside a
 * single process, let them claim in turn or together, and compare the outcomes. A line handed over
 * reaches the winner's receiver on the message thread, so a test has to pump messages before it
 * looks for it. The notification tests check the argument list first and then run a fake program
 * found through PATH.
 */
#include "platform/DesktopNotification.h"
#include "platform/Launcher.h"
#include "platform/OwnerOnly.h"
#include "platform/SingleInstance.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace qm;
using Claim = platform::InstanceChannel::Claim;

namespace
{
struct Received
{
    // Filled through the captured this pointer, so a Received must stay at the same address while
    // lines can still arrive.
    juce::StringArray lines;
    platform::InstanceChannel::Receiver receiver()
    {
        return [this] (const juce::String& line)
        {
            // The list has no lock. Delivery on the message thread is what lets a test read it
            // between pumps without a data race.
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            lines.add (line);
        };
    }
};

// A separate process that takes the lock, binds the socket and then waits to be killed, as a
// copy does that crashes.
std::unique_ptr<juce::ChildProcess> lockHolder (const juce::File& folder)
{
    // The order inside the script matters: it locks before it binds, so a visible socket file
    // means the lock is already held. It listens but never accepts, so a copy that connects gets
    // no answer. The names lock and socket must match the ones the channel uses, or the two would
    // not compete. The sleep ends the process after a minute even if a failed assertion skips the
    // kill.
    const auto script = "import fcntl, os, socket, sys, time\n"
                        "d = sys.argv[1]\n"
                        "os.makedirs(d, mode=0o700, exist_ok=True)\n"
                        "fd = os.open(os.path.join(d, 'lock'), os.O_RDWR | os.O_CREAT, 0o600)\n"
                        "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                        "s = socket.socket(socket.AF_UNIX); s.bind(os.path.join(d, 'socket')); s.listen(1)\n"
                        "print('held', flush=True)\n"
                        "time.sleep(60)\n";
    auto child = std::make_unique<juce::ChildProcess>();
    // The arguments go as a list, so the multi-line script needs no quoting; after -c, Python sees
    // the folder as sys.argv[1].
    child->start (juce::StringArray { "python3", "-c", script, folder.getFullPathName() });
    return child;
}
} // namespace

TEST (SingleInstance, SecondCopyHandsItsCommandLineToTheFirst)
{
    // The channel folder itself does not exist yet, so the permissions checked at the end are
    // those the channel gave it.
    const auto folder = test::freshFolder ("instance").getChildFile ("channel");
    Received first, second;
    platform::InstanceChannel running (folder, first.receiver());
    ASSERT_EQ (running.claimOrHandOver ("--background"), Claim::first);

    const juce::String line = "\"a b\" --background \xc3\xa9t\xc3\xa9";
    platform::InstanceChannel later (folder, second.receiver());
    EXPECT_EQ (later.claimOrHandOver (juce::String::fromUTF8 (line.toRawUTF8())), Claim::handedOver);

    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return first.lines.size() == 1; }));
    // The line holds quotes, spaces and non-ASCII characters, so any splitting, requoting or
    // change of encoding on the way would show here.
    EXPECT_EQ (first.lines[0], juce::String::fromUTF8 (line.toRawUTF8()));
    EXPECT_TRUE (second.lines.isEmpty());
    // Masks out the owner's bits: 0700 & 077 is 0, while 0755 & 077 would leave 055.
    EXPECT_EQ (platform::permissionBits (folder) & 077, 0);
}

TEST (SingleInstance, EndedOrKilledCopyLeavesNothingThatStopsTheNextStart)
{
    const auto folder = test::freshFolder ("instance-killed").getChildFile ("channel");
    {
        // The scope ends the first channel before the next step. The channel is declared after its
        // receiver, so it is destroyed first.
        Received ignored;
        platform::InstanceChannel ended (folder, ignored.receiver());
        ASSERT_EQ (ended.claimOrHandOver ({}), Claim::first);
    }

    // Binding a Unix socket fails when its path already exists, so the script also depends on the
    // ended channel having taken its own socket file away.
    auto holder = lockHolder (folder);
    // Waits up to 200 times 25 ms, 5 seconds, for the other process to get as far as binding.
    for (int i = 0; i < 200 && ! folder.getChildFile ("socket").exists(); ++i)
        juce::Thread::sleep (25);
    ASSERT_TRUE (folder.getChildFile ("socket").exists());
    {
        Received ignored;
        platform::InstanceChannel blocked (folder, ignored.receiver());
        // The lock is held elsewhere, so this copy cannot be first, and with no answer it may not
        // report a hand-over either.
        EXPECT_EQ (blocked.claimOrHandOver ({}, 200), Claim::unreachable) << "a live holder that never answers";
    }
    ASSERT_TRUE (holder->kill());
    // The system drops the lock when the process is gone, so claiming before that could still find
    // it held. A killed process cannot remove its socket file, so the next channel meets a
    // leftover one.
    holder->waitForProcessToFinish (5000);

    Received next, after;
    platform::InstanceChannel restarted (folder, next.receiver());
    EXPECT_EQ (restarted.claimOrHandOver ({}), Claim::first);
    // A second claim shows that the restarted copy really listens again and does not merely hold
    // the lock.
    platform::InstanceChannel second (folder, after.receiver());
    EXPECT_EQ (second.claimOrHandOver ("plain"), Claim::handedOver);
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return next.lines.contains ("plain"); }));
}

TEST (SingleInstance, CopiesStartedTogetherEndWithExactlyOneFirst)
{
    // The parents do not exist yet either: every copy races to create them.
    const auto folder = test::freshFolder ("instance-race").getChildFile ("a/b/channel");
    constexpr int copies = 6;
    std::vector<std::unique_ptr<platform::InstanceChannel>> channels;
    // Sized once and never grown, because each receiver keeps the address of its element.
    std::vector<Received> received (copies);
    for (int i = 0; i < copies; ++i)
        channels.push_back (std::make_unique<platform::InstanceChannel> (folder, received[(size_t) i].receiver()));

    // Start gate: the threads spin until it is set, otherwise an early one could finish its claim
    // before the last is created.
    std::atomic<int> go { 0 };
    std::vector<Claim> claims (copies);
    std::vector<std::thread> threads;
    for (int i = 0; i < copies; ++i)
        threads.emplace_back ([&, i]
                              {
                                  while (go.load() == 0)
                                      std::this_thread::yield();
                                  // Each thread writes its own element, and the elements are read
                                  // after the joins, so the vector needs no lock.
                                  claims[(size_t) i] = channels[(size_t) i]->claimOrHandOver ("copy " + juce::String (i));
                              });
    go = 1;
    // The joins block this thread, so the claims have to finish without any message being
    // dispatched here; the lines come out in the pump below.
    for (auto& t : threads)
        t.join();

    juce::String seen;
    for (auto c : claims)
        seen << (int) c << " ";
    SCOPED_TRACE (("claims (0 first, 1 handed over, 2 unreachable, 3 unavailable): " + seen).toStdString());
    EXPECT_EQ (std::count (claims.begin(), claims.end(), Claim::first), 1);
    EXPECT_EQ (std::count (claims.begin(), claims.end(), Claim::handedOver), copies - 1);
    // Distance from the beginning gives the winner's index, which also picks its receiver. With 6
    // copies it should collect 5 lines.
    const auto winner = (size_t) (std::find (claims.begin(), claims.end(), Claim::first) - claims.begin());
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return received[winner].lines.size() == copies - 1; }));
}

TEST (SingleInstance, RefusesAFolderOthersCanEnterOrThatIsALink)
{
    const auto base = test::freshFolder ("instance-unsafe");
    const auto open = base.getChildFile ("open");
    ASSERT_TRUE (open.createDirectory().wasOk());
    // Sets the mode outright, since the one from createDirectory depends on the umask.
    ASSERT_EQ (::chmod (open.getFullPathName().toRawUTF8(), 0755), 0);
    const auto link = base.getChildFile ("link");
    const auto target = base.getChildFile ("target");
    ASSERT_TRUE (target.createDirectory().wasOk());
    ASSERT_TRUE (target.createSymbolicLink (link, true));

    for (auto& folder : { open, link })
    {
        Received ignored;
        platform::InstanceChannel channel (folder, ignored.receiver());
        EXPECT_EQ (channel.claimOrHandOver ({}), Claim::unavailable) << folder.getFullPathName();
    }
}

TEST (SingleInstance, WorksBeneathAFolderTooDeepForASocketAddress)
{
    auto folder = test::freshFolder ("instance-deep");
    // A Unix socket address holds roughly a hundred bytes of path (108 on Linux), so 150
    // characters are too many even before the channel's own names are added. The loop builds names
    // without creating folders.
    while (folder.getFullPathName().length() < 150)
        folder = folder.getChildFile ("a-rather-long-folder-name");
    Received first, second;
    platform::InstanceChannel running (folder.getChildFile ("channel"), first.receiver());
    ASSERT_EQ (running.claimOrHandOver ({}), Claim::first);
    platform::InstanceChannel later (folder.getChildFile ("channel"), second.receiver());
    EXPECT_EQ (later.claimOrHandOver ("deep"), Claim::handedOver);
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return first.lines.contains ("deep"); }));
}

TEST (SingleInstance, DefaultFolderIsInsideTheUsersOwnFolders)
{
    EXPECT_FALSE (platform::frameworkHandlesSingleInstance());
    EXPECT_TRUE (platform::InstanceChannel::defaultFolder ("QM Harbor").isAChildOf (test::testHome()));
}

TEST (DesktopNotification, TitleAndTextAreOperandsAndTheTextCarriesNoMarkup)
{
    // The title looks like an option on purpose: after the bare double dash it is taken as an
    // operand. In the text the angle brackets and the ampersand are escaped once each, so the
    // ampersands that escaping adds are not escaped again.
    const auto args = platform::desktopNotificationArguments ("QM Harbor", "--urgency=critical", "<b>QM-11</b> & more");
    EXPECT_EQ (args, (juce::StringArray { "--app-name=QM Harbor", "--", "--urgency=critical",
                                          "&lt;b&gt;QM-11&lt;/b&gt; &amp; more" }));
    EXPECT_FALSE (platform::trayIconShowsBubbles());
}

TEST (DesktopNotification, StartsTheNotificationProgramFoundOnThePath)
{
    const auto bin = test::freshFolder ("notify-bin");
    const auto record = bin.getChildFile ("record.txt");
    const auto standIn = bin.getChildFile ("notify-send");
    // The script writes to a .part file and renames it, so the record appears under its final name
    // complete. Plain newlines and no Unicode header are asked for because a carriage return or a
    // byte order mark would spoil the first line that names the shell.
    standIn.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.getFullPathName()
                             + ".part\" && mv \"" + record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n", false, false, "\n");
    standIn.setExecutePermission (true);

    // The new folder goes in front so that its notify-send is found before an installed one; the
    // old entries stay because the script needs mv.
    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    // The program has to be looked up within this call, as PATH is put back right after it.
    // Restoring before the assertions keeps a failure from leaking the changed PATH into later
    // tests.
    const bool started = platform::showDesktopNotification ("QM Harbor", "Update available", "QM-11 1.0.2 is out");
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);

    ASSERT_TRUE (started);
    // A successful start does not mean the program has finished, so the record is polled for up to
    // 5 seconds.
    for (int i = 0; i < 200 && ! record.existsAsFile(); ++i)
        juce::Thread::sleep (25);
    EXPECT_EQ (record.loadFileAsString(), "--app-name=QM Harbor\n--\nUpdate available\nQM-11 1.0.2 is out\n");
}
