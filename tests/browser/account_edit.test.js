// Closing an account, editing it and removing it, as the user goes through them.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { browserTest, postForm, runSql, setUp } = require('./support/harness.js');
const { NAME, PASSWORD, accountBytes, numbersBytes, seedAccount, typeNumbers } = require('./support/account_seed.js');

const EDIT = '/account/edit?id=1';

function message(page) {
  return page.$eval('p.msg', (p) => p.textContent);
}

function save(page) {
  return Promise.all([page.waitForNavigation(), page.click('form[action="/account/edit"] button.primary')]);
}

function stored(program, columns) {
  return runSql(program, `SELECT ${columns} FROM accounts WHERE id = 1`)[0];
}

browserTest('an account is closed on a date, edited in full with its numbers left blank, and removed',
            async ({ page, program }) => {
  await setUp(page, NAME, PASSWORD);
  seedAccount(program);
  // Saved with only the numbers typed, the form leaves every other stored
  // byte as it was, and the numbers are stored sealed.
  const before = accountBytes(program);
  await typeNumbers(page, '000123456789', '021000021');
  assert.equal(new URL(page.url()).pathname + new URL(page.url()).search, '/account?id=1');
  assert.equal(accountBytes(program), before);
  const numbers = numbersBytes(program);
  for (const hex of numbers) assert.match(Buffer.from(hex, 'hex').toString(), /^v1:/);

  // Saved as it stands, with the numbers left blank, it leaves every byte.
  await page.goto(EDIT);
  assert.equal(await page.title(), 'Edit account · Varnholt');
  assert.equal(await page.inputValue('input[name=account_number]'), '');
  assert.equal(await page.inputValue('input[name=routing_number]'), '');
  await save(page);
  assert.equal(accountBytes(program), before);
  assert.deepEqual(numbersBytes(program), numbers);

  // Closing: a date that is no date is refused, a real one closes it.
  const refused = await postForm(page, '/account/close', { id: 1, closed_on: '2024-02-30' });
  assert.equal(refused.status, 400);
  assert.equal(await page.title(), 'Account not closed · Varnholt');
  assert.equal(await message(page), 'Enter the date it closed: year, month and day.');
  assert.deepEqual(stored(program, 'status, closed_on'), ['open', '']);
  const closed = await postForm(page, '/account/close', { id: 1, closed_on: '2024-06-30' });
  assert.equal(new URL(closed.url).search, '?id=1');
  assert.deepEqual(stored(program, 'status, closed_on'), ['closed', '2024-06-30']);

  // The edit form shows the closing, and saves every field as typed; the
  // numbers, left blank, stay.
  await page.goto(EDIT);
  assert.equal(await page.inputValue('input[name=status]'), 'closed');
  assert.equal(await page.inputValue('input[name=closed_on]'), '2024-06-30');
  await page.selectOption('select[name=institution_id]', { label: 'Second Bank' });
  await page.selectOption('select[name=entity_id]', { label: 'Bo' });
  const typed = {
    label: 'Savings ...9', kind: 'savings', status: 'open', opened_on: '2024-03-05', closed_on: '',
    opening: '25.5', fee_min: '100', monthly: '4.50', annual_fee: '95', stmt_day: '17',
    safe_on: '2024-10-01', clawback: '2024-12-31',
  };
  for (const [name, value] of Object.entries(typed)) await page.fill(`[name=${name}]`, value);
  await page.uncheck('input[name=everyday]');
  await page.fill('textarea[name=notes]', 'Bonus of $300 after two deposits');
  await save(page);
  assert.deepEqual(stored(program, `institution_id, entity_id, label, kind, status, opened_on, closed_on,
    opening_balance_cents, fee_min_balance_cents, monthly_fee_cents, annual_fee_cents, statement_close_day,
    safe_to_close_on, clawback_until, everyday, notes`),
  ['2', '2', 'Savings ...9', 'savings', 'open', '2024-03-05', '', '2550', '10000', '450', '9500', '17',
   '2024-10-01', '2024-12-31', '0', 'Bonus of $300 after two deposits']);
  assert.deepEqual(numbersBytes(program), numbers);

  // Removed, it is gone from its edit page, and its row stays.
  const removed = await postForm(page, '/account/delete', { id: 1 });
  assert.equal(new URL(removed.url).pathname, '/accounts');
  assert.deepEqual(stored(program, 'is_deleted, label'), ['1', 'Savings ...9']);
  await page.goto(EDIT);
  assert.equal(new URL(page.url()).pathname, '/accounts');
  const log = fs.readFileSync(path.join(program.folder, 'logs', 'app.log'), 'utf8');
  for (const line of ['account edited, id 1', 'account closed, id 1', 'account removed, id 1']) {
    assert.ok(log.includes(line), line);
  }
});
