#pragma once

#include "Controller.h"

#include "companion/app/ui/HarborLook.h"
#include "companion/app/ui/Page.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qmh
{
class Sidebar;
class PluginsPage;
class SettingsPage;
class SignInPanel;

/** The content of QM Harbor's main window: the view of its controller. It owns the controller,
    shows the sidebar, the two pages, the title, the refresh button, the toast and the sign-in
    panel, and hands every click to the controller. */
class MainComponent final : public juce::Component,
                            private Controller::View
{
public:
    /** The controller is made online or offline (for pictures) with the view. */
    explicit MainComponent (bool online);
    ~MainComponent() override;

    Controller& getController() { return controller; }

    void showPage (Page page);

    /** The window tells whether it is on screen: tooltips are watched for only then, as watching
        polls the pointer several times a second. */
    void setWindowShown (bool shown);

    /** The account menu under the account button, or the sign-in panel when nobody is signed in. */
    void showAccountMenu();

    // Read by the tests.
    Sidebar& getSidebar() { return *sidebar; }
    SignInPanel* getSignInPanel() { return signInPanel.get(); }
    juce::TextButton& getRefreshButton() { return refreshButton; }

    /** The window's size at construction. */
    static constexpr int defaultWidth = 1120, defaultHeight = 740;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    // Controller::View
    void stateRefreshed() override;
    void installChanged() override;
    void openAtLoginChanged() override;
    void toastChanged() override;
    void ticked() override;
    void openSignIn (const juce::String& email, std::optional<int> mode) override;
    void showCodeStep() override;
    void closeSignInPanel() override;
    juce::Component* dialogParent() override { return this; }

    HarborLook look;
    // Before the pages, which call it, so it outlives them.
    Controller controller;
    std::unique_ptr<juce::TooltipWindow> tooltips;
    std::unique_ptr<Sidebar> sidebar;
    std::unique_ptr<PluginsPage> pluginsPage;
    std::unique_ptr<SettingsPage> settingsPage;
    std::unique_ptr<SignInPanel> signInPanel;
    juce::TextButton refreshButton { "Refresh" };
    Page currentPage = Page::plugins;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace qmh
