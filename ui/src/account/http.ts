import { ofetch, type FetchContext } from 'ofetch';

import { getCurrentLanguage } from '../services/language';
import { getAppVersion } from '../services/platform';
import { appConfig } from '../config';
import { describeFailure } from './failure';
import { ensureToken } from './token';

/** The account service's base address; every API path is appended to it. */
export const API_BASE = `${appConfig.apiHost}/api`;
const SERVICE_ORIGIN = new URL(API_BASE).origin;

// A GET is tried once more on these (and when no reply came); a POST never is.
const RETRY_STATUS_CODES = [408, 409, 425, 429, 500, 502, 503, 504];

let version: Promise<string | undefined> | undefined;

// Asked of the shell once per window; without it requests go without the header.
function appVersion(): Promise<string | undefined> {
  version ??= getAppVersion().then(
    (value) => value || undefined,
    (err: unknown) => {
      console.warn('[api] application version unavailable:', describeFailure(err));
      return undefined;
    },
  );
  return version;
}

async function stamp({ options }: FetchContext): Promise<void> {
  const headers = new Headers(options.headers);
  headers.set('Accept-Language', getCurrentLanguage());
  const current = await appVersion();
  if (current !== undefined) headers.set('X-App-Version', current);
  options.headers = headers;
}

function targetOf(input: RequestInfo | URL): URL {
  return new URL(input instanceof Request ? input.url : String(input), document.baseURI);
}

// The token each answer's request carried: a refusal counts against that
// token only, not against one that was read or stored meanwhile, and a
// request that went out without any (a busy vault) refuses nothing.
const bearers = new WeakMap<Response, string>();

/**
 * The authenticated client's transport: the request is final here (base
 * applied), so the bearer goes exactly to the account service's own origin
 * and is never part of the options a failure carries.
 */
async function fetchWithBearer(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const headers = new Headers(init?.headers);
  headers.delete('Authorization');
  let sent: string | undefined;
  if (targetOf(input).origin === SERVICE_ORIGIN) {
    sent = await ensureToken();
    if (sent !== undefined) headers.set('Authorization', `Bearer ${sent}`);
  }
  const response = await globalThis.fetch(input, { ...init, headers });
  if (sent !== undefined) bearers.set(response, sent);
  return response;
}

/** The token that a 401 answer refused; undefined for any other failure and for a request sent without a token. */
export function refusedToken(err: unknown): string | undefined {
  const failure = err as { statusCode?: unknown; response?: unknown } | null | undefined;
  if (failure?.statusCode !== 401 || !(failure.response instanceof Response)) return undefined;
  return bearers.get(failure.response);
}

/** The account service without the account's token. */
export const publicApi = ofetch.create({
  baseURL: API_BASE,
  headers: { Accept: 'application/json' },
  retryStatusCodes: RETRY_STATUS_CODES,
  onRequest: stamp,
});

/** The account service with the account's token, when one is stored. */
export const authApi = publicApi.create({}, { fetch: fetchWithBearer });
