/*
 * Lays out and paints the main window's content and links it to the controller in both directions.
 * Clicks in the sidebar, pages and sign-in panel become controller calls; the controller answers
 * through the View methods, which read its current state and push it into the child components.
 * The constructor therefore builds the children first, registers itself as the view and then fills
 * them once by hand. The title band and the toast are painted here directly, so a change to either
 * needs a repaint of this component.
 */
#include "MainComponent.h"

#include "WindowEvents.h"

#include "companion/app/ui/PluginsPage.h"
#include "companion/app/ui/SettingsPage.h"
#include "companion/app/ui/Sidebar.h"
#include "companion/app/ui/SignInPanel.h"
#include "plugin/assets/Resources.h"

namespace qmh
{
namespace
{
    constexpr int sidebarWidth = 214;
    constexpr int headerHeight = 64;
} // namespace

MainComponent::MainComponent (bool online)
    : controller (online)
{
    // The look is a member, so the destructor must take it off again before the member is
    // destroyed.
    setLookAndFeel (&look);

    sidebar = std::make_unique<Sidebar>();
    pluginsPage = std::make_unique<PluginsPage> (controller);
    settingsPage = std::make_unique<SettingsPage> (controller);
    sidebar->onPage = [this] (Page page) { showPage (page); };
    sidebar->onAccount = [this] { showAccountMenu(); };
    addAndMakeVisible (*sidebar);
    // The pages are added hidden; showPage at the end of the constructor makes one of them
    // visible.
    addChildComponent (*pluginsPage);
    addChildComponent (*settingsPage);

    setStyle (refreshButton, "ghost");
    refreshButton.setComponentID ("refresh");
    refreshButton.setTooltip ("Asks the Quillmere server for new versions");
    refreshButton.onClick = [this] { controller.startRefresh(); };
    addAndMakeVisible (refreshButton);

    // Setting the size calls resized(), which uses the sidebar and both pages without a null test,
    // so they must exist by now.
    setSize (defaultWidth, defaultHeight);
    controller.setView (this);
    stateRefreshed();
    showPage (Page::plugins);
}

// The controller is stopped and loses its view before any child goes, so it cannot call back into
// a half-destroyed component. The remaining members then go in reverse order of declaration, the
// pages before the controller they refer to.
MainComponent::~MainComponent()
{
    controller.stop();
    controller.setView (nullptr);
    signInPanel.reset();
    setLookAndFeel (nullptr);
}

// Both pages stay alive and keep their bounds, so switching only flips their visibility. The final
// repaint is for the title, which paint() takes from currentPage.
void MainComponent::showPage (Page page)
{
    currentPage = page;
    sidebar->setSelected (page);
    sidebar->repaint();
    pluginsPage->setVisible (page == Page::plugins);
    settingsPage->setVisible (page == Page::settings);
    repaint();
}

void MainComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    sidebar->setBounds (0, 0, sidebarWidth, h);
    // At the default 1120 by 740 this is 906 by 676 at (214, 64). The refresh button then spans
    // 980 to 1100 across, inside the 64-pixel header.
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
    // The title starts at 238, which is 24 pixels to the right of the sidebar's edge.
    g.drawFittedText (currentPage == Page::settings ? "Settings" : "Plug-ins", { 238, 0, 400, headerHeight },
                      juce::Justification::centredLeft, 1, 1.0f);
}

// Draws the toast here and not in paint(), because the pages would otherwise cover it.
void MainComponent::paintOverChildren (juce::Graphics& g)
{
    if (! controller.isToastShowing())
        return;

    const auto& text = controller.getToastText();
    const auto font = defaultFont (14.0f);
    const auto contentWidth = (float) (getWidth() - sidebarWidth);
    // The pill is the text plus 44 pixels, but leaves at least 60 of the content width free. At
    // the default width a text of 200 gives 244, so x is 214 + 453 - 122 = 545; a very long text
    // stops at 846 and is squeezed to fit.
    const auto w = juce::jmin (font.getStringWidthFloat (text) + 44.0f, contentWidth - 60.0f);
    const auto x = (float) sidebarWidth + contentWidth / 2.0f - w / 2.0f;
    const auto y = (float) getHeight() - 56.0f;

    g.setColour (harborBlack.withAlpha ((juce::uint8) 0x2e));
    g.fillRoundedRectangle (x, y + 2.0f, w, 40.0f, 20.0f);
    g.setColour (controller.isToastOk() ? harborDark : juce::Colour (0xffc4483a));
    g.fillRoundedRectangle (x, y, w, 40.0f, 20.0f);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawFittedText (text,
                      juce::Rectangle<float> (x + 20.0f, y, juce::jmax (w - 40.0f, 0.0f), 40.0f).toNearestInt(),
                      juce::Justification::centred, 1, 1.0f);
}

// Safe to call repeatedly with the same value: an existing tooltip window is kept, and resetting
// an empty pointer does nothing.
void MainComponent::setWindowShown (bool shown)
{
    if (! shown)
        tooltips.reset();
    else if (tooltips == nullptr)
        tooltips = std::make_unique<juce::TooltipWindow> (this, 700);
}

void MainComponent::showAccountMenu()
{
    if (controller.getAccount().token.isEmpty())
    {
        controller.showSignIn ({});
        return;
    }
    // The menu needs screen coordinates. The rectangle repeats the account button's place at the
    // sidebar's foot, so it must change if the button moves.
    const auto accountButtonArea = localAreaToGlobal (juce::Rectangle<int> (8, getHeight() - 52, 154, 36));
    controller.makeAccountMenu().showMenuAsync (
        juce::PopupMenu::Options().withMinimumWidth (220).withTargetScreenArea (accountButtonArea));
}

// Takes everything from the controller anew instead of being told what changed, so it can be
// called at any time once the children exist.
void MainComponent::stateRefreshed()
{
    sidebar->setUpdateMarks (controller.pendingPluginUpdateCount(), controller.isAppUpdatePending());
    pluginsPage->setProducts (controller.getProducts());
    pluginsPage->refreshButtons();
    settingsPage->refresh();
    sidebar->setAccount (controller.getAccount().email);

    const bool busy = controller.isBusy();
    refreshButton.setButtonText (busy ? "Checking..." : "Refresh");
    refreshButton.setEnabled (! busy);
    if (signInPanel != nullptr)
        signInPanel->setBusy (busy);
}

// The narrower refresh for an install under way: the product list, the sidebar and the refresh
// button are left alone.
void MainComponent::installChanged()
{
    pluginsPage->refreshButtons();
    settingsPage->refresh();
}

void MainComponent::openAtLoginChanged()
{
    settingsPage->refresh();
}

void MainComponent::toastChanged()
{
    repaint();
}

void MainComponent::ticked()
{
    // The tooltips' pointer polls can leave window events stranded in the display queue.
    deliverQueuedWindowEvents();
}

void MainComponent::openSignIn (const juce::String& email, std::optional<int> mode)
{
    // An open panel is dropped first, so there is at most one and nothing typed into the old one
    // carries over.
    signInPanel.reset();
    signInPanel = std::make_unique<SignInPanel> (email);

    // The callbacks hold a pointer that turns null when this component is destroyed, so a late
    // call does nothing. Closing goes through the controller too, not straight to
    // closeSignInPanel.
    juce::Component::SafePointer<MainComponent> safe (this);
    signInPanel->onClose = [safe]
    {
        if (safe != nullptr)
            safe->controller.closeSignIn();
    };
    signInPanel->onSendCode = [safe] (juce::String address, CodePurpose purpose)
    {
        if (safe != nullptr)
            safe->controller.requestCode (address, purpose);
    };
    signInPanel->onSignIn = [safe] (juce::String address, juce::String password)
    {
        if (safe != nullptr)
            safe->controller.requestSignIn (address, password);
    };
    signInPanel->onVerify = [safe] (juce::String address, juce::String code, juce::String password)
    {
        if (safe != nullptr)
            safe->controller.requestVerification (address, code, password);
    };

    addAndMakeVisible (*signInPanel);
    // resized() runs only when the window's size changes, so a new panel needs its bounds and busy
    // state set here.
    signInPanel->setBounds (getLocalBounds());
    signInPanel->setBusy (controller.isBusy());
    if (mode.has_value())
        signInPanel->setMode (*mode);
    signInPanel->focusFirstField();
}

void MainComponent::showCodeStep()
{
    // Also when already there: a new code makes the old one useless, and entering the step again
    // clears only the code field.
    if (signInPanel != nullptr)
        signInPanel->setMode (SignInPanel::codeMode);
}

void MainComponent::closeSignInPanel()
{
    // Destroying the panel also removes it from this component's children.
    signInPanel.reset();
}
} // namespace qmh
