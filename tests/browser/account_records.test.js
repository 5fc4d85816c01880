// What an account holds, in a real browser against the real program: its
// requirements added, ticked off, reopened, edited and removed while the
// account's state follows them; an offer recorded and marked posted; a
// direct deposit recorded and turned off; ledger entries of every kind with
// the balance following them; and edit pages that, saved unchanged, leave
// their row as it was, byte for byte.
'use strict';

const assert = require('node:assert/strict');
const { browserTest, readTable, runSql, setUp } = require('./support/harness.js');

// A person, a bank and an open checking account with $100.00 to start.
const HOUSEHOLD = `
  INSERT INTO entities (id, name) VALUES (1, 'Ann');
  INSERT INTO institutions (id, name) VALUES (1, 'First Bank');
  INSERT INTO accounts (id, institution_id, entity_id, label, kind, opened_on, opening_balance_cents,
                        account_number, routing_number)
    VALUES (1, 1, 1, 'Checking ...4471', 'checking', '2024-06-03', 10000, '', '');`;

// Text that a form could damage on its way back: a leading line break, line
// breaks as a browser sends them, quotes, markup and letters beyond ASCII.
const AWKWARD = "char(13) || char(10) || 'It''s <b>\"ours\"</b> & Grüße' || char(13) || char(10) || 'end'";

// One row of the table, every column, as hex of each quoted value.
function storedRow(program, table, id) {
  const columns = runSql(program, `SELECT name FROM pragma_table_info('${table}')`).map(([name]) => name);
  const quoted = columns.map((c) => `quote(${c})`).join(" || '|' || ");
  return runSql(program, `SELECT hex(${quoted}) FROM ${table} WHERE id = ${id}`)[0][0];
}

function sqlDate(program, days) {
  return runSql(program, `SELECT date('now', '${days} days')`)[0][0];
}

async function submit(page, button) {
  await Promise.all([page.waitForNavigation(), page.click(button)]);
}

// Opens the row's edit page, saves it unchanged, and answers whether the
// row stayed as it was.
async function savedUnchanged(page, program, table, link, id) {
  const before = storedRow(program, table, id);
  await page.goto('/account?id=1');
  await Promise.all([page.waitForNavigation(), page.click(`a[href^="${link}"]`)]);
  await submit(page, 'button.primary');
  assert.match(page.url(), /\/account\?id=1$/);
  return storedRow(program, table, id) === before;
}

const statePill = (page) => page.textContent('p.bal .pill');

browserTest('requirements are added, ticked off, reopened, edited and removed, and the state follows',
            async ({ program, page }) => {
  runSql(program, HOUSEHOLD + `
    INSERT INTO offers (id, account_id, institution_id, name, reward_cents, expected_by)
      VALUES (1, 1, 1, '$300 checking bonus', 30000, date('now', '+60 days'));`);
  await setUp(page, 'Ann', 'a long and private passphrase');
  await page.goto('/account?id=1');
  assert.equal(await statePill(page), 'open');
  assert.equal(await page.textContent('h2:text("Requirements") + p.none'), 'Nothing required of this account yet.');

  const due = sqlDate(program, '+30');
  const add = 'form[action="/req/new"]';
  await page.selectOption(`${add} select[name=type_id]`, { label: 'Direct deposits' });
  await page.selectOption(`${add} select[name=offer_id]`, { label: '$300 checking bonus' });
  await page.fill(`${add} input[name=label]`, '5 DDs of $500');
  await page.fill(`${add} input[name=amount]`, '500');
  await page.fill(`${add} input[name=count]`, '5');
  await page.fill(`${add} input[name=window]`, '90');
  await page.fill(`${add} input[name=due_on]`, due);
  await page.fill(`${add} textarea[name=notes]`, 'payroll\nor transfer');
  await submit(page, `${add} button`);
  assert.match(page.url(), /\/account\?id=1$/);
  const requirements = 'h2:text("Requirements") + table';
  assert.deepEqual((await readTable(page, requirements))[0].slice(0, 9),
                   ['Direct deposits', '5 DDs of $500', '$300 checking bonus', '$500.00', '5', '90', due,
                    '30 days', 'open']);
  assert.equal(await statePill(page), 'in progress');
  // An empty "warn me" field is 0 days, not the column's 14; the notes keep their line break.
  assert.deepEqual(runSql(program, "SELECT lead_days, hex(notes) = hex('payroll' || char(13) || char(10) || " +
                                   "'or transfer') FROM requirements"), [['0', '1']]);

  // Ticked off: done, and the account has met what it asks.
  await page.fill('form[action="/req/done"] input[name=on]', sqlDate(program, '-1'));
  await submit(page, 'form[action="/req/done"] button');
  assert.equal((await readTable(page, requirements))[0][8], 'done');
  assert.equal(await statePill(page), 'reqs met');

  await submit(page, 'form[action="/req/reopen"] button');
  assert.equal((await readTable(page, requirements))[0][8], 'open');
  assert.equal(await statePill(page), 'in progress');

  // Saved unchanged, with awkward notes and a type removed since: the row stays as it was.
  runSql(program, `UPDATE requirements SET notes = ${AWKWARD}; UPDATE req_types SET is_deleted = 1 WHERE id = 2`);
  assert.ok(await savedUnchanged(page, program, 'requirements', '/req/edit', 1));
  runSql(program, 'UPDATE req_types SET is_deleted = 0 WHERE id = 2');

  // Edited: the new label and amount show, the status stays.
  await page.click('a[href^="/req/edit"]');
  await page.waitForURL(/\/req\/edit\?/);
  assert.equal(await page.title(), 'Edit requirement · Varnholt');
  assert.equal(await page.inputValue('input[name=amount]'), '500.00');
  await page.fill('input[name=label]', '4 DDs of $500');
  await page.fill('input[name=count]', '4');
  await submit(page, 'button.primary');
  assert.deepEqual((await readTable(page, requirements))[0].slice(1, 5),
                   ['4 DDs of $500', '$300 checking bonus', '$500.00', '4']);

  // Removed: gone from the page, and the account has nothing left to meet.
  await submit(page, 'form[action="/req/delete"] button');
  assert.equal(await page.textContent('h2:text("Requirements") + p.none'), 'Nothing required of this account yet.');
  assert.equal(await statePill(page), 'open');
  assert.deepEqual(runSql(program, 'SELECT status, is_deleted FROM requirements'), [['open', '1']]);
});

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
