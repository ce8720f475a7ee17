// Zelvane's converter: pictures to .zlv bitmap data for 130 x 130 panels,
// the same bytes as zlvconvert for the same file and options.

export interface ConvertOptions {
  /** --stretch: 130 x 130 whatever the picture ("Stretch to fit"). */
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
  /** --panel-fix: the faults to make up for, as zlvconvert names them. */
  panelFix?: string | string[];
  /** --keep-orientation: the stored rows, not the file's orientation tag. */
  keepOrientation?: boolean;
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
  maxPixels?: number;
  /**
   * The input's file name, as zlvconvert's input argument: names the C
   * output's array and comment, and makes a name ending ".zlv" a .zlv
   * input. Without it the bytes are taken as standard input is.
   */
  name?: string;
  /** -o: the output's file name (the C array's name comes from it). */
  output?: string;
  /** Also hand back the fitted picture, before the panel's 16 levels. */
  fitted?: boolean;
}

export interface Converted {
  /** The output file's bytes. */
  bytes: Uint8Array;
  width: number;
  height: number;
  /** 2: two pixels in three bytes; 4: one pixel in two bytes. */
  mode: 2 | 4;
  /** The size rule made an odd width even ("2 bytes/pixel"). */
  widthAdjusted: boolean;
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
 * Converts one picture (JPEG, PNG, GIF, BMP, TIFF) or takes a .zlv as it is.
 * Throws an Error whose message is zlvconvert's text for the failure, e.g.
 * "cannot decode (not a BMP, GIF, JPEG, PNG, TIFF or WebP file)".
 */
export function convert(bytes: Uint8Array | ArrayBuffer | null, options?: ConvertOptions): Promise<ConvertResult>;

/** The `format` output of a .zlv convert() made from the picture `options.name`. */
export function encode(zlvBytes: Uint8Array | ArrayBuffer, options?: ConvertOptions): Promise<Converted>;

/** Loads the WebAssembly code now instead of at the first call. */
export function ready(): Promise<void>;

/** Bytes of memory the WebAssembly code has grown to (its peak: wasm memory never shrinks); 0 before loading. */
export function memoryBytes(): Promise<number>;
