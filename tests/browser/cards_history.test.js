// The Cards and History pages over a small set of accounts, as the user reads them.
'use strict';

const assert = require('node:assert/strict');
const { browserTest, readTable, runSql } = require('./support/harness.js');
const { quickLogin } = require('./support/quick_login.js');

// Two people at two banks: four cards (one closed, one a business card) and
// a checking account, with offers and requirements.
const FIXTURE = `
INSERT INTO institutions (id, name) VALUES (1, 'Chase'), (2, 'Amex');
INSERT INTO entities (id, name) VALUES (1, 'Ada'), (2, 'Bo');
INSERT INTO accounts (id, institution_id, entity_id, label, kind, status, opened_on, closed_on, annual_fee_cents,
                      statement_close_day, account_number, routing_number) VALUES
  (1, 1, 1, 'Sapphire', 'credit', 'open', date('now', '-1 year'), '', 9500, 12, '', ''),
  (2, 1, 1, 'Ink', 'business credit', 'open', date('now', '-2 years', '+1 month'), '', 0, 0, '', ''),
  (3, 2, 2, 'Old Gold', 'credit', 'closed', '2019-06-01', '2021-06-01', 25000, 3, '', ''),
  (4, 2, 2, 'Blue', 'credit', 'open', date('now', '-3 years', '+2 months'), '', 1200, 28, '', ''),
  (5, 1, 2, 'Total Checking', 'checking', 'open', '2018-01-15', '', 0, 0, '', '');
INSERT INTO requirements (account_id, label, status) VALUES (1, 'spend', 'done'), (1, 'hold', 'open');
INSERT INTO offers (account_id, name, reward_cents, reward_points, posted_on, posted_cents) VALUES
  (1, 'sign-up', 0, 60000, '', 0),
  (4, 'welcome', 25000, 0, '2024-01-01', 25000),
  (5, 'checking bonus', 30000, 0, '', 0);
`;

browserTest('the cards count toward 5/24 with their next fees, and history totals every bonus',
            async ({ page, program }) => {
  await quickLogin(page, program, 'Ada', 'a long and private passphrase');
  runSql(program, FIXTURE);
  const today = runSql(program, "SELECT date('now')")[0][0];

  await page.goto('/cards');
  assert.equal(await page.title(), 'Cards · Varnholt');
  const cards = await readTable(page);
  // Closed cards first, then the open ones, latest opened first.
  assert.deepEqual(cards.map((row) => [row[0], row[3]]),
                   [['Old Gold', 'personal closed'], ['Sapphire', 'personal'], ['Ink', 'business'],
                    ['Blue', 'personal']]);
  const sapphire = cards[1];
  // Opened a year ago today: the fee is due today, 0 days away.
  assert.deepEqual(sapphire.slice(5), ['$95.00', today, '0', '12', '1 of 2', '60000 pts promised']);
  // The closed card shows its fee but has no next one, and adds nothing to the total.
  assert.deepEqual(cards[0].slice(5, 8), ['$250.00', '', '']);
  assert.equal(cards[2][5], '—');
  assert.equal(cards[3][10], '$250.00');
  assert.equal(await page.textContent('p.bal'), 'Annual fees on open cards: $107.00 a year');

  await page.click('nav a[href="/history"]');
  assert.equal(await page.title(), 'History · Varnholt');
  assert.deepEqual((await readTable(page)).map((row) => [row[2], row[7], row[8]]), [
    ['Sapphire', '$0.00 + 60000 pts', '—'],
    ['Ink', '—', '—'],
    ['Blue', '$250.00', '$250.00'],
    ['Old Gold', '—', '—'],
    ['Total Checking', '$300.00', '$0.00'],
  ]);
  const total = await page.$eval('tfoot tr', (row) => Array.from(row.cells, (cell) => cell.textContent));
  assert.deepEqual(total, ['Total', '$550.00', '$250.00']);
  // A row leads to its account.
  assert.equal(await page.getAttribute('td.name a >> text=Blue', 'href'), '/account?id=4');
});
