// The page script at load and its theme switch.
'use strict';

const assert = require('node:assert/strict');
const { browserTest } = require('./support/harness.js');
const { placeHooksFixture } = require('./support/fixture.js');

const FIXTURE = '/static/fixture.html';
const prepare = (program) => placeHooksFixture(program);

// The root's attribute, the stored choice and one property of each palette.
function theme(page) {
  return page.evaluate(() => {
    const style = getComputedStyle(document.documentElement);
    let stored;
    try {
      stored = localStorage.getItem('orv-theme');
    } catch (error) {
      stored = 'unreadable';
    }
    return { attribute: document.documentElement.getAttribute('data-theme'), stored,
             app: style.getPropertyValue('--bg').trim(), kit: style.getPropertyValue('--orv-bg').trim() };
  });
}
const DARK = { app: '#14161a', kit: '#0f1318' };
const LIGHT = { app: '#f1f1ee', kit: '#ffffff' };

browserTest('the theme button switches away from a dark preference and the choice survives a reload',
            { colorScheme: 'dark', prepare }, async ({ page }) => {
  await page.goto(FIXTURE);
  assert.deepEqual(await theme(page), { attribute: null, stored: null, ...DARK });
  await page.click('#theme');
  assert.deepEqual(await theme(page), { attribute: 'light', stored: 'light', ...LIGHT });
  await page.reload();
  assert.deepEqual(await theme(page), { attribute: 'light', stored: 'light', ...LIGHT });
  await page.click('#theme');
  await page.reload();
  assert.deepEqual(await theme(page), { attribute: 'dark', stored: 'dark', ...DARK });
});

browserTest('a chosen theme no longer follows the browser preference',
            { colorScheme: 'light', prepare }, async ({ page }) => {
  await page.goto(FIXTURE);
  assert.deepEqual(await theme(page), { attribute: null, stored: null, ...LIGHT });
  await page.click('#theme');
  assert.deepEqual(await theme(page), { attribute: 'dark', stored: 'dark', ...DARK });
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.emulateMedia({ colorScheme: 'light' });
  await page.reload();
  assert.deepEqual(await theme(page), { attribute: 'dark', stored: 'dark', ...DARK });
});

browserTest('a stored value of another kind is set as it is and the next switch gives dark',
            { colorScheme: 'light', prepare }, async ({ page }) => {
  await page.goto(FIXTURE);
  await page.evaluate(() => localStorage.setItem('orv-theme', 'sepia'));
  await page.reload();
  assert.deepEqual(await theme(page), { attribute: 'sepia', stored: 'sepia', ...LIGHT });
  await page.emulateMedia({ colorScheme: 'dark' });
  assert.deepEqual(await theme(page), { attribute: 'sepia', stored: 'sepia', ...DARK });
  await page.click('#theme');
  assert.deepEqual(await theme(page), { attribute: 'dark', stored: 'dark', ...DARK });
});

browserTest('without local storage the theme still switches, for the page only',
            { colorScheme: 'dark', prepare }, async ({ page }) => {
  await page.addInitScript(() => {
    const refuse = () => { throw new DOMException('storage is switched off', 'SecurityError'); };
    Storage.prototype.getItem = refuse;
    Storage.prototype.setItem = refuse;
  });
  await page.goto(FIXTURE);
  assert.deepEqual(await theme(page), { attribute: null, stored: 'unreadable', ...DARK });
  await page.click('#theme');
  assert.deepEqual(await theme(page), { attribute: 'light', stored: 'unreadable', ...LIGHT });
  await page.reload();
  assert.deepEqual(await theme(page), { attribute: null, stored: 'unreadable', ...DARK });
});

browserTest('the page script declares no global name', { prepare }, async ({ page }) => {
  await page.goto(FIXTURE);
  // A window of the same origin that never ran the script names what every window has.
  const added = await page.evaluate(() => {
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    const own = new Set(Object.getOwnPropertyNames(frame.contentWindow));
    const names = Object.getOwnPropertyNames(window).filter((n) => !own.has(n) && !/^\d+$/.test(n));
    frame.remove();
    return names;
  });
  assert.deepEqual(added, []);
});
