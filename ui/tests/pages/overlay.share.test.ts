// The listened track shared with the account service: once 10 s after it
// starts playing, with sharing on and a signed-in user.

import { describe, expect, it } from 'vitest';

import { run, SETTINGS, showingView, signIn, track, type Overlay } from './overlayScene';

const LISTENING = 'POST /api/user/listening';

async function sharing(options: { signedIn?: boolean; share?: boolean } = {}): Promise<Overlay> {
  return showingView({
    settings: { 'share-listening': options.share ?? true },
    account: {
      [LISTENING]: { status: 201, body: { data: null } },
      // Asked at each share: the account may share.
      'GET /api/app/me': { body: { data: { name: 'Mira Vale', email_verified_at: '2030-01-02T03:04:05Z' } } },
    },
    setup: (core) => {
      if (options.signedIn ?? true) signIn(core, 'token-1');
    },
  });
}

const posts = (o: Overlay) => o.app.account.received('POST', '/api/user/listening');
const songs = (o: Overlay) => posts(o).map((r) => (JSON.parse(r.body) as { song: string }).song);

/** Plays the steps: a track event, then the time it stays the last one. */
async function play(o: Overlay, steps: [title: string, playing: boolean, ms: number][]): Promise<void> {
  for (const [title, isPlaying, ms] of steps) {
    await o.app.emit('listenMusic', track({ title, is_playing: isPlaying }));
    await run(o, ms);
  }
}

describe('the listening share', () => {
  it('posts a track 10 s after it starts, with its whole artist, and nothing more while it stays', async () => {
    const o = await sharing();
    const a = track({ title: 'A', artist: 'Nova Lyre \u2014 Label', thumbnail: 'data:image/png;base64,AA==' });
    await o.app.emit('listenMusic', a);
    await run(o, 9_990);
    expect(posts(o)).toEqual([]);
    await run(o, 10);
    await expect.poll(() => posts(o).length).toBe(1);
    const [post] = posts(o);
    expect(JSON.parse(post!.body)).toEqual({ song: 'A', artist: 'Nova Lyre \u2014 Label', cover: 'data:image/png;base64,AA==' });
    expect(post!.headers.authorization).toBe('Bearer token-1');

    for (let i = 0; i < 8; i++) {
      await o.app.emit('listenMusic', a);
      await run(o, 2_500);
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(posts(o)).toHaveLength(1);
  });

  it.each([
    ['A, then B, then A, 10 s each', [['A', true, 10_000], ['B', true, 10_000], ['A', true, 10_000]], ['A', 'B', 'A']],
    ['A paused after 5 s and resumed', [['A', true, 5_000], ['A', false, 2_500], ['A', true, 20_000]], []],
    ['B within 10 s of A', [['A', true, 5_000], ['B', true, 10_000]], ['B']],
  ] as [string, [string, boolean, number][], string[]][])('%s: %j', async (_name, steps, shared) => {
    const o = await sharing();
    await play(o, steps);
    await expect.poll(() => songs(o)).toEqual(shared);
    // Nothing comes later.
    await run(o, 20_000);
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(songs(o)).toEqual(shared);
  });

  it.each([
    ['sharing is turned off during the 10 s', { share: true }, (o: Overlay) => o.core.storeSet(SETTINGS, 'share-listening', false)],
    ['sharing is off', { share: false }, () => {}],
    ['no one is signed in', { signedIn: false }, () => {}],
  ])('posts nothing when %s', async (_name, options, change) => {
    const o = await sharing(options);
    await play(o, [['A', true, 5_000]]);
    change(o);
    await run(o, 10_000);
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(posts(o)).toEqual([]);
  });

  it('sends a web cover as a data URL of its downloaded type, fetched without the token; an empty cover as ""', async () => {
    const o = await sharing();
    o.app.account.route('GET', '/covers/a.png', { body: 'PNG', headers: { 'Content-Type': 'image/png' } });
    await o.app.emit('listenMusic', track({ title: 'A', thumbnail: `${o.app.account.url}/covers/a.png` }));
    await run(o, 10_000);
    await expect.poll(() => posts(o).length).toBe(1);
    // The fake service answers with the JSON text "PNG", quotes included.
    expect(JSON.parse(posts(o)[0]!.body).cover).toBe(`data:image/png;base64,${Buffer.from('"PNG"').toString('base64')}`);
    const [download] = o.app.account.received('GET', '/covers/a.png');
    expect(download!.headers.authorization).toBeUndefined();

    await play(o, [['B', true, 10_000]]);
    await expect.poll(() => posts(o).length).toBe(2);
    expect(JSON.parse(posts(o)[1]!.body).cover).toBe('');
  });
});
