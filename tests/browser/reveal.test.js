// Showing and hiding masked values through the page script's reveal hook.
'use strict';

const assert = require('node:assert/strict');
const { browserTest } = require('./support/harness.js');
const { placeHooksFixture } = require('./support/fixture.js');

const FIXTURE = '/static/fixture.html';
const prepare = (program) => placeHooksFixture(program);

function masked(page, selector) {
  return page.$eval(selector, (box) => {
    const button = box.querySelector('[data-orv-reveal]');
    return { text: box.querySelector('[data-orv-secret]').textContent,
             pressed: button.getAttribute('aria-pressed'), label: button.textContent };
  });
}

browserTest('Show reveals a masked value and hides it again', { prepare }, async ({ page }) => {
  await page.goto(FIXTURE);
  assert.deepEqual(await masked(page, '#number'), { text: '******', pressed: null, label: 'Show' });
  await page.click('#number button');
  assert.deepEqual(await masked(page, '#number'),
                   { text: '4111 2222 3333 4444', pressed: 'true', label: 'Show' });
  await page.click('#number button');
  assert.deepEqual(await masked(page, '#number'), { text: '******', pressed: 'false', label: 'Show' });
});

browserTest('a masked value holding markup is shown as text and runs nothing',
            { prepare }, async ({ page, browser }) => {
  await page.goto(FIXTURE);
  await page.click('#markup button');
  const value = `<img src=x onerror="window.__revealed=1;console.error('ran')">`;
  assert.deepEqual(await masked(page, '#markup'), { text: value, pressed: 'true', label: 'Show' });
  // Give a picture that had been made the time to fail and run its handler.
  await page.waitForTimeout(500);
  assert.equal(await page.$$eval('#markup *', (all) => all.map((e) => e.tagName).join(' ')), 'SPAN BUTTON');
  assert.equal(await page.evaluate(() => window.__revealed), undefined);
  assert.deepEqual(browser.requests.filter((url) => new URL(url).pathname.endsWith('/x')), []);
  await page.click('#markup button');
  assert.deepEqual(await masked(page, '#markup'), { text: '******', pressed: 'false', label: 'Show' });
});

browserTest('Show beside a masked input flips it between password and text',
            { prepare }, async ({ page }) => {
  await page.goto(FIXTURE);
  const input = () => page.$eval('.orv-mask', (box) => ({
    type: box.querySelector('input').type, value: box.querySelector('input').value,
    pressed: box.querySelector('button').getAttribute('aria-pressed') }));
  assert.deepEqual(await input(), { type: 'password', value: 'correct-horse-battery', pressed: null });
  await page.click('.orv-mask button');
  assert.deepEqual(await input(), { type: 'text', value: 'correct-horse-battery', pressed: 'true' });
  await page.click('.orv-mask button');
  assert.deepEqual(await input(), { type: 'password', value: 'correct-horse-battery', pressed: 'false' });
});
