// The account modules as the pages use them. Also an entry of its own,
// "/assets/account.js", sharing the page's module instances: tests drive
// the window's own account state, the sign-in form and the e-mail
// verification alert through it.
export { default as EmailVerificationAlert } from '../components/settings/EmailVerificationAlert.vue';
export { default as FormLogin } from '../components/FormLogin.vue';
export { describeFailure } from './failure';
export { API_BASE, authApi, publicApi } from './http';
export { clearCache, type RequestError, type RequestStatus } from './keyedRequest';
export { accountMayShareNow, endListeningShare, mayShareListening } from './sharing';
export { isRefusedCredentials, signIn } from './signIn';
export { clearToken, ensureToken, loadToken, removeStoredToken, setToken, token, VAULT_CLIENT, VAULT_FILE, VAULT_PASSWORD, TOKEN_RECORD } from './token';
export { isTwitchLinked, TWITCH_CACHE_KEY, TWITCH_CALLBACK_EVENT, useTwitch, useTwitchCallback, type TwitchAccount } from './twitch';
export { fetchUser, USER_CACHE_KEY, useUser, type User } from './user';
