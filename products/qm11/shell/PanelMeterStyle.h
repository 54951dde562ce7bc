#pragma once

// The part of a needle meter's style that the plate picture fixes: where the window, pivot and
// needle are. Each panel adds its own light and colours.
#include "plugin/ui/analog/PlateMeter.h"
#include "products/qm11/shell/PlateGeometry.h"

namespace qm::plate
{
inline analog::PlateMeterStyle meterStyleOf (const NeedleMeter& m)
{
    analog::PlateMeterStyle style;
    style.bounds = m.bounds.toFloat();
    style.pivot = m.pivot;
    style.needleLength = m.needleLength;
    style.halfSweep = m.halfSweep;
    style.needleStart = m.needleStart;
    style.needleWidth = m.needleWidth;
    return style;
}
} // namespace qm::plate
