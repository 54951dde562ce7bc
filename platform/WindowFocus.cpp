#include "WindowFocus.h"

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace qm::platform
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    // libX11 is looked up at run time, as the framework does, so nothing here links it.
    struct X11
    {
        using Display = void;
        Display* (*openDisplay) (const char*) = nullptr;
        int (*setInputFocus) (Display*, unsigned long, int, unsigned long) = nullptr;
        int (*sync) (Display*, int) = nullptr;
        Display* display = nullptr;

        X11()
        {
            void* library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
            if (library == nullptr)
                return;
            openDisplay = reinterpret_cast<decltype (openDisplay)> (::dlsym (library, "XOpenDisplay"));
            setInputFocus = reinterpret_cast<decltype (setInputFocus)> (::dlsym (library, "XSetInputFocus"));
            sync = reinterpret_cast<decltype (sync)> (::dlsym (library, "XSync"));
            if (openDisplay != nullptr && setInputFocus != nullptr && sync != nullptr)
                display = openDisplay (nullptr);
        }
    };

    constexpr unsigned long pointerRoot = 1, currentTime = 0;
    constexpr int revertToParent = 2;
} // namespace

bool focusNativeWindow (void* nativeWindowHandle)
{
    static X11 x11;
    const auto window = (unsigned long) (juce::pointer_sized_uint) nativeWindowHandle;
    if (x11.display == nullptr || window == 0)
        return false;
    // Away and back: a window that kept the focus gets a focus-in all the same.
    x11.setInputFocus (x11.display, pointerRoot, revertToParent, currentTime);
    x11.setInputFocus (x11.display, window, revertToParent, currentTime);
    x11.sync (x11.display, 0);
    return true;
}
#else
bool focusNativeWindow (void*)
{
    return false;
}
#endif
} // namespace qm::platform
