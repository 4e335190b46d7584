// An instrument maker's library, loaded while the program runs. The maker
// names it as a Windows library ("mcapi32.dll"); here it is the shared object
// of the same name in the platform's form ("libmcapi32.so"), looked up the
// way Windows looks up a library: in the program directory first, then on
// the system's library path. Functions are found by name and typed by our
// own declarations of them:
//
//     VendorLibrary lib;
//     if (!lib.Load(programDir, "PHA_32.DLL", error)) ...
//     decltype(&PHA_Open) open = nullptr;
//     if (!lib.Resolve("PHA_Open", open, error)) ...
#pragma once

#include <QString>

namespace velcarn {

class VendorLibrary {
  public:
    VendorLibrary() = default;
    ~VendorLibrary();
    VendorLibrary(const VendorLibrary&) = delete;
    VendorLibrary& operator=(const VendorLibrary&) = delete;

    // "PHA_32.DLL" -> "libPHA_32.so"; a name without ".dll" keeps its stem.
    static QString PlatformName(const QString& windowsName);

    // Loads the library (once; a second call on a loaded one does nothing).
    // On failure error says which file was looked for, where, and why.
    [[nodiscard]] bool Load(const QString& programDir, const QString& windowsName, QString& error);
    void Unload();
    bool Loaded() const { return handle_ != nullptr; }
    // The file it came from, as the system loader found it.
    QString FilePath() const { return path_; }

    template <typename F>
    [[nodiscard]] bool Resolve(const char* name, F*& function, QString& error) {
        function = reinterpret_cast<F*>(Symbol(name, error));
        return function != nullptr;
    }

  private:
    void* Symbol(const char* name, QString& error);

    void* handle_ = nullptr;
    QString name_, path_;
};

}  // namespace velcarn
