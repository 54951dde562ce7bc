#pragma once

namespace qmh
{
/** Hands the framework any window events already read off the display connection but not yet
    delivered (see WindowEvents.cpp); does nothing where there is no such queue. */
void deliverQueuedWindowEvents();
} // namespace qmh
