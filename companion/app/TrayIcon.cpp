/*
 * Draws the tray picture, keeps it and the tooltip in step with the controller's pending updates,
 * and offers the menu and notices. refresh() compares the number of updates with the last one
 * drawn and hands new pictures to the presenter, which is the real tray unless the creator
 * supplied another. The menu is built anew on each click from the controller's state at that
 * moment, and its actions go back to the controller, the window callback or the application.
 */
#include "TrayIcon.h"

#include "Controller.h"
#include "companion/app/ui/HarborLook.h"
#include "companion/app/ui/HarborPictures.h"
#include "platform/DesktopNotification.h"
#include "platform/WindowFocus.h"

namespace qmh
{
namespace
{
    constexpr int iconSize = 36;
    const juce::Colour badgeColour { 0xffd8483a };

    // The column that crosses the most opaque pixels is the star's vertical axis.
    int starAxis (const juce::Image& star)
    {
        const juce::Image::BitmapData pixels (star, juce::Image::BitmapData::readOnly);
        int best = -1, bestCount = 0;
        for (int x = 0; x < star.getWidth(); ++x)
        {
            // Samples every fourth row, which is enough to compare columns and saves most of the
            // pixel reads.
            int count = 0;
            for (int y = 0; y < star.getHeight(); y += 4)
                if (pixels.getPixelColour (x, y).getAlpha() > 128)
                    ++count;
            // Strictly greater, so the leftmost of equally full columns wins.
            if (count > bestCount)
            {
                best = x;
                bestCount = count;
            }
        }
        // In a fully transparent picture no count exceeds 0, best stays -1 and the middle column
        // is used.
        return best >= 0 ? best : star.getWidth() / 2;
    }

    // Clears all pixels whose centre lies within 10 of (28, 8), the centre of the badge drawn
    // later. The badge has a radius of 7, so a gap 3 pixels wide remains around it. On row 8,
    // column 18 is 9.5 away and is cleared, while column 17 at 10.5 stays.
    void cutBadgeRing (juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom ({ 28.0f, 8.0f }) < 10.0f)
                    pixels.setPixelColour (x, y, juce::Colours::transparentBlack);
    }
} // namespace

juce::Image makeTrayImage (juce::Colour tint, bool badge)
{
    juce::Image image (juce::Image::ARGB, iconSize, iconSize, true);
    const auto star = embeddedPicture ("logo_star_png");
    if (! star.isValid())
        return image;

    const auto side = star.getHeight();
    // A square as high as the picture, centred on the star's axis and clipped to the picture. With
    // a height of 100, a width of 120 and the axis at 40, it would run from -10 to 90 and is cut
    // to 0 to 90.
    const auto square = juce::Rectangle<int> (starAxis (star) - side / 2, 0, side, side).getIntersection (star.getBounds());
    {
        // The inner block ends this drawing context before cutBadgeRing edits the pixels directly.
        juce::Graphics g (image);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setColour (tint);
        const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                             .getTransformToFit (square.withZeroOrigin().toFloat(), { 1.0f, 1.0f, 34.0f, 34.0f });
        // The last argument uses the star's alpha as a mask for the current colour, so the star's
        // own colours do not matter.
        g.drawImageTransformed (star.getClippedImage (square), fit, true);
    }

    if (badge)
    {
        // The ring is cut before the badge is painted; the other way round it would erase the
        // badge.
        cutBadgeRing (image);
        juce::Graphics g (image);
        g.setColour (badgeColour);
        g.fillEllipse (21.0f, 1.0f, 14.0f, 14.0f);
    }
    return image;
}

juce::String trayTooltip (const juce::Array<Update>& pending)
{
    if (pending.isEmpty())
        return "QM Harbor";
    if (pending.size() == 1)
        return "QM Harbor: " + pending[0].name + " " + pending[0].version + " available";
    return "QM Harbor: " + juce::String (pending.size()) + " updates available";
}

TrayIcon::TrayIcon (Controller& controllerToShow, juce::LookAndFeel& lookForMenus,
                    std::function<void (Page)> openWindowOnPage, Presenter presenterToUse)
    : controller (controllerToShow),
      menuLook (lookForMenus),
      openWindow (std::move (openWindowOnPage)),
      presenter (std::move (presenterToUse))
{
    // The icon's own size, so a tray that docks it before the framework has sized its window
    // does not find a window of one pixel.
    setSize (iconSize, iconSize);
    // Without this, grabKeyboardFocus in mouseDown would have no effect.
    setWantsKeyboardFocus (true);
    if (! presenter)
        presenter = [this] (const juce::Image& colour, const juce::Image& templ, const juce::String& text)
        {
            setIconImage (colour, templ);
            setIconTooltip (text);
        };
    // lastCount starts at -1, which no real count equals, so this first call always draws, even
    // with nothing pending.
    refresh();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::refresh()
{
    const auto& pending = controller.getPendingUpdates();
    if (pending.size() == lastCount)
        return;
    lastCount = pending.size();

    const bool badge = lastCount > 0;
    tooltip = trayTooltip (pending);
    // The presenter gets two versions, one in the accent colour and a black one as the template
    // image, both with the same badge.
    presenter (makeTrayImage (harborAccent, badge), makeTrayImage (harborBlack, badge), tooltip);
}

juce::PopupMenu TrayIcon::makeMenu()
{
    juce::PopupMenu menu;
    // The icon sits outside the window, so the menu takes the window's look explicitly.
    menu.setLookAndFeel (&menuLook);
    // The menu is shown asynchronously and may outlive the icon, so the actions that need the icon
    // check this pointer first.
    juce::Component::SafePointer<TrayIcon> safe (this);
    // Builds an action and does not run it: open (page) returns a function that opens the window
    // on that page when its item is chosen.
    const auto open = [safe] (Page page)
    {
        return [safe, page]
        {
            if (safe != nullptr && safe->openWindow)
                safe->openWindow (page);
        };
    };

    const auto& pending = controller.getPendingUpdates();
    for (auto& update : pending)
        menu.addItem (update.name + " " + update.version + " available",
                      open (update.id == harborProductId ? Page::settings : Page::plugins));

    // Offered from two updates up, and greyed out while the controller is busy or installing. The
    // state is read when the menu is built, not when the item is clicked.
    if (pending.size() > 1)
        menu.addItem ("Update all", ! controller.isBusy() && controller.getInstallingId().isEmpty(), false,
                      [safe, open]
                      {
                          // The second pair of brackets runs the action at once, so the user sees
                          // the plug-ins page before the installs begin. The icon is checked again
                          // afterwards, since opening the window runs outside code.
                          open (Page::plugins)();
                          if (safe != nullptr)
                              safe->controller.installAll();
                      });
    if (! pending.isEmpty())
        menu.addSeparator();

    menu.addItem ("Open QM Harbor", open (Page::plugins));
    menu.addItem ("Check for updates", ! controller.isBusy(), false,
                  [safe]
                  {
                      if (safe != nullptr)
                          safe->controller.startRefresh();
                  });
    menu.addSeparator();
    menu.addItem ("Quit QM Harbor",
                  []
                  {
                      // Asks the application to quit as the system would, so both ways out share
                      // one path.
                      if (auto* app = juce::JUCEApplicationBase::getInstance())
                          app->systemRequestedQuit();
                  });
    return menu;
}

void TrayIcon::mouseDown (const juce::MouseEvent&)
{
    // A menu closes itself while no window of the program has the focus, and a click on an XEmbed
    // icon gives none: with the window hidden it would vanish at once. Take the focus first.
    qm::platform::focusNativeWindow (getWindowHandle());
    grabKeyboardFocus();
    makeMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}

void TrayIcon::showNotice (const juce::String& title, const juce::String& text)
{
    if (qm::platform::trayIconShowsBubbles())
        showInfoBubble (title, text);
    else
        qm::platform::showDesktopNotification ("QM Harbor", title, text);
}
} // namespace qmh
