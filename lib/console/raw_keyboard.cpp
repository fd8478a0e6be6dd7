#include "raw_keyboard.h"

#if defined(TIDE_CONSOLE_RAW_KEYBOARD)

#include <termios.h>
#include <unistd.h>

#include <cstdio>

std::atomic<int> RawKeyboardActive{0};

namespace {
// Main thread only: the settings found before raw mode, and the raw ones.
struct termios SavedSettings;
struct termios RawSettings;
// Whether SetRawKeyboard has run: before that the saved record holds no
// settings at all, and applying its zeros would hang up a real terminal.
bool SettingsSaved = false;
}  // namespace

int SetRawKeyboard() {
    tcgetattr(STDIN_FILENO, &SavedSettings);
    SettingsSaved = true;
    if (tcgetattr(STDIN_FILENO, &RawSettings) != 0) printf("%s\n", kRawKeyboardErrorText);
    RawSettings.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    RawSettings.c_cc[VMIN] = 0;
    RawSettings.c_cc[VTIME] = 0;
    int result = tcsetattr(STDIN_FILENO, TCSANOW, &RawSettings);
    RawKeyboardActive = 1;
    return result;
}

void RestoreKeyboard() {
    if (SettingsSaved) tcsetattr(STDIN_FILENO, TCSANOW, &SavedSettings);
    RawKeyboardActive = 0;
}

#endif
