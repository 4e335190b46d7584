// Our declarations of the makers' libraries against what their
// documentation gives: each function's name, its result and its arguments,
// in order, by width and signedness. The expected column is written from
// the documentation (whole numbers 16-bit and reals 32-bit unless it says
// otherwise), never from our headers, so that a width or an order that
// departs from it is caught here rather than by a library that reads
// garbage. Each name must also be exported by the simulated library the
// program loads in its place.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <QFile>

#include "drivers/edax_stage/stgctl32_api.h"
#include "drivers/elionix/eliwds_api.h"
#include "drivers/orvik/mcapi.h"
#include "drivers/boards/dcc20_api.h"
#include "drivers/boards/pha_api.h"
#include "drivers/sx50/sx50_api.h"
#include "support/sim_libs.h"

namespace velcarn {
namespace {

// A type as the table writes it: i16, u16, i32, f32, f64, text (an 8-bit
// string the library reads), buffer (one it writes), record (a block of
// the library's own layout), a pointer as the pointee with a star.
template <typename T>
std::string Name() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_void_v<U>) {
        return "void";
    } else if constexpr (std::is_same_v<U, float>) {
        return "f32";
    } else if constexpr (std::is_same_v<U, double>) {
        return "f64";
    } else if constexpr (std::is_same_v<U, char>) {
        return "char";
    } else if constexpr (std::is_integral_v<U>) {
        return (std::is_signed_v<U> ? "i" : "u") + std::to_string(8 * sizeof(U));
    } else if constexpr (std::is_pointer_v<U>) {
        using P = std::remove_pointer_t<U>;
        if constexpr (std::is_same_v<P, const char>)
            return "text";
        else if constexpr (std::is_same_v<P, char>)
            return "buffer";
        else if constexpr (std::is_void_v<std::remove_cv_t<P>>)
            return "record";
        else
            return Name<P>() + "*";
    } else if constexpr (std::is_class_v<U> && std::is_standard_layout_v<U> && sizeof(U) % 4 == 0) {
        // Our records are rows of 32-bit whole numbers.
        return "i32[" + std::to_string(sizeof(U) / 4) + "]";
    } else {
        static_assert(sizeof(U) == 0, "a type the table does not know");
    }
}

template <typename F>
struct Signature;
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
    static std::string Text() {
        std::string arguments;
        ((arguments += (arguments.empty() ? "" : ",") + Name<A>()), ...);
        return Name<R>() + "(" + arguments + ")";
    }
};

struct Row {
    const char* library;  // the simulated library's file
    const char* function;
    std::string declared;
    const char* documented;
};

#define ROW(library, f, documented)                              \
    Row {                                                        \
        library, #f, Signature<decltype(&f)>::Text(), documented \
    }

const char* const kMc = "libmcapi32.so";
const char* const kPha = "libPHA_32.so";
const char* const kTc = "libDCC20Z32.so";
const char* const kSx = "libsx50_32.so";
const char* const kEli = "libeliwds.so";
const char* const kStg = "libstgctl32.so";

std::vector<Row> Rows() {
    return {
        // The motion-control boards: the version and the status word are
        // 32-bit, steps, velocities and seconds 64-bit reals; the records'
        // layouts are not given.
        ROW(kMc, MCOpen, "i16(i16,i16,text)"),
        ROW(kMc, MCClose, "void(i16)"),
        ROW(kMc, MCGetVersion, "i32(i16)"),
        ROW(kMc, MCGetConfiguration, "void(i16,record)"),
        ROW(kMc, MCGetError, "i16(i16)"),
        ROW(kMc, MCGetStatus, "i32(i16,i16)"),
        ROW(kMc, MCEnableAxis, "void(i16,i16,i16)"),
        ROW(kMc, MCGetFilterConfig, "i16(i16,i16,record)"),
        ROW(kMc, MCSetFilterConfig, "i16(i16,i16,record)"),
        ROW(kMc, MCGetMotionConfig, "i16(i16,i16,record)"),
        ROW(kMc, MCSetMotionConfig, "i16(i16,i16,record)"),
        ROW(kMc, MCConfigureDigitalIO, "i16(i16,i16,i16)"),
        ROW(kMc, MCEnableDigitalIO, "void(i16,i16,i16)"),
        ROW(kMc, MCGetDigitalIO, "i16(i16,i16)"),
        ROW(kMc, MCGetPositionEx, "void(i16,i16,f64*)"),
        ROW(kMc, MCGetTargetEx, "void(i16,i16,f64*)"),
        ROW(kMc, MCGetOptimalEx, "void(i16,i16,f64*)"),
        ROW(kMc, MCSetPosition, "void(i16,i16,f64)"),
        ROW(kMc, MCMoveRelative, "void(i16,i16,f64)"),
        ROW(kMc, MCGetOperatingMode, "void(i16,i16,i16*)"),
        ROW(kMc, MCSetOperatingMode, "void(i16,i16,i16,i16)"),
        ROW(kMc, MCGetVelocityEx, "void(i16,i16,f64*)"),
        ROW(kMc, MCSetVelocity, "void(i16,i16,f64)"),
        ROW(kMc, MCDirection, "void(i16,i16,i16)"),
        ROW(kMc, MCGo, "void(i16,i16)"),
        ROW(kMc, MCWait, "void(i16,f64)"),
        // The PHA boards: 32-bit handles, factors and values 32-bit reals.
        ROW(kPha, PHA_Open, "i32(text,i16,i16)"),
        ROW(kPha, PHA_Output, "i16(i32,i16,f32,f32,f32,f32)"),
        ROW(kPha, PHA_Close, "i16(i32)"),
        // The counter/timer board: 32-bit handles and counts, the elapsed
        // time a plain real.
        ROW(kTc, DCC20AX_Open, "i32(text,i16)"),
        ROW(kTc, DCC20AX_MasterReset, "i16(i32)"),
        ROW(kTc, DCC20AX_LoadStart, "i16(i32,i16,f32)"),
        ROW(kTc, DCC20AX_Status, "i16(i32,i16)"),
        ROW(kTc, DCC20AX_ReadElapsedTime, "f32(i32,i16)"),
        ROW(kTc, DCC20AX_ReadCount, "i32(i32,i16)"),
        ROW(kTc, DCC20AX_Close, "i16(i32)"),
        // The SX50: every result and the handle 32-bit, the lock's 100000
        // too; positions 64-bit reals; the initialisation record ten
        // 32-bit values.
        ROW(kSx, SX_Initialize, "i32(i32[10]*,text,text)"),
        ROW(kSx, SX_Close, "i32(i32)"),
        ROW(kSx, SX_GetError, "i32()"),
        ROW(kSx, SX_SetVelcarn, "i32(i32,i16)"),
        ROW(kSx, SX_ReadCurrent, "i32(i32,f32*)"),
        ROW(kSx, SX_WriteSEM, "i32(i32,i16,text)"),
        ROW(kSx, SX_WriteWDS, "i32(i32,i16,text)"),
        ROW(kSx, SX_ReadSEM, "i32(i32,i16,buffer)"),
        ROW(kSx, SX_ReadWDS, "i32(i32,i16,buffer)"),
        ROW(kSx, SX_Lock, "i32(i32)"),
        ROW(kSx, SX_Unlock, "i32()"),
        ROW(kSx, SX_SetAccVol, "i32(i32,f32)"),
        ROW(kSx, SX_SetCurrent, "i32(i32,f32)"),
        ROW(kSx, SX_SetSize, "i32(i32,f32)"),
        ROW(kSx, SX_LoadSpectroAbs, "i32(i16,f64)"),
        ROW(kSx, SX_LoadStageAbs, "i32(i16,f64)"),
        ROW(kSx, SX_StartSpectro, "i32(i32,i16)"),
        ROW(kSx, SX_StartStage, "i32(i32,i16)"),
        ROW(kSx, SX_ReadSpectroStatus, "i32(i32,i16,i16,i16*)"),
        ROW(kSx, SX_ReadStageStatus, "i32(i32,i16,i16,i16*)"),
        ROW(kSx, SX_ReadSpectroPos, "i32(i32,i16,f64*)"),
        ROW(kSx, SX_ReadStagePos, "i32(i32,i16,f64*)"),
        ROW(kSx, SX_SetPHA, "i32(i32,i16,text,i16,i16)"),
        // The Elionix spectrometer: 32-bit statuses and scaled values.
        ROW(kEli, Winip, "i32()"),
        ROW(kEli, Winix, "i32()"),
        ROW(kEli, Winic, "i32()"),
        ROW(kEli, Wislit, "i32()"),
        ROW(kEli, Wrowl, "i32(i32)"),
        ROW(kEli, Wvacuum, "i32()"),
        ROW(kEli, Wssp, "i32(i32)"),
        ROW(kEli, Wmma, "i32(f32*)"),
        ROW(kEli, Wsph, "i32(i32,i32)"),
        ROW(kEli, Wshv, "i32(i32)"),
        ROW(kEli, Wsag, "i32(i32)"),
        ROW(kEli, Wslit, "i32(i16)"),
        ROW(kEli, Whvof, "i32(i16)"),
        // The EDAX stage: 32-bit statuses, six 32-bit values a record, the
        // definition of a size not given.
        ROW(kStg, OpenStage, "i32()"),
        ROW(kStg, GetStgDef, "i32(record)"),
        ROW(kStg, CloseStage, "i32()"),
        ROW(kStg, ReadStageLoca, "i32(i16,i32[6]*)"),
        ROW(kStg, MoveStageLoca, "i32(i16,i32[6]*)"),
        ROW(kStg, ReadStageError, "i32(i16,i32[6]*)"),
    };
}

TEST(LibraryDeclarations, MatchTheDocumentedWidthsAndOrder) {
    for (const Row& r : Rows()) EXPECT_EQ(r.declared, r.documented) << r.function;
}

TEST(LibraryDeclarations, EveryFunctionIsExportedByTheSimulatedLibrary) {
    for (const Row& r : Rows()) {
        const QString path = test::SimLib::Built(r.library);
        void* lib = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << path.toStdString() << ": " << dlerror();
        EXPECT_NE(dlsym(lib, r.function), nullptr) << r.function << " in " << r.library;
        dlclose(lib);
    }
}

}  // namespace
}  // namespace velcarn
