import type { IncomingHttpHeaders } from 'node:http';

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
  /** Close the connection without any reply (after `delayMs`). */
  noReply?: boolean;
}

export type AccountRoute = AccountAnswer | ((request: AccountRequest) => AccountAnswer | Promise<AccountAnswer>);

export class AccountService {
  /** Every request received, preflights included, in order. */
  readonly requests: AccountRequest[];
  /** "http://127.0.0.1:PORT", no trailing slash. */
  readonly url: string;
  private constructor(server: unknown, url: string);
  static start(): Promise<AccountService>;
  /** Answers `method path` (path without query) this way from now on. */
  route(method: string, path: string, route: AccountRoute): this;
  /** The requests to `method path`; preflights are the "OPTIONS" ones. */
  received(method: string, path: string): AccountRequest[];
  close(): Promise<void>;
}
