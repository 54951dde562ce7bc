#pragma once

namespace qmh
{
/** The main window's pages, chosen by the sidebar, the application and the notification-area icon. */
enum class Page
{
    plugins,
    settings
};
} // namespace qmh
