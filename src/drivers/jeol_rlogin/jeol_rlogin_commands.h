// What the JEOL 8900 driver says to the host's shell sessions, as pure
// functions: the xm_command requests and the checks of their replies, the
// shell lines that set the column, the table of accelerating voltages the
// column takes, and the column condition files (".PCC") that hold a whole
// set of column parameters. No link, no boxes: the driver does the talking.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <optional>
#include <vector>

#include "drivers/jeol_rlogin/jeol_rlogin_protocol.h"

namespace velcarn {

// An xm_command request: option 1 sets, 2 reads; unit 0 is the stage and
// column connection, i tunable spectrometer i.
JeolRloginCommand JeolRequest(const QString& name, int option, int unit,
                              const QStringList& data = {});

// What is wrong with a reply, as the warning that says it; nothing when it
// is fine. A negative error code gives its own text from `codes` or the
// unknown-code text; a count of data values other than `expectedData` (when
// it is not negative) the wrong-number text.
std::optional<QString> JeolReplyProblem(const JeolRloginCommand& reply, int expectedData,
                                        const std::map<int, QString>& codes = {});

// Data value `n` (from 1) read as a number (the leading-number rule); 0
// when the reply holds fewer.
double JeolDataValue(const JeolRloginCommand& reply, int n);

// The data of a relative stage move along `axis` (1 X, 2 Y, 3 Z).
QStringList JeolDisplacement(int axis, float distance);
// The data of a PHA setting: baseline and window in tenths of a volt, the
// integral/differential flag as 0 or 1, gain, bias.
QStringList JeolPhaData(float baseline, float window, float gain, float bias, int mode);
// "auto_mda -v" and the current in amperes.
QString JeolAutoMdaCommand(float nanoamperes);

// The accelerating voltages the column takes: 0.1 to 10 kV in steps of 0.1,
// then 10.5 to 40 kV in steps of 0.5, each the previous one plus the step
// rounded to one decimal.
std::vector<float> JeolKilovoltTable();

// The column parameters, in the order of the file.
inline constexpr int kJeolColumnParameters = 33;
struct JeolColumnParameter {
    const char* key;  // upper case, without padding
    bool sentOnLoad;  // the others are read and saved, never set
};
extern const std::array<JeolColumnParameter, kJeolColumnParameters> kJeolColumnParameterList;
using JeolColumnRecord = std::array<QString, kJeolColumnParameters>;

// The file a column condition name stands for: in the user data folder when
// it names no folder, with ".PCC" added when it holds none (any case).
QString JeolColumnPath(const QString& name, const QString& userDataDirectory);
// The file's text: one line per parameter, "KEY  ","VALUE" and CR LF, the key
// padded to five characters.
QByteArray JeolColumnFileText(const JeolColumnRecord& record);
// The values of a file, by line position (the keys are not checked). Each
// line is two comma-separated fields, either quoted. Nothing when the file
// holds fewer lines than parameters; `lines` then says how many it held.
std::optional<JeolColumnRecord> JeolReadColumnFile(const QByteArray& text, int* lines = nullptr);

}  // namespace velcarn
