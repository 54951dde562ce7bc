#pragma once

#include <juce_core/juce_core.h>

// Short notices from a program that lives in the notification area.
namespace qm::platform
{
/** Whether the notification-area icon's own information bubble reaches the user here. Where it
    does not (the framework's XEmbed icon has none), notices go through showDesktopNotification. */
bool trayIconShowsBubbles();

/** The arguments handed to the desktop's notification program: the application's name, then the
    title and the text as plain operands, so neither can be taken for an option; markup
    characters in the text are escaped, since notification servers may read it as markup. */
juce::StringArray desktopNotificationArguments (const juce::String& applicationName, const juce::String& title,
                                                const juce::String& text);

/** Shows a desktop notification through the launcher (notify-send, started without a shell).
    False when it could not be started or this platform has no such program. */
bool showDesktopNotification (const juce::String& applicationName, const juce::String& title,
                              const juce::String& text);
} // namespace qm::platform
