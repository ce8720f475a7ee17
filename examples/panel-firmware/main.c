/* Sends the logo, then the splash picture, to the panel's 8-bit data port:
   each .zlv byte as it is (mode 2), each 0x0RGB word high byte first (mode 4). */
#include <stdint.h>

#include "logo.h"
#include "splash.h"

#ifdef PANEL_ON_STDOUT
#include <stdio.h>
static void panel_write(uint8_t byte) { putchar(byte); }
#else
#define PANEL_DATA (*(volatile uint8_t *)0x60000000u)
static void panel_write(uint8_t byte) { PANEL_DATA = byte; }
#endif

static void panel_send_bytes(const unsigned char *bytes, uint32_t count) {
    while (count--)
        panel_write(*bytes++);
}

static void panel_send_words(const uint16_t *words, uint32_t count) {
    while (count--) {
        panel_write((uint8_t)(*words >> 8));
        panel_write((uint8_t)*words++);
    }
}

int main(void) {
    panel_send_bytes(logo, sizeof logo);
    panel_write(SPLASH_MODE);
    panel_write(SPLASH_WIDTH);
    panel_write(SPLASH_HEIGHT);
    panel_send_words(splash, sizeof splash / sizeof splash[0]);
    return 0;
}

#ifndef PANEL_ON_STDOUT
/* No C library on the board: the reset vector runs main and then waits. */
void reset_handler(void) {
    main();
    for (;;) {
    }
}
#endif
