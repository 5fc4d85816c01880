// The money an account moves, in a real browser against the real program:
// an offer recorded and marked posted, a direct deposit recorded and turned
// off, ledger entries of every kind with the balance following them, and
// the offer and deposit edit pages saved unchanged leaving their rows as
// they were, byte for byte.
'use strict';

const assert = require('node:assert/strict');
const { browserTest, readTable, runSql, setUp } = require('./support/harness.js');
const { AWKWARD, HOUSEHOLD, savedUnchanged, sqlDate, statePill, submit } =
  require('./support/account_records.js');

browserTest('an offer posted, a deposit turned off, ledger entries moving the balance, edits saved unchanged',
            async ({ program, page }) => {
  runSql(program, HOUSEHOLD);
  await setUp(page, 'Ann', 'a long and private passphrase');
  await page.goto('/account?id=1');

  // An offer recorded on the account, then marked posted.
  const expected = sqlDate(program, '+45');
  const addOffer = 'form[action="/offer/new"]';
  await page.fill(`${addOffer} input[name=name]`, '$300 checking bonus');
  await page.fill(`${addOffer} input[name=reward]`, '300');
  await page.fill(`${addOffer} input[name=expected_by]`, expected);
  await submit(page, `${addOffer} button`);
  const offers = 'h2:text("Offers") + table';
  assert.deepEqual((await readTable(page, offers))[0].slice(0, 6),
                   ['$300 checking bonus', '$300.00', '0', expected, 'open', '']);
  assert.equal(await statePill(page), 'open');
  const posted = sqlDate(program, '-2');
  await page.fill('form[action="/offer/posted"] input[name=posted_on]', posted);
  await page.fill('form[action="/offer/posted"] input[name=amount]', '300');
  await submit(page, 'form[action="/offer/posted"] button');
  assert.deepEqual((await readTable(page, offers))[0].slice(4, 6), ['posted', posted]);
  assert.equal(await statePill(page), 'paid');
  assert.deepEqual(runSql(program, 'SELECT institution_id, reward_kind, posted_cents FROM offers'),
                   [['1', 'cash', '30000']]);
  runSql(program, `UPDATE offers SET terms_summary = ${AWKWARD}, notes = ${AWKWARD}, status = 'It''s "done"'`);
  assert.ok(await savedUnchanged(page, program, 'offers', '/offer/edit', 1));

  // A direct deposit whose turn-off date has passed is marked until it is turned off.
  const addDeposit = 'form[action="/dd/new"]';
  await page.fill(`${addDeposit} input[name=source]`, 'Employer payroll');
  await page.fill(`${addDeposit} input[name=amount]`, '500');
  await page.fill(`${addDeposit} input[name=turn_off_by]`, sqlDate(program, '-3'));
  await submit(page, `${addDeposit} button`);
  const deposits = 'h2:text("Direct deposits") + table';
  assert.deepEqual((await readTable(page, deposits))[0].slice(0, 3), ['Employer payroll', '$500.00', 'biweekly']);
  assert.equal(await page.getAttribute(`${deposits} tbody tr`, 'class'), 'danger');
  await page.fill('form[action="/dd/off"] input[name=on]', sqlDate(program, '-1'));
  await submit(page, 'form[action="/dd/off"] button');
  assert.deepEqual((await readTable(page, deposits))[0].slice(6, 8), ['off', sqlDate(program, '-1')]);
  assert.equal(await page.getAttribute(`${deposits} tbody tr`, 'class'), null);
  runSql(program, `UPDATE direct_deposits SET notes = ${AWKWARD}, cadence = '<every> ''other'' week'`);
  assert.ok(await savedUnchanged(page, program, 'direct_deposits', '/dd/edit', 1));

  // Entries of every kind: the three that add and the three that subtract.
  const balance = () => page.textContent('p.bal:has-text("Balance now") strong');
  assert.equal(await balance(), '$100.00');
  const entries = [['Deposit (+)', '50', '$150.00'], ['Direct deposit received (+)', '500', '$650.00'],
                   ['Interest (+)', '0.25', '$650.25'], ['Withdrawal (−)', '20', '$630.25'],
                   ['Debit purchase (−)', '5.25', '$625.00'], ['Fee (−)', '15', '$610.00']];
  const addEntry = 'form[action="/tx/new"]';
  for (const [kind, amount, after] of entries) {
    await page.fill(`${addEntry} input[name=happened_on]`, '2024-07-01');
    await page.selectOption(`${addEntry} select[name=kind]`, { label: kind });
    await page.fill(`${addEntry} input[name=amount]`, amount);
    await submit(page, `${addEntry} button`);
    assert.equal(await balance(), after, kind);
  }
  const ledger = 'h2:text("Ledger") + table';
  assert.equal((await readTable(page, ledger)).length, 6);
  // Removing the withdrawal gives its $20.00 back.
  await submit(page, `${ledger} tbody tr:has-text("withdrawal") form[action="/tx/delete"] button`);
  assert.equal(await balance(), '$630.00');
  assert.deepEqual((await readTable(page, ledger)).map((cells) => cells[1]),
                   ['fee', 'debit', 'interest', 'dd_received', 'deposit']);
});
