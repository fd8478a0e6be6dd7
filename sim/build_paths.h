/* The paths the build compiles into the simulator's launcher, preload
   libraries and tidesim-power (sim/build_paths.cmake gives every one of them
   to each target that includes this). None has a default here: a compile
   that is missing one stops, instead of building a launch with a weaker
   guard or a wrong path. Plain C: the 64-bit preload library includes it. */
#ifndef TIDESIM_BUILD_PATHS_H
#define TIDESIM_BUILD_PATHS_H

#ifndef TIDESIM_DEFAULT_RACK
#error "TIDESIM_DEFAULT_RACK: the rack file a launch uses when given none (given by the build)"
#endif
#ifndef TIDESIM_PRELOAD_LIBRARY
#error "TIDESIM_PRELOAD_LIBRARY: the path of the preload library libtidesim.so (given by the build)"
#endif
#ifndef TIDESIM_PRELOAD_DIR
#error "TIDESIM_PRELOAD_DIR: the folder holding the preload library per word size ($LIB) (given by the build)"
#endif
#ifndef TIDESIM_GUARD_DIR
#error "TIDESIM_GUARD_DIR: the folder of restart command names leading to tidesim-power (given by the build)"
#endif
#ifndef TIDESIM_POWER_COMMAND
#error "TIDESIM_POWER_COMMAND: the path of the answering command tidesim-power (given by the build)"
#endif
#ifndef TIDESIM_LAUNCH_DIR
#error "TIDESIM_LAUNCH_DIR: the folder the launch mounts its settings on (given by the build)"
#endif
#ifndef TIDESIM_LAUNCH_SETTINGS
#error "TIDESIM_LAUNCH_SETTINGS: the file in which a launch's processes find its settings (given by the build)"
#endif
#ifndef TIDESIM_SANITIZER_RUNTIME
#error "TIDESIM_SANITIZER_RUNTIME: the sanitizer runtime to preload, empty in a build without sanitizers (given by the build)"
#endif

#endif
