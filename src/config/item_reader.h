// The reader shared by the definition files (MOTORS.DAT, CRYSTALS.DAT,
// SCALERS.DAT, DETECTORS.DAT, ELEMENTS.DAT, CHARGES.DAT, the calibration
// files and ZENTROVA.COR): items separated by commas or line ends; a number
// or a quoted text also ends at a blank; quotes are removed; unquoted texts
// run to the next comma or line end without their surrounding blanks.
// Blank lines between rows are skipped. A value that cannot be read throws a
// RunTimeError naming the file and the line; nothing unreadable is taken as 0.
#pragma once

#include <QString>
#include <cstdint>

namespace velcarn {

class ItemReader {
  public:
    ItemReader(QString text, QString path);
    // Reads the whole file; throws RunTimeError when it cannot be read.
    static ItemReader Open(const QString& path);

    QString ReadText();
    std::int16_t ReadWhole();
    float ReadSingle();
    double ReadDouble();
    // Only blanks and line ends remain.
    bool AtEnd();
    // Line of the last item read (from 1).
    int Line() const { return itemLine_; }
    const QString& Path() const { return path_; }

  private:
    struct Item {
        QString text;
        bool quoted = false;
    };
    Item Next(bool number);
    double Number(const char* kind);
    [[noreturn]] void Fail(const QString& what) const;
    void SkipBlanks();
    bool AtLineEnd() const;
    void ConsumeLineEnd();

    QString text_;
    QString path_;
    qsizetype pos_ = 0;
    int line_ = 1;
    int itemLine_ = 0;
    bool afterComma_ = false;
};

}  // namespace velcarn
