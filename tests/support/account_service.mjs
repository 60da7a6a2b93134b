// A stand-in for the account service: answers what a test scripted, records
// what the pages sent. Bound to 127.0.0.1 only. Plain JavaScript so that both
// the page tests and the end-to-end tests load it as it is.

import { createServer } from 'node:http';

function routeKey(method, path) {
  return `${method.toUpperCase()} ${path}`;
}

export class AccountService {
  /** Every request received, preflights included, in order. */
  requests = [];
  #routes = new Map();
  #timers = new Set();
  #server;

  constructor(server, url) {
    this.#server = server;
    /** "http://127.0.0.1:PORT", no trailing slash. */
    this.url = url;
  }

  static async start() {
    let service;
    const server = createServer((request, response) => {
      const chunks = [];
      request.on('data', (chunk) => chunks.push(chunk));
      request.on('end', () => {
        const target = request.url ?? '/';
        const q = target.indexOf('?');
        void service.#answer(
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
    await new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(0, '127.0.0.1', () => resolve());
    });
    const { port } = server.address();
    service = new AccountService(server, `http://127.0.0.1:${port}`);
    return service;
  }

  /** Answers `method path` (path without query) this way from now on. */
  route(method, path, route) {
    this.#routes.set(routeKey(method, path), route);
    return this;
  }

  /** The requests to `method path`; preflights are the "OPTIONS" ones. */
  received(method, path) {
    return this.requests.filter((r) => r.method === method.toUpperCase() && r.path === path);
  }

  async close() {
    for (const timer of this.#timers) clearTimeout(timer);
    this.#timers.clear();
    this.#server.closeAllConnections();
    await new Promise((resolve) => this.#server.close(() => resolve()));
  }

  async #answer(request, response) {
    this.requests.push(request);
    const origin = request.headers.origin;
    // A fresh connection for every request: a browser resends a request that
    // failed on a reused connection by itself, which would blur how many
    // times the page sent it.
    const cors = { 'Access-Control-Allow-Origin': origin ?? '*', Vary: 'Origin', Connection: 'close' };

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

    const route = this.#routes.get(routeKey(request.method, request.path));
    if (route === undefined) {
      this.#send(response, cors, { status: 404, body: { error: `no route scripted for ${request.method} ${request.path}` } });
      return;
    }
    let answer;
    try {
      answer = typeof route === 'function' ? await route(request) : route;
    } catch (err) {
      answer = { status: 500, body: { error: err.message } };
    }
    if (answer.delayMs !== undefined && answer.delayMs > 0) {
      await new Promise((resolve) => {
        const timer = setTimeout(() => {
          this.#timers.delete(timer);
          resolve();
        }, answer.delayMs);
        this.#timers.add(timer);
      });
    }
    this.#send(response, cors, answer);
  }

  #send(response, cors, answer) {
    if (response.destroyed) return;
    if (answer.noReply === true) {
      // The connection ends before any status line: the client sees a network failure.
      response.socket?.destroy();
      return;
    }
    const headers = { ...cors, ...answer.headers };
    const scripted = Object.keys(answer.headers ?? {});
    if (scripted.length > 0) headers['Access-Control-Expose-Headers'] = scripted.join(', ');
    const body = answer.body === undefined ? '' : JSON.stringify(answer.body);
    if (answer.body !== undefined && !scripted.some((name) => name.toLowerCase() === 'content-type')) {
      headers['Content-Type'] = 'application/json';
    }
    response.writeHead(answer.status ?? 200, headers).end(body);
  }
}
