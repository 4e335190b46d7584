/*
 * Builds, once, the table that describes every key of the INI file: its section, its name, a
 * reference into Settings, its default text, an optional check with bounds or allowed values, a
 * message, a Then value, and optional conditions, default functions, custom readers and after-read
 * hooks. Small builder functions each fill one common shape of KeyDef, and BuildTable pushes the
 * entries section by section in a fixed order. SettingsTable caches the result and parses each
 * fixed default into a number and an integer up front. The remaining functions look up a key's
 * default, preferring a session-dependent default function over the fixed text, and render a
 * setting's current value as text.
 */
#include "config/settings_table.h"

#include <QLocale>
#include <cmath>

#include "config/config_session.h"
#include "config/init_ini.h"
#include "config/interfaces.h"
#include "util/format.h"
#include "util/paths.h"

namespace velcarn {

namespace {

// Makes a captureless lambda that returns a reference to the field, and the unary + turns it into
// a plain function pointer. decltype((s.expr)) has the extra parentheses so the return type is an
// lvalue reference, not a copy. The int index is ignored.
#define REF(expr) +[](Settings& s, int) -> decltype((s.expr)) { return s.expr; }
// Like REF, but the index picks an element of an array field, so one entry per slot can share the
// same function.
#define REFI(array) +[](Settings& s, int i) -> decltype((s.array[0])) { return s.array[i]; }
// Expands to two arguments, the key text and its ref, both taken from the field name, so the key
// in the file is spelled exactly like the Settings field.
#define K(name) QStringLiteral(#name), REF(name)

// Default numbers become text with up to 10 significant digits, so 0.002 gives "0.002" and 512000
// gives "512000". SettingsTable later parses this text back into defNumber.
QString Text(double v) {
    return QString::number(v, 'g', 10);
}

// Fills only the identity of a key. index defaults to 0, which the non-array refs ignore. The
// other fields keep whatever KeyDef starts with, which for keys built only here means no check,
// message or Then value.
KeyDef MakeKey(const QString& sec, const QString& key, SettingRef ref, int index = 0) {
    KeyDef k;
    k.section = sec;
    k.key = key;
    k.ref = ref;
    k.index = index;
    return k;
}

// A float key with a Range check from lo to hi and a Then value chosen by the caller.
KeyDef Num(const QString& sec, const QString& key, NumberRef ref, double def, double lo, double hi,
           const char* message, Then then) {
    KeyDef k = MakeKey(sec, key, ref);
    k.def = Text(def);
    k.check = {Check::Range, lo, hi, {}, {}};
    k.message = QString::fromLatin1(message);
    k.then = then;
    return k;
}

// A float key with no check. index selects the array slot for REFI refs, as with the Velcarn stage
// positions.
KeyDef NumFree(const QString& sec, const QString& key, NumberRef ref, double def, int index = 0) {
    KeyDef k = MakeKey(sec, key, ref, index);
    k.def = Text(def);
    return k;
}

// Same as Num but for Whole fields. The default is written as integer text and the int bounds are
// widened to double to fit the Check.
KeyDef Int(const QString& sec, const QString& key, WholeRef ref, int def, int lo, int hi,
           const char* message, Then then) {
    KeyDef k = MakeKey(sec, key, ref);
    k.def = QString::number(def);
    k.check = {Check::Range, double(lo), double(hi), {}, {}};
    k.message = QString::fromLatin1(message);
    k.then = then;
    return k;
}

// The value must be one of the listed integers, which are moved into the check. Its lo and hi are
// left at 0 and are not used.
KeyDef IntOneOf(const QString& sec, const QString& key, WholeRef ref, int def,
                std::vector<int> values, const char* message, Then then) {
    KeyDef k = MakeKey(sec, key, ref);
    k.def = QString::number(def);
    k.check = {Check::OneOf, 0, 0, std::move(values), {}};
    k.message = QString::fromLatin1(message);
    k.then = then;
    return k;
}

// A boolean key with no check. Its default is written as -1 for true and 0 for false, the same
// text SettingValueText produces for bool values.
KeyDef Flag(const QString& sec, const QString& key, FlagRef ref, bool def) {
    KeyDef k = MakeKey(sec, key, ref);
    k.def = def ? QStringLiteral("-1") : QStringLiteral("0");
    return k;
}

// A text key with a Latin-1 default and no check.
KeyDef Str(const QString& sec, const QString& key, TextRef ref, const char* def, int index = 0) {
    KeyDef k = MakeKey(sec, key, ref, index);
    k.def = QString::fromLatin1(def);
    return k;
}

// Adds a length check from 0 to maxLen, so empty text passes. Failure always uses Then::End.
KeyDef StrMax(const QString& sec, const QString& key, TextRef ref, const char* def, int maxLen,
              const char* message) {
    KeyDef k = Str(sec, key, ref, def);
    k.check = {Check::LengthRange, 0, double(maxLen), {}, {}};
    k.message = QString::fromLatin1(message);
    k.then = Then::End;
    return k;
}

// The default is always empty, and the NotBlank check uses Then::End. Callers pair it with If so
// the key only matters for one interface or type.
KeyDef StrNotBlank(const QString& sec, const QString& key, TextRef ref, const char* message) {
    KeyDef k = Str(sec, key, ref, "");
    k.check = {Check::NotBlank, 0, 0, {}, {}};
    k.message = QString::fromLatin1(message);
    k.then = Then::End;
    return k;
}

// The keys that belong to one interface.
bool Orvik(const Settings& s) {
    return IsInterface(s, Interface::Orvik);
}
bool JeolSocket(const Settings& s) {
    return IsInterface(s, Interface::JeolSocket);
}
bool SX50(const Settings& s) {
    return IsInterface(s, Interface::SX50);
}
bool JeolRlogin(const Settings& s) {
    return IsInterface(s, Interface::JeolRlogin);
}
// A Latin-1 overload next to the double one above. The Default lambdas below call Text on FactsOf
// values, and overload resolution picks which one runs.
QString Text(const char* text) {
    return QString::fromLatin1(text);
}

// The five keys of one PHA board kind.
template <bool Settings::*Present>
bool PresentFlag(const Settings& s) {
    return s.*Present;
}

// Pushes five entries in order, all in section PHA: Present, Type, DeviceName, NumberofBoards and
// NumberofChannels. Key names are kind plus suffix, so "PHAGainBias" gives "PHAGainBiasType".
// Messages start with label, so that key's message begins "PHA Gain/Bias Type is out of range in
// ".
void AddPHAKind(std::vector<KeyDef>& t, const char* kind, const char* label, FlagRef present,
                WholeRef type, TextRef device, WholeRef boards, WholeRef channels,
                bool (*presentIf)(const Settings&), const char* deviceDefault) {
    const QString sec = QStringLiteral("PHA");
    const QString k = QString::fromLatin1(kind);
    const QString l = QString::fromLatin1(label);
    t.push_back(Flag(sec, k + QStringLiteral("Present"), present, false));
    KeyDef typeKey = MakeKey(sec, k + QStringLiteral("Type"), type);
    typeKey.def = QStringLiteral("0");
    // The type of each board kind may only be 0 or 1, and a failure uses Reset, unlike the other
    // three keys built here, which use End.
    typeKey.check = {Check::Range, 0, 1, {}, {}};
    typeKey.message = l + QStringLiteral(" Type is out of range in ");
    typeKey.then = Then::Reset;
    t.push_back(typeKey);
    KeyDef deviceKey = MakeKey(sec, k + QStringLiteral("DeviceName"), device);
    deviceKey.def = QString::fromLatin1(deviceDefault);
    deviceKey.check = {Check::LengthRange, 0, 128, {}, {}};
    deviceKey.message = l + QStringLiteral(" device name is too long in ");
    deviceKey.then = Then::End;
    // The device name, up to 128 characters, applies only for the Orvik interface.
    t.push_back(deviceKey.If(Orvik));
    KeyDef boardsKey = MakeKey(sec, k + QStringLiteral("NumberofBoards"), boards);
    boardsKey.def = QStringLiteral("0");
    boardsKey.check = {Check::Range, 1, 8, {}, {}};
    boardsKey.message = l + QStringLiteral(" Number of Boards is out of range in ");
    boardsKey.then = Then::End;
    // Boards (1 to 8) and channels (8 or 16) carry two conditions: If on Orvik, and CheckIf on
    // this kind's own Present flag.
    t.push_back(boardsKey.If(Orvik).CheckIf(presentIf));
    KeyDef channelsKey = MakeKey(sec, k + QStringLiteral("NumberofChannels"), channels);
    channelsKey.def = QStringLiteral("0");
    channelsKey.check = {Check::OneOf, 0, 0, {8, 16}, {}};
    channelsKey.message =
        l + QStringLiteral(" Number of Channels is out of range (must be 8 or 16) in ");
    channelsKey.then = Then::End;
    t.push_back(channelsKey.If(Orvik).CheckIf(presentIf));
}

// The order of push_back calls is the order of the table and of the name index built from it. s
// holds the current section and is reassigned at each section header. Reset and End are local
// aliases that only shorten the calls.
std::vector<KeyDef> BuildTable() {
    std::vector<KeyDef> t;
    const Then Reset = Then::Reset, End = Then::End;

    QString s = QStringLiteral("General");
    // KiloVolts: default 15, accepted from 1 to 100, and an out-of-range value uses Reset.
    t.push_back(Num(s, K(KiloVolts), 15, 1, 100, "Default kilovolts out of range in ", Reset));
    t.push_back(Num(s, K(Takeoff), 40, 1, 90, "Default TakeOff out of range in ", Reset));
    t.push_back(
        Num(s, K(BeamCurrent), 30, 0.1, 1000, "Default Beam Current out of range in ", Reset));
    t.push_back(Num(s, K(BeamSize), 2, 0, 500, "Default Beam Size out of range in ", Reset));
    t.push_back(
        Num(s, K(Magnification), 400, 10, 10000, "Default Magnification out of range in ", Reset));
    t.push_back(Int(s, K(OxideOrElemental), 2, 1, 2,
                    "Default OxideOrElemental Mode out of range in ", Reset));
    t.push_back(
        Int(s, K(PeakCenterMethod), 1, 0, 2, "Default Peak Center Method out of range in ", Reset));
    t.push_back(Flag(s, K(DebugMode), false));
    t.push_back(Str(s, K(UserName), "User Name"));
    t.push_back(Str(s, K(Title), "File Title"));
    t.push_back(Str(s, K(Description), "File Description"));
    t.push_back(Str(s, K(FileViewer), "NOTEPAD.EXE"));
    t.push_back(Str(s, K(CustomLabel1), "Department"));
    t.push_back(Str(s, K(CustomLabel2), "Account #"));
    t.push_back(Str(s, K(CustomLabel3), "Group"));
    t.push_back(Str(s, K(CustomText1), ""));
    t.push_back(Str(s, K(CustomText2), ""));
    t.push_back(Str(s, K(CustomText3), ""));
    t.push_back(Str(s, K(SMTPServerAddress), ""));
    t.push_back(Str(s, K(SMTPAddressFrom), ""));
    t.push_back(Str(s, K(SMTPAddressTo), ""));
    t.push_back(Str(s, K(UseWavFileAfterAutomationString), ""));

    s = QStringLiteral("Software");
    t.push_back(Str(s, K(LogWindowFontName), "Courier New"));
    t.push_back(Int(s, K(LogWindowFontSize), 10, 6, 32,
                    "Default LogWindowFontSize out of range in ", Reset));
    t.push_back(Flag(s, K(LogWindowFontBold), true));
    t.push_back(Int(s, K(AcquirePositionFontSize), 12, 6, 32,
                    "AcquirePositionFontSize out of range in ", Reset));
    // ApplyLogFont is attached to the last of the three font-size keys.
    t.push_back(
        Int(s, K(AcquireCountFontSize), 12, 6, 32, "AcquireCountFontSize out of range in ", Reset)
            .After(ini::ApplyLogFont));
    // LogWindowInterval uses End on failure, where the other intervals and delays here use Reset.
    t.push_back(Num(s, K(LogWindowInterval), 0.5, 0.1, 10,
                    "Log Window Timer Interval out of range in ", End));
    t.push_back(Num(s, K(RealTimeInterval), 0.2, 0.1, 10,
                    "Real Time Timer Interval out of range in ", Reset));
    t.push_back(Num(s, K(AutomateConfirmDelay), 10, 0, 100,
                    "Automate Confirm Delay out of range in ", Reset));
    t.push_back(Flag(s, K(EnterPositionsRelative), false));
    t.push_back(Flag(s, K(UpdatePeakWaveScanPositions), false));
    t.push_back(Int(s, K(MaxMenuFileArray), 4, 0, 12, "MaxMenuFileArray out of range in ", Reset)
                    .After(ini::MaxMenuFileArrayPlusOne));
    t.push_back(Flag(s, K(ExtendedFormat), false));
    t.push_back(Int(s, K(MACTypeFlag), 1, 1, 5, "MAC Type Flag out of range in ", Reset));
    t.push_back(Int(s, K(PositionImportExportFileType), 1, 1, 2,
                    "Position Import Export File Type out of range in ", Reset));
    t.push_back(Int(s, K(DeadtimeCorrectionType), 1, 1, 2,
                    "Deadtime Correction Type out of range in ", Reset));
    t.push_back(Int(s, K(AutoFocusStyle), 1, 1, 4, "Auto Focus Style out of range in ", Reset));
    t.push_back(
        Int(s, K(AutoFocusInterval), 5, 1, 1000, "Auto Focus Interval out of range in ", Reset));
    t.push_back(Num(s, K(BiasChangeDelay), 2, 0, 100, "Bias Change Delay out of range in ", Reset));
    t.push_back(Flag(s, K(UseEmpiricalPHADefaults), false));
    t.push_back(
        Num(s, K(KilovoltChangeDelay), 5, 0, 100, "Kilovolt Change Delay out of range in ", Reset));
    t.push_back(Num(s, K(BeamCurrentChangeDelay), 5, 0, 100,
                    "Beam Current Change Delay out of range in ", Reset));
    t.push_back(Num(s, K(BeamSizeChangeDelay), 5, 0, 100, "Beam Size Change Delay out of range in ",
                    Reset));
    {
        // The field is std::int32_t rather than Whole, so this entry is built from MakeKey with
        // K's ref instead of through Int. Its range reaches 10000000.
        KeyDef k = MakeKey(s, K(LogWindowBufferSize));
        // The default follows the platform code of the system information:
        // every Linux desktop counts as the large-memory family.
        k.def = QStringLiteral("512000");
        k.check = {Check::Range, 1000, 10000000, {}, {}};
        k.message = QStringLiteral("Log Window Buffer Size out of range in ");
        k.then = Reset;
        t.push_back(k);
    }
    t.push_back(Int(s, K(CommandPacingInterval), 0, 0, 100,
                    "Command Pacing Interval out of range in ", Reset));
    t.push_back(Flag(s, K(PeakOnAssignedStandards), false));
    t.push_back(Flag(s, K(PrintAnalyzedAndSpecifiedOnSameLine), false));
    t.push_back(Flag(s, K(NoMotorPositionLimitsChecking), false));
    // Default sets a function that KeyDefault prefers over the empty fixed text.
    // CheckUserDataDirectory is attached as the after-read hook.
    t.push_back(Str(s, K(UserDataDirectory), "")
                    .Default(ini::UserDataDefault)
                    .After(ini::CheckUserDataDirectory));
    t.push_back(Flag(s, K(ExtendedMenu), false));
    t.push_back(Flag(s, K(AutoAnalyze), false));
    t.push_back(Flag(s, K(StatusAlwaysOnTop), false));
    t.push_back(Flag(s, K(VelcarnAlwaysOnTop), false));
    t.push_back(Num(s, K(ColumnConditionChangeDelay), 10, 0, 100,
                    "Column Condition Change Delay out of range in ", Reset));
    t.push_back(Int(s, K(SurferOutputVersionNumber), 6, 6, 7,
                    "Surfer Output Version Number out of range in ", Reset));
    t.push_back(Flag(s, K(SelPrintStartDoc), true));
    t.push_back(Flag(s, K(UseMultiplePeakCalibrationOffset), false));

    s = QStringLiteral("Hardware");
    // The hardware counts and types use End on failure rather than Reset.
    t.push_back(Int(s, K(InterfaceType), 0, 0, 8, "Interface Type out of range in ", End));
    t.push_back(Int(s, K(NumberOfFixedSpecs), 0, 0, 9,
                    "Number Of Fixed Spectrometers out of range in ", End));
    t.push_back(Int(s, K(NumberOfTunableSpecs), 0, 0, 6,
                    "Number Of Tunable Spectrometers out of range in ", End));
    // A stage motor count of 1 is not in the list and fails. DeriveStageMotors is attached to this
    // key and fills no table key of its own.
    t.push_back(IntOneOf(s, K(NumberOfStageMotors), 0, {0, 2, 3, 4},
                         "Number Of Stage Motors out of range in ", End)
                    .After(ini::DeriveStageMotors));
    t.push_back(Flag(s, K(JoyStickPresent), false));
    t.push_back(Int(s, K(JoyStickType), 0, 0, 1, "Joystick Type out of range in ", Reset));
    t.push_back(Int(s, K(JoyStickXDeadBand), 2000, 1, 32000,
                    "Joystick X Axis Dead Band out of range in ", Reset));
    t.push_back(Int(s, K(JoyStickYDeadBand), 2000, 1, 32000,
                    "Joystick Y Axis Dead Band out of range in ", Reset));
    t.push_back(Int(s, K(JoyStickZDeadBand), 2000, 1, 32000,
                    "Joystick Z Axis Dead Band out of range in ", Reset));
    t.push_back(Flag(s, K(JoyStickXPolarity), false));
    t.push_back(Flag(s, K(JoyStickYPolarity), false));
    t.push_back(Flag(s, K(JoyStickZPolarity), false));
    t.push_back(Int(s, K(JoyStickXBufferSize), 1000, 1, 32000,
                    "Joystick X Axis Buffer Size out of range in ", Reset));
    t.push_back(Int(s, K(JoyStickYBufferSize), 1000, 1, 32000,
                    "Joystick Y Axis Buffer Size out of range in ", Reset));
    t.push_back(Int(s, K(JoyStickZBufferSize), 100, 1, 32000,
                    "Joystick Z Axis Buffer Size out of range in ", Reset));
    {
        // This key has a reader of its own, set with Read, and no check, message or Then value in
        // the table.
        KeyDef k = MakeKey(s, K(RotationMotorIndexNumber));
        k.def = QStringLiteral("4");
        t.push_back(k.Read(ini::ReadRotationMotorIndexNumber));
    }
    t.push_back(Int(s, K(RotationMotorDirectionType), 0, 0, 1,
                    "Rotation Motor Direction Type out of range in ", Reset));
    t.push_back(Flag(s, K(SpecBacklashFlag), false));
    t.push_back(Flag(s, K(StageBacklashFlag), false));
    t.push_back(
        Int(s, K(SpecBacklashType), 1, 1, 2, "Spectrometer Backlash Type out of range in ", Reset));
    t.push_back(
        Int(s, K(StageBacklashType), 1, 1, 2, "Stage Backlash Type out of range in ", Reset));
    t.push_back(Flag(s, K(FilamentStandbyPresent), false));
    t.push_back(Int(s, K(FilamentStandbyType), 0, 0, 1, "Filament Standby Type is out of range in ",
                    Reset));
    t.push_back(Flag(s, K(EDSInterfacePresent), false));
    t.push_back(
        Int(s, K(EDSInterfaceType), 0, 0, 4, "EDS Interface Type is out of range in ", Reset));
    t.push_back(Flag(s, K(EDSThinWindowPresent), false));
    // This key and the next apply only when EDSInterfaceType is exactly 2.
    t.push_back(StrNotBlank(s, K(EDS_IPAddress), "EDS IP address (TCP/IP interface) is blank in ")
                    .If([](const Settings& x) { return x.EDSInterfaceType == 2; }));
    t.push_back(
        StrNotBlank(s, K(EDS_ServicePort), "EDS IP service port (TCP/IP interface) is blank in ")
            .If([](const Settings& x) { return x.EDSInterfaceType == 2; }));
    t.push_back(StrNotBlank(s, K(WDS_IPAddress), "WDS IP address (TCP/IP interface) is blank in ")
                    .If(JeolSocket));
    t.push_back(
        StrNotBlank(s, K(WDS_ServicePort), "WDS IP service port (TCP/IP interface) is blank in ")
            .If(JeolSocket));
    t.push_back(
        StrNotBlank(s, K(Rlogin_IPAddress), "Rlogin IP address (Rlogin interface) is blank in ")
            .If(JeolRlogin));
    t.push_back(StrNotBlank(s, K(Rlogin_Login), "Rlogin IP Login (Rlogin interface) is blank in ")
                    .If(JeolRlogin));
    {
        // secret makes SettingValueText mask the value. The key still applies only for JeolRlogin.
        KeyDef k = Str(s, K(Rlogin_Password), "");
        k.secret = true;
        t.push_back(k.If(JeolRlogin));
    }
    t.push_back(Flag(s, K(OperatingVoltagePresent), false));
    t.push_back(Int(s, K(OperatingVoltageType), 0, 0, 2,
                    "Operating Voltage Type is out of range in ", Reset));
    t.push_back(Num(s, K(OperatingVoltageTolerance), 0.002, 0.0001, 0.1,
                    "Operating Voltage Tolerance out of range in ", Reset));
    t.push_back(Flag(s, K(BeamCurrentPresent), false));
    t.push_back(
        Int(s, K(BeamCurrentType), 0, 0, 2, "Beam Current Type is out of range in ", Reset));
    t.push_back(Num(s, K(BeamCurrentTolerance), 0.02, 0.0001, 0.1,
                    "Beam Current Tolerance out of range in ", Reset));
    t.push_back(Flag(s, K(BeamSizePresent), false));
    t.push_back(Int(s, K(BeamSizeType), 0, 0, 2, "Beam Size Type is out of range in ", Reset));
    t.push_back(Flag(s, K(MagnificationPresent), false));
    t.push_back(
        Int(s, K(MagnificationType), 0, 0, 1, "Magnification Type is out of range in ", Reset));
    t.push_back(Flag(s, K(AutoFocusPresent), false));
    t.push_back(Int(s, K(AutoFocusType), 0, 0, 1, "AutoFocus Type is out of range in ", Reset));
    t.push_back(Flag(s, K(ROMPeakingPresent), false).After(ini::CheckROMPeaking));
    t.push_back(Int(s, K(ROMPeakingType), 0, 0, 1, "ROM Peaking Type is out of range in ", Reset));
    // The only type range in the table that starts below zero.
    t.push_back(
        Int(s, K(CounterTimerType), 0, -1, 1, "Counter-Timer Type is out of range in ", End));
    {
        KeyDef k = Str(s, K(CounterTimerDeviceName), "IOMapper0");
        // The lower bound of 1 makes empty text fail, unlike StrMax, whose lower bound is 0.
        k.check = {Check::LengthRange, 1, 128, {}, {}};
        k.message = QStringLiteral("Counter-Timer device name is empty or too long in ");
        k.then = End;
        t.push_back(k.After(ini::SplitCounterTimerDeviceNames));
    }
    t.push_back(Int(s, K(CounterTimerbeamChannel), 1, 0, 1,
                    "Counter-Timer Beam Channel is out of range in ", End));
    t.push_back(Flag(s, K(ReadOnlySpecPositions), false));
    t.push_back(Flag(s, K(ReadOnlyStagePositions), false));
    t.push_back(Flag(s, K(WriteOnlyPHAHardware), true));
    t.push_back(Flag(s, K(StageMotorsAlwaysOn), false));
    // Conditioned with CheckIf on SX50, where the Rlogin and socket keys above use If.
    t.push_back(Int(s, K(SX50InterfaceBoardType), 1, 0, 2,
                    "SX50 Interface Board Type is out of range in ", End)
                    .CheckIf(SX50));
    t.push_back(
        StrMax(s, K(SX50SEMDeviceName), "IOMapper5", 128, "SX50 SEM device name is too long in "));
    t.push_back(
        StrMax(s, K(SX50WDSDeviceName), "IOMapper6", 128, "SX50 WDS device name is too long in "));
    t.push_back(Str(s, K(SX50PreAcquireString), ""));
    t.push_back(Str(s, K(SX50PostAcquireString), ""));
    t.push_back(
        Int(s, K(SX50nPacing), 2, 1, 50, "SX50 nPacing is out of range in ", End).CheckIf(SX50));
    t.push_back(Flag(s, K(SX50UseTripleRedundancyMotor), false));
    t.push_back(Flag(s, K(SX50UseTripleRedundancyCounter), false));
    t.push_back(Flag(s, K(SX50UseDriverLocking), false));
    t.push_back(Flag(s, K(ColumnConditionPresent), false));
    // A captureless lambda shared by the three column-condition keys below.
    const auto columnPresent = [](const Settings& x) { return x.ColumnConditionPresent; };
    t.push_back(
        Int(s, K(ColumnConditionType), 0, 0, 1, "Column Condition Type out of range in ", End)
            .If(columnPresent));
    t.push_back(
        Int(s, K(ColumnConditionMethod), 0, 0, 1, "Column Condition Method out of range in ", End)
            .If(columnPresent));
    // Up to 64 characters. Its default comes from FactsOf of the session's settings, computed
    // whenever the default is looked up.
    t.push_back(
        StrMax(s, K(ColumnConditionString), "", 64, "Column Condition String is too long in ")
            .If(columnPresent)
            .Default([](const ConfigSession& c) {
                return Text(FactsOf(c.settings).defaultColumnCondition);
            }));
    t.push_back(Flag(s, K(ScanRotationPresent), false));
    t.push_back(Num(s, K(ScanRotation), 0, 0, 360, "Scan Rotation out of range in ", Reset));
    t.push_back(Flag(s, K(DetectorSlitSizePresent), false));
    // The list holds only 0, so any other type fails. The key applies only when its Present flag
    // is set, as with the four pairs after it.
    t.push_back(IntOneOf(s, K(DetectorSlitSizeType), 0, {0},
                         "Detector Slit Size Type out of range in ", End)
                    .If([](const Settings& x) { return x.DetectorSlitSizePresent; }));
    t.push_back(Flag(s, K(DetectorSlitPositionPresent), false));
    t.push_back(IntOneOf(s, K(DetectorSlitPositionType), 0, {0},
                         "Detector Slit Position Type out of range in ", End)
                    .If([](const Settings& x) { return x.DetectorSlitPositionPresent; }));
    t.push_back(Flag(s, K(DetectorModePresent), false));
    t.push_back(IntOneOf(s, K(DetectorModeType), 0, {0}, "Detector Mode Type out of range in ", End)
                    .If([](const Settings& x) { return x.DetectorModePresent; }));
    t.push_back(Flag(s, K(EdaxStagePresent), false));
    t.push_back(IntOneOf(s, K(EdaxStageType), 0, {0}, "Edax Stage Type out of range in ", End)
                    .If([](const Settings& x) { return x.EdaxStagePresent; }));
    t.push_back(Flag(s, K(TiltRotationPresent), false));
    t.push_back(IntOneOf(s, K(TiltRotationType), 0, {0}, "Tilt Rotation Type out of range in ", End)
                    .If([](const Settings& x) { return x.TiltRotationPresent; }));
    t.push_back(Flag(s, K(MoveAllStageMotorsHardwarePresent), false));
    // The two Jeol 8900 strings have an empty fixed default and get their real default from
    // FactsOf at lookup.
    t.push_back(StrMax(s, K(Jeol8900PreAcquireString), "", 64,
                       "Jeol 8900 Pre Acquire String is too long in ")
                    .Default([](const ConfigSession& c) {
                        return Text(FactsOf(c.settings).defaultPreAcquire);
                    }));
    t.push_back(StrMax(s, K(Jeol8900PostAcquireString), "", 64,
                       "Jeol 8900 Post Acquire String is too long in ")
                    .Default([](const ConfigSession& c) {
                        return Text(FactsOf(c.settings).defaultPostAcquire);
                    }));

    s = QStringLiteral("Image");
    t.push_back(Flag(s, K(ImageInterfacePresent), false));
    t.push_back(
        Int(s, K(ImageInterfaceType), 0, 0, 3, "Image Interface Type is out of range in ", Reset));
    t.push_back(StrMax(s, K(ImageInterfaceNameChan1), "Not Assigned", 64,
                       "Image Interface Name Chan1 string is too long in "));
    t.push_back(StrMax(s, K(ImageInterfaceNameChan2), "Not Assigned", 64,
                       "Image Interface Name Chan2 string is too long in "));
    t.push_back(Flag(s, K(ImageInterfacePolarityChan1), false));
    t.push_back(Flag(s, K(ImageInterfacePolarityChan2), false));
    t.push_back(Num(s, K(ImageInterfaceImageIxIy), 1, 0.5, 10,
                    "Image Interface Image Ix/Iy out of range in ", Reset));
    t.push_back(Num(s, K(ImageInterfaceCalKeV), 15, 5, 50,
                    "Image Interface Cal KeV out of range in ", Reset));
    t.push_back(Num(s, K(ImageInterfaceCalMag), 400, 10, 10000,
                    "Image Interface Cal Mag out of range in ", Reset));
    t.push_back(Num(s, K(ImageInterfaceCalXMicrons), 300, 10, 10000,
                    "Image Interface Cal X Microns out of range in ", Reset));
    t.push_back(Num(s, K(ImageInterfaceCalYMicrons), 200, 10, 10000,
                    "Image Interface Cal Y Microns out of range in ", Reset));
    {
        KeyDef k = Str(s, K(ImageInterfaceADRange), "bipolar5");
        // Checked against the two names ignoring case. The hook then stores the value trimmed and
        // lower-cased, so BIPOLAR5 is kept as bipolar5.
        k.check = {Check::TextOneOfNoCase,
                   0,
                   0,
                   {},
                   {QStringLiteral("unipolar5"), QStringLiteral("bipolar5")}};
        k.message =
            QStringLiteral("Image Interface A/D Range String is not unipolar5 or bipolar5 in ");
        k.then = End;
        t.push_back(k.After([](ConfigSession& c) {
            c.settings.ImageInterfaceADRange = c.settings.ImageInterfaceADRange.trimmed().toLower();
            return true;
        }));
    }
    t.push_back(Int(s, K(ImageInterfaceBaseAddress), 576, 512, 1024,
                    "Image Interface Base Address is out of range in ", Reset));
    // Each programmable gain must be 1, 2, 4 or 8, with default 1.
    t.push_back(IntOneOf(s, K(ImageInterfaceProgrammableGain1), 1, {1, 2, 4, 8},
                         "Image Interface Programmable Gain1 is out of range in ", Reset));
    t.push_back(IntOneOf(s, K(ImageInterfaceProgrammableGain2), 1, {1, 2, 4, 8},
                         "Image Interface Programmable Gain2 is out of range in ", Reset));
    t.push_back(Flag(s, K(ImageInterfaceControlLogic), false));
    t.push_back(Flag(s, K(ImageInterfaceBeamXPolarity), false));
    t.push_back(Flag(s, K(ImageInterfaceBeamYPolarity), false));
    t.push_back(Flag(s, K(ImageInterfaceStageXPolarity), false));
    t.push_back(Flag(s, K(ImageInterfaceStageYPolarity), false));

    s = QStringLiteral("Velcarn");
    t.push_back(Flag(s, K(VelcarnCupPresent), false));
    t.push_back(Int(s, K(VelcarnCupType), 0, 0, 1, "Velcarn Cup Type is out of range in ", Reset));
    // Range 0.1 to 1000. The fixed default 1 is passed over whenever the FactsOf default function
    // is set.
    t.push_back(
        Num(s, K(VelcarnCountTime), 1, 0.1, 1000, "Velcarn Count Time out of range in ", Reset)
            .Default(
                [](const ConfigSession& c) { return Text(FactsOf(c.settings).defaultCountTime); }));
    t.push_back(
        Num(s, K(VelcarnWaitInTime), 0.5, 0, 100, "Velcarn Wait In Time out of range in ", Reset));
    t.push_back(Num(s, K(VelcarnWaitOutTime), 0.5, 0, 100, "Velcarn Wait Out Time out of range in ",
                    Reset));
    t.push_back(Flag(s, K(DefaultBlankBeamFlag), true));
    t.push_back(Flag(s, K(AbsorbedCurrentPresent), false));
    t.push_back(Int(s, K(AbsorbedCurrentType), 0, 0, 1, "Absorbed Current Type is out of range in ",
                    Reset));
    t.push_back(Num(s, K(MinimumVelcarnCounts), 0.1, 0.001, 1000,
                    "Minimum Velcarn Counts out of range in ", Reset)
                    .Default([](const ConfigSession& c) {
                        return Text(FactsOf(c.settings).defaultMinimumCounts);
                    }));
    // The default comes from DefaultCountsToCurrentFactor, which takes the whole Settings rather
    // than a FactsOf field.
    t.push_back(Num(s, K(VelcarnCountsToCurrentFactor), 1, 1, 100000,
                    "Velcarn Counts To Current Factor out of range in ", Reset)
                    .Default([](const ConfigSession& c) {
                        return DefaultCountsToCurrentFactor(c.settings);
                    }));
    t.push_back(Num(s, K(VelcarnBeamCurrentSafeThreshold), 500, 1, 10000,
                    "Velcarn Beam Current Safe Threshold out of range in ", Reset));
    t.push_back(Flag(s, K(VelcarnStagePresent), false));
    // Slots 1 to 4 of VelcarnStagePositions have no check. The index passed to NumFree is the
    // array slot REFI uses.
    t.push_back(
        NumFree(s, QStringLiteral("VelcarnStagePositionsX"), REFI(VelcarnStagePositions), 0, 1));
    t.push_back(
        NumFree(s, QStringLiteral("VelcarnStagePositionsY"), REFI(VelcarnStagePositions), 0, 2));
    t.push_back(
        NumFree(s, QStringLiteral("VelcarnStagePositionsZ"), REFI(VelcarnStagePositions), 0, 3));
    t.push_back(
        NumFree(s, QStringLiteral("VelcarnStagePositionsW"), REFI(VelcarnStagePositions), 0, 4));
    {
        // T is checked from 0 to 90. k is then replaced by a fresh NumFree result for R, checked
        // from 0 to 360, so no field carries over between the two.
        KeyDef k =
            NumFree(s, QStringLiteral("VelcarnStagePositionsT"), REFI(VelcarnStagePositions), 0, 5);
        k.check = {Check::Range, 0, 90, {}, {}};
        k.message = QStringLiteral("Velcarn Cup T (tilt) Stage Position out of range in ");
        k.then = End;
        t.push_back(k);
        k = NumFree(s, QStringLiteral("VelcarnStagePositionsR"), REFI(VelcarnStagePositions), 0, 6);
        k.check = {Check::Range, 0, 360, {}, {}};
        k.message = QStringLiteral("Velcarn Cup R (rotation) Stage Position out of range in ");
        k.then = End;
        t.push_back(k);
    }
    t.push_back(Num(s, K(StabilityDriftLimit), 0.5, 0.01, 100,
                    "Stability Drift Limit out of range in ", Reset));

    s = QStringLiteral("Counting");
    t.push_back(Num(s, K(OnPeakCountTime), 10, 0.01, 1000,
                    "Default On Peak Count Time out of range in ", Reset));
    t.push_back(Num(s, K(OffPeakCountTime), 5, 0.01, 1000,
                    "Default Off Peak Count Time out of range in ", Reset));
    t.push_back(Num(s, K(PeakingCountTime), 8, 0.01, 1000,
                    "Default Peaking Count Time out of range in ", Reset));
    t.push_back(Num(s, K(WavescanCountTime), 6, 0.01, 1000,
                    "Default Wavescan Count Time out of range in ", Reset));
    t.push_back(Num(s, K(QuickscanCountTime), 0.5, 0.01, 1000,
                    "Default Quickscan Count Time out of range in ", Reset));

    // One call per board kind. Each passes its own PresentFlag instance and a default device name.
    AddPHAKind(t, "PHAHardware", "PHA Hardware", REF(PHAHardwarePresent), REF(PHAHardwareType),
               REF(PHAHardwareDeviceName), REF(PHAHardwareNumberofBoards),
               REF(PHAHardwareNumberofChannels), PresentFlag<&Settings::PHAHardwarePresent>,
               "IOMapper1");
    AddPHAKind(t, "PHAGainBias", "PHA Gain/Bias", REF(PHAGainBiasPresent), REF(PHAGainBiasType),
               REF(PHAGainBiasDeviceName), REF(PHAGainBiasNumberofBoards),
               REF(PHAGainBiasNumberofChannels), PresentFlag<&Settings::PHAGainBiasPresent>,
               "IOMapper2");
    AddPHAKind(t, "PHAInteDiff", "PHA InteDiff", REF(PHAInteDiffPresent), REF(PHAInteDiffType),
               REF(PHAInteDiffDeviceName), REF(PHAInteDiffNumberofBoards),
               REF(PHAInteDiffNumberofChannels), PresentFlag<&Settings::PHAInteDiffPresent>,
               "IOMapper3");
    AddPHAKind(t, "PHADeadtime", "PHA Deadtime", REF(PHADeadtimePresent), REF(PHADeadtimeType),
               REF(PHADeadtimeDeviceName), REF(PHADeadtimeNumberofBoards),
               REF(PHADeadtimeNumberofChannels), PresentFlag<&Settings::PHADeadtimePresent>,
               "IOMapper4");
    // s still held Counting, because AddPHAKind uses its own section string. It is set back to PHA
    // for the two shared PHA keys.
    s = QStringLiteral("PHA");
    t.push_back(
        Num(s, K(PHACountTime), 0.5, 0.1, 1000, "Default PHA Count Time out of range in ", Reset));
    t.push_back(Int(s, K(PHAIntervals), 20, 5, 500,
                    "PHA Intervals is out of range (must be between 5 and 500) in ", Reset));

    s = QStringLiteral("Plot");
    t.push_back(Num(s, K(MinimumKLMDisplay), 0.5, 0.01, 10,
                    "Default Minimum KLM Display is out of range in ", Reset));
    t.push_back(Int(s, K(GraphType), 1, 0, 3, "Default Graph Type is out of range in ", Reset));

    s = QStringLiteral("Standards");
    t.push_back(Int(s, K(IncrementXForAdditionalPoints), 0, -100, 100,
                    "Increment X For Additional Points is out of range in ", Reset));
    t.push_back(Int(s, K(IncrementYForReStandardizations), 0, -100, 100,
                    "Increment Y For Re-Standardizations is out of range in ", Reset));
    t.push_back(Int(s, K(StandardPointsToAcquire), 5, 0, 50,
                    "Standard Points To Acquire is out of range in ", Reset));
    t.push_back(
        Int(s, K(StageBitMapCount), 0, 0, 12, "Stage Bit Map Count is out of range in ", Reset));
    // The bitmap file and its four limits apply only when StageBitMapCount is above 0.
    const auto bitmaps = [](const Settings& x) { return x.StageBitMapCount > 0; };
    t.push_back(StrNotBlank(s, K(StageBitMapFile), "Stage Bit Map File string is empty in ")
                    .If(bitmaps)
                    .After(ini::CheckStageBitMapFiles));
    t.push_back(Str(s, K(StageBitMapXmin), "0.0").If(bitmaps));
    t.push_back(Str(s, K(StageBitMapXmax), "0.0").If(bitmaps));
    t.push_back(Str(s, K(StageBitMapYmin), "0.0").If(bitmaps));
    // CheckStageBitMapLimits is attached to the last of the four limit keys.
    t.push_back(Str(s, K(StageBitMapYmax), "0.0").If(bitmaps).After(ini::CheckStageBitMapLimits));
    // Makes keys 1STDPOS through 99STDPOS, each writing STDPOS[i], so slot 0 is never used.
    for (int i = 1; i <= 99; ++i)
        t.push_back(Str(s, QString::number(i) + QStringLiteral("STDPOS"), REFI(STDPOS), "", i));

    s = QStringLiteral("Serial");
    t.push_back(Int(s, K(Port), 1, 1, 4, "Serial Port is out of range in ", Reset));
    t.push_back(Int(s, K(HandShaking), 1, 0, 3, "Serial HandShaking is out of range in ", Reset)
                    .After(ini::CheckTracorHandShaking));
    t.push_back(Int(s, K(Baud), 9600, 110, 19200, "Serial Baud is out of range in ", Reset));
    {
        KeyDef k = Str(s, K(Parity), "N");
        // Uses TextOneOf over these five letters, where the A/D range uses the NoCase variant.
        k.check = {Check::TextOneOf, 0, 0, {}, {"E", "M", "N", "O", "S"}};
        k.message = QStringLiteral("Serial Parity out of range in ");
        k.then = Reset;
        t.push_back(k);
    }
    t.push_back(Int(s, K(DataBits), 8, 4, 8, "Serial DataBits is out of range in ", Reset));
    t.push_back(Int(s, K(StopBits), 1, 1, 2, "Serial StopBits is out of range in ", Reset));
    // Ours: the serial device by name (a USB adaptor, a pseudo-terminal),
    // which Port can only give as /dev/ttyS0 to /dev/ttyS3.
    t.push_back(Str(s, K(Device), ""));
    return t;
}

}  // namespace

// A function-local static, so the table is built on the first call only. Fixed defaults are parsed
// once into defNumber and defInt, so a Flag default of "-1" gives defInt -1. Text keys get these
// values too, though only numeric keys use them.
const std::vector<KeyDef>& SettingsTable() {
    static const std::vector<KeyDef> table = [] {
        std::vector<KeyDef> t = BuildTable();
        for (KeyDef& k : t) {
            k.defNumber = LeadingNumber(k.def);
            k.defInt = LeadingInteger(k.def);
        }
        return t;
    }();
    return table;
}

// One name per table entry, in table order, built on first call from SettingsTable.
const ProfileNameIndex& SettingsTableNames() {
    static const ProfileNameIndex names = [] {
        std::vector<ProfileName> list;
        for (const KeyDef& key : SettingsTable()) list.push_back({key.section, key.key});
        return ProfileNameIndex(std::move(list));
    }();
    return names;
}

// A default function, when set, wins over the fixed text.
QString KeyDefault(const ConfigSession& session, const KeyDef& key) {
    return key.defFn ? key.defFn(session) : key.def;
}

// With a default function the text is parsed on every call. Otherwise the value cached in
// SettingsTable is used.
double KeyDefaultNumber(const ConfigSession& session, const KeyDef& key) {
    return key.defFn ? LeadingNumber(key.defFn(session)) : key.defNumber;
}

std::int32_t KeyDefaultInt(const ConfigSession& session, const KeyDef& key) {
    return key.defFn ? LeadingInteger(key.defFn(session)) : key.defInt;
}

// Text of a setting's current value, using -1 and 0 for booleans as Flag does.
QString SettingValueText(Settings& settings, const KeyDef& key) {
    // Only text refs are masked: a non-empty value gives eight asterisks, and an empty value or a
    // non-text ref gives empty text, so the length is never shown.
    if (key.secret) {
        const auto* text = std::get_if<TextRef>(&key.ref);
        return text && !(*text)(settings, key.index).isEmpty() ? QStringLiteral("********")
                                                               : QString();
    }
    // Each alternative of ref is a function returning a reference, so value has the field's own
    // type and the branch is chosen at compile time.
    return std::visit(
        [&](auto ref) -> QString {
            const auto& value = ref(settings, key.index);
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, QString>) {
                return value;
            } else if constexpr (std::is_same_v<T, bool>) {
                return value ? QStringLiteral("-1") : QStringLiteral("0");
            } else if constexpr (std::is_same_v<T, float>) {
                // Shortest text that reads back as the same single, without an exponent.
                QString text = QString::number(double(value), 'g', 9);
                for (int digits = 1; digits <= 9; ++digits) {
                    const QString shorter = QString::number(double(value), 'g', digits);
                    if (shorter.toFloat() == value) {
                        text = shorter;
                        break;
                    }
                }
                // If the shortest form used an exponent, the value is rewritten with 12 decimals
                // and trailing zeros are stripped. 1e-05 becomes "0.00001", and 1e+07 becomes
                // "10000000". Chopping stops once the point is gone, which keeps an integer's own
                // zeros.
                if (text.contains(u'e')) {
                    text = QString::number(double(value), 'f', 12);
                    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
                        text.chop(1);
                }
                return text;
            } else {
                // Whole and std::int32_t values are written in plain decimal.
                return QString::number(value);
            }
        },
        key.ref);
}

}  // namespace velcarn
