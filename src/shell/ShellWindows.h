#pragma once

#include "shell/AppDelegate.h"

namespace pevrix {

// The program's own seams: the windows, the engine's commands and the settings model this build
// has, wired for `delegate` once it exists (the factories run later, on first use).
ShellSeams programSeams(AppDelegate *&delegate);

} // namespace pevrix
