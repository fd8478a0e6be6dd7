/*
 * Prompts until the operator's line converts at least one hex byte, then copies the converted
 * bytes out.
 */
#include "hex_byte_prompt.h"

#include <cstdio>
#include <cstring>

#include "console.h"

int AskHexBytes(const char* title, uint8_t* bytes) {
    for (;;) {
        ClearScreen();
        printf("%s Enter up to 16 hex byte values separated by spaces\n  > ", title);
        const char* line = ReadLine();
        unsigned char v[kMaxHexBytes];
        // v is unsigned char to match %hhx, and a seventeenth token is never read.
        int n = sscanf(line, "%hhx %hhx %hhx %hhx %hhx %hhx %hhx %hhx %hhx %hhx %hhx %hhx %hhx %hhx %hhx %hhx", &v[0],
                       &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13],
                       &v[14], &v[15]);
        if (n > 0) {  // sscanf gives EOF for a line with nothing to convert
            // Only the n converted bytes are copied; bytes[n] and beyond are left as they were.
            memcpy(bytes, v, static_cast<size_t>(n));
            return n;
        }
    }
}
