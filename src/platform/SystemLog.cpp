/*
 * Builds one UTF-8 line for both outputs; the "%s" formats keep percent signs in messages literal.
 */
#include "SystemLog.h"

#include <cstdio>
#include <syslog.h>

namespace pevrix::SystemLog {

void write(const QString &message) {
    const QByteArray line = "Pevrix: " + message.toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
    syslog(LOG_USER | LOG_WARNING, "%s", line.constData());
}

} // namespace pevrix::SystemLog
