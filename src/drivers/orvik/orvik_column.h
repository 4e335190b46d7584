// The column control of the Orvik motion-control interface: the JEOL column
// controller on the serial line (see orvik_column_protocol.h), owned by the
// motion-control driver. Kilovolts, beam current, beam size and column
// condition are set through it, by one of two command sets (the Type keys
// of [Hardware] say which: 1 or 2). Every failure is reported with the cup
// in first (the owner's insertCup), then a box.
//
// A reply is awaited without a time limit (a column may acknowledge a
// kilovolt change only once it is done); the operator's Cancel ends the
// wait. A reply given up that way, or spoilt, may still come, and the
// controller answers in order: before the next command the replies are
// brought back in step by reading the kilovolts and dropping everything
// before their answer (link_step.h).
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <initializer_list>
#include <optional>

#include "drivers/driver.h"
#include "links/link_wait.h"
#include "links/serial_link.h"

namespace velcarn {

class OrvikColumn {
  public:
    // insertCup: the driver's safety step; gives what the failure's report adds.
    OrvikColumn(OutputSession& s, DriverHost& host, std::function<QString()> insertCup);

    // Whether the column is controlled at all (some Present key with a Type).
    bool On() const;
    [[nodiscard]] bool Open();
    [[nodiscard]] bool Close();

    // One command; with mode 1 its reply is read, and its text put in text.
    [[nodiscard]] bool String(int mode, QString& text);
    [[nodiscard]] bool StringOutput(const QString& text);
    [[nodiscard]] bool StringInput(QString& text);
    [[nodiscard]] bool StringClear();

    // Command set 1.
    [[nodiscard]] bool SetOperatingVoltage(float kilovolts);
    [[nodiscard]] bool GetOperatingVoltage(float& kilovolts);
    [[nodiscard]] bool SetBeamCurrent(float nanoamperes);
    [[nodiscard]] bool SetBeamSize(float size);
    // Command set 2.
    [[nodiscard]] bool SetOperatingVoltage2(float kilovolts);
    [[nodiscard]] bool GetOperatingVoltage2(float& kilovolts);
    [[nodiscard]] bool SetBeamCurrent2(float nanoamperes);
    [[nodiscard]] bool SetBeamSize2(float size);

    // Each present condition by its Type's command set (takeoff is not
    // set from here); stops at the first failure.
    [[nodiscard]] bool SetConditions(float takeoff, float kilovolts, float current, float size);
    // The present conditions: the kilovolts read from the controller, the
    // others as the program last set them.
    [[nodiscard]] bool GetConditions(float& takeoff, float& kilovolts, float& current, float& size);
    // Loads the column condition menu entry named by text (set 1), unless
    // it is the one loaded last and the column is still as it left it.
    [[nodiscard]] bool SetColumnCondition(float takeoff, float kilovolts, float current, float size,
                                          const QString& text);
    [[nodiscard]] bool LoadColumnCondition(float takeoff, float kilovolts, float current,
                                           float size, const QString& text);

  private:
    // A value set through the controller, and the whole numbers it was
    // sent as (nothing at the start).
    struct Setting {
        std::optional<float> value;
        std::array<int, 2> settings{};
    };
    struct Last {
        Setting kilovolts, current, size;
    };

    SerialLink* Line();
    [[nodiscard]] bool CupSafe(const QString& title, const QString& text);
    // A command and its reply; Send drops the reply's text.
    [[nodiscard]] bool Ask(const QString& command, QString& reply);
    [[nodiscard]] bool Send(const QString& command);
    [[nodiscard]] bool Delay(float seconds);
    // One reply line as it came, waiting at most seconds; reports nothing.
    // An overlong line ends the read at its 33rd character, with tooLong.
    [[nodiscard]] WaitEnd ReadLine(double seconds, QString& raw, bool& tooLong);
    // Before a command: while the line is lost, the cup in (through the
    // boards) and one message, nothing sent; once it is back, the cup in
    // before anything else (see Driver::LinkUsable).
    [[nodiscard]] bool LineUsable();
    // Before a command: the replies back in step if one was given up.
    [[nodiscard]] bool KeepStep();
    // Reads the kilovolts and drops every reply before their answer.
    [[nodiscard]] WaitEnd Marker();
    // The reply awaited was given up (or spoilt): it may still come.
    void LoseStep();
    [[nodiscard]] bool ReadKilovolts(const QString& title, const QString& name, double perUnit,
                                     float& kilovolts);
    // Whether the program set this value last, as these settings, and the
    // column-condition method has not changed since.
    bool Unchanged(const Setting& last, float value, const std::array<int, 2>& settings) const;
    // Sends each command with its setting ("CL 5"), waits delay seconds and
    // remembers what was set.
    [[nodiscard]] bool Put(Setting& last, float value, std::initializer_list<const char*> commands,
                           const std::array<int, 2>& settings, float delay);
    // Whether the column is at kilovolts and current, within the tolerances.
    [[nodiscard]] bool StillAt(float kilovolts, float current, bool& still);

    OutputSession& s;
    DriverHost& host;
    std::function<QString()> insertCup_;
    Last set1_, set2_;
    QString condition_, loadedCondition_;
    // The first words of the commands whose replies were given up since the
    // replies were last in step, and of the one whose reply is read now.
    QStringList late_;
    QString awaited_;
    // The line came back and the cup has not been put in since.
    bool knownStateOwed_ = false;
    static constexpr double kAlikeSeconds = 0.5;
};

}  // namespace velcarn
