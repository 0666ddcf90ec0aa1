#pragma once
// The "Error" modal: shows a project file error until "OK" is clicked.
//
//   if (app.project.error && error_window(frame, *app.project.error))
//     app.project.error.reset();

#include "interpreter/project.h"
#include "ui/ui.h"

namespace morvex::ui {

// Call in every frame while the project error is set; it opens the popup itself. True when
// "OK" was clicked (the popup closes).
bool error_window(const UiFrame& frame, const interpreter::ProjectError& error);

}  // namespace morvex::ui
