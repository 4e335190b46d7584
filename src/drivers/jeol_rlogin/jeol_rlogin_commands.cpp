/*
 * Builds the request records, data lists and shell lines the JEOL rlogin driver sends, checks the
 * records that come back, and converts column condition files to and from a 33-value record. The
 * driver fills a record with JeolRequest and sends it, then passes the reply to JeolReplyProblem
 * and JeolDataValue. File lines map to parameters by their position in kJeolColumnParameterList.
 */
#include "drivers/jeol_rlogin/jeol_rlogin_commands.h"

#include <cmath>
#include <cstdlib>

#include "util/format.h"
#include "util/paths.h"

namespace velcarn {

JeolRloginCommand JeolRequest(const QString& name, int option, int unit, const QStringList& data) {
    JeolRloginCommand r;
    r.CommandName = name;
    r.SetReadOption = static_cast<std::int16_t>(option);
    r.UnitNumber = static_cast<std::int16_t>(unit);
    r.NumberOfData = static_cast<std::int16_t>(data.size());
    r.Data = data;
    return r;
}

std::optional<QString> JeolReplyProblem(const JeolRloginCommand& reply, int expectedData,
                                        const std::map<int, QString>& codes) {
    // The error code is checked before the count. A code absent from codes, say -3 with only -6
    // mapped, gets the unknown-code text.
    if (reply.ErrorCode < 0) {
        const auto own = codes.find(reply.ErrorCode);
        if (own != codes.end()) return own->second;
        return QStringLiteral("Unknown error code returned from Jeol Rlogin interface ") +
               NumText(reply.ErrorCode);
    }
    // The driver passes -1 for set requests, which skips the count check.
    if (expectedData >= 0 && reply.NumberOfData != expectedData)
        return QStringLiteral("Wrong number of data values returned: ") +
               NumText(reply.NumberOfData);
    return std::nullopt;
}

double JeolDataValue(const JeolRloginCommand& reply, int n) {
    // n 2 reads Data[1]; n 0, or n past the end, gives 0 rather than a failure.
    if (n < 1 || n > reply.Data.size()) return 0;
    return LeadingNumber(reply.Data[n - 1]);
}

QStringList JeolDisplacement(int axis, float distance) {
    QStringList data{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    // Axis 2 with 0.5 gives 0, 0.5, 0; any other axis sends no move.
    if (axis >= 1 && axis <= 3) data[axis - 1] = GeneralNumber(distance);
    return data;
}

QStringList JeolPhaData(float baseline, float window, float gain, float bias, int mode) {
    // A baseline of 0.5 V is sent as 5. A mode of -1 sends 1, since only its magnitude is kept.
    return {GeneralNumber(double(baseline) * 10, 15), GeneralNumber(double(window) * 10, 15),
            QString::number(std::abs(mode)), GeneralNumber(gain), GeneralNumber(bias)};
}

QString JeolAutoMdaCommand(float nanoamperes) {
    return QStringLiteral("auto_mda -v ") + GeneralNumber(static_cast<float>(nanoamperes / 1e9));
}

std::vector<float> JeolKilovoltTable() {
    std::vector<float> table;
    table.reserve(160);
    float previous = 0;
    while (table.size() < 160) {
        const double step = previous < 10 ? 0.1 : 0.5;
        // Parsing the one-decimal text back keeps float error from building up. Entry 100 is
        // exactly 10.0; the step then turns to 0.5, and entry 160 is 40.0.
        previous = FormatMask(double(previous) + step, QStringLiteral("######.0")).toFloat();
        table.push_back(previous);
    }
    return table;
}

// SHFT, SW, GS, GT, GB and FS are the six entries not sent on load.
const std::array<JeolColumnParameter, kJeolColumnParameters> kJeolColumnParameterList{{
    {"LAMP", true}, {"OPTV", true},  {"OM", true},  {"OML", true},  {"SB", true},  {"SC", true},
    {"COL", true},  {"SD", true},    {"EM", true},  {"OLP", true},  {"MG", true},  {"IMS", true},
    {"IS", true},   {"SHFT", false}, {"PB", true},  {"ST", true},   {"SM", true},  {"SP", true},
    {"SW", false},  {"SS", true},    {"PS", true},  {"SGSP", true}, {"CC", true},  {"CF", true},
    {"OC", true},   {"OF", true},    {"PD", true},  {"GS", false},  {"GT", false}, {"GB", false},
    {"ACC", true},  {"ACCS", true},  {"FS", false},
}};

QString JeolColumnPath(const QString& name, const QString& userDataDirectory) {
    QString path = name.trimmed();
    if (MiscGetPathOnly(path).isEmpty()) path = WithTrailingSlash(userDataDirectory) + path;
    path = NativePath(path);
    // Any case counts, anywhere in the path: "std" becomes "std.PCC", and "std.pcc" stays as it
    // is.
    if (!path.toUpper().contains(QLatin1String(".PCC"))) path += QStringLiteral(".PCC");
    return path;
}

QByteArray JeolColumnFileText(const JeolColumnRecord& record) {
    QString text;
    for (int i = 0; i < kJeolColumnParameters; ++i)
        text += u'"' + QString::fromLatin1(kJeolColumnParameterList[i].key).leftJustified(5) +
                QStringLiteral("\",\"") + record[i] + QStringLiteral("\"\r\n");
    return EncodeCp1252(text);
}

namespace {

// The fields of one line as a sequential-file reader takes them: a quoted
// field runs to its closing quote (commas inside it included), an unquoted
// one to the next comma, without its surrounding blanks.
QStringList Fields(QStringView line) {
    QStringList fields;
    qsizetype i = 0;
    // Because the loop also runs when i equals the length, a line ending in a comma gets an empty
    // last field.
    while (i <= line.size()) {
        while (i < line.size() && line[i] == u' ') ++i;
        QString field;
        if (i < line.size() && line[i] == u'"') {
            const qsizetype close = line.indexOf(u'"', i + 1);
            const qsizetype end = close < 0 ? line.size() : close;
            field = line.sliced(i + 1, end - i - 1).toString();
            i = close < 0 ? line.size() : close + 1;
            const qsizetype comma = line.indexOf(u',', i);
            // Text after the closing quote, up to the next comma, is skipped. With no comma, i
            // passes the end, so no extra field is added.
            i = comma < 0 ? line.size() + 1 : comma + 1;
        } else {
            const qsizetype comma = line.indexOf(u',', i);
            const qsizetype end = comma < 0 ? line.size() : comma;
            field = line.sliced(i, end - i).trimmed().toString();
            i = end + 1;
        }
        fields.push_back(field);
    }
    return fields;
}

}  // namespace

std::optional<JeolColumnRecord> JeolReadColumnFile(const QByteArray& bytes, int* lines) {
    QString text = DecodeCp1252(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList all = text.split(u'\n');
    // A final CR LF leaves an empty last piece; dropping it makes 33 terminated lines count as 33.
    if (!all.isEmpty() && all.back().isEmpty()) all.pop_back();  // the last line's end
    if (lines != nullptr) *lines = static_cast<int>(all.size());
    if (all.size() < kJeolColumnParameters) return std::nullopt;
    JeolColumnRecord record;
    for (int i = 0; i < kJeolColumnParameters; ++i) {
        const QStringList fields = Fields(all[i]);
        // A line with one field leaves its value empty.
        record[i] = fields.size() >= 2 ? fields[1] : QString();
    }
    return record;
}

}  // namespace velcarn
