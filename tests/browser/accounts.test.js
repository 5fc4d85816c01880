// The accounts pages in a real browser against the real program: an account
// opened against an offer shows in the list and on its page, where Show
// reveals its number; the offer is then no longer offered, and a crafted
// post naming an offer another account holds changes nothing.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const { browserTest, postForm, readTable } = require('./support/harness.js');

// Statements run on the running program's database file.
function runSql(program, statements) {
  const tool = process.env.VARNHOLT_RUN_SQL;
  if (!tool || !fs.existsSync(tool)) throw new Error(`the SQL tool (VARNHOLT_RUN_SQL=${tool}) is missing: build first`);
  execFileSync(tool, [program.database, statements]);
}

// Signed in as user 1 through a session row of the program's own kind.
async function signedIn(program, browser) {
  const token = crypto.randomBytes(32).toString('hex');
  const hash = crypto.createHash('sha256').update(token).digest('hex');
  runSql(program, `INSERT INTO sessions (token_hash, user_id, expires) VALUES ('${hash}', 1, datetime('now', '+1 day'))`);
  await browser.context.addCookies([{ name: 'sid', value: token, url: program.origin, secure: true,
                                      httpOnly: true, sameSite: 'Lax' }]);
}

// Two people, a bank and two offers of it, neither held yet; the first falls due in 30 days.
const HOUSEHOLD = `
  INSERT INTO entities (id, name) VALUES (1, 'Ann'), (2, 'Bo');
  INSERT INTO institutions (id, name) VALUES (1, 'First Bank');
  INSERT INTO offers (id, institution_id, name, reward_cents, expected_by)
    VALUES (1, 1, '$300 checking bonus', 30000, date('now', '+30 days')), (2, 1, 'Savings bonus', 15000, '');`;

async function offerOptions(page) {
  await page.goto('/accounts/new');
  return page.$$eval('select[name=offer_id] option', (options) => options.map((o) => o.textContent));
}

browserTest('an account opened against an offer, in the list and on its page; the offer is then taken',
            async ({ program, browser, page }) => {
  runSql(program, HOUSEHOLD);
  await signedIn(program, browser);

  // The Offers page links here with the offer and its bank.
  await page.goto('/accounts/new?offer=1&institution=1');
  assert.equal(await page.title(), 'Open an account · Varnholt');
  assert.equal(await page.$eval('select[name=offer_id]', (s) => s.selectedOptions[0].textContent),
               'First Bank — $300 checking bonus');
  await page.selectOption('select[name=entity_id]', { label: 'Ann' });
  await page.fill('input[name=label]', 'Checking ...4471');
  await page.fill('input[name=opened_on]', '2024-06-03');
  await page.fill('input[name=account_number]', '000123<4471>&"');
  await page.fill('input[name=routing_number]', '021000021');
  await Promise.all([page.waitForNavigation(), page.click('button.primary')]);
  assert.match(page.url(), /\/account\?id=1$/);
  assert.equal(await page.textContent('main h2'), 'Checking ...4471');
  assert.equal(await page.textContent('p.bal .pill'), 'open');
  const [offerRow] = await readTable(page, 'h2:text("Offers") + table');
  const expectedBy = offerRow[3];
  assert.match(expectedBy, /^\d{4}-\d{2}-\d{2}$/);
  assert.deepEqual(offerRow.slice(0, 6), ['$300 checking bonus', '$300.00', '0', expectedBy, 'open', '']);

  // The numbers are hidden until Show is pressed, and shown as typed.
  await page.click('summary:text("Account and routing numbers")');
  const number = page.locator('dt:text("Account number") + dd');
  assert.equal(await number.locator('[data-orv-secret]').textContent(), '******');
  await number.locator('button').click();
  assert.equal(await number.locator('[data-orv-secret]').textContent(), '000123<4471>&"');

  // In the list, with its state.
  await page.goto('/accounts');
  const [row] = await readTable(page);
  assert.deepEqual(row, ['Checking ...4471', 'First Bank', 'Ann', 'checking', 'open', '0 of 0', expectedBy,
                         '30 days']);

  // The offer is no longer offered to another account.
  assert.deepEqual(await offerOptions(page), ['— none —', 'First Bank — Savings bonus']);

  // A second account on the other offer, through the form.
  await page.selectOption('select[name=offer_id]', { label: 'First Bank — Savings bonus' });
  await page.selectOption('select[name=entity_id]', { label: 'Bo' });
  await page.fill('input[name=label]', 'Savings');
  await page.fill('input[name=opened_on]', '2024-06-04');
  await Promise.all([page.waitForNavigation(), page.click('button.primary')]);
  assert.match(page.url(), /\/account\?id=2$/);

  // A crafted post naming the offer the first account holds is refused, and changes nothing.
  await page.goto('/accounts/new');
  const refused = await postForm(page, '/accounts/new',
                                 { institution_id: 1, entity_id: 2, label: 'Crafted', offer_id: 1 });
  assert.equal(refused.status, 400);
  assert.equal(await page.textContent('p.msg'),
               'That offer is already used by another account. Pick an unused offer.');
  await page.goto('/accounts');
  assert.deepEqual((await readTable(page)).map((cells) => cells.slice(0, 5)),
                   [['Checking ...4471', 'First Bank', 'Ann', 'checking', 'open'],
                    ['Savings', 'First Bank', 'Bo', 'checking', 'open']]);
  for (const [id, offer] of [[1, '$300 checking bonus'], [2, 'Savings bonus']]) {
    await page.goto(`/account?id=${id}`);
    assert.deepEqual((await readTable(page, 'h2:text("Offers") + table')).map((cells) => cells[0]), [offer]);
  }
});
