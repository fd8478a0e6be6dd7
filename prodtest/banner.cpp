/*
 * Starts each tideprod screen by clearing it and drawing the title.
 */
#include "banner.h"

#include <cstdio>

#include "clear_screen.h"

void ShowBanner() {
    ClearScreen();
    printf("Tidewarden Production Test v%s\n\n", kProdVersion);
}
