/* The EDAX stage controller's library (stgctl32.dll, on Linux
 * libstgctl32.so), as the program calls it. Loaded at run time; these
 * declarations give the resolved functions their types and the records
 * their layout. Every function returns a 32-bit status: negative is an
 * error, 1 means the function is not available on this controller, any
 * other value is success. The first argument of the location and status
 * functions is the stage number, always 0 (a 16-bit whole number). */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The stage's axes. X, Y and Z are in stage units (the position times the
 * motor's counts per unit), rotation and tilt in tenths of a degree. */
typedef struct StgLocation {
    int32_t x;
    int32_t y;
    int32_t z;
    int32_t rotation;
    int32_t tilt;
    /* Which axes MoveStageLoca moves: STG_MOVE_... below. */
    int32_t selector;
} StgLocation;

enum { STG_MOVE_XY = 2, STG_MOVE_Z = 3, STG_MOVE_ROTATION = 4, STG_MOVE_TILT = 5 };

/* One value an axis, in the order of StgLocation: 0 once the axis has
 * finished moving. The sixth value is not used. */
typedef struct StgStatus {
    int32_t x;
    int32_t y;
    int32_t z;
    int32_t rotation;
    int32_t tilt;
    int32_t reserved;
} StgStatus;

/* The stage definition's size is the controller's business: it is filled
 * into a zeroed buffer of STG_DEFINITION_BUFFER bytes, of which only the
 * first 32-bit value, the model number, is read. */
#define STG_DEFINITION_BUFFER 16384

int32_t OpenStage(void);
int32_t GetStgDef(void* definition);
int32_t CloseStage(void);
int32_t ReadStageLoca(int16_t stage, StgLocation* location);
int32_t MoveStageLoca(int16_t stage, StgLocation* location);
int32_t ReadStageError(int16_t stage, StgStatus* status);

#ifdef __cplusplus
}
#endif
