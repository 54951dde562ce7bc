/*
 * Keeps a snapshot of account, products and pending updates on the message thread, and sends slow
 * work to a pool with a single thread. A task goes from runTask() to the worker, and its Result
 * comes back as a posted message to onTaskDone(), which clears the busy flag, shows the toast,
 * runs the completion and refreshes the snapshot. A timer drives toast expiry, regular refreshes
 * and scheduled manifest checks. Messages hold weak references, so those arriving after
 * destruction do nothing.
 */
#include "Controller.h"

#include "companion/services/Manifest.h"
#include "companion/services/UpdateNotice.h"

namespace qmh
{
namespace
{
    constexpr double okToastMs = 6000.0, failedToastMs = 12000.0;
    // Six hours after a success, ten minutes after a failure. The products are computed as int
    // before widening, so a span beyond about 24 days would need a 64-bit factor.
    constexpr juce::int64 checkAfterSuccessMs = 6 * 60 * 60 * 1000, checkAfterFailureMs = 10 * 60 * 1000;
    constexpr int shutdownWaitMs = 20000;
} // namespace

Controller::Controller (bool isOnline)
    : online (isOnline)
{
    // Neither the view nor the callbacks can be set yet, so this call fills the state without
    // telling them.
    refreshState();

    if (online)
    {
        startTimer (500);
        // nextCheckTime starts at 0, which would count as already due. The start-up fetch replaces
        // this time when it completes.
        scheduleUpdateCheck (true);
        startRefresh();
    }
}

Controller::~Controller()
{
    // The worker has to finish while the members still exist; clearing the master reference then
    // turns messages still in the queue into no-ops.
    stop();
    masterReference.clear();
}

void Controller::stop()
{
    // Stopped first, so no later tick can put a new check into the emptied pool.
    stopTimer();
    // A running download sees the request between chunks and ends; its completion then finds
    // this controller gone and is dropped.
    pool.removeAllJobs (true, shutdownWaitMs);
}

void Controller::showToast (const juce::String& text, bool ok)
{
    toastText = text;
    toastOk = ok;
    toastDuration = ok ? okToastMs : failedToastMs;
    // Uses the high-resolution counter, so changing the system clock does not shorten or stretch a
    // toast. A new toast replaces the current one and starts its own full time.
    toastDeadline = juce::Time::getMillisecondCounterHiRes() + toastDuration;
    if (view != nullptr)
        view->toastChanged();
}

void Controller::runTask (std::function<Result()> work, std::function<void (bool)> done)
{
    // A request made while busy is dropped, not queued, and its completion is never called.
    if (busy)
        return;

    busy = true;
    refreshState();

    juce::WeakReference<Controller> safe (this);
    // The work runs on the worker thread and so must not touch the controller; only the posted
    // part below may.
    pool.addJob ([safe, work = std::move (work), done = std::move (done)]
                 {
                     const auto result = work();
                     juce::MessageManager::callAsync ([safe, result, done]
                                                      {
                                                          if (auto* self = safe.get())
                                                              self->onTaskDone (result, done);
                                                      });
                 });
}

void Controller::onTaskDone (const Result& result, const std::function<void (bool)>& done)
{
    // Cleared before the completion runs, so the completion can start another task without being
    // turned away.
    busy = false;
    if (result.message.isNotEmpty())
        showToast (result.message, result.ok);
    if (done)
        done (result.ok);
    refreshState();
}

void Controller::startRefresh()
{
    // Capturing this is sound here because onTaskDone() is reached only through a live weak
    // reference.
    runTask ([] { return fetchManifest(); }, [this] (bool ok) { scheduleUpdateCheck (ok); });
}

void Controller::scheduleUpdateCheck (bool ok)
{
    nextCheckTime = juce::Time::currentTimeMillis() + (ok ? checkAfterSuccessMs : checkAfterFailureMs);
}

void Controller::timerCallback()
{
    if (view != nullptr)
        view->ticked();

    if (toastDeadline > 0.0 && juce::Time::getMillisecondCounterHiRes() > toastDeadline)
    {
        // Zeroed before the view is told, so isToastShowing() already answers false when it asks.
        toastDeadline = 0.0;
        if (view != nullptr)
            view->toastChanged();
    }

    // Ten ticks of 500 ms make 5 seconds. Ticks count on while busy, so a skipped refresh waits
    // for the next multiple of ten.
    if (++tickCount % 10 == 0 && ! busy)
        refreshState();

    if (busy || checkingForUpdates || installingId.isNotEmpty())
        return;
    if (juce::Time::currentTimeMillis() >= nextCheckTime)
        startUpdateCheck();
}

// The scheduled check shares the pool with the tasks, so it never runs beside one, but it is no
// task: it leaves the busy flag alone and its sentence is never shown.
void Controller::startUpdateCheck()
{
    // Stays set until the posted completion, so a fetch that lasts many ticks is not queued twice.
    // A task started meanwhile waits behind it in the pool.
    checkingForUpdates = true;
    juce::WeakReference<Controller> safe (this);
    pool.addJob ([safe]
                 {
                     const bool ok = fetchManifest().ok;
                     juce::MessageManager::callAsync ([safe, ok]
                                                      {
                                                          auto* self = safe.get();
                                                          if (self == nullptr)
                                                              return;
                                                          self->checkingForUpdates = false;
                                                          self->scheduleUpdateCheck (ok);
                                                          // A task in progress refreshes the state itself when
                                                          // it completes.
                                                          if (! self->busy)
                                                              self->refreshState();
                                                      });
                 });
}

void Controller::refreshState()
{
    account = loadAccount();

    products.clear();
    for (auto& product : catalogue())
        products.add ({ product, findInstalled (product) });

    // Reads the products just filled above, so it cannot move before them.
    collectPendingUpdates();

    if (online)
    {
        publishUpdates();
        const auto fresh = newUpdatesToNotify (pendingUpdates);
        if (! fresh.isEmpty() && onNewUpdates)
            onNewUpdates (fresh);
    }

    // Set before the view and the application are told, so both see a complete state.
    appUpdatePending = isAppUpdateAvailable();
    if (view != nullptr)
        view->stateRefreshed();

    if (onStateChanged)
        onStateChanged();
}

void Controller::collectPendingUpdates()
{
    pendingUpdates.clear();
    const auto manifest = currentManifest();

    for (auto& state : products)
        if (state.isInstalled() && isUpdateAvailable (state.product.id, state.installed))
        {
            const auto entry = manifest.entryFor (state.product.id);
            pendingUpdates.add ({ state.product.id, state.product.name, entry.version, entry.notes });
        }

    // QM Harbor's own update always comes last.
    if (isAppUpdateAvailable())
    {
        const auto entry = manifest.entryFor (harborProductId);
        pendingUpdates.add ({ harborProductId, "QM Harbor", entry.version, entry.notes });
    }
}

int Controller::pendingPluginUpdateCount() const
{
    int count = 0;
    for (auto& update : pendingUpdates)
        if (update.id != harborProductId)
            ++count;
    return count;
}
} // namespace qmh
