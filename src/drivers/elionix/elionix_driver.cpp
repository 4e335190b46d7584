/*
 * Drives an Elionix microprobe through its spectrometer library, loaded at run time, and hands
 * stage motors, tilt and rotation to the owned EdaxStage when the settings say one is present.
 * Start-up runs in a fixed order: counter timer, library, spectrometer parts (drive, amplifier,
 * crystal, slit), crystal Rowland radii, a move back to the saved spectrometer position, then the
 * stage. Spectrometer moves block inside the library, so commanded_ keeps the last target and a
 * status poll copies it into the shared motor positions. Detector settings sent are cached so
 * repeats are skipped. Shut-down parks the spectrometer, saves positions, closes the stage, then
 * clears the function table and unloads the library so a later start loads it afresh.
 */
#include "drivers/elionix/elionix_driver.h"

#include "config/loaders.h"
#include "drivers/whole_units.h"
#include "output/log.h"
#include "util/format.h"

namespace velcarn {

namespace {

// The stop codes of the spectrometer and slit drives; with `range` also the
// move's -4. Anything else is the unknown error `unknown` with its number.
QString DriveError(std::int32_t status, const QString& suffix, bool range, const QString& unknown) {
    // The slit reuses the drive's codes, so only the suffix differs: -2 with " (slit)" gives
    // "Limit error (slit)". The unknown text is used without the suffix, e.g. -7 gives "Unknown
    // error initializing the slit, -7".
    switch (status) {
        case -1:
            return QStringLiteral("Gate valve error") + suffix;
        case -2:
            return QStringLiteral("Limit error") + suffix;
        case -3:
            return QStringLiteral("Users stop") + suffix;
        case -4:
            // When `range` is false, -4 falls through to the unknown text, e.g. "Unknown error
            // initializing the spectrometer, -4".
            if (range) return QStringLiteral("Out of range error");
            [[fallthrough]];
        default:
            return unknown + NumText(int(status));
    }
}

}  // namespace

// Operations not listed here report false, so the caller treats them as unsupported by this
// driver.
bool ElionixDriver::Provides(DriverOp op) const {
    switch (op) {
        case DriverOp::FilamentStandby:
        case DriverOp::GetMotorPosition:
        case DriverOp::SetPHAParameters:
        case DriverOp::SetDetector:
        case DriverOp::MoveRowland:
            return true;
        // Stage operations exist only when the settings declare the EDAX stage.
        case DriverOp::GetStageMotorPositions:
        case DriverOp::MoveStageMotors:
        case DriverOp::TiltRotation:
            return StagePresent();
        default:
            return false;
    }
}

float ElionixDriver::RowlandRadius(const QString& crystal) {
    // Trimmed and compared without case, so " lif " gives 200 and "Lsm" gives 185.
    const QString name = crystal.trimmed();
    for (const char* c : {"LIF", "PET", "TAP"})
        if (name.compare(QString::fromLatin1(c), Qt::CaseInsensitive) == 0) return 200;
    if (name.compare(QStringLiteral("LSM"), Qt::CaseInsensitive) == 0) return 185;
    return 0;
}

// The text becomes the warning shown when the interface has not been initialised.
bool ElionixDriver::Ready(const QString& title, const char* text) {
    return RequireInitialised(title, QString::fromLatin1(text));
}

// On success `whole` holds the value from RoundedWhole; on failure it is left unchanged and a
// warning carries the value that was refused.
bool ElionixDriver::Whole(const QString& title, double value, std::int32_t& whole) {
    const std::optional<std::int32_t> w = RoundedWhole(value);
    if (!w)
        return Warn(title, QStringLiteral("The value ") + NumText(value) +
                               QStringLiteral(" cannot be sent to the Elionix interface"));
    whole = *w;
    return true;
}

bool ElionixDriver::LoadLibrary(const QString& title) {
    // api_ is only ever assigned as a whole after every function has resolved, so a set `mode`,
    // the last one resolved, means the library is already fully loaded.
    if (api_.mode != nullptr) return true;
    QString error;
    // Functions resolve into a local table first, so a failure partway through never leaves api_
    // half filled.
    Api a;
    VendorLibrary& l = lib_;
    const bool found =
        l.Load(s.paths.ProgramPath, QString::fromLatin1(kLibrary), error) &&
        l.Resolve("Winip", a.initSpectrometer, error) &&
        l.Resolve("Winix", a.initAmplifier, error) && l.Resolve("Winic", a.initCrystal, error) &&
        l.Resolve("Wislit", a.initSlit, error) && l.Resolve("Wrowl", a.rowland, error) &&
        l.Resolve("Wvacuum", a.vacuum, error) && l.Resolve("Wssp", a.move, error) &&
        l.Resolve("Wmma", a.current, error) && l.Resolve("Wsph", a.pha, error) &&
        l.Resolve("Wshv", a.bias, error) && l.Resolve("Wsag", a.gain, error) &&
        l.Resolve("Wslit", a.slit, error) && l.Resolve("Whvof", a.mode, error);
    if (!found) {
        // The library is let go when any function is missing, so a later attempt starts from a
        // fresh load.
        l.Unload();
        return Warn(title, error);
    }
    api_ = a;
    if (s.settings.DebugMode)
        IOWriteLog(s, QStringLiteral("Elionix library loaded from ") + l.FilePath());
    return true;
}

// ---- start-up and shut-down --------------------------------------------------

bool ElionixDriver::DoInitInterface() {
    // Short-circuits: the stage is opened only after the library and the spectrometer move have
    // both succeeded, and not at all without EdaxStagePresent.
    if (!ElionixInitInterface() || !InitSpectrometer()) return false;
    return !StagePresent() || stage_.Open();
}

bool ElionixDriver::ElionixInitInterface() {
    const QString title = QStringLiteral("ElionixInitInterface");
    const Settings& v = s.settings;
    if (!StartupAllowed(title)) return false;
    // Only spectrometer 1 is driven here, so two or more tunable spectrometers are refused before
    // anything is opened.
    if (v.NumberOfTunableSpecs >= 2)
        return Warn(title, QStringLiteral("The Elionix interface only supports one spectrometer"));
    // The counter timer is opened before the library; a failure there ends start-up without
    // loading it.
    if (!OpenCounterTimer()) return false;
    IOWriteLog(s, QStringLiteral("Initializing Elionix DLL Interface"));
    if (!LoadLibrary(title)) return false;
    if (Spectrometer()) {
        if (!InitSpectrometerParts(title) || !LoadCrystals(title)) return false;
        // A vacuum still pumping down is worth a warning, not the end of
        // start-up: the instrument is usable once it is good.
        if (api_.vacuum() < 0) {
            (void)Warn(QStringLiteral("ElionixInterface"), QStringLiteral("Bad vacuum warning"));
            // The warning above is not meant to stop start-up, so the error flag is cleared again
            // for the checks that follow.
            s.ErrorFlag = false;
        } else {
            IOWriteLog(s, QStringLiteral("Vacuum status Ok"));
        }
        IOWriteLog(s, QStringLiteral("Elionix DLL Spectrometer Interface Initialized"));
    }
    // Also set when there is no spectrometer, so beam-current reads and stage calls still pass
    // Ready.
    SetInitialised(true);
    return true;
}

bool ElionixDriver::InitSpectrometerParts(const QString& title) {
    const bool debug = s.settings.DebugMode;
    // Parts are initialised in this order and the first negative status ends the sequence, leaving
    // later parts untouched.
    std::int32_t status = api_.initSpectrometer();
    if (status < 0)
        return Warn(title, DriveError(status, QString(), false,
                                      QStringLiteral("Unknown error initializing the "
                                                     "spectrometer, ")));
    if (debug) IOWriteLog(s, QStringLiteral("Spectrometer initialized"));
    status = api_.initAmplifier();
    if (status < 0)
        return Warn(title, QStringLiteral("Unknown error initializing the amplifier, ") +
                               NumText(int(status)));
    if (debug) IOWriteLog(s, QStringLiteral("Amplifier initialized"));
    status = api_.initCrystal();
    if (status < 0)
        return Warn(title, QStringLiteral("Unknown error initializing the crystal, ") +
                               NumText(int(status)));
    if (debug) IOWriteLog(s, QStringLiteral("Crystal initialized"));
    // After the crystal changer's initialisation the first crystal of scaler 1 is taken as the one
    // in position; LoadCrystals relies on this.
    s.motorState.CurrentCrystals[1] = s.scalers.ScalerCrystals[1][1];
    host.SetRowlandPosition(1, 200);
    status = api_.initSlit();
    if (status < 0)
        return Warn(title, DriveError(status, QStringLiteral(" (slit)"), false,
                                      QStringLiteral("Unknown error initializing the slit, ")));
    if (debug) IOWriteLog(s, QStringLiteral("Slit initialized"));
    // The slit, its position and the detector mode are recorded as 2, 1 and 1 after the slit's
    // initialisation.
    s.CurrentSlitSize[1] = 2;
    s.CurrentSlitPosition[1] = 1;
    s.CurrentDetectorMode[1] = 1;
    return true;
}

bool ElionixDriver::LoadCrystals(const QString& title) {
    IOWriteLog(s, QStringLiteral("Loading spectrometer crystals"));
    const ScalerTable& t = s.scalers;
    // Bounded by both the configured counts and the table sizes, so a count above MAXSPEC or
    // MAXCRYS cannot overrun rowland_.
    for (int i = 1; i <= s.TotalSpecs() && i <= MAXSPEC; ++i) {
        for (int j = 1; j <= t.NumberOfCrystals[i] && j <= MAXCRYS; ++j) {
            const QString& name = t.ScalerCrystals[i][j];
            const int index = MiscGetCrystalIndex(s, i, name);
            // MiscGetCrystalIndex reports its own problems through the error flag, which is
            // checked before its index is used.
            if (s.ErrorFlag) return false;
            if (index == 0)
                return Warn(title, QStringLiteral("Crystal ") + name +
                                       QStringLiteral(" is not valid for spectrometer ") +
                                       NumText(i));
            const float radius = RowlandRadius(name);
            if (radius == 0)
                return Warn(title, QStringLiteral("Crystal ") + name +
                                       QStringLiteral(" has no valid Rowland circle value (must "
                                                      "be LIF, PET, TAP or LSM)"));
            // Stored by the crystal's index, the same index UpdateConversion looks up later.
            rowland_[i][index] = radius;
        }
    }
    // The crystal in position (the first, after the crystal's initialisation).
    const QString crystal = s.motorState.CurrentCrystals[1];
    const int index = MiscGetCrystalIndex(s, 1, crystal);
    if (s.ErrorFlag) return false;
    if (index == 0)
        return Warn(title, QStringLiteral("Crystal ") + crystal +
                               QStringLiteral(" is not valid for spectrometer ") + NumText(1));
    std::int32_t radius = 0;
    // The radius goes out in thousandths of a millimetre: 200 mm becomes 200000.
    if (!Whole(title, double(rowland_[1][index]) * 1000, radius)) return false;
    const std::int32_t status = api_.rowland(radius);
    if (status < 0)
        return Warn(QStringLiteral("ElionixInterface"),
                    QStringLiteral("Rowland circle error returned from Elionix interface, ") +
                        NumText(int(status)));
    // With the Rowland circle set, spectrometer 1's counts per unit are derived for the crystal in
    // position.
    if (!UpdateConversion(1, crystal)) return false;
    IOWriteLog(s, QStringLiteral("Spectrometer crystals loaded"));
    return true;
}

bool ElionixDriver::InitSpectrometer() {
    // Without a spectrometer there is nothing to move.
    if (!Spectrometer()) return true;
    if (s.settings.DebugMode)
        IOWriteLog(s, QStringLiteral("Moving Elionix spectrometer to known position..."));
    // Goes to the position kept in the motor state, then saves the crystal motor positions.
    if (!ElionixMoveMotor(1, s.motorState.MotorPositions[1])) return false;
    return RecalbSaveCrystalMotorPositions(s);
}

bool ElionixDriver::DoCloseInterface() {
    // The stage is closed even when the spectrometer part failed; `ok` keeps either failure.
    bool ok = ElionixCloseInterface();
    if (StagePresent()) ok = stage_.Close() && ok;
    SetInitialised(false);
    // Clearing the table lets LoadLibrary's `mode` check load the library again on the next start.
    api_ = Api{};
    lib_.Unload();
    return ok;
}

bool ElionixDriver::ElionixCloseInterface() {
    // The counter timer is closed first; when the interface never came up there is nothing more to
    // park.
    if (!CloseCounterTimer()) return false;
    if (!Initialised()) return true;
    const bool debug = s.settings.DebugMode;
    IOWriteLog(s, QStringLiteral("Closing Elionix interface"));
    if (Spectrometer()) {
        if (debug)
            IOWriteLog(s, QStringLiteral("Setting detector mode to ") +
                              s.detectors.DetectorMode.names[1][1]);
        // Setting 3 with mode 1 sends detector mode 0 to the library before parking.
        bool parked = SetDetector(3, 1, 1, 1, 1);
        if (parked && debug) IOWriteLog(s, QStringLiteral("Moving spectrometer to 250"));
        bool done = false;
        // GetMotorStatus copies the commanded 250 into the motor positions so the saved positions
        // show the park; after a failed move it is not called and the old position stays.
        parked = parked && ElionixMoveMotor(1, 250) && GetMotorStatus(1, done);
        // The positions are saved even when the spectrometer could not be
        // parked (the failure is reported already): a move that failed left
        // it where the positions say, and the next start needs to know.
        const bool saved = RecalbSaveCrystalMotorPositions(s);
        if (!parked || !saved) {
            // The error flag marks the failed close for the caller.
            s.ErrorFlag = true;
            return false;
        }
    }
    SetInitialised(false);
    return true;
}

// ---- cup and beam current ----------------------------------------------------------

bool ElionixDriver::DoVelcarn(int) {
    // No cup or blanker here, so these requests succeed without any call.
    return true;
}

bool ElionixDriver::DoStartVelcarn(float, float) {
    return true;
}

bool ElionixDriver::DoStartAbsorbed(float, float) {
    return true;
}

bool ElionixDriver::DoFilamentStandby(int) {
    // Only checks that the interface is up; nothing is sent.
    return Ready(QStringLiteral("ElionixFilamentStandby"));
}

bool ElionixDriver::ReadCurrent(const QString& title, float& current) {
    if (!Ready(title)) return false;
    float value = 0;
    // The library reports thousandths of a nanoampere.
    const std::int32_t status = api_.current(&value);
    if (status < 0)
        return Warn(title, QStringLiteral("Status error returned from Elionix interface, ") +
                               NumText(int(status)));
    // A NaN or infinite reading is refused rather than passed on as a current.
    if (!std::isfinite(value))
        return Warn(title, QStringLiteral("The Elionix interface returned no valid beam current"));
    // Converts to nA: 15000 becomes 15.
    current = value / 1000;
    return true;
}

bool ElionixDriver::DoGetVelcarn(float& current) {
    return ReadCurrent(QStringLiteral("ElionixGetVelcarn"), current);
}

bool ElionixDriver::DoGetAbsorbed(float& current) {
    return ReadCurrent(QStringLiteral("ElionixGetAbsorbed"), current);
}

// ---- motors ------------------------------------------------------------------------

bool ElionixDriver::ElionixMoveMotor(int motor, float position) {
    const QString title = QStringLiteral("ElionixMoveMotor");
    if (!Ready(title, "Elionix interface is not initialzed")) return false;
    std::int32_t whole = 0;
    // Positions go in thousandths of the unit: 123.456 becomes 123456 before RoundedWhole.
    if (!Whole(title, double(position) * 1000, whole)) return false;
    // The call returns once the spectrometer is there.
    const std::int32_t status = api_.move(whole);
    if (status < 0)
        return Warn(title, DriveError(status, QString(), true,
                                      QStringLiteral("Unknown error moving the spectrometer, ")));
    // The target is kept only for motor numbers in the table; DoGetMotorStatus later copies it
    // into the motor state.
    if (motor >= 1 && motor <= MAXMOTOR) commanded_[motor] = position;
    return true;
}

bool ElionixDriver::DoMoveMotor(int motor, float target) {
    // Motors numbered above the tunable spectrometer count are stage motors: with one
    // spectrometer, motor 2 goes to the stage.
    if (!IsStageMotor(motor)) return ElionixMoveMotor(motor, target);
    return !StagePresent() || stage_.MoveMotor(motor, target);
}

bool ElionixDriver::DoGetMotorPosition(int motor, float& position) {
    // Without the EDAX stage nothing reads the stage: its motors stay where
    // the program last had them (a 0 would be outside most stages' limits
    // and end the start-up).
    if (IsStageMotor(motor) && StagePresent()) return stage_.GetMotorPosition(motor, position);
    // Without the stage, or for the spectrometer, the position is the one the program keeps.
    position = KeptPosition(motor);
    return true;
}

bool ElionixDriver::DoGetMotorStatus(int motor, bool& done) {
    if (IsStageMotor(motor)) {
        if (StagePresent()) return stage_.GetMotorStatus(motor, done);
        // Nothing moved, so nothing is waited for.
        done = true;
        return true;
    }
    // A spectrometer move is over when its call returns.
    if (motor >= 1 && motor <= MAXMOTOR) s.motorState.MotorPositions[motor] = commanded_[motor];
    done = true;
    return true;
}

bool ElionixDriver::DoGetStageMotorPositions(float& x, float& y, float& z, float& w) {
    return !StagePresent() || stage_.GetStageMotorPositions(x, y, z, w);
}

bool ElionixDriver::DoMoveStageMotors(int, float x, float y, float z, float w) {
    return !StagePresent() || stage_.MoveStageMotors(x, y, z, w);
}

bool ElionixDriver::DoSetTiltRotation(float tilt, float rotation) {
    return !StagePresent() || stage_.SetTiltRotation(tilt, rotation);
}

bool ElionixDriver::DoGetTiltRotation(float& tilt, float& rotation) {
    if (StagePresent()) return stage_.GetTiltRotation(tilt, rotation);
    // With no stage, tilt and rotation read as 0.
    tilt = rotation = 0;
    return true;
}

bool ElionixDriver::DoGetTiltRotationStatus(bool& done) {
    if (StagePresent()) return stage_.GetTiltRotationStatus(done);
    done = true;
    return true;
}

bool ElionixDriver::DoGetCrystalPosition(int spectrometer, QString& crystal) {
    // Spectrometer numbers outside 1 to MAXTUNE give an empty name.
    crystal = spectrometer >= 1 && spectrometer <= MAXTUNE
                  ? s.motorState.CurrentCrystals[spectrometer]
                  : QString();
    return true;
}

// ---- Rowland circle, conversion, detector, PHA ----------------------------------------

bool ElionixDriver::DoMoveRowland(int, float value) {
    const QString title = QStringLiteral("ElionixMoveRowland");
    if (!Ready(title)) return false;
    std::int32_t whole = 0;
    // The value goes in thousandths of a millimetre; the spectrometer number is ignored because
    // only one is driven.
    if (!Whole(title, double(value) * 1000, whole)) return false;
    const std::int32_t status = api_.rowland(whole);
    if (status < 0)
        return Warn(title, QStringLiteral("Move Rowland error returned from Elionix interface, ") +
                               NumText(int(status)));
    return true;
}

bool ElionixDriver::UpdateConversion(int spectrometer, const QString& crystal) {
    const QString title = QStringLiteral("ElionixUpdateConversion");
    // rowland_ is indexed by scaler, so the spectrometer number is offset by the fixed
    // spectrometers.
    const int scaler = s.settings.NumberOfFixedSpecs + spectrometer;
    const int index = MiscGetCrystalIndex(s, scaler, crystal);
    if (s.ErrorFlag) return false;
    // An index outside the table reads as radius 0 and is refused with an invalid crystal.
    const float radius = index >= 1 && index <= MAXCRYS ? rowland_[scaler][index] : 0;
    if (index == 0 || radius == 0)
        return Warn(title, QStringLiteral("Crystal ") + crystal +
                               QStringLiteral(" is not valid for spectrometer ") +
                               NumText(spectrometer));
    // The crystal's own 2d from the crystal table.
    const int entry = CrystalTableIndex(s, crystal);
    if (entry == 0)
        return Warn(title, QStringLiteral("Crystal ") + crystal +
                               QStringLiteral(" is not in the crystal table"));
    // Counts per unit are 2d over twice the radius: 2d 8.75 with radius 200 gives 8.75 / 2 / 200 =
    // 0.021875.
    s.motors.MotorCountsPerUnit[spectrometer] = s.crystals.Crystal2d[entry] / 2 / radius;
    return true;
}

bool ElionixDriver::DoSetDetector(int setting, int, int slitSize, int slitPosition,
                                  int detectorMode) {
    const QString title = QStringLiteral("ElionixSetDetector");
    if (!Ready(title)) return false;
    std::int32_t status = 0;
    switch (setting) {
        case 1:
            // The cache skips a slit size equal to the last one sent; it is updated only after the
            // library accepts the new size.
            if (slitSize == lastSlitSize_) return true;
            status = api_.slit(static_cast<std::int16_t>(slitSize));
            if (status < 0)
                return Warn(
                    title, QStringLiteral("Status (slit) error returned from Elionix interface, ") +
                               NumText(int(status)));
            lastSlitSize_ = slitSize;
            return true;
        case 2:
            // The slit position is only recorded; no library call handles it.
            lastSlitPosition_ = slitPosition;
            return true;
        case 3:
            if (detectorMode == lastDetectorMode_) return true;
            // The library counts detector modes from 0, the program from 1: mode 2 is sent as 1.
            status = api_.mode(static_cast<std::int16_t>(detectorMode - 1));
            if (status < 0)
                return Warn(
                    title, QStringLiteral("Status (mode) error returned from Elionix interface, ") +
                               NumText(int(status)));
            lastDetectorMode_ = detectorMode;
            return true;
        default:
            // Other settings are accepted without action.
            return true;
    }
}

bool ElionixDriver::DoSetPHAParameters(int, float baseline, float window, float gain, float bias,
                                       int, float) {
    const QString title = QStringLiteral("ElionixSetPHAParameters");
    if (!Ready(title)) return false;
    const Settings& v = s.settings;
    std::int32_t status = 0;
    if (v.PHAHardwarePresent) {
        std::int32_t b = 0, w = 0;
        // Baseline and window go as volts times 102.3: 1.5 V is 153.45 before conversion to a
        // whole number.
        if (!Whole(title, double(baseline) * 102.3, b) || !Whole(title, double(window) * 102.3, w))
            return false;
        status = api_.pha(b, w);
        if (status < 0)
            return Warn(title,
                        QStringLiteral("Baseline/window error returned from Elionix interface, ") +
                            NumText(int(status)));
    }
    if (v.PHAGainBiasPresent) {
        std::int32_t b = 0, g = 0;
        // Both values are converted before either is sent, so one that does not fit leaves bias
        // and gain unsent.
        if (!Whole(title, bias, b) || !Whole(title, gain, g)) return false;
        status = api_.bias(b);
        if (status < 0)
            return Warn(title, QStringLiteral("Bias (hv) error returned from Elionix interface, ") +
                                   NumText(int(status)));
        // Reached only when the bias was accepted; a bias failure leaves the gain unsent.
        status = api_.gain(g);
        if (status < 0)
            return Warn(title, QStringLiteral("Gain error returned from Elionix interface, ") +
                                   NumText(int(status)));
    }
    return true;
}

}  // namespace velcarn
