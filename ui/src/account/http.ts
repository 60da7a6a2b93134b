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

/**
 * The authenticated client's transport: the request is final here (base
 * applied), so the bearer goes exactly to the account service's own origin
 * and is never part of the options a failure carries.
 */
async function fetchWithBearer(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const headers = new Headers(init?.headers);
  headers.delete('Authorization');
  if (targetOf(input).origin === SERVICE_ORIGIN) {
    const current = await ensureToken();
    if (current !== undefined) headers.set('Authorization', `Bearer ${current}`);
  }
  return globalThis.fetch(input, { ...init, headers });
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
