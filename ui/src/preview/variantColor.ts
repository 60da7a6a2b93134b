// The custom properties a variant's swatch takes its colour from, best first.
const SWATCH_PROPERTIES = ['--container-background', '--player-background', '--container-background-color', '--pc-overlay'];

// A name directly followed, after blanks, by its colon: so `--container-background`
// never matches `--container-background-color`.
const declarations = SWATCH_PROPERTIES.map((name) => new RegExp(`${name}\\s*:\\s*([^;]+)`));

/** The colour of a variant's swatch, read from its `css_variables`; "transparent" when it names none. */
export function extractVariantBgColor(cssVariables: unknown): string {
  if (typeof cssVariables !== 'string' || cssVariables === '') return 'transparent';
  for (const declaration of declarations) {
    const value = declaration.exec(cssVariables)?.[1];
    if (value !== undefined) return value.trim();
  }
  return 'transparent';
}
