// The Password page: changing the password, after which only the new one signs in.
'use strict';

const assert = require('node:assert/strict');
const { browserTest, postForm, signIn } = require('./support/harness.js');
const { quickLogin } = require('./support/quick_login.js');

const NAME = 'Ada';
const OLD = 'a long and private passphrase';
const NEW = 'an even longer and more private one';

function message(page) {
  return page.$eval('p.msg', (p) => p.textContent);
}

// The new hash and both sign-ins after it take 600,000 iterations each.
browserTest('change the password, then sign in with the new one only', async ({ page, program }) => {
  await quickLogin(page, program, NAME, OLD);
  await page.click('footer a[href="/password"]');
  assert.equal(await page.title(), 'Password · Varnholt');

  const fill = async (current, fresh, again) => {
    await page.fill('input[name=name]', NAME);
    await page.fill('input[name=current]', current);
    await page.fill('input[name=fresh]', fresh);
    await page.fill('input[name=again]', again);
    const [response] = await Promise.all([page.waitForNavigation(), page.click('form[action="/password"] button')]);
    return response.status();
  };
  assert.equal(await fill(OLD, NEW, `${NEW}!`), 400);
  assert.equal(await message(page), 'The two new passwords do not match.');
  assert.equal(await fill('not the password', NEW, NEW), 401);
  assert.equal(await message(page), 'That name and current password do not match your login.');
  assert.equal(await fill(OLD, NEW, NEW), 200);
  assert.equal(await message(page), 'Password changed.');
  // This browser stays signed in.
  await page.goto('/dashboard');
  assert.equal(new URL(page.url()).pathname, '/dashboard');

  await postForm(page, '/logout');
  const old = await signIn(page, NAME, OLD);
  assert.equal(old.status, 401);
  const fresh = await signIn(page, NAME, NEW);
  assert.equal(new URL(fresh.url).pathname, '/dashboard');
});
