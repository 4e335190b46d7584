// A writable copy of the demo installation in a temporary folder, with
// helpers that change one key, one row or one file, and a session on it with
// the scripted operator, the fake event loop and an in-memory log window.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

#include "output/output_session.h"
#include "support/scripted_operator.h"

namespace velcarn::test {

class Install {
  public:
    Install();
    ~Install();
    QString dir;  // with a trailing slash
    QString Path(const QString& name) const { return dir + name; }

    // Set a key (adding it, and its section, when absent).
    void SetIni(const QString& section, const QString& key, const QString& value);
    void RemoveIniKey(const QString& section, const QString& key);
    // Shorthands: Set("Hardware.InterfaceType", "7"), Unset("Serial.HandShaking").
    void Set(const char* sectionDotKey, const QString& value);
    void Unset(const char* sectionDotKey);
    void ReplaceIni(const QString& text);
    QStringList Lines(const QString& name) const;
    void WriteLines(const QString& name, const QStringList& lines);
    // Replace physical line n (from 1) of a file.
    void SetLine(const QString& name, int n, const QString& line);
    void Remove(const QString& name);

  private:
    QTemporaryDir temp_;
};

// MOTORS.DAT as 19 rows of values, one column per motor.
struct MotorRows {
    std::vector<QStringList> rows;  // index 1..19 used
    // Spectrometers 17000..87000; stage X, Y, Z (and W 0..360 when 4 axes).
    static MotorRows Make(int tunable, int stage);
    QStringList Render() const;
};

struct Session {
    ScriptedOperator op;
    FakeEventLoop loop;
    MemoryLogView view;
    OutputSession s{op, loop, view};

    // InitFiles, InitINI, InitData and the motor positions, as start-up runs them.
    bool StartUp(const Install& install);
    bool Files(const Install& install);
    // The log as the window would show it after the next flush.
    QString Log();
};

}  // namespace velcarn::test

#include <QMap>
#include <functional>
#include <memory>

namespace velcarn::test {

// A fresh installation changed by `prepare`, and a session that has read it:
// the configuration file only, or the whole start-up.
struct Trial {
    Install install;
    Session session;
    bool ok = false;
    // The one box shown, as "Title: text" (empty and a test failure when
    // there is not exactly one).
    QString OnlyBox() const;
};
enum class Upto { IniFile, StartUp };
std::unique_ptr<Trial> Try(Upto upto, const std::function<void(Install&)>& prepare);

// The installation set up for an interface by the demo's recipe of that kind
// ("tracor", "elionix": see tools/demo_setup/demo_setup.h), with the values
// only the running peer knows ({"device", pty.ours}). False, and a test
// failure naming why, when the recipe refuses.
bool SetUpFor(Install& install, const QString& kind, const QMap<QString, QString>& values = {});
// No fixed spectrometer: the scaler and detector tables lose their first
// (fixed) column, so the four tunable spectrometers are scalers 1 to 4.
void DropFixedSpectrometer(Install& install);
// The installation set up for the JEOL 8900 host simulator at address
// (user "probe", the password left blank): no fixed spectrometer, the host's
// crystals (TAP and PET on each spectrometer) and its units (millimetres for
// the spectrometers, micrometres for the stage).
void SetUpForJeolHost(Install& install, const QString& address);

// The installation set up for the Elionix interface with the EDAX stage: one
// spectrometer (50 to 260 mm, the scaler files' first column: LIF and PET)
// and a stage X, Y, Z of ten stage units a unit.
void SetUpForElionix(Install& install);

}  // namespace velcarn::test
