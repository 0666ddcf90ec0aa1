#pragma once
// The "Unsaved changes" modal: asks what to do with unsaved edits before a new project, an
// opened project or closing. It has no close button; only its three buttons close it.

#include "ui/ui.h"

#include <cstdint>
#include <optional>

namespace morvex::ui {

enum class UnsavedChangesChoice : uint8_t { Save = 0, DiscardChanges = 1, Cancel = 2 };

// Call in every frame in which an action is pending. Empty while no button was clicked.
std::optional<UnsavedChangesChoice> unsaved_changes_window(const UiFrame& frame);

}  // namespace morvex::ui
