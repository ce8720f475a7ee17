// Zelvane's converter: pictures to .zlv bitmap data for 130 x 130 panels,
// or to the raw data of the common small panels (panel), the same bytes as
// zlvconvert for the same file and options.
//
// The conversions run off the caller's thread (a Web Worker in browsers,
// worker_threads in node), one at a time in the order asked for; the
// promises settle in that order.
//
// Options are checked by type before anything runs: a wrong type is a
// TypeError naming the option (code "ERR_ZELVANE_OPTION_TYPE"). An option
// given as undefined or null is as if left out. Values are checked as
// zlvconvert checks them, in its words (code "ERR_ZELVANE_BAD_OPTION").

/**
 * The built-in panels, as they stand mounted (width x height) and the format
 * their data takes: zelvane 130 x 130 .zlv (the default); st7735 128 x 160,
 * st7789 and ili9341 240 x 320, gc9a01 240 x 240, ssd1351 128 x 128, ssd1331
 * 96 x 64, all rgb565; ili9488 320 x 480 rgb666; ssd1306 and sh1106 128 x 64,
 * pcd8544 84 x 48, all mono-pages; ssd1327 128 x 128 gray4.
 */
export type PanelPreset =
  | "zelvane"
  | "st7735"
  | "st7789"
  | "ili9341"
  | "gc9a01"
  | "ssd1351"
  | "ssd1331"
  | "ili9488"
  | "ssd1306"
  | "sh1106"
  | "pcd8544"
  | "ssd1327";

/** The formats of a described panel's raw data, first byte first. */
export type PanelFormat = "rgb565" | "rgb666" | "rgb888" | "rgb332" | "rgb444" | "gray4" | "mono" | "mono-pages";

/** A panel described by size and format, "200x100:rgb565": each side 1 to 4096. */
export type PanelDescription = `${number}x${number}:${PanelFormat}`;

/** The faults a panel's wiring can have; each format has only some (see panelFix). */
export type PanelFault = "bytes" | "nibbles" | "pairs" | "red-blue" | "inverted" | "mirrored" | "upside-down";

export interface ConvertOptions {
  /**
   * --panel: a preset or a described panel ("200x100:rgb565"); the core
   * takes either in any case. The default "zelvane" gives the .zlv, any
   * other panel its raw data (the `bytes` of format "zlv", zlvconvert's
   * NAME.bin), and "c", "png" and "wiring" are of that data.
   */
  panel?: PanelPreset | PanelDescription;
  /** --fill: the whole panel, the picture's overflow cut, centred (not with stretch). */
  fill?: boolean;
  /** --stretch: the whole panel whatever the picture ("Stretch to fit"). */
  stretch?: boolean;
  /** --two-bytes: an even width, then mode 4 ("2 bytes/pixel"). */
  twoBytes?: boolean;
  /** --dither */
  dither?: "none" | "floyd-steinberg" | "ordered";
  /** --round: how a channel goes to 16 levels without a dither. */
  round?: "truncate" | "nearest";
  /** --rotate: 90, 180 or 270 degrees clockwise. */
  rotate?: 90 | 180 | 270 | "90" | "180" | "270";
  /** --flip */
  flip?: "horizontal" | "vertical";
  /**
   * --panel-fix: the faults to make up for, as zlvconvert names them, one
   * string comma-separated or an array; [] is none. rgb565: bytes, red-blue,
   * inverted, mirrored, upside-down; rgb666 and rgb888 the same without
   * bytes; rgb332 and the grey and mono formats: inverted, mirrored,
   * upside-down; the .zlv and rgb444 all seven. Any other is refused
   * (ERR_ZELVANE_BAD_OPTION) with the reason.
   */
  panelFix?: string | PanelFault[];
  /** --keep-orientation: the stored rows, not the file's orientation tag. */
  keepOrientation?: boolean;
  /** --keep-colours: the stored colours, not converted to sRGB by an embedded colour profile. */
  keepColours?: boolean;
  /** --format; the default is "zlv". */
  format?: "zlv" | "c" | "png" | "wiring";
  /** --c-name */
  cName?: string;
  /** --c-type */
  cType?: "uint8_t" | "uint16_t";
  /** --c-attribute */
  cAttribute?: string;
  /** --frames: every frame of an animated GIF. */
  frames?: boolean;
  /** --test-card: the panel test card; the bytes are ignored. */
  testCard?: boolean;
  /** --max-pixels: larger pictures are refused before decoding. */
  maxPixels?: number | string;
  /**
   * The input's file name, as zlvconvert's input argument: names the C
   * output's array and comment. Without it the bytes are taken as standard
   * input is; a File's name or a path given as the input is the default.
   * The name never decides what the input is: its content does. Bytes
   * starting with the mode byte 2 or 4 are a .zlv, taken as it is (only
   * rotate, flip and panelFix apply); anything else is a picture, told by
   * its first bytes whatever the name's extension.
   */
  name?: string;
  /** -o: the output's file name (the C array's name comes from it). */
  output?: string;
  /**
   * With testCard and format "png" (no alsoFormats): the card made without
   * a fix, as a panel with the panelFix faults shows it; what a user
   * compares with their own panel (the page's simulated panel).
   */
  simulate?: boolean;
  /** Also hand back the fitted picture, before the panel's levels. */
  fitted?: boolean;
  /**
   * Further outputs of the same picture, from the same decode, in `also`:
   * each named after `output` with its format's extension (the C array's
   * name too). The C options need `format` "c", as ever.
   */
  alsoFormats?: Array<'zlv' | 'c' | 'png' | 'wiring'>;
}

export interface Converted {
  /** The output file's bytes. */
  bytes: Uint8Array;
  width: number;
  height: number;
  /**
   * 2: two pixels in three bytes; 4: one pixel in two bytes. The .zlv's (and
   * rgb444's) packing; for any other panel format always 2, telling nothing.
   */
  mode: 2 | 4;
  /** The size rule made an odd width even ("2 bytes/pixel"). */
  widthAdjusted: boolean;
  /** With `alsoFormats`: each further format's bytes (a frame's, for frames). */
  also?: { [format: string]: Uint8Array };
}

export interface ConvertedFrame extends Converted {
  delayMs: number;
}

export interface ConvertResult extends Converted {
  /** With `frames`: each frame (as .zlv bytes when `format` is "c"). */
  frames?: ConvertedFrame[];
  /** With `fitted`: 3 bytes (R, G, B) a pixel, rows top to bottom. */
  fitted?: { width: number; height: number; rgb: Uint8Array };
}

/**
 * The stable `code` of every error the module throws, so that callers need
 * not parse the message (which is zlvconvert's text, and may be reworded):
 * - "ERR_ZELVANE_CANNOT_DECODE": not a picture the module reads, or a
 *   damaged or cut one, or a malformed .zlv ("cannot decode (...)",
 *   "not a well-formed .zlv file (...)").
 * - "ERR_ZELVANE_TOO_LARGE": more pixels than maxPixels, or more memory
 *   than the decoders' budget ("picture too large (...)").
 * - "ERR_ZELVANE_OUT_OF_MEMORY": the memory ran out ("out of memory",
 *   "not enough memory (...)").
 * - "ERR_ZELVANE_BAD_OPTION": an unknown option, a wrong value, or options
 *   that do not go together (an Error).
 * - "ERR_ZELVANE_OPTION_TYPE": an option, or the options, of a wrong type (a TypeError).
 * - "ERR_ZELVANE_INPUT_TYPE": the input of a wrong type (a TypeError).
 * - "ERR_ZELVANE_CANNOT_READ": a path (node) that is no readable file
 *   ("no such file", "permission denied", "is a folder, not a picture").
 * - "ERR_ZELVANE_LOAD_FAILED": the worker or the WebAssembly code cannot load.
 * - "ERR_ZELVANE_CONVERSION_FAILED": any other failure.
 */
export type ErrorCode =
  | "ERR_ZELVANE_CANNOT_DECODE"
  | "ERR_ZELVANE_TOO_LARGE"
  | "ERR_ZELVANE_OUT_OF_MEMORY"
  | "ERR_ZELVANE_BAD_OPTION"
  | "ERR_ZELVANE_OPTION_TYPE"
  | "ERR_ZELVANE_INPUT_TYPE"
  | "ERR_ZELVANE_CANNOT_READ"
  | "ERR_ZELVANE_LOAD_FAILED"
  | "ERR_ZELVANE_CONVERSION_FAILED";

/** What convert(), encode() and ready() reject with (a TypeError for the *_TYPE codes). */
export interface ZelvaneError extends Error {
  code: ErrorCode;
}

/**
 * The input: the file's bytes, a Blob or File (a File's name is the default
 * `name`), or in node a file's path (the default `name` too). A Blob, a File
 * and a path are read as the decoders ask for them, never whole; bytes are
 * never copied into the WebAssembly memory, but read while the conversion
 * runs: leave them unchanged until the promise settles. null or undefined:
 * no bytes (for testCard).
 */
export type Input = Uint8Array | ArrayBufferView | ArrayBuffer | Blob | string | null | undefined;

/**
 * Converts one picture (JPEG, PNG, GIF, BMP, TIFF) or takes a .zlv as it is.
 * Rejects with a ZelvaneError whose message is zlvconvert's text for the
 * failure, e.g. "cannot decode (not an AVIF, BMP, GIF, HEIC, JPEG, JPEG XL, PNG, TIFF or WebP file)".
 */
export function convert(input: Input, options?: ConvertOptions): Promise<ConvertResult>;

/**
 * The `format` output of a .zlv convert() made from the picture
 * `options.name`. Its errors start "encode()" (frames and testCard do not apply).
 */
export function encode(zlvBytes: Uint8Array | ArrayBufferView | ArrayBuffer | Blob, options?: ConvertOptions): Promise<Converted>;

/** Starts the worker and loads the WebAssembly code now instead of at the first call. */
export function ready(): Promise<void>;

/**
 * Bytes of WebAssembly memory the converter holds now. 0 when none is
 * loaded: before the first call, and after a conversion that grew it past
 * 64 MB, whose worker is then ended and its memory returned (the next call
 * starts a fresh one).
 */
export function memoryBytes(): Promise<number>;
