#include "MainComponent.h"

#include "WindowEvents.h"

#include "companion/app/ui/PluginsPage.h"
#include "companion/app/ui/SettingsPage.h"
#include "companion/app/ui/Sidebar.h"
#include "companion/app/ui/SignInPanel.h"
#include "companion/services/Manifest.h"
#include "companion/services/UpdateNotice.h"
#include "plugin/assets/Resources.h"

namespace qmh
{
namespace
{
    constexpr int sidebarWidth = 214;
    constexpr int headerHeight = 64;
    constexpr double okToastMs = 6000.0, failedToastMs = 12000.0;
    constexpr juce::int64 checkAfterSuccessMs = 6 * 60 * 60 * 1000, checkAfterFailureMs = 10 * 60 * 1000;
    constexpr int shutdownWaitMs = 20000;
} // namespace

MainComponent::MainComponent (bool isOnline)
    : online (isOnline)
{
    setLookAndFeel (&look);

    sidebar = std::make_unique<Sidebar>();
    pluginsPage = std::make_unique<PluginsPage> (*this);
    settingsPage = std::make_unique<SettingsPage> (*this);
    sidebar->onPage = [this] (int page) { showPage (page); };
    sidebar->onAccount = [this] { showAccountMenu(); };
    addAndMakeVisible (*sidebar);
    addChildComponent (*pluginsPage);
    addChildComponent (*settingsPage);

    setStyle (refreshButton, "ghost");
    refreshButton.setComponentID ("refresh");
    refreshButton.setTooltip ("Asks the Quillmere server for new versions");
    refreshButton.onClick = [this] { startRefresh(); };
    addAndMakeVisible (refreshButton);

    setSize (defaultWidth, defaultHeight);
    refreshState();
    showPage (0);

    if (online)
    {
        startTimer (500);
        scheduleUpdateCheck (true);
        startRefresh();
    }
}

MainComponent::~MainComponent()
{
    stopTimer();
    // A running download sees the request between chunks and ends; its completion then finds
    // this component gone and is dropped.
    pool.removeAllJobs (true, shutdownWaitMs);
    signInPanel.reset();
    setLookAndFeel (nullptr);
}

void MainComponent::showPage (int page)
{
    currentPage = page;
    sidebar->setSelected (page);
    sidebar->repaint();
    pluginsPage->setVisible (page == 0);
    settingsPage->setVisible (page == 2);
    repaint();
}

void MainComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    sidebar->setBounds (0, 0, sidebarWidth, h);
    const juce::Rectangle<int> pageArea (sidebarWidth, headerHeight, w - sidebarWidth, h - headerHeight);
    pluginsPage->setBounds (pageArea);
    settingsPage->setBounds (pageArea);
    refreshButton.setBounds (w - 140, 15, 120, 34);
    if (signInPanel != nullptr)
        signInPanel->setBounds (getLocalBounds());
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    g.fillAll (harborWindow);
    g.setColour (harborBand);
    g.fillRect (sidebarWidth, 0, w - sidebarWidth, headerHeight);
    g.setColour (harborBandLine);
    g.fillRect (sidebarWidth, headerHeight - 1, w - sidebarWidth, 1);

    g.setColour (harborInk);
    g.setFont (qm::getUiFont (30.0f, 1));
    g.drawFittedText (currentPage == 2 ? "Settings" : "Plug-ins", { 238, 0, 400, headerHeight },
                      juce::Justification::centredLeft, 1, 1.0f);
}

void MainComponent::paintOverChildren (juce::Graphics& g)
{
    if (! (toastDeadline > 0.0) || toastText.isEmpty())
        return;

    const auto font = defaultFont (14.0f);
    const auto contentWidth = (float) (getWidth() - sidebarWidth);
    const auto w = juce::jmin (font.getStringWidthFloat (toastText) + 44.0f, contentWidth - 60.0f);
    const auto x = (float) sidebarWidth + contentWidth / 2.0f - w / 2.0f;
    const auto y = (float) getHeight() - 56.0f;

    g.setColour (harborBlack.withAlpha ((juce::uint8) 0x2e));
    g.fillRoundedRectangle (x, y + 2.0f, w, 40.0f, 20.0f);
    g.setColour (toastOk ? harborDark : juce::Colour (0xffc4483a));
    g.fillRoundedRectangle (x, y, w, 40.0f, 20.0f);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawFittedText (toastText,
                      juce::Rectangle<float> (x + 20.0f, y, juce::jmax (w - 40.0f, 0.0f), 40.0f).toNearestInt(),
                      juce::Justification::centred, 1, 1.0f);
}

void MainComponent::showToast (const juce::String& text, bool ok)
{
    toastText = text;
    toastOk = ok;
    toastDuration = ok ? okToastMs : failedToastMs;
    toastDeadline = juce::Time::getMillisecondCounterHiRes() + toastDuration;
    repaint();
}

void MainComponent::setWindowShown (bool shown)
{
    if (! shown)
        tooltips.reset();
    else if (tooltips == nullptr)
        tooltips = std::make_unique<juce::TooltipWindow> (this, 700);
}

void MainComponent::runTask (std::function<Result()> work, std::function<void (bool)> done)
{
    if (busy)
        return;

    busy = true;
    refreshButton.setButtonText ("Checking...");
    refreshState();

    juce::Component::SafePointer<MainComponent> safe (this);
    pool.addJob ([safe, work = std::move (work), done = std::move (done)]
                 {
                     const auto result = work();
                     juce::MessageManager::callAsync ([safe, result, done]
                                                      {
                                                          if (auto* self = safe.getComponent())
                                                              self->onTaskDone (result, done);
                                                      });
                 });
}

void MainComponent::onTaskDone (const Result& result, const std::function<void (bool)>& done)
{
    busy = false;
    refreshButton.setButtonText ("Refresh");
    if (result.message.isNotEmpty())
        showToast (result.message, result.ok);
    if (done)
        done (result.ok);
    refreshState();
}

void MainComponent::startRefresh()
{
    runTask ([] { return fetchManifest(); }, [this] (bool ok) { scheduleUpdateCheck (ok); });
}

void MainComponent::scheduleUpdateCheck (bool ok)
{
    nextCheckTime = juce::Time::currentTimeMillis() + (ok ? checkAfterSuccessMs : checkAfterFailureMs);
}

void MainComponent::timerCallback()
{
    deliverQueuedWindowEvents();

    if (toastDeadline > 0.0 && juce::Time::getMillisecondCounterHiRes() > toastDeadline)
    {
        toastDeadline = 0.0;
        repaint();
    }

    if (++tickCount % 10 == 0 && ! busy)
        refreshState();

    if (busy || checkingForUpdates || installingId.isNotEmpty())
        return;
    if (juce::Time::currentTimeMillis() >= nextCheckTime)
        startUpdateCheck();
}

// The scheduled check shares the pool with the tasks, so it never runs beside one, but it is no
// task: it leaves the busy flag and the button alone and its sentence is never shown.
void MainComponent::startUpdateCheck()
{
    checkingForUpdates = true;
    juce::Component::SafePointer<MainComponent> safe (this);
    pool.addJob ([safe]
                 {
                     const bool ok = fetchManifest().ok;
                     juce::MessageManager::callAsync ([safe, ok]
                                                      {
                                                          auto* self = safe.getComponent();
                                                          if (self == nullptr)
                                                              return;
                                                          self->checkingForUpdates = false;
                                                          self->scheduleUpdateCheck (ok);
                                                          if (! self->busy)
                                                              self->refreshState();
                                                      });
                 });
}

void MainComponent::refreshState()
{
    account = loadAccount();

    products.clear();
    for (auto& product : catalogue())
        products.add ({ product, findInstalled (product) });

    collectPendingUpdates();

    if (online)
    {
        publishUpdates();
        const auto fresh = newUpdatesToNotify (pendingUpdates);
        if (! fresh.isEmpty() && onNewUpdates)
            onNewUpdates (fresh);
    }

    updatePages();

    if (onStateChanged)
        onStateChanged();
}

void MainComponent::collectPendingUpdates()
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

void MainComponent::updatePages()
{
    sidebar->setUpdateMarks (pendingPluginUpdateCount(), isAppUpdateAvailable());
    pluginsPage->setProducts (products);
    pluginsPage->refreshButtons();
    settingsPage->refresh();
    sidebar->setAccount (account.email);

    refreshButton.setEnabled (! busy);
    if (signInPanel != nullptr)
        signInPanel->setBusy (busy);
}

int MainComponent::pendingPluginUpdateCount() const
{
    int count = 0;
    for (auto& update : pendingUpdates)
        if (update.id != harborProductId)
            ++count;
    return count;
}
} // namespace qmh
