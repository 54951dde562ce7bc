#pragma once

#include "companion/app/ui/Page.h"
#include "companion/services/Settings.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace qmh
{
class Controller;

/** The icon's picture: the star mark fitted into a 36-pixel square in the tint, with a red badge
    (set off by a transparent ring) when asked for. Transparent when the star is missing. */
juce::Image makeTrayImage (juce::Colour tint, bool badge);

/** "QM Harbor", or what is pending: one update by name and version, several by their number. */
juce::String trayTooltip (const juce::Array<Update>& pending);

/** QM Harbor in the notification area: a badge and a tooltip while updates are pending, a menu
    on any click, and the notices of new updates. It lives while the window is hidden, so it is
    how the user reopens the window or quits. */
class TrayIcon : public juce::SystemTrayIconComponent
{
public:
    /** Where the picture and the tooltip go; the notification area unless a test records them. */
    using Presenter = std::function<void (const juce::Image& colour, const juce::Image& templ,
                                          const juce::String& tooltip)>;

    /** The menu is drawn with the window's look, as the icon sits outside the window. */
    TrayIcon (Controller& controller, juce::LookAndFeel& menuLook, std::function<void (Page page)> openWindow,
              Presenter presenter = {});
    ~TrayIcon() override;

    /** Redraws the picture and the tooltip when the number of pending updates has changed. */
    void refresh();

    /** The menu for the controller's state at this moment; each item carries its own action. */
    juce::PopupMenu makeMenu();

    /** Announces new updates: the icon's own bubble where the platform has one, else a desktop
        notification. */
    void showNotice (const juce::String& title, const juce::String& text);

    const juce::String& getTooltip() const { return tooltip; }

    void mouseDown (const juce::MouseEvent&) override;

private:
    Controller& controller;
    juce::LookAndFeel& menuLook;
    std::function<void (Page)> openWindow;
    Presenter presenter;
    int lastCount = -1;
    juce::String tooltip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrayIcon)
};
} // namespace qmh
