/*
 * Sends notices to notify-send through the launcher on platforms other than Windows and macOS. On
 * those two it reports that tray bubbles work and declines to send.
 */
#include "DesktopNotification.h"

#include "Launcher.h"

namespace qm::platform
{
bool trayIconShowsBubbles()
{
   #if JUCE_WINDOWS || JUCE_MAC
    return true;
   #else
    return false;
   #endif
}

juce::StringArray desktopNotificationArguments (const juce::String& applicationName, const juce::String& title,
                                                const juce::String& text)
{
    // The ampersand goes first; replaced last, it would also change the one inside each new &lt;
    // and turn it into &amp;lt;.
    const auto body = text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;");
    return { "--app-name=" + applicationName, "--", title, body };
}

bool showDesktopNotification (const juce::String& applicationName, const juce::String& title,
                              const juce::String& text)
{
   #if JUCE_WINDOWS || JUCE_MAC
    juce::ignoreUnused (applicationName, title, text);
    return false;
   #else
    return launcher().startNamedProgram ("notify-send", desktopNotificationArguments (applicationName, title, text));
   #endif
}
} // namespace qm::platform
