// Reading a definition file row by row: each row holds one value per motor
// or spectrometer and then its label. Builds the loaders' messages ("... in
// FILE on line 7") and the debug listing of each row.
#pragma once

#include <QString>
#include <QStringList>

#include "config/config_session.h"
#include "config/item_reader.h"
#include "util/format.h"

namespace velcarn {

class RowLoader {
  public:
    RowLoader(ConfigSession& s, ItemReader& r, QString title, const char* heading)
        : s_(s), r_(r), title_(std::move(title)) {
        if (s_.settings.DebugMode && heading) {
            s_.IOWriteLog(QString());
            s_.IOWriteLog(QString());
            s_.IOWriteLog(QString::fromLatin1(heading));
        }
    }

    ItemReader& reader() { return r_; }
    int row = 0;

    // Values of one row: `value(i)` reads, checks and stores entry i and
    // returns false after reporting; then the label is read.
    template <typename F>
    bool Row(int rowNumber, int count, F&& value) {
        row = rowNumber;
        shown_.clear();
        for (int i = 1; i <= count; ++i)
            if (!value(i)) return false;
        const QString label = r_.ReadText();
        if (s_.settings.DebugMode) s_.IOWriteLog(shown_ + QStringLiteral("  ") + label);
        return true;
    }
    void Show(const QString& text) { shown_ += RightAlign(text, 8); }
    void Show(double value) { Show(QString::number(value, 'g', 7)); }

    // message + path + " on line " + row
    bool FailIn(const QString& message, bool ends = false) {
        return Report(message + r_.Path() + QStringLiteral(" on line ") + NumText(row), ends);
    }
    // message + row + " in " + path
    bool FailOnLine(const QString& message, bool ends = false) {
        return Report(message + NumText(row) + QStringLiteral(" in ") + r_.Path(), ends);
    }
    bool Report(const QString& text, bool ends) {
        return ends ? s_.WarnEnd(title_, text) : s_.Warn(title_, text);
    }

  private:
    ConfigSession& s_;
    ItemReader& r_;
    QString title_;
    QString shown_;
};

}  // namespace velcarn
