// The X11 declarations are needed here only.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WindowEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qmh
{
#if JUCE_LINUX || JUCE_BSD
// The framework reads the X connection only when its socket turns readable. A round trip made
// elsewhere (the pointer polls behind tooltips) can pull events into Xlib's queue first; they then
// wait for the next event from the server, which an idle window may never get, so a close request
// could go unanswered. An empty message sent to one of our own windows wakes the reader.
void deliverQueuedWindowEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    auto* window = juce::Desktop::getInstance().getNumComponents() > 0 ? juce::Desktop::getInstance().getComponent (0) : nullptr;
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    if (display == nullptr || peer == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    if (x11->xEventsQueued (display, QueuedAlready) == 0)
        return;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (::Window) peer->getNativeHandle();
    event.xclient.message_type = XA_INTEGER; // no protocol the framework acts on
    event.xclient.format = 32;
    x11->xSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    x11->xFlush (display);
}
#else
void deliverQueuedWindowEvents() {}
#endif
} // namespace qmh
