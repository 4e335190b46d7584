// The figures of the performance checks: each check prints what it measured
// (not only whether it passed), on standard output and, when the environment
// names a file in VELCARN_PERF_FIGURES, as a line appended to it, so that
// ./run-tests.sh can show the whole table at the end of its run.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace velcarn::perf {

inline void Figure(const QString& line) {
    std::printf("[ figure   ] %s\n", qPrintable(line));
    std::fflush(stdout);
    const QByteArray path = qgetenv("VELCARN_PERF_FIGURES");
    if (path.isEmpty()) return;
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::Append | QIODevice::Text)) file.write(line.toUtf8() + '\n');
}

// A number with `digits` decimals.
inline QString Fixed(double value, int digits) {
    return QString::number(value, 'f', digits);
}

}  // namespace velcarn::perf
