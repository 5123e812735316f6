#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace pevrix::test {

// Runs a program to its end and returns its exit code; -1 when it crashed, or did not end within
// `timeoutMs` (it is killed then). `output`, when given, receives what it wrote to standard output.
int runProgram(const QString &program, const QStringList &args, int timeoutMs = 20000,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
               QByteArray *output = nullptr);

} // namespace pevrix::test
