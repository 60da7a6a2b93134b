import { describe, expect, it } from 'vitest';

import { sanitizeThemeView } from './sanitize';

const CONTRACT_IDS = [
  'container',
  'song',
  'track',
  'footer',
  'artist',
  'cover',
  'play',
  'pause',
  'prev',
  'next',
  'progress-bar',
  'progress-position',
  'progress-duration',
  'visualizer',
];

function parse(html: string): HTMLElement {
  const root = document.createElement('div');
  root.innerHTML = html;
  return root;
}

describe('sanitizeThemeView', () => {
  it('keeps a leading style element, inline styles, classes, data attributes and every contract id', () => {
    const view =
      '<style>:root{--accent:#f00}#song{color:var(--accent)}</style>' +
      CONTRACT_IDS.map((id) => `<div id="${id}" class="c-${id}" style="width: 10px;" data-visualizer-bar data-x="1"></div>`).join('');
    const root = parse(sanitizeThemeView(view));
    expect(root.querySelector('style')?.textContent).toBe(':root{--accent:#f00}#song{color:var(--accent)}');
    for (const id of CONTRACT_IDS) {
      const el = root.querySelector<HTMLElement>(`[id="${id}"]`);
      expect(el, id).not.toBeNull();
      expect(el!.className).toBe(`c-${id}`);
      expect(el!.style.width).toBe('10px');
      expect({ ...el!.dataset }).toEqual({ visualizerBar: '', x: '1' });
    }
  });

  it.each([
    ['a script element', '<script>window.ran = 1</script><p>x</p>', 'script'],
    ['an event handler attribute', '<img id="cover" src="x" onerror="window.ran = 1">', '[onerror]'],
    ['a javascript: link', '<a id="prev" href="javascript:window.ran=1">p</a>', '[href]'],
    ['a handler inside svg', '<svg><a href="javascript:alert(1)"><circle onload="x()"/></a></svg>', '[href],[onload]'],
    ['an iframe', '<iframe src="https://example.com"></iframe>', 'iframe'],
    ['markup after a "</style" in CSS', '<style>/* </style><img id="cover" src=x onerror="window.ran = 1"> */</style>', '[onerror]'],
    [
      'a style that would be read again inside math',
      '<form><math><mtext></form><form><mglyph><style></math><img id="cover" src=x onerror="window.ran = 1">',
      'img',
    ],
    ['a popover and its opener', '<button id="play" popovertarget="p" popovertargetaction="show">o</button><div id="p" popover="manual">x</div>', '[popover],[popovertarget],[popovertargetaction]'],
    ['an invoker showing a dialog modally', '<button id="play" commandfor="d" command="show-modal">o</button><dialog id="d">x</dialog>', '[commandfor],[command]'],
    ['an interest invoker', '<a id="prev" href="#" interestfor="p">o</a><div id="p" popover="hint">x</div>', '[interestfor],[popover]'],
    ['a select, whose picker may be styled into the top layer', '<select id="s"><option>1</option></select>', 'select'],
  ])('removes %s', (_name, view, selector) => {
    const root = parse(sanitizeThemeView(view));
    expect(root.querySelector(selector)).toBeNull();
  });

  // Each text here once took its whole stylesheet with it.
  it.each([
    ['a tag in a comment', '/* <img id="cover"> on the left */ #container { width: 360px; }'],
    ['a heart in a string', '#song::after { content: "<3"; }'],
    ['a closing tag in a string', '#song::after { content: "</b>"; }'],
    ['markup comment marks', '/* <!-- not a comment --> */ #song { color: red; }'],
    ['a longer name after "</style"', '/* see </style-guide> */ #song { color: red; }'],
  ])('keeps a stylesheet with %s whole, and the markup after it', (_name, css) => {
    const root = parse(sanitizeThemeView(`<style media="screen">${css}</style><div id="container"><span id="song">t</span></div>`));
    const style = root.querySelector('style');
    expect(style?.textContent).toBe(css);
    expect(style?.getAttribute('media')).toBe('screen');
    expect(root.querySelector('#container > #song')?.textContent).toBe('t');
  });

  it('puts the styles first, in their order, wherever they stood', () => {
    const root = parse(
      sanitizeThemeView('<div id="container"><style>/* <a> */ a {}</style><p>x</p></div><style>b {}</style><svg><style>c {}</style></svg>'),
    );
    expect([...root.children].map((el) => el.localName)).toEqual(['style', 'style', 'div', 'svg']);
    expect([...root.querySelectorAll('style')].map((el) => el.textContent)).toEqual(['/* <a> */ a {}', 'b {}', 'c {}']);
    expect(root.querySelector('#container')!.innerHTML).toBe('<p>x</p>');
  });

  it('keeps the rest of an element whose handler it removes', () => {
    const root = parse(sanitizeThemeView('<button id="play" class="b" onclick="steal()">▶</button>'));
    expect(root.innerHTML).toBe('<button id="play" class="b">▶</button>');
  });
});

describe('sanitizeThemeView and what a view may load', () => {
  it.each([
    ['an imported sheet in a style', '<style>@import url("https://x.test/a.css"); #song { color: red; }</style>', '@import'],
    ['an imported sheet in an svg style', '<svg><style>@import url(https://x.test/a.css);</style></svg>', '@import'],
    ['an escaped import', '<style>@\\69mport url(https://x.test/a.css);</style>', 'x.test'],
    ['a video', '<video src="https://x.test/v.mp4" poster="https://x.test/p.png"></video>', 'x.test'],
    ['an audio track', '<audio src="https://x.test/a.mp3"><track src="https://x.test/t.vtt"></audio>', 'x.test'],
    ['a style sheet link', '<link rel="stylesheet" href="https://x.test/a.css">', 'x.test'],
    ['a base address', '<base href="https://x.test/">', 'x.test'],
    ['a refresh', '<meta http-equiv="refresh" content="0;url=https://x.test/">', 'x.test'],
  ])('keeps out %s', (_name, view, trace) => {
    expect(sanitizeThemeView(view)).not.toContain(trace);
  });

  it('keeps the rules after a removed import and the pictures of the view', () => {
    const root = parse(sanitizeThemeView('<style>@import url(a.css);#song{color:red}</style><img id="cover" src="https://x.test/c.png">'));
    expect(root.querySelector('style')?.textContent).toBe('#song{color:red}');
    expect(root.querySelector('img')?.getAttribute('src')).toBe('https://x.test/c.png');
  });
});
