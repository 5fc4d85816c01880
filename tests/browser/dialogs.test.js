// Opening and closing dialogs through the page script's hooks.
'use strict';

const assert = require('node:assert/strict');
const { browserTest } = require('./support/harness.js');
const { placeHooksFixture } = require('./support/fixture.js');

const FIXTURE = '/static/fixture.html';
const prepare = (program) => placeHooksFixture(program);

function dialog(page, id) {
  return page.$eval(`#${id}`, (d) => ({ open: d.open, modal: d.matches(':modal') }));
}
const SHUT = { open: false, modal: false };
const MODAL = { open: true, modal: true };

browserTest('a dialog opens as a modal dialog and closes from inside', { prepare }, async ({ page }) => {
  await page.goto(FIXTURE);
  assert.deepEqual(await dialog(page, 'terms'), SHUT);
  await page.click('[data-orv-open=terms]');
  assert.deepEqual(await dialog(page, 'terms'), MODAL);
  assert.equal(await page.$eval('#terms', (d) => getComputedStyle(d, '::backdrop').backgroundColor),
               'rgba(10, 10, 14, 0.55)');
  await page.click('#close-terms');
  assert.deepEqual(await dialog(page, 'terms'), SHUT);

  // The kit's dialog, closed by a click on an element inside the close hook.
  await page.click('[data-orv-open=kit]');
  assert.deepEqual(await dialog(page, 'kit'), MODAL);
  assert.equal(await page.$eval('#kit', (d) => getComputedStyle(d, '::backdrop').backgroundColor),
               'rgba(0, 0, 0, 0.45)');
  await page.click('#close-kit');
  assert.deepEqual(await dialog(page, 'kit'), SHUT);
});

browserTest('open and close hooks with nothing to act on change nothing', { prepare }, async ({ page }) => {
  await page.goto(FIXTURE);
  for (const hook of ['#open-missing', '#open-table', '#close-outside']) await page.click(hook);
  assert.equal(await page.$$eval('dialog[open]', (open) => open.length), 0);
  // The page still answers its hooks afterwards.
  await page.click('[data-orv-open=terms]');
  assert.deepEqual(await dialog(page, 'terms'), MODAL);
});
