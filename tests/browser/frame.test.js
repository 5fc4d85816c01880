// The page frame as the real program writes it, signed in: the framed "Not
// found" page loads its stylesheet, script and the marks the build puts
// beside the program without a console error, in both themes, and leaves a
// picture of each.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { artifactsFolder, browserTest } = require('./support/harness.js');

// A session row for user 1 in the running program's database; answers its token.
function writeSession(program) {
  const tool = process.env.VARNHOLT_RUN_SQL;
  if (!tool || !fs.existsSync(tool)) throw new Error(`the SQL tool (VARNHOLT_RUN_SQL=${tool}) is missing: build first`);
  const token = crypto.randomBytes(32).toString('hex');
  const hash = crypto.createHash('sha256').update(token).digest('hex');
  execFileSync(tool, [program.database,
    `INSERT INTO sessions (token_hash, user_id, expires) VALUES ('${hash}', 1, datetime('now', '+1 day'))`]);
  return token;
}

browserTest('the framed Not found page, signed in, in light and dark', { colorScheme: 'light' },
            async ({ program, browser, page }) => {
  const token = writeSession(program);
  await browser.context.addCookies([{ name: 'sid', value: token, url: program.origin, secure: true,
                                      httpOnly: true, sameSite: 'Lax' }]);
  const response = await page.goto('/nowhere');
  assert.equal(response.status(), 404);
  await page.waitForLoadState('networkidle');
  assert.equal(await page.title(), 'Not found · Varnholt');
  assert.equal(await page.textContent('main'), 'There is no page here. Go to the dashboard.');
  assert.equal(await page.$('nav'), null);
  // The marks the frame names were served, not refused.
  for (const mark of ['/static/mark-64.png', '/static/mark-256.png']) {
    assert.ok(browser.requests.includes(program.url(mark)), `${mark} was not asked for`);
    assert.equal(await page.evaluate(async (url) => (await fetch(url)).status, mark), 200);
  }

  const folder = artifactsFolder('screenshots');
  await page.screenshot({ path: path.join(folder, 'frame-light.png'), fullPage: true });
  await page.emulateMedia({ colorScheme: 'dark' });
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(background, 'rgb(20, 22, 26)');
  await page.screenshot({ path: path.join(folder, 'frame-dark.png'), fullPage: true });
});
