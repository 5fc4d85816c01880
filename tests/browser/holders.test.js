// The People and Banks pages as the user goes through them: add, edit and
// remove a person and a bank; a person (and a bank) with an account cannot
// be removed; a note too long for its field is refused and the stored note
// stays whole.
'use strict';

const assert = require('node:assert/strict');
const { browserTest, readTable, runSql, setUp } = require('./support/harness.js');

// Clicks and waits for the page the click leads to; answers its status.
async function submit(page, locator) {
  const [response] = await Promise.all([page.waitForNavigation(), locator.click()]);
  return response.status();
}

function row(page, text) {
  return page.locator('tbody tr', { hasText: text });
}

async function addRecord(page, path, fields) {
  await page.goto(path);
  const form = page.locator(`form[action="${path}/new"]`);
  for (const [name, value] of Object.entries(fields)) await form.locator(`[name=${name}]`).fill(value);
  return submit(page, form.locator('button'));
}

async function editRecord(page, path, name, fields) {
  await page.goto(path);
  await submit(page, row(page, name).locator('a', { hasText: 'Edit' }));
  const form = page.locator(`form[action="${path}/edit"]`);
  for (const [field, value] of Object.entries(fields)) await form.locator(`[name=${field}]`).fill(value);
  return submit(page, form.locator('button.primary'));
}

async function removeRecord(page, path, name) {
  await page.goto(path);
  return submit(page, row(page, name).locator('button.danger'));
}

browserTest('people and banks are added, edited and removed, but not while they hold an account',
            async ({ page, program }) => {
  await setUp(page, 'Household', 'a long and private passphrase');

  // A person: the kind starts at "person".
  assert.equal(await addRecord(page, '/entities', { name: 'Ada <Lovelace>', notes: 'first' }), 200);
  assert.deepEqual(await readTable(page), [['Ada <Lovelace>', 'person', 'first', 'Edit Remove']]);
  assert.equal(await editRecord(page, '/entities', 'Ada <Lovelace>', { name: 'Ada King', kind: 'spouse' }), 200);
  assert.equal(new URL(page.url()).pathname, '/entities');
  assert.deepEqual(await readTable(page), [['Ada King', 'spouse', 'first', 'Edit Remove']]);

  // A bank: the kind starts at "bank", and the name leads to the bank's page.
  assert.equal(await addRecord(page, '/institutions', { name: 'First & Co', notes: '' }), 200);
  assert.equal(await editRecord(page, '/institutions', 'First & Co', { kind: 'credit union' }), 200);
  assert.deepEqual(await readTable(page), [['First & Co', 'credit union', '', 'Edit Remove']]);
  const [bank] = runSql(program, "SELECT id FROM institutions WHERE name = 'First & Co'")[0];
  assert.equal(await row(page, 'First & Co').locator('a').first().getAttribute('href'), `/institution?id=${bank}`);

  // An account of the person at the bank, closed: neither can be removed.
  runSql(program, 'INSERT INTO accounts (institution_id, entity_id, label, status, account_number, ' +
                  "routing_number) SELECT i.id, e.id, 'Checking', 'closed', '', '' FROM institutions i, entities e");
  assert.equal(await removeRecord(page, '/entities', 'Ada King'), 400);
  assert.equal(await page.textContent('p.msg'), 'That person still has accounts. Remove or move them first.');
  await submit(page, page.locator('main a.button', { hasText: 'Back' }));
  assert.equal(new URL(page.url()).pathname, '/entities');
  assert.equal(await row(page, 'Ada King').count(), 1);
  assert.equal(await removeRecord(page, '/institutions', 'First & Co'), 400);
  assert.equal(await page.textContent('p.msg'), 'That bank still has accounts. Remove or move them first.');

  // Once the account is removed, both go.
  runSql(program, 'UPDATE accounts SET is_deleted = 1');
  assert.equal(await removeRecord(page, '/entities', 'Ada King'), 200);
  assert.equal(await page.textContent('main p.none'), 'Nobody yet.');
  assert.equal(await removeRecord(page, '/institutions', 'First & Co'), 200);
  assert.equal(await page.textContent('main p.none'), 'No banks yet.');
  assert.deepEqual(runSql(program, 'SELECT name, is_deleted FROM entities UNION ALL ' +
                                   'SELECT name, is_deleted FROM institutions'),
                   [['Ada King', '1'], ['First & Co', '1']]);
});

browserTest('a note of 4,000 characters over 4,096 bytes is refused and the stored note stays whole',
            async ({ page, program }) => {
  await setUp(page, 'Household', 'a long and private passphrase');
  // 2,000 two-byte characters and a leading line break: 4,002 bytes, which fit.
  const stored = '\r\n' + 'ü'.repeat(2000);
  assert.equal(await addRecord(page, '/entities', { name: 'Noted', notes: stored }), 200);
  const [[bytes]] = runSql(program, "SELECT length(CAST(notes AS BLOB)) FROM entities WHERE name = 'Noted'");
  assert.equal(bytes, '4002');

  const long = 'ж'.repeat(4000);  // 8,000 bytes: the form's own limit lets it through
  assert.equal(await addRecord(page, '/entities', { name: 'Too long', notes: long }), 400);
  assert.equal(await page.textContent('p.msg'), 'Notes is too long to save. Shorten it and save again.');
  assert.equal(await editRecord(page, '/entities', 'Noted', { notes: long }), 400);
  assert.equal(await page.title(), 'Not saved · Varnholt');

  // Nothing was written; and saving the edit page unchanged keeps every byte.
  assert.equal(await editRecord(page, '/entities', 'Noted', {}), 200);
  assert.deepEqual(runSql(program, 'SELECT name, hex(notes) FROM entities'),
                   [['Noted', Buffer.from(stored).toString('hex').toUpperCase()]]);
});
