// Setup, sign-in, the throttle and sign-out, as the user goes through them.
'use strict';

const assert = require('node:assert/strict');
const { browserTest, postForm, runSql, setUp, signIn } = require('./support/harness.js');

const NAME = 'Ada Lovelace';
const PASSWORD = 'a long and private passphrase';

function message(page) {
  return page.$eval('p.msg', (p) => p.textContent);
}

browserTest('a new installation creates its login, signs out and back in', async ({ page }) => {
  const first = await page.goto('/');
  assert.equal(first.status(), 200);
  assert.equal(new URL(page.url()).pathname, '/setup');
  assert.equal(await page.title(), 'Create your login · Varnholt');

  const short = await postForm(page, '/setup', { name: NAME, password: 'elevenbytes' });
  assert.equal(short.status, 400);
  assert.equal(await message(page), 'A name, and a password of at least 12 characters.');

  const created = await setUp(page, NAME, PASSWORD);
  assert.equal(new URL(created.url).pathname, '/dashboard');
  // Signed in: the sign-in page sends the browser on, and setup is over.
  await page.goto('/login');
  assert.equal(new URL(page.url()).pathname, '/dashboard');
  const again = await page.request.get('/setup', { maxRedirects: 0 });
  assert.equal(again.status(), 303);
  assert.equal(again.headers().location, '/login');
  assert.equal(new URL((await page.goto('/')).url()).pathname, '/dashboard');

  const out = await postForm(page, '/logout');
  assert.equal(out.status, 200);
  assert.equal(new URL(out.url).pathname, '/login');
  assert.equal(await page.title(), 'Sign in · Varnholt');
  assert.deepEqual((await page.context().cookies()).map((c) => c.name), ['csrf']);
  await page.goto('/dashboard');
  assert.equal(new URL(page.url()).pathname, '/login');

  const back = await signIn(page, NAME, PASSWORD);
  assert.equal(new URL(back.url).pathname, '/dashboard');
});

browserTest('five wrong passwords hold the name back until the window has passed', async ({ page, program }) => {
  await setUp(page, NAME, PASSWORD);
  await postForm(page, '/logout');

  for (let i = 0; i < 5; ++i) {
    const wrong = await signIn(page, NAME, `wrong ${i} ${PASSWORD}`);
    assert.equal(wrong.status, 401);
    assert.equal(await message(page), 'That name and password do not match.');
  }
  const held = await signIn(page, NAME, PASSWORD);
  assert.equal(held.status, 429);
  assert.equal(new URL(held.url).pathname, '/login');
  assert.equal(await message(page), 'Too many failed attempts. Wait fifteen minutes.');
  // The refused try added no row, and no row holds the name as typed.
  assert.deepEqual(runSql(program, "SELECT count(*), count(DISTINCT account), length(account) FROM login_attempts"),
                   [['5', '1', '64']]);
  assert.deepEqual(runSql(program, `SELECT count(*) FROM login_attempts WHERE account LIKE '%Ada%'`), [['0']]);

  // Fifteen minutes later the right password signs in, and clears the rows.
  runSql(program, "UPDATE login_attempts SET at = datetime(at, '-15 minutes')");
  const later = await signIn(page, NAME, PASSWORD);
  assert.equal(new URL(later.url).pathname, '/dashboard');
  assert.deepEqual(runSql(program, 'SELECT count(*) FROM login_attempts'), [['0']]);
});
