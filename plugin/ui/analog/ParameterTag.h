#pragma once

// The component property that carries a panel control's parameter id. The panels set it on
// their controls and the editor's status line reads it, from a control up through its parents.
namespace qm::analog
{
inline constexpr const char* parameterIdProperty = "qm_param";
} // namespace qm::analog
