/* The EDAX stage controller's library (stgctl32.dll, on Linux
 * libstgctl32.so), as the program calls it. Loaded at run time; these
 * declarations give the resolved functions their types and the records
 * their layout. Every function returns a status: negative is an error, 1
 * means the function is not available on this controller, any other value
 * is success. The first argument of the location and status functions is
 * the stage number, always 0. */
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

/* The stage definition. Only the model number is used by the program; the
 * rest tells which axes the stage has (bit 0 X, 1 Y, 2 Z, 3 rotation, 4
 * tilt) and the travel of X, Y and Z in stage units. */
typedef struct StgDefinition {
    int32_t model;
    int32_t axes;
    int32_t xLow, xHigh;
    int32_t yLow, yHigh;
    int32_t zLow, zHigh;
    int32_t reserved[8];
} StgDefinition;

int32_t OpenStage(void);
int32_t GetStgDef(StgDefinition* definition);
int32_t CloseStage(void);
int32_t ReadStageLoca(int32_t stage, StgLocation* location);
int32_t MoveStageLoca(int32_t stage, StgLocation* location);
int32_t ReadStageError(int32_t stage, StgStatus* status);

#ifdef __cplusplus
}
#endif
