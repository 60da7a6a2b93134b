import { app, os } from '../bridge';

/** "macos" on the real target, "linux" here. */
export function getPlatform(): Promise<string> {
  return os.platform();
}

export function getAppVersion(): Promise<string> {
  return app.getVersion();
}
