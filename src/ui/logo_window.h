#pragma once
// The "Logo" window: the program's logo at the bottom right, on a transparent background.

#include "lib/app_types.h"
#include "ui/ui.h"

namespace morvex::ui {

// `logo` is the 300 x 59 logo picture; it is drawn 100 logical pixels wide.
void logo_window(const UiFrame& frame, const UiPicture& logo);

}  // namespace morvex::ui
