#include "links/link_trace.h"

#include <QDateTime>

namespace velcarn {

bool LinkTrace::Open(const QString& path, QString& error) {
    file_.close();
    file_.setFileName(path);
    // Unbuffered: each line reaches the file when it is written, so a trace
    // of a run that hangs or is killed ends with the last bytes exchanged.
    // Appended to: a file named by mistake loses nothing, and the traces of
    // several runs can share one file.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        error = file_.errorString();
        return false;
    }
    WriteLine(QStringLiteral("velcarn"), '!', "trace started");
    return true;
}

QByteArray LinkTrace::Shown(QByteArrayView bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\\') {
            out.append("\\\\");
        } else if (b >= 0x20 && b < 0x7f) {
            out.append(c);
        } else {
            out.append("\\x");
            out.append(kHex[b >> 4]);
            out.append(kHex[b & 0xf]);
        }
    }
    return out;
}

void LinkTrace::Record(const QString& link, char way, QByteArrayView bytes, Secret secret) {
    if (!file_.isOpen() || bytes.isEmpty()) return;
    if (secret == Secret::Yes) {
        WriteLine(link, way, "********");
        return;
    }
    WriteLine(link, way, Shown(bytes));
}

void LinkTrace::Event(const QString& link, const QString& text) {
    if (!file_.isOpen()) return;
    WriteLine(link, '!', text.toUtf8());
}

void LinkTrace::WriteLine(const QString& link, char way, QByteArrayView body) {
    QByteArray line =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    line.append(' ');
    line.append(link.toUtf8());
    line.append(' ');
    line.append(way);
    line.append(' ');
    line.append(body);
    line.append('\n');
    // A full disk ends the trace, not the run: the link goes on regardless.
    if (file_.write(line) != line.size()) file_.close();
}

}  // namespace velcarn
