// Serves a build of the pages as the program does from its embedded table:
// the table holds the build's files by path, so a request can only ever name
// one of them, whatever dots or escapes it carries.

import { readFile, readdir } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';

const TYPES: Record<string, string> = {
  html: 'text/html; charset=utf-8',
  js: 'text/javascript; charset=utf-8',
  mjs: 'text/javascript; charset=utf-8',
  css: 'text/css; charset=utf-8',
  json: 'application/json',
  map: 'application/json',
  svg: 'image/svg+xml',
  png: 'image/png',
  webp: 'image/webp',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  ico: 'image/x-icon',
  woff2: 'font/woff2',
  woff: 'font/woff',
  ttf: 'font/ttf',
  otf: 'font/otf',
  txt: 'text/plain; charset=utf-8',
  wasm: 'application/wasm',
};

export function mimeFor(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  if (dot < 0) return 'application/octet-stream';
  return TYPES[name.slice(dot + 1).toLowerCase()] ?? 'application/octet-stream';
}

/** The table key a request path is answered with, in the program's order; undefined when even "/index.html" is missing. */
export function lookupAsset(files: ReadonlySet<string>, requestPath: string): string | undefined {
  const path = requestPath.replace(/[?#].*$/s, '');
  const index = path.endsWith('/') ? `${path}index.html` : `${path}/index.html`;
  return [path, `${path}.html`, index, '/index.html'].find((key) => files.has(key));
}

/** Every regular file under `root`, keyed "/a/b.js"; links are left out so nothing outside is reachable. */
export async function assetTable(root: string): Promise<Map<string, string>> {
  const table = new Map<string, string>();
  async function walk(folder: string, prefix: string): Promise<void> {
    for (const entry of await readdir(folder, { withFileTypes: true })) {
      const key = `${prefix}/${entry.name}`;
      if (entry.isDirectory()) await walk(join(folder, entry.name), key);
      else if (entry.isFile()) table.set(key, join(folder, entry.name));
    }
  }
  await walk(root, '');
  return table;
}

export interface StaticServer {
  /** "http://127.0.0.1:PORT", no trailing slash. */
  readonly origin: string;
  close(): Promise<void>;
}

export interface ServeOptions {
  /** Written into the pages as the program's shell does: the account service's origin. */
  apiHost?: string;
}

/** The HTML as the program serves it: its placeholders filled in, escaped to stay inside their JSON string. */
export function fillPageValues(html: string, options: ServeOptions): string {
  if (options.apiHost === undefined) return html;
  const escaped = JSON.stringify(options.apiHost)
    .slice(1, -1)
    .replace(/[<>&]/g, (c) => `\\u00${c.charCodeAt(0).toString(16)}`);
  return html.replaceAll('%QUAVELY_API_HOST%', () => escaped);
}

/** Serves the build folder `root` on 127.0.0.1 at a free port; the folder is read once, at start. */
export async function startStaticServer(root: string, options: ServeOptions = {}): Promise<StaticServer> {
  const table = await assetTable(root);
  const keys = new Set(table.keys());
  const server: Server = createServer((request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const key = lookupAsset(keys, request.url ?? '/');
    if (key === undefined) {
      response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('not found');
      return;
    }
    readFile(table.get(key)!).then(
      (stored) => {
        const body = mimeFor(key).startsWith('text/html') ? Buffer.from(fillPageValues(stored.toString('utf8'), options)) : stored;
        response.writeHead(200, {
          'Content-Type': mimeFor(key),
          'Content-Length': body.length,
          'Cache-Control': 'no-store',
        });
        response.end(request.method === 'HEAD' ? undefined : body);
      },
      (err: Error) => {
        response.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' }).end(err.message);
      },
    );
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve());
  });
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
