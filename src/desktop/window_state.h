#pragma once
// The browser process that shows our window, for the title, flash and close calls.
#include "desktop/platform.h"

namespace vesk::desktop {

void noteBrowser(platform::ProcessId pid);
// Only when `pid` is still the noted one.
void forgetBrowser(platform::ProcessId pid);

}  // namespace vesk::desktop
