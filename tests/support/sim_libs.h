// The simulated vendor libraries (tools/sim) as a test reaches them: placed
// in an installation's program directory, where the program looks first, and
// steered through their control functions. The test opens the same file the
// program loads, so both share one copy of the library and its state.
#pragma once

#include <dlfcn.h>
#include <QByteArray>
#include <QFile>
#include <QString>

namespace velcarn::test {

class SimLib {
  public:
    // file: "libmcapi32.so"; control: "MCSim_Control".
    SimLib(const char* file, const char* control) : file_(file), controlName_(control) {}
    SimLib(const QString& file, const QString& control)
        : file_(file.toLatin1()), controlName_(control.toLatin1()) {}
    ~SimLib() {
        if (handle_ != nullptr) {
            Control("reset");
            dlclose(handle_);
        }
    }
    SimLib(const SimLib&) = delete;
    SimLib& operator=(const SimLib&) = delete;

    static QString Built(const char* file) {
        return QStringLiteral(VELCARN_SIM_LIB_DIR "/") + QString::fromLatin1(file);
    }
    // Links the built library into dir (with a trailing slash), opens it
    // from there, and puts it back to its start state.
    bool PlaceIn(const QString& dir) {
        const QString target = dir + QString::fromLatin1(file_);
        if (!QFile::exists(target) && !QFile::link(Built(file_.constData()), target)) return false;
        handle_ = dlopen(QFile::encodeName(target).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return false;
        control_ = reinterpret_cast<int (*)(const char*)>(dlsym(handle_, controlName_.constData()));
        return control_ != nullptr && Control("reset");
    }
    bool Control(const QString& command) {
        return control_ != nullptr && control_(command.toLatin1().constData()) == 0;
    }
    // A function of the library, for calls past the program.
    template <typename F>
    F* Function(const char* name) const {
        return reinterpret_cast<F*>(dlsym(handle_, name));
    }

  private:
    QByteArray file_;
    QByteArray controlName_;
    void* handle_ = nullptr;
    int (*control_)(const char*) = nullptr;
};

}  // namespace velcarn::test
