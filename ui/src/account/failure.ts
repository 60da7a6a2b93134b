/**
 * How a failure goes into a log line: its message only. A request failure
 * also carries the request's options (headers, body), which may hold the
 * token or a password.
 */
export function describeFailure(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}
