import { opener } from '../bridge';
import { SITE_HOST, SOCIAL_PROFILE_URL } from '../config';

/** Opens a page of the maker's web site in the system browser; `path` must be a path on that site. */
export async function openFrontendPage(path: string): Promise<void> {
  const site = new URL(`https://${SITE_HOST}`);
  const url = new URL(path, site);
  // "//elsewhere", "/\elsewhere" or "https://elsewhere" would leave the site.
  if (!path.startsWith('/') || url.origin !== site.origin) {
    throw new Error(`not a path of the web site: ${JSON.stringify(path)}`);
  }
  await opener.openUrl(url.href);
}

export const openSignupPage = () => openFrontendPage('/signup');
export const openForgotPasswordPage = () => openFrontendPage('/forgot-password');

/**
 * Opens the maker's social profile in the system browser. The address is a
 * build setting and the browser opens whatever it is given, so anything but
 * an https address is logged and left alone.
 */
export async function openSocialProfile(address: string = SOCIAL_PROFILE_URL): Promise<void> {
  let url: URL | undefined;
  try {
    url = new URL(address);
  } catch {
    url = undefined;
  }
  if (url?.protocol !== 'https:') {
    console.error('the social profile address is not an https URL:', JSON.stringify(address));
    return;
  }
  await opener.openUrl(url.href);
}
