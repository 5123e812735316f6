/*
 * Works out the app folder from the environment on each call.
 */
#include "AppFolder.h"

#include "platform/Paths.h"

namespace pevrix::AppFolder {

QString path() {
    return Paths::fromEnvironment().appFolder();
}

} // namespace pevrix::AppFolder
