// The column control of the Orvik motion-control interface: the JEOL column
// controller on the serial line (see orvik_column_protocol.h), owned by the
// motion-control driver. Kilovolts, beam current, beam size and column
// condition are set through it, by one of two command sets (the Type keys
// of [Hardware] say which: 1 or 2). Every failure is reported with the cup
// in first (the owner's insertCup), then a box.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <initializer_list>
#include <optional>

#include "drivers/driver.h"
#include "links/serial_link.h"

namespace velcarn {

class OrvikColumn {
  public:
    OrvikColumn(OutputSession& s, DriverHost& host, std::function<void()> insertCup);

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

    // Seconds a reply is waited for (the controller answers at once; a
    // silent one is reported rather than waited for without end).
    static constexpr double kReplySeconds = 30;
    double replySeconds = kReplySeconds;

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
    // One reply line as it came, waiting at most seconds; false when none
    // came (reported, but for a quiet time-out: timedOut).
    [[nodiscard]] bool ReadLine(double seconds, bool quietTimeOut, QString& raw, bool& timedOut);
    // Brings the replies back in step after a reply that was given up.
    [[nodiscard]] bool Resync();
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
    std::function<void()> insertCup_;
    Last set1_, set2_;
    QString condition_, loadedCondition_;
    // A reply was given up (or spoilt): what comes may be out of step.
    bool unsettled_ = false;
    // The first words of the commands whose replies were given up, and of
    // the one whose reply is read now.
    QStringList late_;
    QString awaited_;
    static constexpr double kAlikeSeconds = 0.5;
};

}  // namespace velcarn
