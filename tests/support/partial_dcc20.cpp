// A counter/timer library that lacks DCC20AX_Close: the loader must name the
// missing function rather than fail later. Declared as the board's
// documentation gives the functions, like any library of a maker's.
#include <cstdint>

extern "C" {

int32_t DCC20AX_Open(const char*, int16_t) {
    return 1;
}
int16_t DCC20AX_MasterReset(int32_t) {
    return 0;
}
int16_t DCC20AX_LoadStart(int32_t, int16_t, float) {
    return 0;
}
int16_t DCC20AX_Status(int32_t, int16_t) {
    return 1;
}
float DCC20AX_ReadElapsedTime(int32_t, int16_t) {
    return 0;
}
int32_t DCC20AX_ReadCount(int32_t, int16_t) {
    return 0;
}
}
