import { opener } from '../bridge';
import { SITE_HOST } from '../config';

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
