#pragma once
// The "About" modal: the program's title and version, its makers, credits, pictures and
// legal texts.

#include "lib/app_types.h"
#include "ui/ui.h"

namespace morvex::ui {

// Open while `open` is set (its close button clears it). `illustration` is the 1931 x 1080
// picture, `logo_strip` the 1920 x 219 strip of the theme; both are drawn at 95 % of the
// modal's width, keeping their aspect ratio.
void about_window(const UiFrame& frame, bool& open, const UiPicture& illustration,
                  const UiPicture& logo_strip);

}  // namespace morvex::ui
