// How long a page test's `expect.poll` waits: what takes a quiet machine
// milliseconds takes seconds on a two-core CI machine under load.
export const POLL_TIMEOUT_MS = 10_000;
