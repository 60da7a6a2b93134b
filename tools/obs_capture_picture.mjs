#!/usr/bin/env node
// Takes the wizard's window-capture picture for real: the widget runs on a
// virtual X screen beside Debian's obs-studio, a window capture of it is added
// through OBS's own remote-control server, and the screen is shot while the
// capture's properties dialog shows. Needs (by hand, once): obs-studio,
// openbox, x11-apps (xwd), netpbm (xwdtopnm), webp (cwebp); run with
//   node --experimental-websocket tools/obs_capture_picture.mjs
// after the program is built (build/quavely).
import { execFileSync, execSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const root = new URL('..', import.meta.url).pathname;
const out = join(root, 'ui/public/wizard/quavely-obs-settings.webp');
const WIDTH = 1920;
const HEIGHT = 1440;
const PORT = 4455;
const DISPLAY = ':93';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const home = mkdtempSync(join(tmpdir(), 'obs-picture-'));
const env = { ...process.env, HOME: home, DISPLAY, XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data'),
  XDG_RUNTIME_DIR: join(home, 'run'), LIBGL_ALWAYS_SOFTWARE: '1' };
delete env.WAYLAND_DISPLAY;
mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
const children = [];
const start = (cmd, args) => {
  const child = spawn(cmd, args, { env, stdio: 'ignore' });
  children.push(child);
  return child;
};

// The widget as a streamer has it: a theme stored, so it shows at once and no wizard opens.
const dataDir = join(env.XDG_DATA_HOME, 'fr.vantorelworks.quavely');
mkdirSync(dataDir, { recursive: true });
const view = readFileSync(join(root, 'tests/e2e/fixtures/theme.html'), 'utf8');
writeFileSync(join(dataDir, 'theme.json'), JSON.stringify({ theme_data: { themeSlug: null, themeVariantId: null, view } }));
writeFileSync(join(dataDir, 'provider.json'), JSON.stringify({ provider: 'Spotify' }));

// OBS without its first-run assistant, its remote control on, no password, on this machine only.
const obsConfig = join(env.XDG_CONFIG_HOME, 'obs-studio');
mkdirSync(obsConfig, { recursive: true });
writeFileSync(join(obsConfig, 'global.ini'), [
  '[General]', 'FirstRun=true',
  '[OBSWebSocket]', 'FirstLoad=false', 'ServerEnabled=true', `ServerPort=${PORT}`, 'AlertsEnabled=false', 'AuthRequired=false', '',
].join('\n'));

function windowId(title) {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { env, encoding: 'utf8' });
  const line = tree.split('\n').find((l) => l.includes(`"${title}"`) && /\d+x\d+/.test(l) && !/ 1x1\+/.test(l));
  return line ? line.trim().split(/\s+/)[0] : undefined;
}

async function until(check, what, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`no ${what} in time`);
    await sleep(250);
  }
}

function connect() {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(`ws://127.0.0.1:${PORT}`);
    const waiting = new Map();
    let id = 0;
    socket.onerror = () => reject(new Error('no OBS remote control'));
    socket.onmessage = (event) => {
      const { op, d } = JSON.parse(event.data);
      if (op === 0) socket.send(JSON.stringify({ op: 1, d: { rpcVersion: 1 } }));
      if (op === 2) {
        resolve({
          request: (requestType, requestData = {}) => new Promise((done, fail) => {
            const requestId = String((id += 1));
            waiting.set(requestId, (status, data) => (status.result ? done(data) : fail(new Error(`${requestType}: ${status.comment}`))));
            socket.send(JSON.stringify({ op: 6, d: { requestType, requestId, requestData } }));
          }),
          close: () => socket.close(),
        });
      }
      if (op === 7) waiting.get(d.requestId)?.(d.requestStatus, d.responseData);
    };
  });
}

try {
  start('Xvfb', [DISPLAY, '-screen', '0', `${WIDTH}x${HEIGHT}x24`, '+extension', 'Composite', '-nolisten', 'tcp']);
  await sleep(1000);
  // OBS lists windows to capture only under a window manager that names them;
  // this one fills the screen with the properties dialog.
  mkdirSync(join(env.XDG_CONFIG_HOME, 'openbox'), { recursive: true });
  writeFileSync(join(env.XDG_CONFIG_HOME, 'openbox/rc.xml'), `<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"><applications>
  <application title="Properties for*"><maximized>yes</maximized><decor>yes</decor></application>
</applications></openbox_config>`);
  start('openbox', ['--config-file', join(env.XDG_CONFIG_HOME, 'openbox/rc.xml')]);
  await sleep(1000);
  start('dbus-run-session', ['--', join(root, 'build/quavely')]);
  await until(() => windowId('quavely'), 'widget window');
  start('obs', ['--multi', '--disable-shutdown-check', '--disable-updater']);
  const obs = await until(() => connect().catch(() => undefined), 'OBS remote control');
  await obs.request('CreateInput', { sceneName: 'Scene', inputName: 'quavely', inputKind: 'xcomposite_input', inputSettings: {} });
  // The widget's window among those OBS offers, chosen by the value OBS itself gives it.
  const { propertyItems } = await until(async () => {
    const listed = await obs.request('GetInputPropertiesListPropertyItems', { inputName: 'quavely', propertyName: 'capture_window' });
    return listed.propertyItems.some((item) => item.itemName === 'quavely') && listed;
  }, 'widget window in OBS');
  const chosen = propertyItems.find((item) => item.itemName === 'quavely');
  await obs.request('SetInputSettings', { inputName: 'quavely', inputSettings: { capture_window: chosen.itemValue, exclude_alpha: true } });
  await sleep(1500);
  await obs.request('OpenInputPropertiesDialog', { inputName: 'quavely' });
  // The dialog and its preview take a while to draw with software rendering.
  await sleep(10000);
  const ppm = execSync(`xwd -root -silent -display ${DISPLAY} | xwdtopnm 2>/dev/null`, { env, maxBuffer: 64 * 1024 * 1024 });
  const ppmFile = join(home, 'screen.ppm');
  writeFileSync(ppmFile, ppm);
  execFileSync('cwebp', ['-quiet', '-q', '85', ppmFile, '-o', out]);
  obs.close();
  console.log(`${out} ${WIDTH} × ${HEIGHT}`);
} finally {
  for (const child of children.reverse()) child.kill();
  await sleep(500);
  rmSync(home, { recursive: true, force: true });
}
