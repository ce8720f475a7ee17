/* Brings up a 128 x 64 SSD1306 OLED and shows the test card, then the logo.
   The pictures are the panel's data in mono-pages: 8 pages of 128 bytes,
   one byte a column, the page's top row in bit 0, exactly the order of the
   controller's horizontal addressing mode, so the bytes go out as they are.

   Each setting that turns a right picture into a faulty one is marked: if
   the card shows mirrored, upside down or inverted, change that command here
   or make the pictures for the panel as it is wired. */
#include <stdint.h>

#include "test_card.h"
#include "logo.h"

#ifdef PANEL_ON_STDOUT
#include <stdio.h>
static void panel_command(uint8_t byte) { (void)byte; }
static void panel_data(uint8_t byte) { putchar(byte); }
#else
/* The controller's command and data registers (an 8080-style parallel bus;
   on I2C these are the control bytes 0x00 and 0x40 at address 0x3C). */
#define PANEL_COMMAND (*(volatile uint8_t *)0x60000000u)
#define PANEL_DATA (*(volatile uint8_t *)0x60000001u)
static void panel_command(uint8_t byte) { PANEL_COMMAND = byte; }
static void panel_data(uint8_t byte) { PANEL_DATA = byte; }
#endif

static const uint8_t panel_setup[] = {
    0xAE,             /* display off while it is set up */
    0xD5, 0x80,       /* clock divide and oscillator */
    0xA8, 0x3F,       /* multiplex: 64 rows */
    0xD3, 0x00,       /* no display offset */
    0x40,             /* start line 0 */
    0x8D, 0x14,       /* charge pump on */
    0x20, 0x00,       /* horizontal addressing: page after page, column by column */
    0xA1,             /* columns right way round: 0xA0 shows the card mirrored */
    0xC8,             /* rows top first: 0xC0 shows it upside down */
    0xDA, 0x12,       /* COM pins of the 128 x 64 module */
    0x81, 0x7F,       /* contrast */
    0xA4,             /* show the RAM */
    0xA6,             /* 1 is light: 0xA7 shows the card inverted */
    0xAF,             /* display on */
};

static void panel_show(const unsigned char *bytes, uint32_t count) {
    static const uint8_t window[] = {0x21, 0, 127, 0x22, 0, 7}; /* columns 0-127, pages 0-7 */
    for (uint32_t i = 0; i < sizeof window; ++i)
        panel_command(window[i]);
    while (count--)
        panel_data(*bytes++);
}

int main(void) {
    for (uint32_t i = 0; i < sizeof panel_setup; ++i)
        panel_command(panel_setup[i]);
    panel_show(test_card, sizeof test_card);
    panel_show(logo, sizeof logo);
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
