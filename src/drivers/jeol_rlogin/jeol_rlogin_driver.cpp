/*
 * Drives the JEOL 8900 through its rlogin sessions: session 0 carries the stage, beam and column,
 * and session i carries tunable spectrometer i. Start-up opens the sessions, waits until each has
 * logged in, and checks each spectrometer's crystal against the configuration. Each operation
 * either sends an xm_command record to the session of its unit through Exchange or Ask, or types
 * eos_cmd shell lines on session 0 through Shell or ShellReply, waiting for the prompt. Reply
 * problems go through CupSafe, which runs the cup-in step before the warning. last_ remembers what
 * was set, so unchanged conditions are not sent again, and target_ and deadline_ track motor moves
 * between status polls.
 */
#include "drivers/jeol_rlogin/jeol_rlogin_driver.h"

#include <QFile>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>

#include "config/loaders.h"
#include "drivers/jeol_rlogin/jeol_rlogin_requests.h"
#include "links/link_wait.h"
#include "output/log.h"
#include "util/compare.h"
#include "util/format.h"
#include "util/waits.h"

namespace velcarn {

namespace {

// Label for a session in messages: 2 gives "[2]".
QString Index(int index) {
    return QStringLiteral("[%1]").arg(index);
}

// Text used for error code -6 on spectrometer requests.
QString NoSpectrometer(int spectrometer) {
    return QStringLiteral("Spectrometer ") + NumText(spectrometer) +
           QStringLiteral(" does not exist");
}

const QString kOutOfRange = QStringLiteral("Spectrometer number is out of range");
const QString kStageOutOfRange = QStringLiteral("One or more stage positions is out of range");

}  // namespace

JeolRloginDriver::JeolRloginDriver(OutputSession& session, DriverHost& host)
    : Driver(session, host) {}

JeolRloginDriver::~JeolRloginDriver() {
    // The links outlive the driver: nothing of it may be called from them.
    if (RloginConnections* c = Connections()) {
        c->afterLogin = nullptr;
        c->beforeFailure = nullptr;
    }
}

// True for exactly these eight operations, false for every other DriverOp.
bool JeolRloginDriver::Provides(DriverOp op) const {
    switch (op) {
        case DriverOp::FilamentStandby:
        case DriverOp::GetMotorPosition:
        case DriverOp::GetStageMotorPositions:
        case DriverOp::MoveStageMotors:
        case DriverOp::SetConditions:
        case DriverOp::SetColumnCondition:
        case DriverOp::SetPHAParameters:
        case DriverOp::GetColumnCondition:
            return true;
        default:
            return false;
    }
}

// Looked up through the host on every call rather than kept; null when the host has no links.
RloginConnections* JeolRloginDriver::Connections() {
    Links* links = host.CommLinks();
    return links == nullptr ? nullptr : &links->RloginJeol;
}

bool JeolRloginDriver::DoInitInterface() {
    const QString title = QStringLiteral("JeolRloginInitInterface");
    const Settings& v = s.settings;
    // Each step returns false at once when it fails, so the later steps never run.
    if (!StartupAllowed(title)) return false;
    if (!OpenCounterTimer()) return false;
    Links* links = host.CommLinks();
    if (links == nullptr) return Warn(title, QStringLiteral("There is no rlogin link to use"));
    RloginConnections& c = links->RloginJeol;
    // As configured: only a password typed at start-up loses its blanks.
    c.password = v.Rlogin_Password;
    // Each spectrometer's session is checked once every session is in (so
    // that the stage session can put the cup in should a check fail).
    c.afterLogin = nullptr;
    // This hook captures this driver; DoCloseInterface and the destructor clear it again.
    c.beforeFailure = [this] { return CupInForSafety(); };
    // Given an empty host name, the configured address and login, CR LF as the terminator, and ]%>
    // as the prompt marker.
    if (!JeolRloginOpenConnection(s, c, links->RemoteCmdJeol, QString(), v.Rlogin_IPAddress,
                                  v.Rlogin_Login, "\r\n", QStringLiteral("]%>")))
        return false;
    // Built once here, then searched by DoSetConditions to reject kilovolt values the column does
    // not take.
    kilovoltTable_ = JeolKilovoltTable();
    // The sessions log in as they connect, each from its own connect event.
    // The first request needs its session logged in, so start-up waits for
    // every one here, where a host that cannot be reached or turns the
    // login down can end it. A login has no time limit; the status
    // window's Cancel ends the wait.
    for (int i = 0; i <= RloginLastConnection(s); ++i) {
        RloginLink& link = links->RemoteCmdJeol[i];
        // Checked as events arrive. Only Done or Failed ends the wait; any other state keeps
        // waiting, with no deadline.
        const WaitEnd end = WaitOnLink(s, link, kNoDeadline, [&]() -> std::optional<WaitEnd> {
            if (c.login[i] == RloginLogin::Done) return WaitEnd::Got;
            if (c.login[i] == RloginLogin::Failed) return WaitEnd::Garbled;
            return std::nullopt;
        });
        switch (end) {
            case WaitEnd::Got:
                continue;
            case WaitEnd::Garbled:  // the login said why, or was cancelled
            case WaitEnd::Cancelled:
                return s.QuietFail();
            case WaitEnd::TimedOut:
            case WaitEnd::Dropped:
                break;
        }
        // A dropped or timed-out wait lands here; the link's error text is added only when it has
        // one.
        const QString why = link.ErrorText();
        return Warn(title, QStringLiteral("The Jeol host ") + v.Rlogin_IPAddress.trimmed() +
                               QStringLiteral(" could not be reached on connection ") + Index(i) +
                               (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }
    // The first check that fails is reported; the host is not asked again
    // for the other spectrometers.
    for (int i = 1; i <= RloginLastConnection(s); ++i)
        if (!InitSpectrometer(i)) break;
    return true;
}

bool JeolRloginDriver::DoCloseInterface() {
    // The sessions are closed even when the board would not close.
    const bool board = CloseCounterTimer();
    Links* links = host.CommLinks();
    if (links != nullptr) {
        // The hooks are cleared as in the destructor, since the links stay alive after this.
        links->RloginJeol.afterLogin = nullptr;
        links->RloginJeol.beforeFailure = nullptr;
        JeolRloginCloseConnection(s, links->RemoteCmdJeol);
    }
    if (s.settings.DebugMode) IOWriteLog(s, QStringLiteral("Jeol Rlogin interface closed"));
    // The result comes from the board's close alone; closing the sessions reports nothing back.
    return board;
}

std::vector<Link*> JeolRloginDriver::InstrumentLinks() {
    RloginConnections* c = Connections();
    if (c == nullptr) return {};
    std::vector<Link*> links;
    // One entry per session in use, from 0 to RloginLastConnection; an entry is null where that
    // slot has no connection.
    for (int i = 0; i <= RloginLastConnection(s); ++i) links.push_back(c->connection[i]);
    return links;
}

// Matches the link by address against every slot, so a link that is not one of the sessions gets
// the plain name.
QString JeolRloginDriver::PeerName(const Link& link) const {
    const Links* links = host.CommLinks();
    if (links != nullptr)
        for (int i = 0; i < kRloginConnections; ++i)
            if (links->RloginJeol.connection[i] == &link)
                return QStringLiteral("the Jeol host on Jeol Rlogin interface ") + Index(i);
    return QStringLiteral("the Jeol host");
}

// Checks in order: missing connections or no such session gives a critical box, an unusable link
// fails in LinkUsable, and only a login state of Done passes.
bool JeolRloginDriver::LoggedIn(const QString& title, int index) {
    RloginConnections* c = Connections();
    if (c == nullptr || index < 0 || index >= kRloginConnections || c->connection[index] == nullptr)
        return IOMsgBox(s, QStringLiteral("There is no Jeol Rlogin interface ") + Index(index),
                        Box::Critical, title);
    // A session that is lost (or logging in again) is no use yet; one that
    // came back has the cup put in first.
    if (!LinkUsable(title, c->connection[index])) return false;
    switch (c->login[index]) {
        case RloginLogin::Done:
            return true;
        case RloginLogin::Waiting:
        case RloginLogin::Running:
            return Warn(title, QStringLiteral("Jeol Rlogin interface ") + Index(index) +
                                   QStringLiteral(" is still logging in"));
        case RloginLogin::Failed:
            break;
    }
    return Warn(title, QStringLiteral("Jeol Rlogin interface ") + Index(index) +
                           QStringLiteral(" is not logged in"));
}

bool JeolRloginDriver::Exchange(const QString& title, JeolRloginCommand& record) {
    // record.UnitNumber picks the session, so spectrometer 3's requests go out on session 3.
    if (!LoggedIn(title, record.UnitNumber)) return false;
    RloginConnections& c = *Connections();
    // The reply is read back into record, which Ask then checks; nothing is waited for if the send
    // fails.
    return JeolRloginSendCommand(s, c, record) && JeolRloginWaitResponse(s, c, record);
}

bool JeolRloginDriver::Ask(const QString& title, JeolRloginCommand& record, int expectedData,
                           const std::map<int, QString>& codes) {
    // expectedData -1 skips the count check, and codes turns known negative error codes into their
    // own texts. Any problem is reported through CupSafe.
    if (!Exchange(title, record)) return false;
    if (const std::optional<QString> problem = JeolReplyProblem(record, expectedData, codes))
        return CupSafe(title, *problem);
    return true;
}

bool JeolRloginDriver::Shell(const QString& line) {
    // Shell lines always go to session 0. Waiting for the prompt keeps the next line from being
    // typed before the host is done.
    if (!LoggedIn(QStringLiteral("JeolRloginStringOutput"), 0)) return false;
    RloginConnections& c = *Connections();
    QString text = line;
    return JeolRloginStringOutput(s, c, 0, text) && JeolRloginWaitPrompt(s, c, 0);
}

bool JeolRloginDriver::ShellReply(const QString& line, const QString& find, QString& reply) {
    if (!LoggedIn(QStringLiteral("JeolRloginStringOutput"), 0)) return false;
    RloginConnections& c = *Connections();
    QString text = line;
    // reply gets the line holding find, such as ACC for "eos_cmd acc". The prompt is then awaited,
    // so the session is ready for the next line.
    return JeolRloginStringOutput(s, c, 0, text) && JeolRloginWaitString(s, c, 0, reply, find) &&
           JeolRloginWaitPrompt(s, c, 0);
}

bool JeolRloginDriver::CupSafe(const QString& title, const QString& text) {
    // Runs the driver's cup-in step first and appends whatever it returns to the warning text.
    const QString cup = CupInForSafety();
    return Warn(title, text + cup);
}

bool JeolRloginDriver::Delay(float seconds) {
    // Zero or negative seconds return true at once, without waiting.
    return seconds <= 0 || MiscDelay(s, seconds, s.loop.Now());
}

bool JeolRloginDriver::InitSpectrometer(int index) {
    if (index == 0) return true;
    QString own, onHost;
    // own is our configured name for the crystal the host says is in place. The host is then asked
    // for its name for the index of own on scaler NumberOfFixedSpecs + index: for example, scaler
    // 3 for spectrometer 2 with one fixed spectrometer.
    if (!GetCrystalPosition(index, own)) return false;
    const int number = MiscGetCrystalIndex(s, s.settings.NumberOfFixedSpecs + index, own);
    if (!GetCrystalName(index, number, onHost)) return false;
    // Names are compared with MiscStringsAreSame; a mismatch is warned about without the cup step.
    if (MiscStringsAreSame(own, onHost)) return true;
    return Warn(QStringLiteral("JeolRloginInitSpectrometer"),
                QStringLiteral("Jeol crystal name ") + onHost +
                    QStringLiteral(", and ZNV crystal name ") + own +
                    QStringLiteral(", do not match"));
}

bool JeolRloginDriver::DoVelcarn(int mode) {
    const QString title = QStringLiteral("JeolRloginVelcarn");
    // The cup's own failures are reported without another try at it.
    RloginConnections* c = Connections();
    // The guard restores the flag's previous value on every return, so a call made while the flag
    // was already set leaves it set.
    const bool wasIntercepting = c != nullptr && c->inBeforeFailure;
    if (c != nullptr) c->inBeforeFailure = true;
    const auto restore = qScopeGuard([&] {
        if (c != nullptr) c->inBeforeFailure = wasIntercepting;
    });
    JeolRloginCommand r = JeolRequest(QStringLiteral("eos_pcd"), 1, 0,
                                      {mode == 1 ? QStringLiteral("1") : QStringLiteral("0")});
    if (!Exchange(title, r)) return false;
    // Only the error code is checked, and a problem is warned about directly, not through CupSafe.
    if (const std::optional<QString> problem = JeolReplyProblem(r, -1))
        return Warn(title, *problem);
    return true;
}

bool JeolRloginDriver::ReadBeam(const QString& title, float& current) {
    JeolRloginCommand r = JeolRequest(QStringLiteral("stg_bmcur"), 2, 0);
    if (!Ask(title, r, 2)) return false;
    // The host reports amperes.
    current = static_cast<float>(JeolDataValue(r, 2) * 1e9);
    return true;
}

bool JeolRloginDriver::DoGetVelcarn(float& current) {
    return ReadBeam(QStringLiteral("JeolRloginGetVelcarn"), current);
}

// The host tells the cup's reading from the specimen's itself.
bool JeolRloginDriver::DoGetAbsorbed(float& current) {
    return ReadBeam(QStringLiteral("JeolRloginGetAbsorbed"), current);
}

bool JeolRloginDriver::DoFilamentStandby(int) {
    // Only "standby off" is ever asked for, and it sends the filament
    // setting saved before standby; none is saved in this program.
    if (savedFilament_ == 0) return true;
    return Shell(QStringLiteral("eos_cmd fs ") + QString::number(savedFilament_));
}

bool JeolRloginDriver::ReadPosition(const QString& title, int motor, float& position) {
    const int tunable = s.settings.NumberOfTunableSpecs;
    // Motors 1 to NumberOfTunableSpecs are spectrometers, each read on its own session. Higher
    // motors are stage axes, read together on session 0.
    if (motor <= tunable) {
        JeolRloginCommand r = JeolRequest(QStringLiteral("spc_posit"), 2, motor);
        if (!Ask(title, r, 2, {{-6, NoSpectrometer(motor)}})) return false;
        position = static_cast<float>(JeolDataValue(r, 2));
        return true;
    }
    JeolRloginCommand r = JeolRequest(QStringLiteral("stg_posit"), 2, 0);
    if (!Ask(title, r, 3)) return false;
    // With 4 tunable spectrometers, motor 6 is axis 2: the second stg_posit value, Y.
    position = static_cast<float>(JeolDataValue(r, motor - tunable));
    return true;
}

bool JeolRloginDriver::DoGetMotorPosition(int motor, float& position) {
    return ReadPosition(QStringLiteral("JeolRloginGetMotorPosition"), motor, position);
}

bool JeolRloginDriver::DoGetMotorStatus(int motor, bool& done) {
    const QString title = QStringLiteral("JeolRloginGetMotorStatus");
    if (motor < 1 || motor > MAXMOTOR)
        return CupSafe(title, QStringLiteral("There is no motor ") + NumText(motor));
    float actual = 0;
    if (!ReadPosition(title, motor, actual)) return false;
    // A target of 0 means no move was recorded, so the reading itself becomes the target and the
    // motor counts as done.
    if (target_[motor] == 0) target_[motor] = actual;
    // Done means within 0.00005 of the target, and being done clears the deadline.
    done = MiscDifferenceIsSmall(actual, target_[motor], 0.00005f);
    if (done) deadline_[motor] = 0;
    // With no deadline, or one not yet reached, the call succeeds with done false while the motor
    // is still moving.
    if (deadline_[motor] == 0 || s.loop.Now() < deadline_[motor]) return true;
    // The deadline stays: every later poll fails too, until the motor is there.
    s.op.SetCursor(Cursor::Normal);
    return CupSafe(title, QStringLiteral("Motor move on motor ") + NumText(motor) +
                              QStringLiteral(" timed out"));
}

void JeolRloginDriver::StartMove(int motor, float target) {
    // Motors outside 1 to MAXMOTOR are not tracked.
    if (motor < 1 || motor > MAXMOTOR) return;
    target_[motor] = target;
    // The deadline is moveSeconds from now, and DoGetMotorStatus polls check it.
    deadline_[motor] = s.loop.Now() + moveSeconds;
}

bool JeolRloginDriver::DoMoveMotor(int motor, float position) {
    const QString title = QStringLiteral("JeolRloginMoveMotor");
    const int tunable = s.settings.NumberOfTunableSpecs;
    // Spectrometers take an absolute position; errors -2 and -6 get their own texts.
    if (motor <= tunable) {
        JeolRloginCommand r =
            JeolRequest(QStringLiteral("spc_posit"), 1, motor, {GeneralNumber(position)});
        if (!Ask(title, r, -1,
                 {{-2, QStringLiteral("Position ") + NumText(double(position)) +
                           QStringLiteral(" is out of range for spectrometer ") + NumText(motor)},
                  {-6, NoSpectrometer(motor)}}))
            return false;
        StartMove(motor, position);
        return true;
    }
    // A stage axis moves by the distance from where it is.
    const int axis = motor - tunable;
    JeolRloginCommand read = JeolRequest(QStringLiteral("stg_posit"), 2, 0);
    if (!Ask(title, read, 3)) return false;
    const float current = static_cast<float>(JeolDataValue(read, axis));
    // A move under 0.0002 is not sent, and no target is recorded for it.
    if (std::fabs(position - current) < 0.0002f) return true;
    JeolRloginCommand move =
        JeolRequest(QStringLiteral("stg_displ"), 1, 0, JeolDisplacement(axis, position - current));
    if (!Ask(title, move, -1, {{-1, kStageOutOfRange}})) return false;
    StartMove(motor, position);
    return true;
}

bool JeolRloginDriver::DoMoveStageMotors(int, float x, float y, float z, float) {
    // Sets all three axes absolutely in one request; the first and last arguments are not used.
    JeolRloginCommand r = JeolRequest(QStringLiteral("stg_posit"), 1, 0,
                                      {GeneralNumber(x), GeneralNumber(y), GeneralNumber(z)});
    if (!Ask(QStringLiteral("JeolRloginMoveStageMotors"), r, -1, {{-1, kStageOutOfRange}}))
        return false;
    const int tunable = s.settings.NumberOfTunableSpecs;
    // The axes are tracked as motors NumberOfTunableSpecs + 1 to + 3, the same numbering
    // ReadPosition uses.
    StartMove(tunable + 1, x);
    StartMove(tunable + 2, y);
    StartMove(tunable + 3, z);
    return true;
}

// The fourth output is left as the caller passed it.
bool JeolRloginDriver::DoGetStageMotorPositions(float& x, float& y, float& z, float&) {
    JeolRloginCommand r = JeolRequest(QStringLiteral("stg_posit"), 2, 0);
    if (!Ask(QStringLiteral("JeolRloginGetStageMotorPositions"), r, 3)) return false;
    x = static_cast<float>(JeolDataValue(r, 1));
    y = static_cast<float>(JeolDataValue(r, 2));
    z = static_cast<float>(JeolDataValue(r, 3));
    return true;
}

bool JeolRloginDriver::DoGetCrystalPosition(int spectrometer, QString& crystal) {
    const QString title = QStringLiteral("JeolRloginGetCrystalPosition");
    JeolRloginCommand r = JeolRequest(QStringLiteral("spc_cryst"), 2, spectrometer);
    if (!Ask(title, r, 2, {{-6, kOutOfRange}})) return false;
    // The host's crystal number is rounded to the nearest integer, then looked up in our table for
    // scaler NumberOfFixedSpecs + spectrometer.
    const int number = static_cast<int>(std::lround(JeolDataValue(r, 2)));
    const int scaler = s.settings.NumberOfFixedSpecs + spectrometer;
    // The scaler must be within 1 to MAXSPEC, and the number must be at least 1 and within both
    // the scaler's crystal count and MAXCRYS; otherwise the lookup below is refused.
    const bool known = scaler >= 1 && scaler <= MAXSPEC && number >= 1 &&
                       number <= s.scalers.NumberOfCrystals[scaler] && number <= MAXCRYS;
    if (!known)
        return CupSafe(
            title, QStringLiteral("Returned crystal index is out of range: ") + NumText(number));
    crystal = s.scalers.ScalerCrystals[scaler][number];
    return true;
}

bool JeolRloginDriver::GetCrystalName(int spectrometer, int number, QString& name) {
    JeolRloginCommand r =
        JeolRequest(QStringLiteral("spc_cryname"), 2, spectrometer, {QString::number(number)});
    if (!Ask(QStringLiteral("JeolRloginGetCrystalName"), r, 3,
             {{-1, QStringLiteral("Crystal number is out of range for spectrometer ") +
                       NumText(spectrometer)},
              {-6, kOutOfRange}}))
        return false;
    // The name is the third data value, trimmed.
    name = r.Data.value(2).trimmed();
    return true;
}

bool JeolRloginDriver::DoSetPHAParameters(int spectrometer, float baseline, float window,
                                          float gain, float bias, int mode, float) {
    JeolRloginCommand r = JeolRequest(QStringLiteral("spc_pha"), 1, spectrometer,
                                      JeolPhaData(baseline, window, gain, bias, mode));
    // The last parameter is not used; the data order comes from JeolPhaData.
    return Ask(QStringLiteral("JeolRloginSetPHAParameters"), r, -1,
               {{-6, NoSpectrometer(spectrometer)}});
}

bool JeolRloginDriver::GetConditions(float& takeoff, float& kilovolts, float& current,
                                     float& size) {
    const Settings& v = s.settings;
    // Takeoff is not read from the host; it is the configured value. Outputs for absent quantities
    // are left unchanged.
    takeoff = v.Takeoff;
    QString reply;
    if (v.OperatingVoltagePresent) {
        if (!ShellReply(QStringLiteral("eos_cmd acc"), QStringLiteral("ACC"), reply)) return false;
        kilovolts = static_cast<float>(LeadingNumber(reply));
    }
    if (v.BeamCurrentPresent) {
        if (!ShellReply(QStringLiteral("eos_cmd pcd"), QStringLiteral("PCD"), reply)) return false;
        // When the PCD reply contains OFF, "eos_cmd pcd on" is sent before the current is read.
        if (reply.contains(QLatin1String("OFF"), Qt::CaseInsensitive) &&
            !Shell(QStringLiteral("eos_cmd pcd on")))
            return false;
        if (!GetVelcarn(current)) return false;
    }
    if (v.BeamSizePresent) {
        if (!Delay(1)) return false;
        if (!ShellReply(QStringLiteral("eos_cmd pd"), QStringLiteral("PD"), reply)) return false;
        size = static_cast<float>(LeadingNumber(reply));
    }
    return true;
}

bool JeolRloginDriver::DoSetConditions(float, float kilovolts, float current, float size) {
    const QString title = QStringLiteral("JeolRloginSetConditions");
    const Settings& v = s.settings;
    const QString before = v.Jeol8900PreAcquireString.trimmed();
    // The configured pre-acquire line, when not blank, is typed before anything is read or set.
    if (!before.isEmpty() && !Shell(before)) return false;
    float takeoff = 0, readKilovolts = 0, readCurrent = 0, readSize = 0;
    if (!GetConditions(takeoff, readKilovolts, readCurrent, readSize)) return false;
    // This is an exact float match against the table: 15 or 12.5 pass, while 15.2 is refused
    // before anything is set.
    if (std::find(kilovoltTable_.begin(), kilovoltTable_.end(), kilovolts) == kilovoltTable_.end())
        return CupSafe(title, NumText(double(kilovolts)) +
                                  QStringLiteral(" is an invalid kilovolts value, must be in 0.1 "
                                                 "increments from 1-10 keV, and in 0.5 increments "
                                                 "from 10-40 keV"));
    // Voltage is sent when it differs from the last value set, when the column method has changed,
    // or when the reading is outside tolerance.
    if (v.OperatingVoltagePresent &&
        (last_.kilovolts != kilovolts || host.ColumnMethodChanged() ||
         !MiscDifferenceIsSmall(readKilovolts, kilovolts, v.OperatingVoltageTolerance))) {
        s.op.SetCursor(Cursor::Hourglass);
        if (!Shell(QStringLiteral("eos_cmd acc ") + GeneralNumber(kilovolts))) return false;
        last_.kilovolts = kilovolts;
        // -1 marks the current as unknown, so the current block below sends it again after a
        // voltage change.
        last_.current = -1;
        if (v.DebugMode)
            IOWriteLog(s, QStringLiteral("Set kilovolts = ") + NumText(double(kilovolts)));
        if (!Delay(v.KilovoltChangeDelay)) return false;
    }
    if (v.BeamCurrentPresent &&
        (last_.current != current ||
         !MiscDifferenceIsSmall(readCurrent, current, v.BeamCurrentTolerance))) {
        s.op.SetCursor(Cursor::Hourglass);
        RloginConnections& c = *Connections();
        // auto_mda is typed directly. The wait is for the line holding AUTO PROBE CURRENT, then
        // for the prompt.
        QString text = JeolAutoMdaCommand(current), reply;
        if (!LoggedIn(title, 0) || !JeolRloginStringOutput(s, c, 0, text) ||
            !JeolRloginWaitString(s, c, 0, reply, QStringLiteral("AUTO PROBE CURRENT")) ||
            !JeolRloginWaitPrompt(s, c, 0))
            return false;
        last_.current = current;
        // As with voltage, -1 makes the size block send the size again.
        last_.size = -1;
        if (v.DebugMode)
            IOWriteLog(s, QStringLiteral("Set beam current = ") + NumText(double(current)));
        if (!Delay(v.BeamCurrentChangeDelay)) return false;
    }
    // Size is skipped only when both the last value set and the reading equal it exactly; no
    // tolerance applies.
    if (v.BeamSizePresent && !(last_.size == size && readSize == size)) {
        if (!Shell(QStringLiteral("eos_cmd pd ") + GeneralNumber(size))) return false;
        last_.size = size;
        if (v.DebugMode) IOWriteLog(s, QStringLiteral("Set beam size = ") + NumText(double(size)));
        if (!Delay(v.BeamSizeChangeDelay)) return false;
    }
    s.op.SetCursor(Cursor::Normal);
    return true;
}

bool JeolRloginDriver::DoSetColumnCondition(float, float kilovolts, float current, float,
                                            const QString& file) {
    const QString title = QStringLiteral("JeolRloginSetColumnCondition");
    const Settings& v = s.settings;
    // Without a column condition in the configuration, nothing is read or sent.
    if (!v.ColumnConditionPresent) return true;
    float takeoff = 0, readKilovolts = 0, readCurrent = 0, readSize = 0;
    if (!GetConditions(takeoff, readKilovolts, readCurrent, readSize)) return false;
    // Clearing last_.file when the voltage or current reads out of tolerance forces the file to be
    // loaded again, even under the same name.
    if (!MiscDifferenceIsSmall(readKilovolts, kilovolts, v.OperatingVoltageTolerance))
        last_.file.clear();
    if (!MiscDifferenceIsSmall(readCurrent, current, v.BeamCurrentTolerance)) last_.file.clear();
    // If the name is the same by MiscStringsAreSame and the column method is unchanged, the file
    // is not loaded again.
    if (MiscStringsAreSame(last_.file, file) && !host.ColumnMethodChanged()) return true;
    JeolColumnRecord record;
    if (!ReadWriteColumnCondition(1, file, record)) return false;
    for (int i = 0; i < kJeolColumnParameters; ++i) {
        // Only parameters marked sentOnLoad are typed. For example, key OM with value 1 types
        // "eos_cmd om 1".
        if (!kJeolColumnParameterList[i].sentOnLoad) continue;
        const QString command = QStringLiteral("eos_cmd ") +
                                QString::fromLatin1(kJeolColumnParameterList[i].key).toLower() +
                                u' ' + record[i];
        // In debug mode, each line waits for an OK first; the box's answer is ignored.
        if (v.DebugMode)
            (void)s.op.MsgBox(QStringLiteral("Click OK to proceed with ") + command,
                              Box::Information, title);
        if (!Shell(command)) return false;
    }
    // Recorded only once every line has gone through, so a failure part-way leaves the file to be
    // loaded again.
    last_.file = file;
    return true;
}

bool JeolRloginDriver::DoGetColumnCondition(const QString& file) {
    if (!LoggedIn(QStringLiteral("JeolRloginGetColumnCondition"), 0)) return false;
    RloginConnections& c = *Connections();
    JeolColumnRecord record;
    // All 33 parameters are read, including those never sent on load, each from a reply line
    // holding its key.
    for (int i = 0; i < kJeolColumnParameters; ++i) {
        const QString key = QString::fromLatin1(kJeolColumnParameterList[i].key);
        QString text = QStringLiteral("eos_cmd ") + key.toLower();
        // The value keeps the blank that followed the key.
        if (!JeolRloginStringOutput(s, c, 0, text) ||
            !JeolRloginWaitString(s, c, 0, record[i], key))
            return false;
    }
    // Mode 2 writes the file.
    return ReadWriteColumnCondition(2, file, record);
}

bool JeolRloginDriver::ReadWriteColumnCondition(int mode, const QString& name,
                                                JeolColumnRecord& record) {
    const QString title = QStringLiteral("JeolRloginReadWriteColumnCondition");
    if (name.trimmed().isEmpty())
        return CupSafe(title, QStringLiteral("Column condition name is blank"));
    const QString path = JeolColumnPath(name, s.settings.UserDataDirectory);
    QFile file(path);
    // Mode 1 reads into record; any other mode writes record out.
    if (mode == 1) {
        // A missing file goes through CupSafe; an open failure or a damaged file uses Fail.
        if (!file.exists())
            return CupSafe(title, QStringLiteral("Column condition file ") + path +
                                      QStringLiteral(" not found"));
        if (!file.open(QIODevice::ReadOnly)) return Fail(title, path + ": " + file.errorString());
        int lines = 0;
        const std::optional<JeolColumnRecord> read = JeolReadColumnFile(file.readAll(), &lines);
        // The message says how many of the 33 lines the short file held.
        if (!read)
            return Fail(title, QStringLiteral("Column condition file ") + path +
                                   QStringLiteral(" is damaged: it holds %1 of its %2 lines")
                                       .arg(lines)
                                       .arg(kJeolColumnParameters));
        record = *read;
        return true;
    }
    // Writing refuses an existing file rather than replacing it.
    if (file.exists())
        return CupSafe(title, QStringLiteral("Column condition file ") + path +
                                  QStringLiteral(" already exists"));
    // Never over another file, also not one made since the check.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return Fail(title, path + QStringLiteral(": ") + file.errorString());
    const QByteArray text = JeolColumnFileText(record);
    if (file.write(text) != text.size() || !file.flush()) {
        const QString why = file.errorString();
        file.close();
        file.remove();  // a part of a file would load as a damaged one
        return Fail(title, path + QStringLiteral(": ") + why);
    }
    return true;
}

}  // namespace velcarn
