/*
 * Wraps dlopen and dlsym for a maker's library. PlatformName turns a Windows library name into a
 * lib…so name, and Load opens it from the program directory or else by the system's search and
 * records the file the loader used. Symbol looks names up in the open handle, and the destructor
 * closes it.
 */
#include "util/vendor_library.h"

#include <QFile>

#include <dlfcn.h>
#include <link.h>

#include "util/paths.h"

namespace velcarn {

namespace {

QString LastDlError() {
    // dlerror gives null when no error is recorded since its last call.
    const char* text = dlerror();
    return text == nullptr ? QStringLiteral("unknown reason") : QString::fromLocal8Bit(text);
}

}  // namespace

VendorLibrary::~VendorLibrary() {
    Unload();
}

QString VendorLibrary::PlatformName(const QString& windowsName) {
    QString stem = MiscGetFileNameOnly(NativePath(windowsName.trimmed()));
    // "C:\LIB\PHA_32.DLL" loses its folder and drive, then its ".DLL" in any case, and becomes
    // "libPHA_32.so".
    if (stem.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive)) stem.chop(4);
    return QStringLiteral("lib") + stem + QStringLiteral(".so");
}

bool VendorLibrary::Load(const QString& programDir, const QString& windowsName, QString& error) {
    if (handle_ != nullptr) return true;
    name_ = PlatformName(windowsName);
    // The program directory first (a file there of any letter case), then
    // the system's own search (LD_LIBRARY_PATH, the loader's cache, /usr/lib).
    if (!programDir.isEmpty() && ExistsNoCase(programDir, name_)) {
        // FindNoCase returns the entry in its own letter case, so the file is opened by its real
        // name.
        const QString local = FindNoCase(programDir, name_);
        // RTLD_NOW resolves every symbol now, so an incomplete library fails here rather than at a
        // later call.
        handle_ = dlopen(QFile::encodeName(local).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            error = QStringLiteral("The library ") + local +
                    QStringLiteral(" could not be loaded: ") + LastDlError();
            return false;
        }
    } else {
        // A name without a slash lets dlopen search the system's library path.
        handle_ = dlopen(QFile::encodeName(name_).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const QString why = LastDlError();
            error = QStringLiteral("The library ") + name_ +
                    QStringLiteral(" was found neither in the program directory ") +
                    (programDir.isEmpty() ? QStringLiteral("(none)") : programDir) +
                    QStringLiteral(" nor on the system's library path (") + why +
                    QStringLiteral(")");
            return false;
        }
    }
    // The link map names the file the loader opened; without a name the bare one is kept.
    path_ = name_;
    link_map* map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        map->l_name[0] != '\0')
        path_ = QFile::decodeName(map->l_name);
    return true;
}

void VendorLibrary::Unload() {
    if (handle_ != nullptr) dlclose(handle_);
    // Clearing the handle makes a second Unload, and the destructor after it, do nothing.
    handle_ = nullptr;
}

void* VendorLibrary::Symbol(const char* name, QString& error) {
    if (handle_ == nullptr) {
        error = QStringLiteral("The library ") + name_ + QStringLiteral(" is not loaded");
        return nullptr;
    }
    // Clears any earlier error text before the lookup.
    dlerror();
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr)
        error = QStringLiteral("The function ") + QString::fromLatin1(name) +
                QStringLiteral(" was not found in the library ") + path_;
    return symbol;
}

}  // namespace velcarn
