// Finding the installation a run works on, and making a new one. An
// installed program keeps its read-only files under share/velcarn beside
// bin/; a build tree takes them from the sources. When no installation is
// found, the window offers to copy the shipped demonstration template into a
// folder the user picks and remembers that folder; the runs without a window
// list the places they looked at instead.
#pragma once

#include <QString>
#include <QTextStream>
#include <optional>

#include "config/program_dir.h"
#include "util/operator.h"

namespace velcarn {

// A file or folder of share/velcarn (`name` such as "help" or "demo") for the
// executable at `exePath`; `buildTree` when the program is not installed.
QString SharedDataPath(const QString& exePath, const QString& name, const QString& buildTree);
QString DemoTemplateDir(const QString& exePath);

// The message of a run that found no installation: every place tried.
QString NoInstallationText(const ProgramDirSearch& search);
// What a run without a window adds to it: how to make an installation (the
// window offers one; or a copy of the template at `templateDir`, named for
// the program by one of the places).
QString MakeInstallationHint(const QString& templateDir, const QString& confFile);

// Asks whether to make a new installation: Yes makes it in `defaultDir`, No
// lets the operator choose a folder, Cancel gives up. A folder that already
// holds ZENTROVA.INI is taken as it is; otherwise the template's files are
// copied into it (files already there are kept). The folder is then written
// to `confFile` so the next start finds it. Empty when the operator gave up
// or the installation could not be made (a box says why).
std::optional<QString> OfferNewInstallation(Operator& op, const ProgramDirSearch& search,
                                            const QString& templateDir, const QString& confFile,
                                            const QString& defaultDir);

// Copies the template's files into `dir` (made when missing), ZENTROVA.INI
// last so that a copy cut short is never taken for an installation; what it
// copied is removed again when it fails. False with `why` set on failure.
[[nodiscard]] bool CreateInstallation(const QString& templateDir, const QString& dir, QString& why);

// The program directory of this run. Places passed over are noted on `err`.
// Without an operator (the runs without a window) a search that finds none
// prints the places tried on `err`; with one, it offers a new installation.
// Empty: there is none, and the run ends.
QString ResolveProgramDir(const QString& option, const QString& exePath, Operator* op,
                          QTextStream& err);

}  // namespace velcarn
