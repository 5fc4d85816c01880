// The dashboard as the household sees it, on a database made beforehand with
// the real schema and one item in every list: each section's heading and
// rows, the totals, the quiet-account boundary at 45 and 46 days and the
// Settings page that moves it, and then every empty text; an account
// removed from its page, whose rows leave the lists of what is to be done;
// and an account whose bonus posted beside a denied referral, safe to close
// on every page that shows it.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { artifactsFolder, browserTest, runSql, signIn } = require('./support/harness.js');

const NAME = 'Ada Lovelace';
const PASSWORD = 'a long and private passphrase';
const SCHEMA = path.join(__dirname, '..', '..', 'host', 'sql', 'schema.sql');

// One person and one bank; a savings account with an offer still to pay out,
// a posted offer, a requirement due, a direct deposit to turn off, two ledger
// entries (the last 46 days ago) and a safe-to-close date of yesterday, which
// its bonus still to come holds back; a card whose annual fee lands in 30
// days, with no offer and so nothing to wait for, safe to close since
// yesterday too; and an offer no account holds yet,
// whose opening date passed yesterday. Dates are the engine's, relative to
// today.
function householdSql() {
  const salt = crypto.randomBytes(16);
  const hash = crypto.pbkdf2Sync(PASSWORD, salt, 1000, 32, 'sha256');
  return `
INSERT INTO users (name, password_hash, created_at) VALUES ('${NAME}',
  '$pbkdf2-sha256$1000$${salt.toString('base64')}$${hash.toString('base64')}', datetime('now'));
INSERT INTO entities (id, name) VALUES (1, 'Ada');
INSERT INTO institutions (id, name) VALUES (1, 'First Bank');
INSERT INTO accounts (id, institution_id, entity_id, label, kind, opened_on, opening_balance_cents,
                      fee_min_balance_cents, monthly_fee_cents, safe_to_close_on, account_number, routing_number)
  VALUES (1, 1, 1, 'Savings', 'savings', date('now', '-60 days'), 100000, 50000, 1500, date('now', '-1 day'), '', '');
INSERT INTO accounts (id, institution_id, entity_id, label, kind, opened_on, annual_fee_cents, safe_to_close_on,
                      account_number, routing_number)
  VALUES (2, 1, 1, 'Card', 'credit card', date('now', '-1 year', '+30 days'), 9500, date('now', '-1 day'), '', '');
INSERT INTO offers (id, account_id, institution_id, name, reward_cents, expected_by) VALUES
  (1, 1, 1, 'Welcome bonus', 30000, date('now', '+20 days'));
INSERT INTO offers (id, account_id, institution_id, name, reward_cents, posted_on, posted_cents, status) VALUES
  (2, 1, 1, 'Earlier bonus', 50000, date('now', '-70 days'), 50000, 'posted');
INSERT INTO offers (id, account_id, institution_id, name, reward_cents, open_by, expected_by) VALUES
  (3, 0, 1, 'Open me', 25000, date('now', '-1 day'), '');
INSERT INTO requirements (account_id, offer_id, type_id, label, target_cents, target_count, due_on, lead_days)
  VALUES (1, 1, 4, 'Deposit $500', 50000, 0, date('now', '+5 days'), 14);
INSERT INTO direct_deposits (account_id, source, amount_cents, turn_off_by) VALUES
  (1, 'Employer', 100000, date('now', '+30 days'));
INSERT INTO transactions (id, account_id, happened_on, kind, amount_cents) VALUES
  (1, 1, date('now', '-46 days'), 'deposit', 20000), (2, 1, date('now', '-50 days'), 'fee', 9500);
`;
}

// A database file made with the real schema script and the household's rows.
function householdDatabase() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'varnholt-dashboard-'));
  const file = path.join(folder, 'Varnholt.sqlite');
  fs.writeFileSync(file, '');
  const tool = process.env.VARNHOLT_RUN_SQL;
  execFileSync(tool, [file, fs.readFileSync(SCHEMA, 'utf8')]);
  execFileSync(tool, [file, householdSql()]);
  return file;
}

// The engine's today moved by a modifier ("+5 days"), as the pages show dates.
function day(program, modifier) {
  return runSql(program, `SELECT date('now', '${modifier}')`)[0][0];
}

// A section by its heading: its table's body rows (each its class and its
// cells' texts), or the class and text of the paragraph in place of a table.
function section(page, heading) {
  return page.evaluate((wanted) => {
    const h2 = Array.from(document.querySelectorAll('main h2')).find((h) => h.textContent === wanted);
    if (!h2) return null;
    const next = h2.nextElementSibling;
    if (next.tagName !== 'TABLE') return { paragraph: `${next.className}: ${next.textContent}` };
    return {
      rows: Array.from(next.tBodies[0].rows, (row) => [row.className,
        ...Array.from(row.cells, (cell) => cell.textContent.replace(/\s+/g, ' ').trim())]),
    };
  }, heading);
}

function totals(page) {
  return page.$$eval('.tot > div', (divs) => divs.map((d) => [d.className, d.querySelector('b').textContent,
    d.querySelector('p').textContent, d.querySelector('i').textContent]));
}

const HEADINGS = ['Where each churn stands', 'Requirements due', 'Direct deposits to turn off',
                  'Annual fees landing', 'Bonuses not posted', 'Balances and fees', 'Safe to close',
                  'Quiet accounts'];

browserTest('the dashboard lists one item in every section, its totals and the quiet boundary',
            { database: householdDatabase() }, async ({ page, program }) => {
  const signedIn = await signIn(page, NAME, PASSWORD);
  assert.equal(new URL(signedIn.url).pathname, '/dashboard');
  assert.equal(await page.title(), 'Dashboard · Varnholt');
  assert.deepEqual(await page.$$eval('main h2', (hs) => hs.map((h) => h.textContent)), HEADINGS);

  assert.deepEqual(await totals(page), [
    ['good', 'Earned', '$405.00', 'bonuses posted, less $95.00 in fees'],
    ['', 'In flight', '$550.00', 'promised, not yet posted'],
    ['', 'Invested', '$1,105.00', 'parked across 1 open account'],
  ]);
  const [yesterday, in5, in20, in30, ago46] = ['-1 day', '+5 days', '+20 days', '+30 days', '-46 days']
    .map((m) => day(program, m));
  const expected = {
    'Where each churn stands': [
      ['danger', 'Open me', 'First Bank', '—', 'need to open', '—', `open by ${yesterday}`, '1 day ago'],
      ['', 'Card', 'First Bank', 'Ada', 'safe to close', '0 of 0', '', ''],
      ['', 'Savings', 'First Bank', 'Ada', 'in progress', '0 of 1', in20, '20 days'],
    ],
    'Requirements due': [['', '5 days', in5, 'Savings', 'First Bank', 'Ada', 'Deposit $500', '$500.00', '0']],
    'Direct deposits to turn off': [['', '30 days', in30, 'Savings', 'First Bank', 'Ada', 'Employer', '$1,000.00']],
    'Annual fees landing': [['', 'Card', 'First Bank', 'Ada', '$95.00', in30, '30 days']],
    'Bonuses not posted': [['', '20 days', in20, 'Savings', 'First Bank', 'Ada', 'Welcome bonus', '$300.00']],
    'Balances and fees': [['', 'Savings', 'First Bank', 'Ada', '$1,105.00', '$500.00', '$15.00']],
    'Safe to close': [['', 'Card', 'First Bank', 'Ada', yesterday, '']],
    'Quiet accounts': [['', 'Savings', 'First Bank', 'Ada', ago46]],
  };
  for (const heading of HEADINGS) assert.deepEqual(await section(page, heading), { rows: expected[heading] }, heading);
  // The picture the README shows.
  await page.screenshot({ path: path.join(artifactsFolder('screenshots'), 'dashboard.png'), fullPage: true });
  assert.equal(await page.textContent('h2:text-is("Annual fees landing") ~ p.foot'),
               'Sixty days ahead, so there is time for a retention call, a downgrade or a cancellation ' +
               'before the fee posts.');
  // The links lead to the offers and to the accounts.
  assert.deepEqual(await page.$$eval('main td.name a', (as) => as.map((a) => a.getAttribute('href'))),
                   ['/offers', '/account?id=2', '/account?id=1', '/account?id=2', '/account?id=1']);

  // 45 days without an entry is not quiet yet.
  runSql(program, "UPDATE transactions SET happened_on = date('now', '-45 days') WHERE id = 1");
  await page.reload();
  assert.deepEqual(await section(page, 'Quiet accounts'),
                   { paragraph: 'none: Every open account has moved recently.' });

  // A shorter threshold saved on the Settings page makes it quiet.
  await page.goto('/settings');
  assert.deepEqual(await section(page, 'Settings'),
                   { paragraph: 'none: Nothing set. The defaults below are in force.' });
  await page.fill('.card input[name=name]', 'stale_days');
  await page.fill('.card input[name=value]', '44');
  await Promise.all([page.waitForNavigation(), page.click('.card button')]);
  assert.equal(new URL(page.url()).pathname, '/settings');
  assert.deepEqual(await page.$$eval('main tbody tr', (rows) => rows.map((r) =>
    [r.cells[0].textContent, r.querySelector('input[name=value]').value])), [['stale_days', '44']]);
  await page.goto('/dashboard');
  assert.deepEqual(await section(page, 'Quiet accounts'),
                   { rows: [['', 'Savings', 'First Bank', 'Ada', day(program, '-45 days')]] });

  // With nothing recorded every section says so.
  runSql(program, 'DELETE FROM transactions; DELETE FROM direct_deposits; DELETE FROM requirements;' +
                  'DELETE FROM offers; DELETE FROM accounts');
  await page.reload();
  assert.deepEqual(await totals(page), [
    ['good', 'Earned', '$0.00', 'bonuses posted'],
    ['', 'In flight', '$0.00', 'promised, not yet posted'],
    ['', 'Invested', '$0.00', 'parked across 0 open accounts'],
  ]);
  assert.deepEqual(await section(page, 'Where each churn stands'),
                   { rows: [['', 'Nothing live. Record an offer to start one.']] });
  const empty = {
    'Requirements due': 'Nothing is due.',
    'Direct deposits to turn off': 'None to turn off.',
    'Annual fees landing': 'No annual fee inside the next 60 days.',
    'Bonuses not posted': 'Every bonus has posted.',
    'Balances and fees': 'No open accounts.',
    'Safe to close': 'Nothing is ready to close.',
    'Quiet accounts': 'Every open account has moved recently.',
  };
  for (const [heading, text] of Object.entries(empty)) {
    assert.deepEqual(await section(page, heading), { paragraph: `none: ${text}` }, heading);
  }
});

browserTest('a removed account leaves the direct deposits to turn off, with its requirement and its bonus',
            { database: householdDatabase() }, async ({ page, program }) => {
  // A second account whose direct deposit is to be turned off in ten days.
  runSql(program, `
INSERT INTO accounts (id, institution_id, entity_id, label, kind, account_number, routing_number)
  VALUES (3, 1, 1, 'Checking', 'checking', '', '');
INSERT INTO direct_deposits (account_id, source, amount_cents, turn_off_by) VALUES
  (3, 'Side job', 25000, date('now', '+10 days'));`);
  await signIn(page, NAME, PASSWORD);
  const [in5, in10, in20, in30] = ['+5 days', '+10 days', '+20 days', '+30 days'].map((m) => day(program, m));
  const checking = ['', '10 days', in10, 'Checking', 'First Bank', 'Ada', 'Side job', '$250.00'];
  assert.deepEqual(await section(page, 'Direct deposits to turn off'), { rows: [
    checking, ['', '30 days', in30, 'Savings', 'First Bank', 'Ada', 'Employer', '$1,000.00']] });
  assert.deepEqual(await section(page, 'Requirements due'),
                   { rows: [['', '5 days', in5, 'Savings', 'First Bank', 'Ada', 'Deposit $500', '$500.00', '0']] });
  assert.deepEqual(await section(page, 'Bonuses not posted'),
                   { rows: [['', '20 days', in20, 'Savings', 'First Bank', 'Ada', 'Welcome bonus', '$300.00']] });

  // Removed from its own page, as the household removes one.
  await page.goto('/account?id=1');
  const removed = await Promise.all([page.waitForNavigation(), page.click('button:text-is("Remove this account")')]);
  assert.equal(removed[0].status(), 200);
  assert.equal(new URL(page.url()).pathname, '/accounts');

  await page.goto('/dashboard');
  assert.deepEqual(await section(page, 'Direct deposits to turn off'), { rows: [checking] });
  assert.deepEqual(await section(page, 'Requirements due'), { paragraph: 'none: Nothing is due.' });
  assert.deepEqual(await section(page, 'Bonuses not posted'), { paragraph: 'none: Every bonus has posted.' });
  assert.deepEqual(runSql(program, 'SELECT is_deleted, status FROM direct_deposits WHERE account_id = 1'),
                   [['0', 'active']]);
});

browserTest('an account whose bonus posted and whose referral was denied is safe to close wherever it is shown',
            { database: householdDatabase() }, async ({ page, program }) => {
  // Its one requirement done 41 days ago; the $300 bonus, paid 30 days after
  // it, posted; the referral, paid 90 days after it, denied. Nothing is left
  // to wait for, so the account is safe to close since two days ago, and its
  // payout date is the posted bonus's, 11 days ago, not the referral's.
  runSql(program, `
INSERT INTO accounts (id, institution_id, entity_id, label, kind, safe_to_close_on, account_number, routing_number)
  VALUES (3, 1, 1, 'Checking', 'checking', date('now', '-2 days'), '', '');
INSERT INTO offers (account_id, institution_id, name, reward_cents, payout_basis, payout_n, posted_on, posted_cents,
                    status) VALUES
  (3, 1, 'Checking bonus', 30000, 'days', 30, date('now', '-5 days'), 30000, 'posted'),
  (3, 1, 'Referral', 10000, 'days', 90, '', 0, 'denied');
INSERT INTO requirements (account_id, type_id, label, status, completed_on)
  VALUES (3, 4, 'Deposit $500', 'done', date('now', '-41 days'));`);
  await signIn(page, NAME, PASSWORD);
  const [ago2, yesterday, ago11] = ['-2 days', '-1 day', '-11 days'].map((m) => day(program, m));
  const checking = ['', 'Checking', 'First Bank', 'Ada', 'safe to close', '1 of 1', ago11, '11 days ago'];

  const churn = (await section(page, 'Where each churn stands')).rows;
  assert.deepEqual(churn.find((row) => row[1] === 'Checking'), checking);
  assert.deepEqual(await section(page, 'Safe to close'), { rows: [
    ['', 'Checking', 'First Bank', 'Ada', ago2, ''], ['', 'Card', 'First Bank', 'Ada', yesterday, '']] });
  assert.deepEqual((await section(page, 'Bonuses not posted')).rows.map((row) => row[6]), ['Welcome bonus']);

  await page.goto('/accounts');
  const listed = (await section(page, 'Accounts')).rows;
  assert.deepEqual(listed.find((row) => row[1] === 'Checking'),
                   ['', 'Checking', 'First Bank', 'Ada', 'checking', 'safe to close', '1 of 1', ago11, '11 days ago']);

  await page.goto('/account?id=3');
  assert.equal(await page.textContent('p.bal:has(.pill)'), `safe to close · payout due ${ago11} (-11 days)`);
});
