// The suite's text files as the demo set-up changes them: ZENTROVA.INI by
// section and key, the definition files by rows named by their label (the
// quoted text that ends each row). A file is held as lines and written back
// whole, through a temporary file and a rename, in the encoding it was read
// in, with CR LF line ends. A file without a byte-order mark is taken byte
// for byte (Windows-1252 text goes back exactly as it came); one with a
// UTF-8 or UTF-16 mark, as an editor may save ZENTROVA.INI, keeps its mark.
#pragma once

#include <QString>
#include <QStringList>

namespace velcarn_demo {

class SuiteText {
  public:
    // False (with why) when the file cannot be read.
    bool Read(const QString& path, QString& error);
    // False (with why) when it cannot be written; the old file then stays.
    bool Write(QString& error) const;
    // True when text can be written in this file's encoding: anything in a
    // Unicode file, plain ASCII in a single-byte one.
    bool Takes(const QString& text) const;

    const QString& Path() const { return path_; }
    QStringList lines;

  private:
    enum class Encoding { Bytes, Utf8, Utf16LE, Utf16BE };
    QString path_;
    Encoding encoding_ = Encoding::Bytes;
};

// ZENTROVA.INI: sets key in section (names without regard to letter case).
// The first line of the key in the section gets the value and any later
// ones go; a missing key is added at the end of its section, a missing
// section at the end of the file.
void SetIniKey(SuiteText& ini, const QString& section, const QString& key, const QString& value);
// The value of key in section; empty when it is not there.
QString IniValue(const SuiteText& ini, const QString& section, const QString& key);

// Definition files. A row is a line of items (numbers, or text in double
// quotes) ending in its label; rows are written back with their items
// right-aligned in columns, as the demo's files have them.
//
// Every row holding items besides its label loses its first item.
void DropFirstItem(SuiteText& file);
// Every row holding items besides its label keeps only the items at these
// places (from 0) and its label.
void KeepItems(SuiteText& file, const QList<int>& places);
// The rows labelled label get these items. False (with why) when the file
// has no such row; it is then left as it was.
bool SetRow(SuiteText& file, const QString& label, const QStringList& items, QString& error);
// The first item of the rows labelled label becomes item (false as above).
bool SetFirstItem(SuiteText& file, const QString& label, const QString& item, QString& error);

}  // namespace velcarn_demo
