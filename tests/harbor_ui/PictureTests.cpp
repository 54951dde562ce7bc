#include "RecordingController.h"
#include "UiTestSupport.h"
#include "companion/app/ui/PluginsPage.h"
#include "companion/app/ui/SettingsPage.h"
#include "companion/app/ui/Sidebar.h"
#include "companion/app/ui/SignInPanel.h"
#include "plugin/assets/Resources.h"
#include "support/ReviewPictures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qmh;
using namespace qmh::test;

// The pages at twice their size inside a stand-in for the main window, written to
// build/out/pictures/harbor/ for review, with probes of their fixed colours.
namespace
{
// Shared by render and at, which must agree for a probe to hit the intended point.
constexpr float scale = 2.0f;

// Places the real components as children and paints the title band itself. The controller is held
// by reference in the pages and must outlive this window.
class WindowStandIn : public juce::Component
{
public:
    explicit WindowStandIn (RecordingController& c)
        : plugins (c)
        , settings (c)
    {
        setLookAndFeel (&look);
        addAndMakeVisible (sidebar);
        // Both pages start hidden, and show() makes one of them visible.
        addChildComponent (plugins);
        addChildComponent (settings);
        // Comes after the children are added, since it triggers resized(), which places them.
        setSize (1120, 740);
    }
    ~WindowStandIn() override
    {
        // The panel goes first, while the look is still in use, and the look is detached before
        // the member itself is destroyed.
        panel.reset();
        setLookAndFeel (nullptr);
    }

    void show (Page newPage)
    {
        page = newPage;
        sidebar.setSelected (page);
        plugins.setVisible (page == Page::plugins);
        settings.setVisible (page == Page::settings);
    }

    void openPanel (int mode, const juce::String& email)
    {
        // Replacing the pointer destroys a panel left from an earlier call, which takes it out of
        // the window too.
        panel = std::make_unique<SignInPanel> (email);
        addAndMakeVisible (*panel);
        panel->setBounds (getLocalBounds());
        // The code step depends on the mode before it, so it is entered here by way of the
        // forgotten password. Coming from a new account it has no password field and a smaller
        // card.
        if (mode == SignInPanel::codeMode)
            panel->setMode (SignInPanel::forgotPasswordMode);
        panel->setMode (mode);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (harborWindow);
        g.setColour (harborBand);
        g.fillRect (214, 0, getWidth() - 214, 64);
        g.setColour (harborBandLine);
        g.fillRect (214, 63, getWidth() - 214, 1);
        g.setColour (harborInk);
        g.setFont (qm::getUiFont (30.0f, 1));
        g.drawText (page == Page::plugins ? "Plug-ins" : "Settings", 238, 0, 400, 64, juce::Justification::centredLeft, true);
    }

    void resized() override
    {
        sidebar.setBounds (0, 0, 214, getHeight());
        plugins.setBounds (214, 64, getWidth() - 214, getHeight() - 64);
        settings.setBounds (plugins.getBounds());
    }

    HarborLook look;
    Sidebar sidebar;
    PluginsPage plugins;
    SettingsPage settings;
    std::unique_ptr<SignInPanel> panel;
    Page page = Page::plugins;
};

juce::Image render (juce::Component& c, const juce::String& name)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, scale);
    qm::test::writeReviewPicture (image, "harbor", name);
    return image;
}

/** The pixel at a point given in 1x coordinates. */
juce::Colour at (const juce::Image& image, int x, int y)
{
    // Each 1x point covers a 2x2 block, and adding 1 picks its lower right pixel: (100, 300) reads
    // (201, 601).
    return image.getPixelAt ((int)((float)x * scale) + 1, (int)((float)y * scale) + 1);
}

// The panel's backdrop is black at alpha 89, about 35 percent, laid over whatever is behind it.
juce::Colour dimmed (juce::Colour c)
{
    return c.overlaidWith (harborBlack.withAlpha ((juce::uint8)89));
}

struct PictureFixture : ::testing::Test
{
    PictureFixture()
    {
        // Pictures are reproducible only with the pinned default face (Wine brings its own).
#if ! JUCE_WINDOWS
        EXPECT_EQ (juce::Font (14.0f).getTypefacePtr()->getName(), "DejaVu Sans");
#endif

        controller.account = {"ann@example.com", "qmt_token"};
        controller.pendingUpdates.add ({"qm33", "QM-33", "1.0.2", "Smoother release."});
        controller.pendingUpdates.add ({"harbor", "QM Harbor", "1.0.2", "Fixes."});
        controller.uninstaller = qm::test::freshFolder ("Quillmere").getChildFile ("unins000");
        controller.uninstaller.replaceWithText ("uninstaller");
        // The Settings page looks for the uninstaller once, when it is made.
        windowHolder = std::make_unique<WindowStandIn> (controller);
    }

    // Nothing here listens to the controller, so its fields must be set before this call. The
    // update marks are fixed at one plug-in update plus one of QM Harbor, whatever states are
    // passed.
    void refresh (const juce::Array<ProductState>& states)
    {
        window().sidebar.setAccount (controller.account.email);
        window().sidebar.setUpdateMarks (1, true);
        window().plugins.setProducts (states);
        window().plugins.refreshButtons();
        window().settings.refresh();
    }

    // Declared before the controller and the window, so it is set up before them and destroyed
    // after them.
    ScopedManifest manifest{entry ("qm33", "1.0.2", "Smoother release."), entry ("qm11", "1.0.1", "First release."),
                            entry ("harbor", "1.0.2", "Fixes.")};
    RecordingController controller;
    // A pointer delays building the window until the constructor has filled the controller. Being
    // declared later, it is also destroyed before the controller it refers to.
    std::unique_ptr<WindowStandIn> windowHolder;
    WindowStandIn& window() { return *windowHolder; }
};
} // namespace

TEST_F (PictureFixture, PluginsPageWithAnUpdateAndAnOfferedInstall)
{
    refresh ({productState ("qm33", "1.0.1", 15000000), productState ("qm11")});
    window().show (Page::plugins);
    const auto image = render (window(), "plugins");

    EXPECT_TRUE (sameColour (at (image, 100, 300), harborBand));               // sidebar
    // The sidebar is 214 wide, so 213 is its last column.
    EXPECT_TRUE (sameColour (at (image, 213, 300), harborBandLine));           // its right edge
    EXPECT_TRUE (sameColour (at (image, 10, 140), harborLight));               // the selected entry
    EXPECT_TRUE (sameColour (at (image, 175, 130), harborAccent));             // the badge
    EXPECT_TRUE (sameColour (at (image, 196, 695), harborAccent));             // the gear's dot
    EXPECT_TRUE (sameColour (at (image, 900, 222), harborBand));               // the page's header band
    EXPECT_TRUE (sameColour (at (image, 900, 64 + 154 + 51), harborBandLine)); // and its line
    EXPECT_TRUE (sameColour (at (image, 224, 364), harborWindow));             // the list
    EXPECT_TRUE (sameColour (at (image, 404, 338), harborWhite));              // a card
}

TEST_F (PictureFixture, PluginsPageWhileAnInstallRuns)
{
    controller.busy = true;
    controller.installingId = "qm11";
    controller.installProgress = 0.45;
    refresh ({productState ("qm33", "1.0.2", 300000), productState ("qm11")});
    window().show (Page::plugins);
    render (window(), "plugins-installing");
    // Index 1 is qm11, the second state passed in, and a progress of 0.45 is shown as 45%.
    EXPECT_EQ (window().plugins.getRows()[1]->getMainButton().getButtonText(), "Installing 45%");
}

TEST_F (PictureFixture, PluginsPageWithNothingMatchingTheSearch)
{
    refresh ({productState ("qm33", "1.0.1", 15000000), productState ("qm11")});
    window().show (Page::plugins);
    // The false argument suppresses the change notification, so the rows are laid out by hand
    // afterwards.
    window().plugins.getSearchBox().setText ("zzz", false);
    window().plugins.layoutRows();
    const auto image = render (window(), "plugins-no-match");
    EXPECT_TRUE (sameColour (at (image, 224, 460), harborWindow));
}

TEST_F (PictureFixture, SettingsPageWithAnUpdateOfQMHarbor)
{
    refresh ({productState ("qm33", "1.0.1", 15000000), productState ("qm11")});
    window().show (Page::settings);
    const auto image = render (window(), "settings");
    // Visible because the fixture wrote the uninstaller file before the window was built.
    EXPECT_TRUE (window().settings.getUninstallButton().isVisible());
    // Offsets are from the page's corner at (214, 64), so this is window point (244, 88).
    EXPECT_TRUE (sameColour (at (image, 214 + 30, 64 + 24), harborWhite));   // first card
    EXPECT_TRUE (sameColour (at (image, 214 + 30, 64 + 232), harborWhite));  // uninstall card
    EXPECT_TRUE (sameColour (at (image, 214 + 30, 64 + 219), harborWindow)); // between the cards
    EXPECT_TRUE (sameColour (at (image, 10, 140), harborBand));              // no entry selected
}

TEST_F (PictureFixture, SignInPanelInEachMode)
{
    refresh ({productState ("qm33", "1.0.1", 15000000), productState ("qm11")});
    window().show (Page::plugins);
    const struct
    {
        int mode;
        const char* name;
    } modes[] = {
        {0, "signin-sign-in"}, {1, "signin-create-account"}, {2, "signin-forgot-password"}, {3, "signin-code"}};
    for (const auto& m : modes)
    {
        window().openPanel (m.mode, "ann@example.com");
        const auto image = render (window(), m.name);
        EXPECT_TRUE (sameColour (at (image, 100, 300), dimmed (harborBand))) << m.name;
        EXPECT_TRUE (sameColour (at (image, 1000, 600), dimmed (harborWindow))) << m.name;
        // The card is given in the panel's coordinates, which match the window's because the panel
        // fills it from the origin. The 10 pixel inset keeps the probe off the card's edge.
        const auto card = window().panel->getCard();
        EXPECT_TRUE (sameColour (at (image, card.getX() + 10, card.getY() + 10), harborWhite)) << m.name;
    }

    // The code step of a new account: no password field, a smaller card.
    window().openPanel (SignInPanel::createAccountMode, "new@example.com");
    // Filled in before the switch, since the code step that follows a new account shows no
    // password field.
    window().panel->getPasswordEditor().setText ("chosen-pw", false);
    window().panel->setMode (SignInPanel::codeMode);
    render (window(), "signin-code-new-account");
    EXPECT_EQ (window().panel->getCard().getHeight(), 300);
}
