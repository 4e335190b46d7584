/*
 * Drives an SX50 microprobe through the functions of a vendor library that LoadLibrary resolves at
 * run time. DoInitInterface gets a handle, and every later call passes that handle to the library.
 * Library results pass through Check, and handle checks go through HandleOk. Failures are reported
 * through Report or Failure, which first run the cup step in CupIn and append its text to the
 * message. Text commands go through StringWriteRead, then StringWriteRead2, then StringOutput and
 * StringInput. Channels with abandoned replies are marked in unsettled_ and drained before their
 * next command. Position reads can be voted over up to four readings when triple redundancy is on.
 */
#include "drivers/sx50/sx50_driver.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "output/log.h"
#include "util/compare.h"
#include "util/format.h"
#include "util/waits.h"

namespace velcarn {

namespace {

// Message used by the base-class Warn calls in HandleOk and DoVelcarn when no handle exists.
const QString kNoHandle = QStringLiteral("SX50 interface handle is not initialized");

// Pause between two reads of a reply line that has not come yet.
constexpr double kReplyPoll = 0.02;
// Lines read at most to clear the replies of a command that was given up.
constexpr int kDrainLines = 16;
// Two position reads agree within this part of the first.
constexpr float kSameReading = 0.000001F;

// A reply line without its first and last character.
QString Inner(const QString& reply) {
    // Strips the one-character wrapping of a value reply: a quoted 15.0 becomes 15.0. A reply
    // shorter than two characters gives an empty string, which ReplyNumber then rejects.
    return reply.size() >= 2 ? reply.mid(1, reply.size() - 2) : QString();
}

int Slot(int channel) {
    // Maps a channel to an index into unsettled_. Any channel other than kColumn shares index 2
    // with kSpectrometers.
    return channel == SX50Driver::kColumn ? 1 : 2;
}

QString ChannelName(int channel) {
    return channel == SX50Driver::kColumn ? QStringLiteral("column (SEM) channel")
                                          : QStringLiteral("spectrometer (WDS) channel");
}

// Both readings are narrowed to float before comparing, so differences below float precision are
// lost first.
bool Agree(double a, double b) {
    return MiscDifferenceIsSmall(static_cast<float>(a), static_cast<float>(b), kSameReading);
}

}  // namespace

// The counter-timer's failure path gets the same cup step as this driver's own reports, through
// the beforeFailure hook.
SX50Driver::SX50Driver(OutputSession& session, DriverHost& host) : Driver(session, host) {
    CounterTimer().beforeFailure = [this] { return CupIn(); };
}

// std::exchange zeroes handle_ while passing the old value, so the handle is not left pointing at
// a closed session.
SX50Driver::~SX50Driver() {
    // A run that ends without the shut-down lets the instrument go.
    if (Initialised() && api_.close != nullptr) api_.close(std::exchange(handle_, 0));
}

// Only these five optional operations are claimed; every other DriverOp falls back to whatever the
// base class does for unprovided operations.
bool SX50Driver::Provides(DriverOp op) const {
    switch (op) {
        case DriverOp::FilamentStandby:
        case DriverOp::GetMotorPosition:
        case DriverOp::SetConditions:
        case DriverOp::SetColumnCondition:
        case DriverOp::SetPHAParameters:
            return true;
        default:
            return false;
    }
}

// The array index is the library's error number, so the entries must stay in the library's order.
QString SX50Driver::ErrorText(int number) {
    static const char* const kTexts[] = {
        "No error",
        "Unable to load/link to low level driver",
        "Unable to flush interface",
        "Interface not initialized",
        "Device driver timeout (CharacterTimeOut)",
        "Function level time out",
        "Function returned non-zero status",
        "Error parsing reply",
        "Bad reply string",
        "Constant value was out of range",
        "Start Abs/Rel called without prior load",
        "Spectrometer number out of range",
        "Stage number out of range",
        "Internal driver error",
    };
    // Numbers 0 to 13 map to the table; for example, 4 gives the character-timeout text, while 14
    // or -1 fall through to the generic message.
    if (number >= 0 && number < static_cast<int>(std::size(kTexts)))
        return QString::fromLatin1(kTexts[number]);
    return QStringLiteral("Unknown error number ") + NumText(number) +
           QStringLiteral(" returned from SX50_32.DLL");
}

// ---- failures --------------------------------------------------------------

QString SX50Driver::CupIn() {
    // Without a handle there is nothing to ask; during the cup's own
    // insertion a failure is reported once, not followed by another try.
    if (insertingCup_ || !Initialised() || api_.setVelcarn == nullptr) return {};
    // Gives the cup step's text, which Report and Failure append to their messages.
    return CupInForSafety();
}

// CupIn runs before Warn, so the cup step happens before the user sees the warning and its text is
// part of it.
bool SX50Driver::Report(const QString& title, const QString& text) {
    const QString cup = CupIn();
    return Warn(title, text + cup);
}

// Same as Report but shown as a critical message box, used where a value cannot be trusted at all.
bool SX50Driver::Failure(const QString& title, const QString& text) {
    const QString cup = CupIn();
    return IOMsgBox(s, text + cup, Box::Critical, title);
}

// Calls CupInForSafety directly rather than CupIn, so none of CupIn's conditions (insertion in
// progress, missing setVelcarn) apply here.
bool SX50Driver::HandleOk(const QString& title) {
    if (Initialised()) return true;
    // The insertion meets the same check: it is said in the one message.
    const QString cup = CupInForSafety();
    return Warn(title, kNoHandle + cup);
}

// The library signals success with any nonzero result. A zero is only a failure when getError then
// gives a positive number; a zero with error 0 or below passes.
bool SX50Driver::Check(std::int32_t result, const QString& title) {
    if (result != 0) return true;
    const std::int32_t number = api_.getError();
    if (number <= 0) return true;
    return Report(title, ErrorText(number));
}

// Returns what MiscDelay returns, so a wait that ends early makes the calling operation fail with
// it.
bool SX50Driver::Wait(double seconds) {
    return MiscDelay(s, seconds, s.loop.Now());
}

// Motors numbered up to NumberOfTunableSpecs, including 0 and negatives, are treated as
// spectrometers; all others as stage axes.
bool SX50Driver::Spectrometer(int motor) const {
    return motor <= s.settings.NumberOfTunableSpecs;
}

// Example: with 4 tunable spectrometers, motor 3 stays 3, and motor 6 becomes stage axis 2.
std::int16_t SX50Driver::LibraryNumber(int motor) const {
    return static_cast<std::int16_t>(Spectrometer(motor) ? motor
                                                         : motor - s.settings.NumberOfTunableSpecs);
}

// ---- start-up and shut-down --------------------------------------------------

bool SX50Driver::LoadLibrary(const QString& title) {
    // setPHA is the last symbol resolved and api_ is only assigned after all resolve, so a
    // non-null setPHA means the whole table is loaded.
    if (api_.setPHA != nullptr) return true;
    QString error;
    Api a;
    VendorLibrary& l = lib_;
    // The chain stops at the first missing symbol, leaving that failure's message in error. The
    // pointers go into the local a, so api_ is never half filled.
    const bool found =
        l.Load(s.paths.ProgramPath, QString::fromLatin1(kLibrary), error) &&
        l.Resolve("SX_Initialize", a.initialize, error) && l.Resolve("SX_Close", a.close, error) &&
        l.Resolve("SX_GetError", a.getError, error) &&
        l.Resolve("SX_SetVelcarn", a.setVelcarn, error) &&
        l.Resolve("SX_ReadCurrent", a.readCurrent, error) &&
        l.Resolve("SX_WriteSEM", a.writeSEM, error) &&
        l.Resolve("SX_WriteWDS", a.writeWDS, error) && l.Resolve("SX_ReadSEM", a.readSEM, error) &&
        l.Resolve("SX_ReadWDS", a.readWDS, error) && l.Resolve("SX_Lock", a.lock, error) &&
        l.Resolve("SX_Unlock", a.unlock, error) && l.Resolve("SX_SetAccVol", a.setAccVol, error) &&
        l.Resolve("SX_SetCurrent", a.setCurrent, error) &&
        l.Resolve("SX_SetSize", a.setSize, error) &&
        l.Resolve("SX_LoadSpectroAbs", a.loadSpectroAbs, error) &&
        l.Resolve("SX_LoadStageAbs", a.loadStageAbs, error) &&
        l.Resolve("SX_StartSpectro", a.startSpectro, error) &&
        l.Resolve("SX_StartStage", a.startStage, error) &&
        l.Resolve("SX_ReadSpectroStatus", a.readSpectroStatus, error) &&
        l.Resolve("SX_ReadStageStatus", a.readStageStatus, error) &&
        l.Resolve("SX_ReadSpectroPos", a.readSpectroPos, error) &&
        l.Resolve("SX_ReadStagePos", a.readStagePos, error) &&
        l.Resolve("SX_SetPHA", a.setPHA, error);
    // On any failure the library is unloaded, so the next LoadLibrary call starts again from
    // scratch.
    if (!found) {
        l.Unload();
        return Warn(title, error);
    }
    // Assigned only here, after every Resolve succeeded.
    api_ = a;
    if (s.settings.DebugMode)
        IOWriteLog(s, QStringLiteral("SX50 library loaded from ") + l.FilePath());
    return true;
}

// The order matters. Start-up permission is checked first, then the counter-timer is opened and
// the library loaded, and only then is the library asked for a handle.
bool SX50Driver::DoInitInterface() {
    const QString title = QStringLiteral("SX50InitInterface");
    const Settings& v = s.settings;
    if (!StartupAllowed(title)) return false;
    if (!OpenCounterTimer() || !LoadLibrary(title)) return false;
    // record_ is a member rather than a local, so the record whose address the library receives
    // outlives this call. The first field is the record's own size.
    record_ = SXInitRecord{static_cast<std::int32_t>(sizeof(SXInitRecord)),
                           v.SX50InterfaceBoardType,
                           0,
                           0,
                           20000,
                           30000,
                           60000,
                           100000,
                           5,
                           v.SX50nPacing};
    const QByteArray sem = EncodeCp1252(v.SX50SEMDeviceName);
    const QByteArray wds = EncodeCp1252(v.SX50WDSDeviceName);
    // The device names are encoded to Windows-1252 bytes, and the byte arrays stay alive until the
    // call returns.
    const std::int32_t handle = api_.initialize(&record_, sem.constData(), wds.constData());
    // -1 means no handle, and values below -1 carry the driver's error number. A zero handle is
    // accepted only when the board type is 0.
    if (handle == -1) return Warn(title, QStringLiteral("Bad handle returned from SX50 driver"));
    if (handle < -1)
        return Warn(title, QStringLiteral("Bad return from SX50 driver, error number ") +
                               QString::number(handle));
    if (handle == 0 && v.SX50InterfaceBoardType != 0)
        return Warn(title, QStringLiteral("No handle (zero) returned from SX50 driver"));
    // The null library (board type 0) works with a handle of 0.
    handle_ = handle;
    // The per-session memory of sent conditions, move deadlines and abandoned replies is reset, so
    // nothing from an earlier session suppresses or drains commands.
    SetInitialised(true);
    lastKiloVolts_ = lastBeamCurrent_ = lastBeamSize_ = 0;
    lastColumnCondition_.clear();
    moveDeadline_.fill(std::nullopt);
    unsettled_.fill(false);
    // The scan rotation is sent only after the handle is set, because StringWriteRead goes through
    // HandleOk.
    if (v.ScanRotationPresent) {
        QString reply;
        if (!StringWriteRead(kColumn, 1, QStringLiteral("ROTA ") + NumText(double(v.ScanRotation)),
                             reply))
            return false;
    }
    return true;
}

bool SX50Driver::DoCloseInterface() {
    // If the counter-timer cannot be closed, the method returns before touching the handle, so the
    // interface stays open.
    if (!CloseCounterTimer()) return false;
    // The result of close is ignored; the handle is zeroed and the driver marked uninitialised
    // either way.
    if (Initialised() && api_.close != nullptr) (void)api_.close(handle_);
    handle_ = 0;
    SetInitialised(false);
    return true;
}

// ---- cup, beam current, filament ------------------------------------------------

bool SX50Driver::DoVelcarn(int mode) {
    // Mode 1 inserts the cup; any other mode removes it.
    const QString title = QStringLiteral("SX50Velcarn");
    if (!Initialised()) return Warn(title, kNoHandle);
    // An insertion that fails is reported by its own check without a
    // further insertion; a removal that fails puts the cup back in.
    const bool outer = insertingCup_;
    // During an insertion insertingCup_ is true, so a failing Check gets an empty CupIn and no
    // second insertion. A removal keeps the outer value, so its failure report inserts the cup.
    insertingCup_ = outer || mode == 1;
    const bool ok = Check(api_.setVelcarn(handle_, mode == 1 ? SX_CUP_IN : SX_CUP_OUT), title);
    // The outer value is restored rather than cleared, so a nested call made during an insertion
    // does not end the insertion's guard.
    insertingCup_ = outer;
    return ok;
}

// Both start calls accept their arguments and do nothing; the current is read directly by the Get
// methods.
bool SX50Driver::DoStartVelcarn(float, float) {
    return true;
}

bool SX50Driver::DoStartAbsorbed(float, float) {
    return true;
}

bool SX50Driver::DoGetVelcarn(float& current) {
    const QString title = QStringLiteral("SX50GetVelcarn");
    // The value is zeroed first, so a failed handle check or library call leaves 0 rather than a
    // stale reading. The absorbed reading below uses the same library call.
    current = 0;
    return HandleOk(title) && Check(api_.readCurrent(handle_, &current), title);
}

bool SX50Driver::DoGetAbsorbed(float& current) {
    const QString title = QStringLiteral("SX50GetAbsorbed");
    current = 0;
    return HandleOk(title) && Check(api_.readCurrent(handle_, &current), title);
}

// Succeeds whenever a handle exists, and sends nothing to the instrument.
bool SX50Driver::DoFilamentStandby(int) {
    // The standby is not switched through this interface.
    return HandleOk(QStringLiteral("SX50FilamentStandby"));
}

// ---- motors -------------------------------------------------------------------

bool SX50Driver::DoMoveMotor(int motor, float target) {
    const QString title = QStringLiteral("SX50MoveMotor");
    if (!HandleOk(title)) return false;
    // Rounds half up to a whole step: 123.5 becomes 124, and -2.5 becomes -2.
    const double whole = std::floor(double(target) + 0.5);
    // Spectrometers and stage axes use separate load and start calls. A load failure skips the
    // start.
    const std::int16_t number = LibraryNumber(motor);
    if (Spectrometer(motor)) {
        if (!Check(api_.loadSpectroAbs(number, whole), title) ||
            !Check(api_.startSpectro(handle_, number), title))
            return false;
    } else {
        if (!Check(api_.loadStageAbs(number, whole), title) ||
            !Check(api_.startStage(handle_, number), title))
            return false;
    }
    // The deadline is only stored for motors 1 to MAXMOTOR; others are moved without a time limit.
    if (motor >= 1 && motor <= MAXMOTOR) moveDeadline_[motor] = s.loop.Now() + moveSeconds;
    return true;
}

// The value is zeroed first, so a failed read never leaves a stale status; the two motor kinds use
// different status codes.
bool SX50Driver::ReadStatus(int motor, std::int16_t& status) {
    status = 0;
    const QString title = QStringLiteral("SX50GetMotorStatus");
    const std::int16_t number = LibraryNumber(motor);
    if (Spectrometer(motor))
        return Check(api_.readSpectroStatus(handle_, number, SX_STATUS_SPECTRO, &status), title);
    return Check(api_.readStageStatus(handle_, number, SX_STATUS_STAGE, &status), title);
}

// done starts true, so a caller that ignores the false return does not wait forever on a motor.
bool SX50Driver::DoGetMotorStatus(int motor, bool& done) {
    const QString title = QStringLiteral("SX50GetMotorStatus");
    done = true;
    if (!HandleOk(title)) return false;
    std::int16_t status = 0;
    if (!ReadStatus(motor, status)) return false;
    // A stopped motor is asked twice where single readings are not trusted.
    if (status == 0 && s.settings.SX50UseTripleRedundancyMotor && !ReadStatus(motor, status))
        return false;
    // Zero status means stopped. With triple redundancy, a first zero is only accepted if a second
    // read also gives zero; otherwise the second value decides.
    done = status == 0;
    // Motors outside 1 to MAXMOTOR have no deadline slot, so status is all they get.
    if (motor < 1 || motor > MAXMOTOR) return true;
    std::optional<double>& deadline = moveDeadline_[motor];
    // A finished move drops its deadline, so only a motor still moving past moveSeconds after
    // DoMoveMotor is reported as timed out.
    if (done) deadline.reset();
    // Example: a move started at time 1000 with moveSeconds 100 is reported by the first status
    // read after 1100 that still shows it moving.
    if (deadline && s.loop.Now() > *deadline)
        return Report(title, QStringLiteral("Motor move on motor ") + NumText(motor) +
                                 QStringLiteral(" timed out"));
    return true;
}

bool SX50Driver::ReadPosition(int motor, double& position) {
    position = 0;
    const QString title = QStringLiteral("SX50GetMotorPosition");
    const std::int16_t number = LibraryNumber(motor);
    if (Spectrometer(motor)) return Check(api_.readSpectroPos(handle_, number, &position), title);
    return Check(api_.readStagePos(handle_, number, &position), title);
}

// The first reading is returned as is unless triple redundancy is on. Otherwise further readings
// vote on it, as traced below.
bool SX50Driver::DoGetMotorPosition(int motor, float& position) {
    const QString title = QStringLiteral("SX50GetMotorPosition");
    position = 0;
    if (!HandleOk(title)) return false;
    double p1 = 0;
    if (!ReadPosition(motor, p1)) return false;
    position = static_cast<float>(p1);
    // The position is already set to the first reading, so every early return below keeps it.
    if (!s.settings.SX50UseTripleRedundancyMotor) return true;
    // While a motor moves its readings differ anyway.
    bool stopped = false;
    // Goes through the base class's GetMotorStatus, which with triple redundancy itself reads the
    // status twice.
    if (!GetMotorStatus(motor, stopped)) return false;
    // A moving motor's readings would disagree anyway, so the first reading is kept without a
    // second.
    if (!stopped) return true;
    double p2 = 0;
    if (!ReadPosition(motor, p2)) return false;
    // Two agreeing readings confirm the first; per kSameReading, readings near 10000 may differ by
    // about 0.01.
    if (Agree(p1, p2)) return true;

    const bool spectrometer = Spectrometer(motor);
    const bool debug = s.settings.DebugMode;
    const QString opinion =
        QStringLiteral("WARNING in SX50GetMotorPosition- get position for ") +
        (spectrometer ? QStringLiteral("spectrometer ") : QStringLiteral("motor ")) +
        NumText(motor);
    const QString values =
        QStringLiteral(" (dpos1= ") + NumText(p1) + QStringLiteral(" dpos2= ") + NumText(p2);
    if (debug)
        IOWriteLog(s, opinion + QStringLiteral(" requires a third opinion") +
                          (spectrometer ? values + u')' : QString()));
    (void)IOWriteError(
        s,
        spectrometer
            ? QStringLiteral("Triple redundancy call for spectrometer ") + QString::number(motor)
            : QStringLiteral("Triple redundancy call for stage ") +
                  (motor <= MAXMOTOR ? s.motors.MotorName[motor] : QString::number(motor)),
        title);
    // The third reading decides between the first two. It is compared with the first reading
    // before the second, so the first wins when the third agrees with both.
    double p3 = 0;
    if (!ReadPosition(motor, p3)) return false;
    if (Agree(p3, p1)) return true;
    // Example: 10.0, 12.0, then 12.0 gives 12.0.
    if (Agree(p3, p2)) {
        position = static_cast<float>(p2);
        return true;
    }
    if (debug)
        IOWriteLog(s, opinion + QStringLiteral(" received three different opinions") +
                          (spectrometer ? values + QStringLiteral(" dpos3= ") + NumText(p3) + u')'
                                        : QString()));
    // A fourth reading that agrees with one of the three settles it; one
    // that agrees with none leaves no position to trust.
    double p4 = 0;
    // A fourth reading is matched against the first, second and third readings in that order, and
    // the first match is the position returned.
    if (!ReadPosition(motor, p4)) return false;
    for (const double agreed : {p1, p2, p3})
        if (Agree(p4, agreed)) {
            position = static_cast<float>(agreed);
            return true;
        }
    // With no two readings agreeing, the critical message is raised and position keeps the first
    // reading, which is not trusted.
    return Failure(title,
                   QStringLiteral("No two of four position readings agree for ") +
                       (spectrometer ? QStringLiteral("spectrometer") : QStringLiteral("motor")) +
                       NumText(motor) + QStringLiteral(" (") + NumText(p1) + QStringLiteral(",") +
                       NumText(p2) + QStringLiteral(",") + NumText(p3) + QStringLiteral(",") +
                       NumText(p4) + u')');
}

// Attempts other than 2 and 3 send nothing and succeed, so the caller can call this on every
// retry.
bool SX50Driver::RecoverPosition(int motor, int attempt) {
    QString command;
    if (attempt == 2)
        command = QStringLiteral("mov stag");
    else if (attempt == 3)
        command = QStringLiteral("rmov ") + QString::number(motor) + QStringLiteral(" 0");
    else
        return true;
    QString reply;
    // Both commands go to the spectrometer channel with their reply line dropped, then
    // recoverSeconds pass before the caller reads again.
    return StringWriteRead(kSpectrometers, 1, command, reply) && Wait(recoverSeconds);
}

// crystal is only written when a match is found, so otherwise the caller's value stays.
bool SX50Driver::DoGetCrystalPosition(int spectrometer, QString& crystal) {
    QString reply;
    if (!StringWriteRead(kSpectrometers, 2,
                         QStringLiteral("PRIN 1 XNAM$[") + QString::number(spectrometer) + u']',
                         reply))
        return false;
    // A blank name matches no crystal (blank entries are unused places).
    const QString name = Inner(reply).trimmed();
    // Tunable spectrometer numbers follow the fixed ones in the scaler tables. For example, with 2
    // fixed, spectrometer 3 is scaler 5.
    const int scaler = s.settings.NumberOfFixedSpecs + spectrometer;
    if (name.isEmpty() || scaler < 1 || scaler > MAXSPEC) return true;
    // There is no break, so when several entries match, the last one in the table wins.
    for (int k = 1; k <= MAXCRYS; ++k) {
        const QString& entry = s.scalers.ScalerCrystals[scaler][k];
        // Only the first four characters of each entry are compared with the reported name.
        if (MiscStringsAreSame(entry.left(4), name)) crystal = entry;
    }
    return true;
}

// ---- column --------------------------------------------------------------------

bool SX50Driver::ReplyNumber(const QString& command, const QString& reply, float& value) {
    // The inner text must parse as a whole number string, not be infinite or NaN, and fit a float.
    // A reply of 1e39 is rejected, as is an empty one.
    const std::optional<double> number = StrictNumber(Inner(reply));
    if (number && std::isfinite(*number) &&
        std::fabs(*number) <= std::numeric_limits<float>::max()) {
        value = static_cast<float>(*number);
        return true;
    }
    return Report(QStringLiteral("SX50StringInput"),
                  QStringLiteral("Bad reply string \"") + reply +
                      QStringLiteral("\" from the SX50 column to ") + command);
}

// takeoff always comes from settings, and size only when BeamSizePresent; otherwise the caller's
// size and any unasked reading keep what the caller passed in.
bool SX50Driver::GetConditions(float& takeoff, float& kilovolts, float& current, float& size) {
    const Settings& v = s.settings;
    takeoff = v.Takeoff;
    QString reply;
    if (v.OperatingVoltagePresent) {
        // HV STAT is sent with its reply dropped before the kilovolts are printed.
        const QString ask = QStringLiteral("PRIN 1 HV%");
        if (!StringWriteRead(kColumn, 1, QStringLiteral("HV STAT"), reply) ||
            !StringWriteRead(kColumn, 2, ask, reply) || !ReplyNumber(ask, reply, kilovolts))
            return false;
    }
    if (v.BeamCurrentPresent) {
        const QString ask = QStringLiteral("PRIN 1 CURR");
        if (!StringWriteRead(kColumn, 2, ask, reply) || !ReplyNumber(ask, reply, current))
            return false;
    }
    if (v.BeamSizePresent) size = v.BeamSize;
    return true;
}

bool SX50Driver::DoSetConditions(float takeoff, float kilovolts, float current, float size) {
    const QString title = QStringLiteral("SX50SetConditions");
    const Settings& v = s.settings;
    if (!HandleOk(title)) return false;
    QString reply;
    if (!v.SX50PreAcquireString.trimmed().isEmpty() &&
        !StringWriteRead(kColumn, 1, v.SX50PreAcquireString, reply))
        return false;
    // The present readings decide whether a requested value must be re-sent even when it matches
    // what was last sent.
    float presentKilovolts = 0, presentCurrent = 0, presentTakeoff = 0, presentSize = 0;
    if (!GetConditions(presentTakeoff, presentKilovolts, presentCurrent, presentSize)) return false;
    (void)takeoff;

    // One condition sent: remembered, the one after it marked to be sent
    // again (before the wait, which a Cancel may end), logged, and the
    // column given its time.
    const auto put = [&](std::int32_t (*set)(std::int32_t, float), float value, float& last,
                         float* resend, const char* name, float delay) {
        // The cursor is restored before the result is checked, so a failure does not leave the
        // hourglass showing.
        s.op.SetCursor(Cursor::Hourglass);
        const std::int32_t result = set(handle_, value);
        s.op.SetCursor(Cursor::Normal);
        // last is updated only after success, so a failed set is tried again on the next call.
        if (!Check(result, title)) return false;
        last = value;
        // Setting the next condition's memory to -1 makes it differ from any request other than
        // -1. A new kilovolt value thus forces the current, and a new current forces the size.
        if (resend != nullptr) *resend = -1;
        if (v.DebugMode)
            IOWriteLog(s, QStringLiteral("Set ") + QString::fromLatin1(name) +
                              QStringLiteral(" = ") + NumText(double(value)));
        // The memory is updated before the wait, so a wait ended by Cancel still leaves it
        // matching what was sent.
        return Wait(delay);
    };
    // Kilovolts are sent when the request differs from the last sent value, when the column method
    // changed, or when the present reading is out of tolerance.
    if (v.OperatingVoltagePresent &&
        (kilovolts != lastKiloVolts_ || host.ColumnMethodChanged() ||
         !MiscDifferenceIsSmall(presentKilovolts, kilovolts, v.OperatingVoltageTolerance))) {
        if (!put(api_.setAccVol, kilovolts, lastKiloVolts_, &lastBeamCurrent_, "kilovolts",
                 v.KilovoltChangeDelay))
            return false;
    }
    // Sent after the kilovolts, so a kilovolt change (which marked it -1) always reaches the
    // current.
    if (v.BeamCurrentPresent &&
        (current != lastBeamCurrent_ ||
         !MiscDifferenceIsSmall(presentCurrent, current, v.BeamCurrentTolerance))) {
        if (!put(api_.setCurrent, current, lastBeamCurrent_, &lastBeamSize_, "beam current",
                 v.BeamCurrentChangeDelay))
            return false;
    }
    // Beam size has no present reading to compare, so only a changed request or ForceBeamSize
    // sends it.
    if (v.BeamSizePresent && (size != lastBeamSize_ || host.ForceBeamSize()) &&
        !put(api_.setSize, size, lastBeamSize_, nullptr, "beam size", v.BeamSizeChangeDelay))
        return false;
    return true;
}

bool SX50Driver::DoSetColumnCondition(float, float kilovolts, float current, float,
                                      const QString& condition) {
    const QString title = QStringLiteral("SX50SetColumnCondition");
    const Settings& v = s.settings;
    // Only the length is checked on the trimmed text. The untrimmed condition is what is sent and
    // what is remembered.
    const qsizetype length = condition.trimmed().size();
    if (length < 1 || length > 4)
        return Report(title, QStringLiteral("The specified column condition string ") + condition +
                                 QStringLiteral(" is less than 1 or greater than 4 characters"));
    // The length is validated even when the column has no conditions; without them nothing else is
    // done.
    if (!v.ColumnConditionPresent) return true;
    float presentTakeoff = 0, presentKilovolts = 0, presentCurrent = 0, presentSize = 0;
    if (!GetConditions(presentTakeoff, presentKilovolts, presentCurrent, presentSize)) return false;
    // A kilovolt or current reading out of tolerance makes the remembered condition invalid, so
    // the condition is sent again.
    if (!MiscDifferenceIsSmall(presentKilovolts, kilovolts, v.OperatingVoltageTolerance) ||
        !MiscDifferenceIsSmall(presentCurrent, current, v.BeamCurrentTolerance))
        lastColumnCondition_.clear();
    if (condition == lastColumnCondition_ && !host.ColumnMethodChanged()) return true;
    QString reply;
    // SETU is sent with its reply dropped; the countdown is polled separately below.
    if (!StringWriteRead(kColumn, 1, QStringLiteral("SETU ") + condition, reply)) return false;
    // The column counts down to 0 while it sets up; a cancel or a column
    // that stays busy ends the wait.
    const QString ask = QStringLiteral("SETU WAIT");
    // The deadline is fixed before the loop, so the waits and reads all count against
    // setupSeconds.
    const double end = s.loop.Now() + setupSeconds;
    for (;;) {
        // Each poll first waits ColumnConditionChangeDelay and processes pending events, so a
        // Cancel can be seen between polls.
        if (!Wait(v.ColumnConditionChangeDelay)) return false;
        MiscDoEvents(s, 1);
        if (s.CancelRequested) return s.QuietFail();
        float left = 0;
        // The column answers SETU WAIT with a number; any value at or below 0 means the set-up is
        // done.
        if (!StringWriteRead(kColumn, 2, ask, reply) || !ReplyNumber(ask, reply, left))
            return false;
        if (left <= 0) break;
        // The deadline is checked only after a read, so at least one countdown read happens even
        // when setupSeconds is 0.
        if (s.loop.Now() > end)
            return Report(title, QStringLiteral("The column was still busy setting up column "
                                                "condition ") +
                                     condition + QStringLiteral(" after ") +
                                     GeneralNumber(setupSeconds) + QStringLiteral(" seconds"));
    }
    // Remembered only after the countdown ends, so a cancelled or timed-out set-up is sent again
    // next time.
    lastColumnCondition_ = condition;
    return true;
}

// ---- PHA -----------------------------------------------------------------------

bool SX50Driver::DoSetPHAParameters(int scaler, float baseline, float window, float gain,
                                    float bias, int flag, float) {
    const QString title = QStringLiteral("SX50SetPHAParameters");
    const Settings& v = s.settings;
    if (!HandleOk(title)) return false;
    // An unknown scaler sends an empty label, and factors and dead time of 0.
    const bool known = scaler >= 1 && scaler <= MAXSPEC;
    const ScalerTable& t = s.scalers;
    const QByteArray label = known ? EncodeCp1252(t.ScalerLabel[scaler].left(4)) : QByteArray();
    const auto send = [&](int code, float value) {
        // The value is truncated toward zero: -3.7 becomes -3, and 32767.9 becomes 32767 and
        // passes the check.
        const double whole = std::trunc(double(value));
        // Written as a negated range test, so a NaN value, which fails both comparisons, is
        // refused along with 32768.2 or -32769.
        if (!(whole >= std::numeric_limits<std::int16_t>::min() &&
              whole <= std::numeric_limits<std::int16_t>::max()))
            return Failure(title, QStringLiteral("PHA value") + NumText(double(value)) +
                                      QStringLiteral(" (parameter code") + NumText(code) +
                                      QStringLiteral(") for scaler") + NumText(scaler) +
                                      QStringLiteral(" is out of the SX50 range"));
        return Check(api_.setPHA(handle_, static_cast<std::int16_t>(scaler), label.constData(),
                                 static_cast<std::int16_t>(code), static_cast<std::int16_t>(whole)),
                     title);
    };
    const auto factor = [&](const Table1<float, MAXSPEC>& factors) {
        return known ? factors[scaler] : 0.0F;
    };
    // Parameters go in this order: baseline, window, gain, bias, mode, dead time. The first
    // failure stops the rest, and each group is gated by its own setting.
    if (v.PHAHardwarePresent && !(send(SX_PHA_BASELINE, baseline * factor(t.PHABaselineFactor)) &&
                                  send(SX_PHA_WINDOW, window * factor(t.PHAWindowFactor))))
        return false;
    if (v.PHAGainBiasPresent && !(send(SX_PHA_GAIN, gain * factor(t.PHAGainFactor)) &&
                                  send(SX_PHA_BIAS, bias * factor(t.PHABiasFactor))))
        return false;
    // The mode is sent as the magnitude of flag, so -1 and 1 send the same value.
    if (v.PHAInteDiffPresent && !send(SX_PHA_MODE, static_cast<float>(std::abs(flag))))
        return false;
    if (v.PHADeadtimePresent &&
        !send(SX_PHA_DEADTIME, known ? static_cast<float>(t.DeadtimeSetting[scaler]) : 0.0F))
        return false;
    return true;
}

// ---- text channels -----------------------------------------------------------------

bool SX50Driver::StringWriteRead(int channel, int replyMode, const QString& command,
                                 QString& reply) {
    // reply is cleared first, so a failed exchange never returns an older reply.
    reply.clear();
    // Where other programs share the library its lock keeps the exchange whole.
    const bool locking = s.settings.SX50UseDriverLocking && api_.lock != nullptr;
    // The lock's result is ignored. Unlock follows whether or not the exchange succeeded, so a
    // failure cannot leave the library locked.
    if (locking) (void)api_.lock(SX_LOCK_WAIT);
    const bool ok = StringWriteRead2(channel, replyMode, command, reply);
    if (locking) (void)api_.unlock();
    return ok;
}

bool SX50Driver::StringWriteRead2(int channel, int replyMode, const QString& command,
                                  QString& reply) {
    // Any lines left from a given-up exchange on this channel are read away first, so they are not
    // taken as this command's reply.
    if (Initialised() && unsettled_[Slot(channel)]) Drain(channel);
    QString dropped;
    bool ok = StringOutput(channel, command);
    // Mode 1 reads and drops one line. Mode 2 keeps the first line and drops the closing one.
    // Other modes read nothing.
    if (ok && replyMode == 1) ok = StringInput(channel, command, dropped);
    if (ok && replyMode == 2)
        ok = StringInput(channel, command, reply) && StringInput(channel, command, dropped);
    // After a failed exchange its reply lines may still come: they are
    // cleared away before the channel's next command, so that they are not
    // read as that command's reply.
    if (!ok) unsettled_[Slot(channel)] = true;
    // A failed exchange marks its channel, and the next StringWriteRead2 on that channel drains
    // it.
    return ok;
}

bool SX50Driver::StringOutput(int channel, const QString& command) {
    const QString title = QStringLiteral("SX50StringOutput");
    if (!HandleOk(title)) return false;
    // Leading and trailing spaces are removed, and a carriage return ends the line.
    const QByteArray line = EncodeCp1252(command.trimmed() + u'\r');
    // Any channel other than kColumn is written to the spectrometer channel.
    const auto write = channel == kColumn ? api_.writeSEM : api_.writeWDS;
    return Check(write(handle_, SX_WRITE_RESERVED, line.constData()), title);
}

bool SX50Driver::StringInput(int channel, const QString& command, QString& reply) {
    const QString title = QStringLiteral("SX50StringInput");
    reply.clear();
    if (!HandleOk(title)) return false;
    const auto read = channel == kColumn ? api_.readSEM : api_.readWDS;
    // At 0.02 seconds per poll, a replySeconds of 10 allows roughly 500 reads before the report.
    const double end = s.loop.Now() + replySeconds;
    for (;;) {
        char buffer[SX_REPLY_SIZE] = {};
        // A zero count means nothing has arrived, or an error. Check then asks getError and fails
        // only on a positive error number.
        const std::int32_t count = read(handle_, SX_REPLY_SIZE, buffer);
        if (!Check(count, title)) return false;
        if (count != 0) {
            // The count is clamped to the buffer, so a count larger than SX_REPLY_SIZE cannot read
            // past it.
            reply = DecodeCp1252(QByteArray(buffer, std::clamp(count, 0, SX_REPLY_SIZE)));
            return true;
        }
        // Nothing has come yet: the line is waited for, within reason.
        if (s.loop.Now() > end)
            return Report(title, QStringLiteral("No reply from the SX50 ") + ChannelName(channel) +
                                     QStringLiteral(" to ") + command.trimmed() +
                                     QStringLiteral(" within ") + GeneralNumber(replySeconds) +
                                     QStringLiteral(" seconds"));
        // A wait that ends early, such as on a cancel, ends the read as a failure.
        if (!Wait(kReplyPoll)) return false;
    }
}

void SX50Driver::Drain(int channel) {
    // The flag is cleared before reading, so a drain that stops early is not repeated before the
    // next command.
    unsettled_[Slot(channel)] = false;
    const auto read = channel == kColumn ? api_.readSEM : api_.readWDS;
    // At most 16 lines are read, so a channel that keeps answering cannot hold the next command
    // forever.
    for (int i = 0; i < kDrainLines; ++i) {
        char buffer[SX_REPLY_SIZE] = {};
        // The first empty read ends the drain. Any nonzero result, negative ones included, counts
        // as a dropped line.
        if (read(handle_, SX_REPLY_SIZE, buffer) == 0) {
            (void)api_.getError();  // nothing left (or nothing to read): either way done
            return;
        }
    }
}

}  // namespace velcarn
