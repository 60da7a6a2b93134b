// Text rewrites that move a theme view written for a whole page into a shadow root.

/** Every `:root` rule, `:root` directly followed by its brace, becomes a `:host` rule. */
export function rootToHost(html: string): string {
  return html.replace(/:root(?=\s*\{)/g, ':host');
}

/**
 * Deletes each `:host { … }` block, up to its first closing brace: the
 * theme's own root variables go, so the variant's alone apply.
 */
export function withoutHostBlocks(css: string): string {
  return css.replace(/:host\s*\{[^}]*\}/g, '');
}

/** The variables sheet's text: the variant's declarations on the host; nothing when it has none. */
export function variablesRule(cssVariables: unknown): string {
  return typeof cssVariables === 'string' && cssVariables !== '' ? `:host {${cssVariables}}` : '';
}

/** The zoom that shrinks a container `container` px wide into a host `host` px wide; never above 1. */
export function fitZoom(host: number, container: number): number {
  return container > host && host > 0 && container > 0 ? host / container : 1;
}
