// The per-program settings of the console helpers. Each program builds this
// library with its own TIDE_PROFILE_* definition; the settings below are the
// only things that differ between the three builds.
#pragma once

// The program's debug switch (set by main from the "debug" argument). The
// screen is never cleared while it is set.
extern int DebugMode;

// Which helpers each program links: a helper that its program does not use is
// left out of that program's build, so a call to it fails to compile.
//
//   helper              tidebench  tidediag  tideprod
//   OnSignal               yes        yes       no
//   SleepMs                yes        no        no
//   ClearScreen            yes        no        yes
//   RebootSystem           yes        no        yes
//   SetNumLock             yes        no        no
//   SetRawKeyboard         yes        yes       no
//   RestoreKeyboard        yes        yes       no
//   ReadLine               yes        no        yes
//   ReadNumber             yes        no        no
//   ReadNumberDefault      yes        no        no
//   CompareData            yes        yes       no
#if defined(TIDE_PROFILE_BENCH)
#define TIDE_CONSOLE_ON_SIGNAL 1
#define TIDE_CONSOLE_SLEEP_MS 1
#define TIDE_CONSOLE_CLEAR_SCREEN 1
#define TIDE_CONSOLE_REBOOT 1
#define TIDE_CONSOLE_NUM_LOCK 1
#define TIDE_CONSOLE_RAW_KEYBOARD 1
#define TIDE_CONSOLE_READ_LINE 1
#define TIDE_CONSOLE_READ_NUMBER 1
#define TIDE_CONSOLE_COMPARE_DATA 1
#elif defined(TIDE_PROFILE_DIAG)
#define TIDE_CONSOLE_ON_SIGNAL 1
#define TIDE_CONSOLE_RAW_KEYBOARD 1
#define TIDE_CONSOLE_COMPARE_DATA 1
#elif defined(TIDE_PROFILE_PROD)
#define TIDE_CONSOLE_CLEAR_SCREEN 1
#define TIDE_CONSOLE_REBOOT 1
#define TIDE_CONSOLE_READ_LINE 1
#else
#error "the console helpers are built for one program: define TIDE_PROFILE_BENCH, _DIAG or _PROD"
#endif

#if defined(TIDE_CONSOLE_RAW_KEYBOARD)
// What SetRawKeyboard prints, followed by a newline, when the terminal settings
// of standard input cannot be read.
#if defined(TIDE_PROFILE_BENCH)
inline constexpr const char* kRawKeyboardErrorText = "Error getting stdin terminal ";
#else
inline constexpr const char* kRawKeyboardErrorText = "error getting stdin terminal ";
#endif
#endif
