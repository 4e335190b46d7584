/*
 * Drives two pulse-height-analyser boards, the hardware board and the gain/bias board, through
 * three functions resolved from the board library on first use. Each public call picks its title
 * and its stored handle, plus the scaler table's factor pair for settings. It then hands them to
 * the shared Init, Set or Close. A nonzero handle means the board is open: Init fills it and Close
 * clears it. lastResult_ keeps the raw result of the library's last open, output or close call.
 */
#include "drivers/boards/pha_boards.h"

#include "output/log.h"
#include "util/format.h"

namespace velcarn {

// A non-null close means the whole table was resolved, and nonzero handles exist only after that.
PhaBoards::~PhaBoards() {
    // Boards left open (a start-up that failed half-way) are closed quietly.
    if (api_.close != nullptr) {
        if (hardware_ != 0) api_.close(hardware_);
        if (gainBias_ != 0) api_.close(gainBias_);
    }
}

bool PhaBoards::Failure(const QString& title, const QString& text, int style) {
    // The boards' messages are shown but not written to the error file.
    const QString cup = beforeFailure ? beforeFailure() : QString();
    // Withhold may suppress the box, but the error flag is set and false returned either way.
    if (!s.Withhold(title, text + cup)) s.op.MsgBox(text + cup, style, title);
    s.ErrorFlag = true;
    return false;
}

bool PhaBoards::LoadLibrary(const QString& title) {
    // api_ is filled only once every name resolves, so a non-null close marks a complete table. A
    // failed load is unloaded and tried again on the next Init.
    if (api_.close != nullptr) return true;
    QString error;
    Api api;
    if (!lib_.Load(s.paths.ProgramPath, QString::fromLatin1(kLibrary), error) ||
        !lib_.Resolve("PHA_Open", api.open, error) ||
        !lib_.Resolve("PHA_Output", api.output, error) ||
        !lib_.Resolve("PHA_Close", api.close, error)) {
        lib_.Unload();
        return Failure(title, error, Box::Exclamation);
    }
    api_ = api;
    if (s.settings.DebugMode)
        IOWriteLog(s, QStringLiteral("PHA library loaded from ") + lib_.FilePath());
    return true;
}

bool PhaBoards::Init(const QString& title, const QString& deviceName, int boards, int channels,
                     std::int32_t& handle) {
    if (!LoadLibrary(title)) return false;
    const QByteArray name = EncodeCp1252(deviceName.trimmed());
    const std::int32_t h = api_.open(name.constData(), static_cast<std::int16_t>(boards),
                                     static_cast<std::int16_t>(channels));
    // The raw value is kept, error number included, even when Init fails.
    lastResult_ = h;
    if (h == -1)
        return Failure(title, QStringLiteral("Invalid handle returned from PHA device driver"),
                       Box::Exclamation);
    // Only -1 and values below it are rejected. Zero passes and is stored, and Set and Close then
    // treat that board as not open.
    if (h < -1)
        return Failure(title,
                       QStringLiteral("Error returned from PHA device driver, (error number ") +
                           NumText(static_cast<int>(h)) + QStringLiteral(")."),
                       Box::Exclamation);
    handle = h;
    return true;
}

bool PhaBoards::InitHardware(const QString& deviceName) {
    const Settings& v = s.settings;
    return Init(QStringLiteral("PHAInitHardware"), deviceName, v.PHAHardwareNumberofBoards,
                v.PHAHardwareNumberofChannels, hardware_);
}

bool PhaBoards::InitGainBias(const QString& deviceName) {
    const Settings& v = s.settings;
    return Init(QStringLiteral("PHAInitGainBias"), deviceName, v.PHAGainBiasNumberofBoards,
                v.PHAGainBiasNumberofChannels, gainBias_);
}

bool PhaBoards::Set(const QString& title, std::int32_t handle, int scaler, float factor1,
                    float value1, float factor2, float value2) {
    // Scalers run from 1 to 9. The range is checked before the handle, so an out-of-range scaler
    // is the error reported.
    if (scaler < 1 || scaler > 9)
        return Failure(title, QStringLiteral("Scaler number is out of range"), Box::Critical);
    if (handle == 0)
        return Failure(title, QStringLiteral("PHA handle is not initialized"), Box::Critical);
    const std::int32_t result =
        api_.output(handle, static_cast<std::int16_t>(scaler), factor1, value1, factor2, value2);
    lastResult_ = result;
    if (result != 0)
        return Failure(title,
                       QStringLiteral("Error ") + QString::number(result) +
                           QStringLiteral(" returned from PHA device driver"),
                       Box::Critical);
    return true;
}

bool PhaBoards::SetHardware(int scaler, float baseline, float window) {
    const ScalerTable& t = s.scalers;
    const bool inRange = scaler >= 1 && scaler <= 9;
    // The factor lookup is guarded because the range check happens inside Set. An out-of-range
    // scaler passes zero factors, and Set then rejects it.
    return Set(QStringLiteral("PHASetPHAHardware"), hardware_, scaler,
               inRange ? t.PHABaselineFactor[scaler] : 0, baseline,
               inRange ? t.PHAWindowFactor[scaler] : 0, window);
}

bool PhaBoards::SetGainBias(int scaler, float gain, float bias) {
    const ScalerTable& t = s.scalers;
    const bool inRange = scaler >= 1 && scaler <= 9;
    return Set(QStringLiteral("PHASetPHAGainBias"), gainBias_, scaler,
               inRange ? t.PHAGainFactor[scaler] : 0, gain, inRange ? t.PHABiasFactor[scaler] : 0,
               bias);
}

bool PhaBoards::Close(const QString& title, std::int32_t& handle) {
    // Closing a board that is not open succeeds without calling the library.
    if (handle == 0) return true;
    const std::int32_t result = api_.close(handle);
    // The handle is zeroed before the result is checked, so after a failed close neither a second
    // Close nor the destructor tries that board again.
    handle = 0;
    lastResult_ = result;
    if (result != 1)
        return Failure(title,
                       QStringLiteral("Error ") + QString::number(result) +
                           QStringLiteral(" trying to close PHA device driver"),
                       Box::Exclamation);
    return true;
}

bool PhaBoards::CloseHardware() {
    return Close(QStringLiteral("PHACloseHardware"), hardware_);
}

bool PhaBoards::CloseGainBias() {
    return Close(QStringLiteral("PHACloseGainBias"), gainBias_);
}

}  // namespace velcarn
