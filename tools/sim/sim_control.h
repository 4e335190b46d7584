/* The control functions of the simulated vendor libraries. Each library
 * exports one besides its API; tests and the demo find it with dlsym. A
 * command string holds one or more commands separated by ';' (the commands
 * are listed at the top of each library's main source file). Returns 0 when
 * every command was understood and carried out, -1 otherwise (the commands
 * before the bad one have been carried out; the rest are not). */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int MCSim_Control(const char* command);
int PHASim_Control(const char* command);
int DCC20Sim_Control(const char* command);
int EliwdsSim_Control(const char* command);
int StgctlSim_Control(const char* command);
int SX50Sim_Control(const char* command);

#ifdef __cplusplus
}
#endif
