// A stand-in for the account service: answers what a test scripted, records
// what the pages sent. Bound to 127.0.0.1 only.

import { createServer, type IncomingHttpHeaders, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface AccountRequest {
  method: string;
  /** Without the query. */
  path: string;
  /** The query string with its "?", or "". */
  query: string;
  headers: IncomingHttpHeaders;
  body: string;
}

export interface AccountAnswer {
  /** Default 200. */
  status?: number;
  /** Sent as JSON; no body when undefined. */
  body?: unknown;
  headers?: Record<string, string>;
  /** Wait this long before answering. */
  delayMs?: number;
}

export type AccountRoute = AccountAnswer | ((request: AccountRequest) => AccountAnswer | Promise<AccountAnswer>);

function routeKey(method: string, path: string): string {
  return `${method.toUpperCase()} ${path}`;
}

export class AccountService {
  /** Every request received, preflights included, in order. */
  readonly requests: AccountRequest[] = [];
  private readonly routes = new Map<string, AccountRoute>();
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();

  private constructor(
    private readonly server: Server,
    /** "http://127.0.0.1:PORT", no trailing slash. */
    readonly url: string,
  ) {}

  static async start(): Promise<AccountService> {
    let service: AccountService | undefined;
    const server = createServer((request, response) => {
      const chunks: Buffer[] = [];
      request.on('data', (chunk: Buffer) => chunks.push(chunk));
      request.on('end', () => {
        const target = request.url ?? '/';
        const q = target.indexOf('?');
        void service!.answer(
          {
            method: request.method ?? 'GET',
            path: q < 0 ? target : target.slice(0, q),
            query: q < 0 ? '' : target.slice(q),
            headers: request.headers,
            body: Buffer.concat(chunks).toString('utf8'),
          },
          response,
        );
      });
    });
    await new Promise<void>((resolve, reject) => {
      server.once('error', reject);
      server.listen(0, '127.0.0.1', () => resolve());
    });
    const { port } = server.address() as AddressInfo;
    service = new AccountService(server, `http://127.0.0.1:${port}`);
    return service;
  }

  /** Answers `method path` (path without query) this way from now on. */
  route(method: string, path: string, route: AccountRoute): this {
    this.routes.set(routeKey(method, path), route);
    return this;
  }

  /** The requests to `method path`; preflights are the "OPTIONS" ones. */
  received(method: string, path: string): AccountRequest[] {
    return this.requests.filter((r) => r.method === method.toUpperCase() && r.path === path);
  }

  async close(): Promise<void> {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    this.server.closeAllConnections();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }

  private async answer(request: AccountRequest, response: ServerResponse): Promise<void> {
    this.requests.push(request);
    const origin = request.headers.origin;
    const cors: Record<string, string> = { 'Access-Control-Allow-Origin': origin ?? '*', Vary: 'Origin' };

    const preflightMethod = request.headers['access-control-request-method'];
    if (request.method === 'OPTIONS' && preflightMethod !== undefined) {
      const asked = request.headers['access-control-request-headers'];
      response
        .writeHead(204, {
          ...cors,
          'Access-Control-Allow-Methods': preflightMethod,
          ...(asked !== undefined ? { 'Access-Control-Allow-Headers': asked } : {}),
          'Access-Control-Max-Age': '0',
        })
        .end();
      return;
    }

    const route = this.routes.get(routeKey(request.method, request.path));
    if (route === undefined) {
      this.send(response, cors, { status: 404, body: { error: `no route scripted for ${request.method} ${request.path}` } });
      return;
    }
    let answer: AccountAnswer;
    try {
      answer = typeof route === 'function' ? await route(request) : route;
    } catch (err) {
      answer = { status: 500, body: { error: (err as Error).message } };
    }
    if (answer.delayMs !== undefined && answer.delayMs > 0) {
      await new Promise<void>((resolve) => {
        const timer = setTimeout(() => {
          this.timers.delete(timer);
          resolve();
        }, answer.delayMs);
        this.timers.add(timer);
      });
    }
    this.send(response, cors, answer);
  }

  private send(response: ServerResponse, cors: Record<string, string>, answer: AccountAnswer): void {
    if (response.destroyed) return;
    const headers: Record<string, string> = { ...cors, ...answer.headers };
    const scripted = Object.keys(answer.headers ?? {});
    if (scripted.length > 0) headers['Access-Control-Expose-Headers'] = scripted.join(', ');
    const body = answer.body === undefined ? '' : JSON.stringify(answer.body);
    if (answer.body !== undefined && !scripted.some((name) => name.toLowerCase() === 'content-type')) {
      headers['Content-Type'] = 'application/json';
    }
    response.writeHead(answer.status ?? 200, headers).end(body);
  }
}
