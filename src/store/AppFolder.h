#pragma once

#include <QString>

namespace pevrix::AppFolder {

// The app folder ($XDG_DATA_HOME/Pevrix), created 0700 with its parents on every call.
QString path();

} // namespace pevrix::AppFolder
