// Whole-file reads and writes of the suite's text files: single-byte
// Windows-1252 with CR LF line ends, read tolerant of LF alone. Files that
// other programs of the suite read while we run are replaced atomically.
#pragma once

#include <QByteArray>
#include <QString>
#include <utility>

namespace velcarn {

// Throws RunTimeError with a readable text ("File not found: ...").
QString ReadSuiteFile(const QString& path);
// Writes text (lines already ended by CR LF) through a temporary file beside
// the target and a rename, so no reader ever sees half a file. A failed write
// leaves the old file exactly as it was. Where the folder cannot take the
// temporary file but the file itself is writable, the file is rewritten in
// place instead (see SharedFile::Rewrite).
void WriteSuiteFileAtomic(const QString& path, const QString& text);
// Appends text with one write while holding an exclusive lock, so two
// programs appending at once never interleave parts of their lines. Text the
// disk takes only part of is taken back before the failure is thrown.
void AppendSuiteFileLocked(const QString& path, const QString& text);

// A small file that several programs read and rewrite in place while they
// run (the process flags). Writers that take the advisory lock on it never
// lose each other's updates: read, change and rewrite under one exclusive
// lock. Failures throw RunTimeError; the lock is released and the file
// closed when the object goes.
class SharedFile {
  public:
    explicit SharedFile(QString path) : path_(std::move(path)) {}
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    // False when the file does not exist.
    bool Open();
    // Creates the file, empty; false when another program made it first
    // (it is then opened as it is).
    bool Create();
    // Takes the lock without waiting; false while another program holds it.
    bool TryLock(bool exclusive);
    QByteArray Read();
    // Replaces the contents in place. Space is reserved before anything is
    // written, so a full disk leaves the file as it was; the new text is
    // written over the old from the start, then the file is cut to it, so a
    // reader never meets a file shorter than the new text.
    void Rewrite(const QByteArray& bytes);

  private:
    [[noreturn]] void Fail(const QString& what, int error) const;
    QString path_;
    int fd_ = -1;
};

}  // namespace velcarn
