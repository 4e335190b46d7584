// Path operations. The suite writes paths with backslashes; on Linux both the
// backslash and the slash separate folders, and a drive part does nothing.
// Suite files are found in a folder without regard to letter case.
#pragma once

#include <QString>

#include "util/core.h"

namespace velcarn {

QString MiscGetFileNameOnly(const QString& path);
// The folder part, with its trailing separator; empty when there is none.
QString MiscGetPathOnly(const QString& path);
// Make the folder of `path` the current directory (a folder path without a
// trailing separator counts its last name as the file name).
[[nodiscard]] bool MiscChangePath(Core& core, const QString& path);

// Backslashes become slashes and a leading drive ("C:") is dropped.
QString NativePath(const QString& path);
// The entry of `dir` whose name equals `name` without regard to case, as a
// full path; when there is none, dir + name as given.
QString FindNoCase(const QString& dir, const QString& name);
bool ExistsNoCase(const QString& dir, const QString& name);
// Existence tests straight on the file system (start-up makes many).
bool PathExists(const QString& path);
bool IsDirectory(const QString& path);
// Folder path with exactly one trailing slash.
QString WithTrailingSlash(const QString& dir);

}  // namespace velcarn
