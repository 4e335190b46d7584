// The definition tables loaded once at start-up (motors, crystals, elements,
// charges, scalers, detectors, calibration offsets) and the motor working
// state kept between runs. Arrays are 1-based like the files they mirror;
// entry 0 is unused.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace velcarn {

inline constexpr int MAXSPEC = 9;  // spectrometers in total
inline constexpr int MAXTUNE = 6;  // tunable spectrometers
inline constexpr int MAXAXES = 4;  // stage axes
inline constexpr int MAXMOTOR = MAXTUNE + MAXAXES;
inline constexpr int MAXCRYS = 6;       // crystals per spectrometer
inline constexpr int MAXCRYSTYPE = 40;  // crystal table
inline constexpr int MAXCHOICE = 12;    // choices per detector option
inline constexpr int MAXELM = 100;      // elements

template <typename T, int N>
using Table1 = std::array<T, N + 1>;
template <typename T, int N, int K>
using Table2 = std::array<std::array<T, K + 1>, N + 1>;

struct MotorTable {
    Table1<QString, MAXMOTOR> MotorName;
    Table1<float, MAXMOTOR> MotorLowLimit{}, MotorHighLimit{}, MotorStepsPerUnit{};
    Table1<float, MAXMOTOR> MotorCountsPerUnit{};
    Table1<std::int16_t, MAXMOTOR> MotorStepTolerance{};
    Table1<float, MAXMOTOR> MotorBacklashFactor{};
    Table2<double, MAXMOTOR, 7> MotorDCXValues{};
    Table1<std::int16_t, MAXMOTOR> MotorDCXMode{};
    Table2<float, MAXMOTOR, 2> MotorJoystickValues{};
    Table1<float, MAXMOTOR> MotorBacklashTolerance{}, MotorDefaultPosition{};
};

struct CrystalTable {
    Table1<QString, MAXCRYSTYPE> CrystalName;
    Table1<float, MAXCRYSTYPE> Crystal2d{}, CrystalK{};
    Table1<QString, MAXCRYSTYPE> CrystalText, CrystalLineSymbol;
};

struct ElementTable {
    Table1<std::int16_t, MAXELM> AtomicNumber{};
    Table1<QString, MAXELM> ElementSymbol, ElementSymbolAlternate, ElementXrayLine, ElementCrystal;
    Table1<float, MAXELM> AtomicWeight{};
    Table1<std::int16_t, MAXELM> OxideCations{}, OxideOxygens{};
    Table1<float, MAXELM> ElementCharge{};
};

struct ScalerTable {
    Table1<QString, MAXSPEC> ScalerLabel;
    Table1<std::int16_t, MAXSPEC> NumberOfCrystals{};
    Table2<QString, MAXSPEC, MAXCRYS> ScalerCrystals;
    Table1<float, MAXSPEC> Deadtime{};
    Table1<float, MAXSPEC> DefaultBaseline{}, DefaultWindow{}, DefaultGain{}, DefaultBias{};
    Table1<float, MAXSPEC> PHABaselineFactor{}, PHAWindowFactor{}, PHAGainFactor{}, PHABiasFactor{};
    Table1<float, MAXSPEC> DefaultRowlandPosition{};
    Table1<std::int16_t, MAXSPEC> DeadtimeSetting{};
};

// One detector option kind (slit size, slit position, detector mode).
struct DetectorOption {
    Table1<std::int16_t, MAXSPEC> count{};
    Table2<QString, MAXSPEC, MAXCHOICE> names;
    Table1<std::int16_t, MAXSPEC> exchangeFlag{};
    Table1<float, MAXSPEC> exchangePosition{}, exchangeRowland{};
    Table1<std::int16_t, MAXSPEC> defaultIndex{};
};

struct DetectorTable {
    DetectorOption SlitSize, SlitPosition, DetectorMode;
};

// Calibration offsets by tunable spectrometer, crystal and line file (0..2).
struct CalibrationOffsets {
    std::array<Table2<float, MAXTUNE, MAXCRYS>, 3> coefficient1{}, coefficient2{}, coefficient3{};
};

struct MotorState {
    Table1<float, MAXMOTOR> MotorPositions{}, MotorOffsets{};
    Table1<QString, MAXTUNE> CurrentCrystals;
};

}  // namespace velcarn
