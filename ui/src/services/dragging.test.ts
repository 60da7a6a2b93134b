import { afterEach, beforeAll, describe, expect, it } from 'vitest';

import { barrier, withFakeShell } from '../../tests/support/withFakeShell';
import { enableWindowDragging } from './dragging';

const fake = withFakeShell();

beforeAll(() => {
  // A second call must not add a second listener (one drag per press below).
  enableWindowDragging();
  enableWindowDragging();
});

afterEach(() => {
  document.body.innerHTML = '';
});

// Each fixture marks the pressed element with data-press.
describe('enableWindowDragging', () => {
  it.each([
    ['a switch', '<div class="panel"><button role="switch" data-press>on</button></div>', 0],
    ['the icon inside a button', '<button><svg><path data-press /></svg></button>', 0],
    ['a link', '<a href="/x"><span data-press>FAQ</span></a>', 0],
    ['a label', '<label>Language <span data-press>(required)</span></label>', 0],
    ['an input', '<input data-press>', 0],
    ['a select', '<select data-press><option>en</option></select>', 0],
    ['a text area', '<textarea data-press></textarea>', 0],
    ['inside a fieldset', '<fieldset><legend data-press>Source</legend></fieldset>', 0],
    ['a radio in a radio group', '<div role="radiogroup"><div role="radio"><span data-press>A</span></div></div>', 0],
    ['a checkbox', '<div role="checkbox" data-press></div>', 0],
    ['a presentation element', '<div role="presentation"><p data-press>x</p></div>', 0],
    ['inside a data-no-drag element', '<div data-no-drag><div><p data-press>cover</p></div></div>', 0],
    ['empty panel space', '<div class="panel"><p data-press>Now playing</p></div>', 1],
    ['a plain role', '<div role="group"><span data-press>x</span></div>', 1],
  ])('pressing %s starts %i drags', async (_name, html, drags) => {
    document.body.innerHTML = html;
    document.querySelector('[data-press]')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
    await barrier();
    expect(fake().core.callsTo('window|start_dragging')).toHaveLength(drags);
  });

  it('drags on any mouse button', async () => {
    document.body.innerHTML = '<div class="panel"></div>';
    document.querySelector('.panel')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 2 }));
    await barrier();
    expect(fake().core.callsTo('window|start_dragging')).toEqual([{ label: 'main' }]);
  });
});
