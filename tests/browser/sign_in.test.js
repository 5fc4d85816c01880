// Setup, sign-in, the throttle and sign-out, as the user goes through them.
'use strict';

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { browserTest, postForm, runSql, setUp, signIn } = require('./support/harness.js');

const NAME = 'Ada Lovelace';
const PASSWORD = 'a long and private passphrase';

const pathOf = (url) => new URL(url).pathname;

function message(page) {
  return page.$eval('p.msg', (p) => p.textContent);
}

// Where a request of the browser's own is sent, without following it.
async function redirectOf(page, target) {
  const answer = await page.request.get(target, { maxRedirects: 0 });
  assert.equal(answer.status(), 303, target);
  return answer.headers().location;
}

browserTest('a new installation creates its login, signs out and back in', async ({ page }) => {
  assert.equal((await page.goto('/')).status(), 200);
  assert.equal(pathOf(page.url()), '/setup');
  assert.equal(await page.title(), 'Create your login · Varnholt');

  const created = await setUp(page, NAME, PASSWORD);
  assert.equal(pathOf(created.url), '/dashboard');
  // Signed in: the sign-in page sends the browser on, and setup is over.
  assert.equal(await redirectOf(page, '/login'), '/dashboard');
  assert.equal(await redirectOf(page, '/setup'), '/login');

  const out = await postForm(page, '/logout');
  assert.equal(out.status, 200);
  assert.equal(pathOf(out.url), '/login');
  assert.equal(await page.title(), 'Sign in · Varnholt');
  assert.deepEqual((await page.context().cookies()).map((c) => c.name), ['csrf']);
  assert.equal(await redirectOf(page, '/dashboard'), '/login');

  const back = await signIn(page, NAME, PASSWORD);
  assert.equal(pathOf(back.url), '/dashboard');
});

// The login is written straight into the database with a hash of few
// iterations, so that the seven checks cost little; the first test signs in
// against a hash that setup made.
browserTest('five wrong passwords hold the name back until the window has passed', async ({ page, program }) => {
  const salt = crypto.randomBytes(16);
  const hash = crypto.pbkdf2Sync(PASSWORD, salt, 1000, 32, 'sha256');
  runSql(program, `INSERT INTO users (name, password_hash, created_at) VALUES ('${NAME}', ` +
                  `'$pbkdf2-sha256$1000$${salt.toString('base64')}$${hash.toString('base64')}', datetime('now'))`);
  await page.goto('/login');

  for (let i = 0; i < 5; ++i) {
    const wrong = await postForm(page, '/login', { name: NAME, password: `wrong ${i} ${PASSWORD}` });
    assert.equal(wrong.status, 401);
    assert.equal(await message(page), 'That name and password do not match.');
  }
  const held = await postForm(page, '/login', { name: NAME, password: PASSWORD });
  assert.equal(held.status, 429);
  assert.equal(await message(page), 'Too many failed attempts. Wait fifteen minutes.');
  // The refused try added no row, and no row holds the name as typed.
  assert.deepEqual(runSql(program, 'SELECT count(*), count(DISTINCT account), length(account) FROM login_attempts'),
                   [['5', '1', '64']]);
  assert.deepEqual(runSql(program, "SELECT count(*) FROM login_attempts WHERE account LIKE '%Ada%'"), [['0']]);

  // Fifteen minutes later the right password signs in, and clears the rows.
  runSql(program, "UPDATE login_attempts SET at = datetime(at, '-15 minutes')");
  const later = await signIn(page, NAME, PASSWORD);
  assert.equal(pathOf(later.url), '/dashboard');
  assert.deepEqual(runSql(program, 'SELECT count(*) FROM login_attempts'), [['0']]);
});
