// Credentials as the user keeps them: added, edited and removed; their values
// and the account's numbers stored only sealed, in the database file, its
// write-ahead log and the log file alike; under another database key the
// values said to be unreadable, with nothing written over them; and an edit
// page left open in one tab while another saves a new password.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { openBrowser, postForm, runSql, setUp, signIn, startProgram, browserTest } = require('./support/harness.js');
const { quickLogin } = require('./support/quick_login.js');
const { NAME, PASSWORD, numbersBytes, seedAccount, typeNumbers } = require('./support/account_seed.js');

const EDIT = '/cred/edit?account=1&id=1';
const ADDED = {
  account: 1, label: 'Online banking', updated_on: '2024-05-01', username: 'ada.lovelace',
  password: 'Tr0ub4dor&3 "x"', secrets: 'First pet: Rex\r\nCity: Oslo', notes: 'Card reader at home',
};
const NUMBERS = ['000123456789', '021000021'];
// Every value that may only ever be stored sealed. Each but the numbers holds
// a character that base64 (the sealed text) and hex (the log's chain tags)
// never do, so that it cannot turn up in them by chance; the numbers are too
// long to.
const SECRETS = ['ada.lovelace', 'Tr0ub4dor&3', 'First pet: Rex', 'City: Oslo', 'Card reader', 'Second reader',
                 ...NUMBERS];

function sealedColumns(program) {
  return runSql(program, 'SELECT hex(username), hex(password), hex(secrets), hex(notes) FROM credentials WHERE id = 1')[0];
}

function text(hex) {
  return Buffer.from(hex, 'hex').toString();
}

async function shownValues(page) {
  const values = {};
  for (const name of ['label', 'updated_on', 'username', 'password', 'secrets', 'notes'])
    values[name] = await page.inputValue(`[name=${name}]`);
  return values;
}

// The files the program keeps the records and the log in, whole.
function storedFiles(program) {
  const files = [program.database, `${program.database}-wal`, path.join(program.folder, 'logs', 'app.log')];
  return files.filter((file) => fs.existsSync(file)).map((file) => ({ file, bytes: fs.readFileSync(file) }));
}

// The same records opened by a program started with another database key.
async function underAnotherKey(program, body) {
  runSql(program, 'PRAGMA wal_checkpoint(TRUNCATE)');
  const copy = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'varnholt-other-key-')), 'Varnholt.sqlite');
  fs.copyFileSync(program.database, copy);
  const other = await startProgram({ database: copy, dbKey: 'ab'.repeat(32) });
  const browser = await openBrowser(other);
  try {
    await signIn(browser.page, NAME, PASSWORD);
    await body(other, browser.page);
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
    await other.stop();
    fs.rmSync(path.dirname(copy), { recursive: true, force: true });
  }
}

browserTest('a credential is added, edited and removed, and only its sealed form is ever stored',
            async ({ page, program }) => {
  await setUp(page, NAME, PASSWORD);
  seedAccount(program);
  await typeNumbers(page, ...NUMBERS);

  const added = await postForm(page, '/cred/new', ADDED);
  assert.equal(new URL(added.url).search, '?id=1');
  assert.deepEqual(runSql(program, 'SELECT account_id, label, updated_on, is_deleted FROM credentials'),
                   [['1', 'Online banking', '2024-05-01', '0']]);
  for (const hex of sealedColumns(program)) assert.match(text(hex), /^v1:/);

  // The edit page shows the values in clear, and is never kept.
  const shown = await page.goto(EDIT);
  assert.equal(shown.headers()['cache-control'], 'no-store');
  assert.equal(await page.title(), 'Edit credential · Varnholt');
  const { account, ...values } = ADDED;
  assert.deepEqual(await shownValues(page), { ...values, secrets: 'First pet: Rex\nCity: Oslo' });
  await page.fill('[name=password]', 'correct horse');
  await page.fill('[name=notes]', 'Second reader in the drawer');
  await Promise.all([page.waitForNavigation(), page.click('form[action="/cred/edit"] button.primary')]);
  assert.equal(new URL(page.url()).search, '?id=1');
  await page.goto(EDIT);
  assert.deepEqual(await shownValues(page), { ...values, secrets: 'First pet: Rex\nCity: Oslo',
                                              password: 'correct horse', notes: 'Second reader in the drawer' });
  for (const hex of sealedColumns(program)) assert.match(text(hex), /^v1:/);

  // Nothing in the database file, its write-ahead log or the log file holds
  // a value in clear; the log names the credential and the account by id.
  const files = storedFiles(program);
  assert.ok(files.some(({ file }) => file.endsWith('app.log')));
  // The label is not sealed: the scan does see what the program wrote.
  assert.ok(files.some(({ bytes }) => bytes.includes('Online banking')));
  for (const { file, bytes } of files) {
    for (const secret of [...SECRETS, 'correct horse']) assert.ok(!bytes.includes(secret), `${secret} in ${file}`);
  }
  const log = files.find(({ file }) => file.endsWith('app.log')).bytes.toString();
  assert.ok(log.includes('credential added to account 1'));
  assert.ok(log.includes('cred edited, id 1'));

  // Started with another key, the program cannot read the values, says so,
  // and writes nothing over them or over the numbers.
  const sealed = sealedColumns(program);
  const numbers = numbersBytes(program);
  await underAnotherKey(program, async (other, otherPage) => {
    const refused = await otherPage.goto(EDIT);
    assert.equal(refused.status(), 500);
    assert.match(await otherPage.$eval('p.msg', (p) => p.textContent),
                 /saved values could not be read, so they are not shown and cannot be edited/);
    assert.equal(await otherPage.$('form[action="/cred/edit"]'), null);
    // The account's page says which sealed values it cannot show.
    await otherPage.goto('/account?id=1');
    const shown = await otherPage.textContent('main');
    assert.match(shown, /The account and routing numbers cannot be read, so they are not shown/);
    assert.match(shown, /This credential's values cannot be read/);
    // The account's form saved with one number typed writes neither.
    await otherPage.goto('/account/edit?id=1');
    await otherPage.fill('input[name=account_number]', '999');
    await Promise.all([otherPage.waitForNavigation(),
                       otherPage.click('form[action="/account/edit"] button.primary')]);
    assert.deepEqual(sealedColumns(other), sealed);
    assert.deepEqual(numbersBytes(other), numbers);
  });

  // Removed, the credential leaves its edit page for the Accounts list; its
  // sealed row stays.
  const removed = await postForm(page, '/cred/delete', { account: 1, id: 1 });
  assert.equal(new URL(removed.url).search, '?id=1');
  assert.deepEqual(runSql(program, 'SELECT is_deleted FROM credentials WHERE id = 1'), [['1']]);
  assert.deepEqual(sealedColumns(program), sealed);
  await page.goto(EDIT);
  assert.equal(new URL(page.url()).pathname + new URL(page.url()).search, '/accounts');
});

browserTest('a page loaded before another tab saved a new password saves nothing, and the new password stays',
            async ({ page, browser, program }) => {
  await quickLogin(page, program, NAME, PASSWORD);
  seedAccount(program);
  await postForm(page, '/cred/new', ADDED);
  const save = async (tab) => {
    const [response] = await Promise.all([tab.waitForNavigation(),
                                          tab.click('form[action="/cred/edit"] button.primary')]);
    return response.status();
  };

  // The first tab opens the credential's edit page and leaves it open.
  await page.goto(EDIT);
  assert.equal(await page.inputValue('[name=password]'), ADDED.password);

  // The second tab saves a new password.
  const other = await browser.context.newPage();
  await other.goto(EDIT);
  await other.fill('[name=password]', 'correct horse');
  assert.equal(await save(other), 200);
  assert.equal(new URL(other.url()).pathname, '/account');
  const stored = runSql(program, 'SELECT * FROM credentials');
  const log = fs.readFileSync(path.join(program.folder, 'logs', 'app.log'));

  // The first tab adds a note and saves: refused, and nothing is written.
  await page.fill('[name=notes]', 'Second reader in the drawer');
  assert.equal(await save(page), 409);
  assert.equal(await page.title(), 'Credential not saved · Varnholt');
  assert.equal(await page.textContent('main p.msg'),
               'Since this page was loaded, the credential was changed, in another tab or window or by an earlier ' +
               'save from this page, so nothing was saved. Open it again and make the change there.');
  assert.deepEqual(runSql(program, 'SELECT * FROM credentials'), stored);
  assert.ok(fs.readFileSync(path.join(program.folder, 'logs', 'app.log')).equals(log));

  // Opened again from the refusal page, the form holds the new password, and
  // the note can be added there.
  const [opened] = await Promise.all([page.waitForNavigation(),
                                      page.click('main a.button', { hasText: 'Edit the credential' })]);
  assert.equal(opened.status(), 200);
  assert.equal(await page.inputValue('[name=password]'), 'correct horse');
  assert.equal(await page.inputValue('[name=notes]'), ADDED.notes);
  await page.fill('[name=notes]', 'Second reader in the drawer');
  assert.equal(await save(page), 200);
  await other.goto(EDIT);
  assert.equal(await other.inputValue('[name=password]'), 'correct horse');
  assert.equal(await other.inputValue('[name=notes]'), 'Second reader in the drawer');
});
