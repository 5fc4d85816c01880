// The Offers page and the offer edit page as the user goes through them:
// record an offer with its payout rule, read its terms dialog, edit it, move
// it from one account to another and remove it; and an edit page left open
// in one tab while another opens an account on the offer, or while another
// moves the offer to another account (from an account page's edit).
'use strict';

const assert = require('node:assert/strict');
const { browserTest, readTable, runSql, setUp } = require('./support/harness.js');
const { quickLogin } = require('./support/quick_login.js');

async function submit(page, locator) {
  const [response] = await Promise.all([page.waitForNavigation(), locator.click()]);
  return response.status();
}

function dialogState(page, id) {
  return page.$eval(`#${id}`, (d) => ({ open: d.open, modal: d.matches(':modal') }));
}

async function saveEdit(page, choices) {
  await page.goto('/offers');
  await submit(page, page.locator('tbody a', { hasText: 'Edit' }));
  assert.equal(await page.title(), 'Edit offer · Varnholt');
  const form = page.locator('form[action="/offers/edit"]');
  for (const [name, value] of Object.entries(choices.fill || {})) await form.locator(`[name=${name}]`).fill(value);
  for (const [name, value] of Object.entries(choices.select || {})) {
    await form.locator(`select[name=${name}]`).selectOption(value);
  }
  return submit(page, form.locator('button.primary'));
}

browserTest('an offer is recorded with its payout rule, edited, moved and removed', async ({ page, program }) => {
  await setUp(page, 'Household', 'a long and private passphrase');
  await page.goto('/offers');
  assert.equal(await page.textContent('main .card p.lead'),
               'No banks yet, and an offer belongs to one. Add the bank first \u2014 it is one field.');
  await submit(page, page.locator('main a.button', { hasText: 'Add a bank' }));
  await page.fill('form[action="/institutions/new"] [name=name]', 'First & Co');
  await submit(page, page.locator('form[action="/institutions/new"] button'));

  // Record a card offer that pays 30 days after its last requirement.
  await page.goto('/offers');
  const form = page.locator('form[action="/offers/new"]');
  await form.locator('select[name=otype]').selectOption('1');
  await form.locator('[name=name]').fill('Sapphire <60k>');
  await form.locator('[name=reward]').fill('750');
  await form.locator('[name=points]').fill('60000');
  await form.locator('[name=reward_kind]').fill('points');
  await form.locator('[name=open_by]').fill('2030-01-31');
  await form.locator('[name=code]').fill('SAPH60');
  await form.locator('[name=expected_by]').fill('2030-06-30');
  await form.locator('select[name=payout_basis]').selectOption('days');
  await form.locator('[name=payout_n]').fill('30');
  await form.locator('[name=terms]').fill('Spend $4,000 in 3 months.');
  assert.equal(await submit(page, form.locator('button.primary')), 200);
  assert.deepEqual(await readTable(page), [[
    'Sapphire <60k> card', 'First & Co', 'SAPH60', '$750.00', '2030-01-31', '2030-06-30', 'open', 'not opened',
    'Open a card Terms Edit Remove']]);
  assert.deepEqual(runSql(program, 'SELECT payout_basis, payout_n, reward_points, is_card FROM offers'),
                   [['days', '30', '60000', '1']]);

  // Its terms dialog opens through the page script and closes from inside.
  assert.deepEqual(await dialogState(page, 'o1'), { open: false, modal: false });
  await page.click('[data-orv-open=o1]');
  assert.deepEqual(await dialogState(page, 'o1'), { open: true, modal: true });
  assert.equal(await page.textContent('#o1 h2'), 'Sapphire <60k>');
  assert.deepEqual(await page.$$eval('#o1 .body p', (ps) => ps.map((p) => p.textContent)),
                   ['Spend $4,000 in 3 months.', 'none recorded']);
  await page.click('#o1 button');
  assert.deepEqual(await dialogState(page, 'o1'), { open: false, modal: false });

  // Edit: the form shows the stored rule; change it to the month's end.
  assert.equal(await saveEdit(page, { fill: { name: 'Sapphire 60k', payout_n: '1' },
                                      select: { payout_basis: 'month_end' } }), 200);
  assert.equal(new URL(page.url()).pathname, '/offers');
  assert.deepEqual(runSql(program, 'SELECT name, payout_basis, payout_n, status FROM offers'),
                   [['Sapphire 60k', 'month_end', '1', 'open']]);

  // Attach it to an account, then move it to another; its bank follows.
  runSql(program, "INSERT INTO entities (name) VALUES ('Ada'); INSERT INTO accounts (institution_id, entity_id, " +
                  "label, account_number, routing_number) SELECT 1, 1, l, '', '' FROM (SELECT 'Card A' AS l " +
                  "UNION ALL SELECT 'Card B')");
  const [[cardA], [cardB]] = runSql(program, 'SELECT id FROM accounts ORDER BY id');
  assert.equal(await saveEdit(page, { select: { account_id: cardA } }), 200);
  assert.deepEqual((await readTable(page))[0].slice(7), ['Card A', 'Terms Edit Remove']);
  await submit(page, page.locator('tbody a', { hasText: 'Edit' }));
  assert.equal(await page.locator('select[name=institution_id]').count(), 0);
  assert.equal(await page.inputValue('select[name=payout_basis]'), 'month_end');
  assert.equal(await saveEdit(page, { select: { account_id: cardB } }), 200);
  assert.equal(await page.getAttribute('tbody a[href^="/account?id="]', 'href'), `/account?id=${cardB}`);
  assert.deepEqual(runSql(program, 'SELECT account_id, institution_id, payout_basis, is_card FROM offers'),
                   [[cardB, '1', 'month_end', '1']]);

  // Remove it: the list is empty again, the account stays.
  assert.equal(await submit(page, page.locator('tbody button.danger')), 200);
  assert.equal(await page.textContent('main p.none'),
               'Nothing recorded. An offer goes here first; the account comes after.');
  assert.deepEqual(runSql(program, 'SELECT o.is_deleted, a.is_deleted FROM offers o JOIN accounts a ' +
                                   'ON a.id = o.account_id'), [['1', '0']]);

  // Saving the edit page unchanged keeps every stored value, also ones the
  // forms would not write: a card flag of 2, an unknown payout rule, terms
  // that begin with a line break, and a bank and an account since removed.
  runSql(program, "INSERT INTO institutions (name, is_deleted) VALUES ('Gone', 1); INSERT INTO offers " +
                  '(account_id, institution_id, payout_n, payout_basis, open_by, code, name, reward_cents, ' +
                  'reward_points, reward_kind, terms_summary, expected_by, status, notes, is_card) VALUES ' +
                  "(0, 2, 7, 'weekly', '2030-02-28', 'C''1 \"x\"', '  Odd & <name>  ', 123456, 9, '', " +
                  "char(13, 10) || 'terms' || char(13, 10), '2030-03-01', 'denied', 'a &amp; b', 2), " +
                  `(${cardA}, 1, 0, '', '', '', 'Held', 0, 0, 'cash', '', '', 'open', '', 0)`);
  runSql(program, `UPDATE accounts SET is_deleted = 1 WHERE id = ${cardA}`);
  // Every column's type and bytes (as hex: a value may hold line breaks).
  const columns = 'SELECT id, ' + ['account_id', 'institution_id', 'payout_n', 'payout_basis', 'open_by', 'code',
    'name', 'reward_cents', 'reward_points', 'reward_kind', 'terms_summary', 'expected_by', 'posted_on',
    'posted_cents', 'status', 'notes', 'is_deleted', 'is_card'].map((c) => `typeof(${c}) || hex(${c})`).join(', ') +
    ' FROM offers WHERE id > 1 ORDER BY id';
  const before = runSql(program, columns);
  assert.equal(before.length, 2);
  for (const [id] of before) {
    await page.goto(`/offers/edit?id=${id}`);
    assert.equal(await submit(page, page.locator('form[action="/offers/edit"] button.primary')), 200);
  }
  assert.deepEqual(runSql(program, columns), before);
});

browserTest('an edit page loaded before another tab opened an account on the offer saves nothing',
            async ({ page, browser, program }) => {
  await quickLogin(page, program, 'Ada', 'a long and private passphrase');
  runSql(program, "INSERT INTO entities (id, name) VALUES (1, 'Ann'); " +
                  "INSERT INTO institutions (id, name) VALUES (1, 'First Bank'); " +
                  'INSERT INTO offers (id, institution_id, name, reward_cents, expected_by) ' +
                  "VALUES (1, 1, '$300 checking bonus', 30000, date('now', '+30 days'))");
  const inFlight = (tab) => tab.$$eval('.tot > div', (divs) =>
    divs.filter((d) => d.querySelector('b').textContent === 'In flight').map((d) => d.querySelector('p').textContent));

  // The first tab opens the offer's edit page to read its terms; no account holds it.
  await page.goto('/offers/edit?id=1');
  assert.equal(await page.inputValue('select[name=account_id]'), '0');

  // The second tab opens an account on the offer from the Offers page.
  const other = await browser.context.newPage();
  await other.goto('/offers');
  assert.equal(await submit(other, other.locator('tbody a', { hasText: 'Open an account' })), 200);
  await other.selectOption('select[name=entity_id]', { label: 'Ann' });
  await other.fill('input[name=label]', 'Checking ...4471');
  await other.fill('input[name=opened_on]', runSql(program, "SELECT date('now')")[0][0]);
  assert.equal(await submit(other, other.locator('form[action="/accounts/new"] button.primary')), 200);
  const account = new URL(other.url());
  assert.equal(account.pathname, '/account');
  await other.goto('/dashboard');
  assert.deepEqual(await inFlight(other), ['$300.00']);

  // The first tab saves its form unchanged: refused, and nothing is written.
  const offers = runSql(program, 'SELECT * FROM offers');
  assert.equal(await submit(page, page.locator('form[action="/offers/edit"] button.primary')), 409);
  assert.equal(await page.title(), 'Offer not saved · Varnholt');
  assert.equal(await page.textContent('main p.msg'),
               'Since this page was loaded, the offer was changed, in another tab or window or by an earlier save ' +
               'from this page, so nothing was saved. Open it again and make the change there.');
  assert.deepEqual(runSql(program, 'SELECT * FROM offers'), offers);

  // The account keeps its offer, and its bonus stays in flight.
  await other.goto(account.pathname + account.search);
  const [offerRow] = await readTable(other, 'h2:text("Offers") + table');
  assert.equal(offerRow[0], '$300 checking bonus');
  await other.goto('/dashboard');
  assert.deepEqual(await inFlight(other), ['$300.00']);

  // Opened again from the refusal page, the form shows the account that holds it.
  assert.equal(await submit(page, page.locator('main a.button', { hasText: 'Edit the offer' })), 200);
  assert.equal(await page.$eval('select[name=account_id]', (s) => s.selectedOptions[0].textContent),
               'Checking ...4471');
});

browserTest('an offer edit opened from an account page saves nothing once another tab moved the offer',
            async ({ page, browser, program }) => {
  await quickLogin(page, program, 'Ada', 'a long and private passphrase');
  runSql(program, "INSERT INTO entities (id, name) VALUES (1, 'Ann'); " +
                  "INSERT INTO institutions (id, name) VALUES (1, 'First Bank'); " +
                  'INSERT INTO accounts (id, institution_id, entity_id, label, status, account_number, ' +
                  "routing_number) VALUES (1, 1, 1, 'Checking', 'open', '', ''), " +
                  "(2, 1, 1, 'Savings', 'open', '', ''); " +
                  'INSERT INTO offers (id, account_id, institution_id, name, reward_cents) ' +
                  "VALUES (1, 1, 1, '$300 checking bonus', 30000)");
  const refusal = 'Since this page was loaded, the offer was changed, in another tab or window or by an earlier ' +
                  'save from this page, so nothing was saved. Open it again and make the change there.';

  // The first tab opens the offer's edit page from the checking account's page.
  await page.goto('/account?id=1');
  assert.equal(await submit(page, page.locator('a.button[href^="/offer/edit"]')), 200);
  assert.equal(await page.title(), 'Edit offer · Varnholt');

  // The second tab moves the offer to the savings account on its own edit page.
  const other = await browser.context.newPage();
  await other.goto('/offers/edit?id=1');
  await other.selectOption('select[name=account_id]', { label: 'Savings' });
  assert.equal(await submit(other, other.locator('form[action="/offers/edit"] button.primary')), 200);
  assert.deepEqual(runSql(program, 'SELECT account_id FROM offers'), [['2']]);

  // The first tab renames the offer: refused, and the savings account's offer keeps its name.
  const offers = runSql(program, 'SELECT * FROM offers');
  await page.fill('form[action="/offer/edit"] [name=name]', 'Renamed on the checking page');
  assert.equal(await submit(page, page.locator('form[action="/offer/edit"] button.primary')), 409);
  assert.equal(await page.title(), 'Offer not saved · Varnholt');
  assert.equal(await page.textContent('main p.msg'), refusal);
  assert.deepEqual(runSql(program, 'SELECT * FROM offers'), offers);

  // Opened from the savings account's page, the offer is saved.
  await page.goto('/account?id=2');
  assert.equal(await submit(page, page.locator('a.button[href^="/offer/edit"]')), 200);
  await page.fill('form[action="/offer/edit"] [name=name]', 'Renamed on the savings page');
  assert.equal(await submit(page, page.locator('form[action="/offer/edit"] button.primary')), 200);
  assert.equal(new URL(page.url()).search, '?id=2');
  assert.deepEqual(runSql(program, 'SELECT account_id, name FROM offers'), [['2', 'Renamed on the savings page']]);
});
