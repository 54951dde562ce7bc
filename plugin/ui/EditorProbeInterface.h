#pragma once
// A private interface of the plug-ins' audio component, for the tools' host: it opens the editor
// without a window and paints it into pixels, and reports how long the editor the host opened
// took to its first finished paint. Reached by queryInterface on the component. Every call runs
// on the plug-in's message thread (the plug-in takes its message lock).
#include <pluginterfaces/base/funknown.h>

namespace qm::probe
{
class IEditorProbe : public Steinberg::FUnknown
{
public:
    /** Creates a windowless editor of this instance at a width (0: the instance's own) with the
        drawer shown (1), hidden (0) or as stored (-1). Replaces one opened before. */
    virtual Steinberg::tresult PLUGIN_API openHeadless (Steinberg::int32 width, Steinberg::int32 drawer) = 0;
    /** Advances the windowless editor's meters by one tick of 16 ms. */
    virtual Steinberg::tresult PLUGIN_API tickHeadless() = 0;
    /** Paints the windowless editor. With pixels null only the size is reported; otherwise
        width x height ARGB words (row by row) are written when they fit. */
    virtual Steinberg::tresult PLUGIN_API renderHeadless (Steinberg::uint32* pixels, Steinberg::int32 capacity,
                                                          Steinberg::int32* width, Steinberg::int32* height) = 0;
    virtual Steinberg::tresult PLUGIN_API closeHeadless() = 0;
    /** Sets the width (0: keep) and the drawer (1 shown, 0 hidden, -1 keep) of the editor the
        host opened; kResultFalse when none is open. */
    virtual Steinberg::tresult PLUGIN_API configureOpenEditor (Steinberg::int32 width, Steinberg::int32 drawer) = 0;
    /** Of the editor the host opened: milliseconds from its construction to its first finished
        paint; kResultFalse while it has not painted yet or none is open. */
    virtual Steinberg::tresult PLUGIN_API getOpenToFirstPaint (double* milliseconds) = 0;
};

inline constexpr Steinberg::TUID editorProbeIid = INLINE_UID (0x51a0e11d, 0x7e4b4c2a, 0x9f53b7c1, 0x0d6e2a44);
} // namespace qm::probe
