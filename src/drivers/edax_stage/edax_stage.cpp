/*
 * Drives a stage controller through a vendor library that is loaded at run time. LoadLibrary
 * resolves the six entry points into api_, and Open calls OpenStage and reads the definition
 * record for the model number before setting open_. Each operation first checks Ready, then reads
 * or writes StgLocation and StgStatus records, and passes each library status through Checked.
 * Positions are converted to and from the stage's whole units through MotorCountsPerUnit, and
 * angles go as tenths of a degree. sent_ and sentXY_ keep the last XY move, so that moving one
 * axis does not stop the other mid-move.
 */
#include "drivers/edax_stage/edax_stage.h"

#include "drivers/out_record.h"
#include "drivers/whole_units.h"
#include "output/log.h"
#include "util/format.h"

namespace velcarn {

namespace {

// Used by reads; moves use kMoveNotOpen.
const char* const kNotOpen = "Edax stage interface is not initialized";
const char* const kMoveNotOpen = "Edax interface is not initialized";

}  // namespace

EdaxStage::~EdaxStage() {
    // A run that ends without its shut-down leaves the stage open.
    if (open_ && api_.close != nullptr) api_.close();
}

bool EdaxStage::Warning(const QString& title, const QString& text) {
    return IOMsgBox(s, text, Box::Exclamation, title);
}

bool EdaxStage::Checked(const QString& title, std::int32_t status, const QString& function) {
    // An empty function name leaves out the parenthesis entirely.
    const QString called = function.isEmpty() ? QString() : QStringLiteral(" (") + function + u')';
    // A negative status is an error, shown with its code: -3 from OpenStage gives "Error returned
    // from Edax stage interface (OpenStage), -3"; 1 means not available; 0 and values above 1
    // pass.
    if (status < 0)
        return Warning(title, QStringLiteral("Error returned from Edax stage interface") + called +
                                  QStringLiteral(", ") + NumText(int(status)));
    if (status == 1)
        return Warning(
            title,
            QStringLiteral("This function is not available from Edax stage interface") + called);
    return true;
}

bool EdaxStage::Ready(const QString& title, const char* notOpenText) {
    return open_ || Warning(title, QString::fromLatin1(notOpenText));
}

bool EdaxStage::LoadLibrary(const QString& title) {
    // api_ is assigned only once all six entry points have resolved, so a non-null readStatus
    // means the whole table is loaded.
    if (api_.readStatus != nullptr) return true;
    QString error;
    Api a;
    VendorLibrary& l = lib_;
    // Resolved into a local copy, so api_ is never left half-filled; the && chain stops at the
    // first failure, and error holds that step's text.
    const bool found = l.Load(s.paths.ProgramPath, QString::fromLatin1(kLibrary), error) &&
                       l.Resolve("OpenStage", a.open, error) &&
                       l.Resolve("GetStgDef", a.getDefinition, error) &&
                       l.Resolve("CloseStage", a.close, error) &&
                       l.Resolve("ReadStageLoca", a.readLocation, error) &&
                       l.Resolve("MoveStageLoca", a.moveLocation, error) &&
                       l.Resolve("ReadStageError", a.readStatus, error);
    if (!found) {
        l.Unload();
        return Warning(title, error);
    }
    api_ = a;
    if (s.settings.DebugMode)
        IOWriteLog(s, QStringLiteral("Edax stage library loaded from ") + l.FilePath());
    return true;
}

bool EdaxStage::Open() {
    const QString title = QStringLiteral("EdaxStageOpen");
    IOWriteLog(s, QStringLiteral("Opening Edax Stage interface"));
    if (!LoadLibrary(title)) return false;
    if (!Checked(title, api_.open(), QStringLiteral("OpenStage"))) return false;
    IOWriteLog(s, QStringLiteral("Edax Stage initialized"));
    // Only the model number is read; the controller may fill far more.
    OutRecord definition(STG_DEFINITION_BUFFER);
    if (!Checked(title, api_.getDefinition(definition.Fresh()), QStringLiteral("GetStgDef"))) {
        // The stage opened: leave it closed again rather than open for
        // nobody.
        (void)api_.close();
        return false;
    }
    model_ = definition.Get<std::int32_t>(0);
    if (s.settings.DebugMode)
        IOWriteLog(s, QStringLiteral("Edax Stage interface model number: ") + NumText(int(model_)));
    open_ = true;
    return true;
}

bool EdaxStage::Close() {
    // A stage that was never opened is left alone, and its library stays as it is.
    if (!open_) return true;
    IOWriteLog(s, QStringLiteral("Closing Edax Stage interface"));
    // On a failed close, open_ stays true and the library stays loaded, so a later Close can try
    // again.
    if (!Checked(QStringLiteral("EdaxStageClose"), api_.close())) return false;
    open_ = false;
    api_ = Api{};
    lib_.Unload();
    return true;
}

// ---- records -----------------------------------------------------------------

bool EdaxStage::Read(const QString& title, StgLocation& location) {
    // The record is zeroed before each read, so fields the library leaves unset read as 0.
    location = StgLocation{};
    return Checked(title, api_.readLocation(0, &location));
}

bool EdaxStage::Move(const QString& title, StgLocation& location) {
    return Checked(title, api_.moveLocation(0, &location));
}

bool EdaxStage::ReadStatus(const QString& title, StgStatus& status) {
    status = StgStatus{};
    return Checked(title, api_.readStatus(0, &status));
}

EdaxStage::Axis EdaxStage::AxisOf(int motor) const {
    const Settings& v = s.settings;
    // X is checked before Y and Z, so a motor number configured for two axes is taken as the first
    // match.
    if (motor == v.StageMotorX) return kX;
    if (motor == v.StageMotorY) return kY;
    if (motor == v.StageMotorZ) return kZ;
    return kNone;
}

bool EdaxStage::InvalidMotor(const QString& title, int motor) {
    return Warning(title, QStringLiteral("Invalid motor number, ") + NumText(motor));
}

bool EdaxStage::Units(const QString& title, int motor, float position, std::int32_t& units) {
    // For example, 12.5 at 1000 counts per unit gives 12500; a product that RoundedWhole cannot
    // give as a whole 32-bit value is refused before anything is sent.
    const std::optional<std::int32_t> whole =
        RoundedWhole(double(position) * double(s.motors.MotorCountsPerUnit[motor]));
    if (!whole)
        return Warning(title, QStringLiteral("Position ") + NumText(double(position)) +
                                  QStringLiteral(" of motor ") + NumText(motor) +
                                  QStringLiteral(" cannot be sent to the Edax stage"));
    units = *whole;
    return true;
}

float EdaxStage::Position(int motor, std::int32_t units) const {
    // The inverse of Units: 12500 units at 1000 counts per unit read back as 12.5.
    return static_cast<float>(units) / s.motors.MotorCountsPerUnit[motor];
}

bool EdaxStage::Tenths(const QString& title, float degrees, std::int32_t& tenths) {
    // For example, 45.3 degrees goes as 453 tenths.
    const std::optional<std::int32_t> whole = RoundedWhole(double(degrees) * 10);
    if (!whole)
        return Warning(title, QStringLiteral("Angle ") + NumText(double(degrees)) +
                                  QStringLiteral(" cannot be sent to the Edax stage"));
    tenths = *whole;
    return true;
}

// ---- motors ------------------------------------------------------------------

bool EdaxStage::GetMotorPosition(int motor, float& position) {
    const QString title = QStringLiteral("EdaxStageGetMotorPosition");
    if (!Ready(title, kNotOpen)) return false;
    StgLocation at{};
    if (!Read(title, at)) return false;
    // The whole record is read first, so a motor that is not an axis is reported only after a
    // successful read.
    switch (AxisOf(motor)) {
        case kX:
            position = Position(motor, at.x);
            return true;
        case kY:
            position = Position(motor, at.y);
            return true;
        case kZ:
            position = Position(motor, at.z);
            return true;
        case kNone:
            break;
    }
    return InvalidMotor(title, motor);
}

bool EdaxStage::MoveMotor(int motor, float position) {
    const QString title = QStringLiteral("EdaxStageMoveMotor");
    if (!Ready(title, kMoveNotOpen)) return false;
    const Axis axis = AxisOf(motor);
    if (axis == kNone) return InvalidMotor(title, motor);
    // X and Y move together: the one not asked for is sent where it stands
    // now, in the stage's own units as just read; or, while its own move is
    // still under way (X is sent, then Y at once), where that move goes:
    // its position of the moment would stop it half-way.
    StgLocation present{};
    if (!Read(title, present)) return false;
    StgStatus moving{};
    if (!ReadStatus(title, moving)) return false;
    // For example, if X was sent to 5000 and Y to 7000 and X is still moving, a Y move sends X as
    // 5000 rather than its passing position; before any XY move has been sent, the position just
    // read is used.
    const std::int32_t otherX = moving.x != 0 && sentXY_ ? sent_.x : present.x;
    const std::int32_t otherY = moving.y != 0 && sentXY_ ? sent_.y : present.y;
    StgLocation to{};
    std::int32_t units = 0;
    if (!Units(title, motor, position, units)) return false;
    switch (axis) {
        case kX:
            to.x = units;
            to.y = otherY;
            to.selector = STG_MOVE_XY;
            break;
        case kY:
            to.x = otherX;
            to.y = units;
            to.selector = STG_MOVE_XY;
            break;
        default:
            to.z = units;
            to.selector = STG_MOVE_Z;
            break;
    }
    if (!Move(title, to)) return false;
    // Only XY moves are remembered; a Z move leaves sent_ as it was.
    if (to.selector == STG_MOVE_XY) {
        sent_ = to;
        sentXY_ = true;
    }
    return true;
}

bool EdaxStage::GetMotorStatus(int motor, bool& done) {
    const QString title = QStringLiteral("EdaxStageGetMotorStatus");
    if (!Ready(title, kNotOpen)) return false;
    StgStatus status{};
    if (!ReadStatus(title, status)) return false;
    switch (AxisOf(motor)) {
        case kX:
            // A status of 0 for the axis means its move is done.
            done = status.x == 0;
            return true;
        case kY:
            done = status.y == 0;
            return true;
        case kZ:
            done = status.z == 0;
            return true;
        case kNone:
            break;
    }
    return InvalidMotor(title, motor);
}

bool EdaxStage::GetStageMotorPositions(float& x, float& y, float& z, float&) {
    const QString title = QStringLiteral("EdaxStageGetStageMotorPositions");
    if (!Ready(title, kNotOpen)) return false;
    StgLocation at{};
    if (!Read(title, at)) return false;
    const Settings& v = s.settings;
    x = Position(v.StageMotorX, at.x);
    y = Position(v.StageMotorY, at.y);
    z = Position(v.StageMotorZ, at.z);
    return true;
}

bool EdaxStage::MoveStageMotors(float x, float y, float z, float) {
    const QString title = QStringLiteral("EdaxStageMoveStageMotors");
    if (!Ready(title, kMoveNotOpen)) return false;
    const Settings& v = s.settings;
    StgLocation to{};
    // All three are converted before anything is sent, so nothing goes out unless every one fits;
    // the W argument is ignored.
    if (!Units(title, v.StageMotorX, x, to.x) || !Units(title, v.StageMotorY, y, to.y) ||
        !Units(title, v.StageMotorZ, z, to.z))
        return false;
    to.selector = STG_MOVE_XY;
    if (!Move(title, to)) return false;
    sent_ = to;
    sentXY_ = true;
    return true;
}

// ---- tilt and rotation ---------------------------------------------------------

bool EdaxStage::GetTiltRotation(float& tilt, float& rotation) {
    const QString title = QStringLiteral("EdaxStageGetTiltRotation");
    if (!Ready(title, kNotOpen)) return false;
    StgLocation at{};
    if (!Read(title, at)) return false;
    // Tenths back to degrees: 453 reads as 45.3.
    tilt = static_cast<float>(at.tilt) / 10;
    rotation = static_cast<float>(at.rotation) / 10;
    return true;
}

bool EdaxStage::GetTiltRotationStatus(bool& done) {
    const QString title = QStringLiteral("EdaxStageGetTiltRotationStatus");
    if (!Ready(title, "Edax stage interface is not initalized")) return false;
    StgStatus status{};
    if (!ReadStatus(title, status)) return false;
    // Done only when both the rotation and the tilt report 0.
    done = status.rotation == 0 && status.tilt == 0;
    return true;
}

bool EdaxStage::SetTiltRotation(float tilt, float rotation) {
    if (!Ready(QStringLiteral("EdaxStagesetTiltRotation"), kMoveNotOpen)) return false;
    const QString title = QStringLiteral("EdaxStageSetTiltRotation");
    StgLocation to{};
    // Both angles are converted first, so a bad tilt stops the rotation from being sent too.
    if (!Tenths(title, rotation, to.rotation) || !Tenths(title, tilt, to.tilt)) return false;
    // One axis a call: the rotation first, then the tilt with the same
    // record.
    to.selector = STG_MOVE_ROTATION;
    if (!Move(title, to)) return false;
    to.selector = STG_MOVE_TILT;
    // Reached only when the rotation move was accepted; otherwise the tilt is never sent.
    return Move(title, to);
}

}  // namespace velcarn
