// The title shown at the top of every tideprod screen.
#pragma once

inline constexpr const char* kProdVersion = "2.09";

// Clears the screen (not in debug mode) and prints the title and version.
void ShowBanner();
