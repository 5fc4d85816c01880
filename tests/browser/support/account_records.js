// What the browser tests of an account's records share: the household they
// start from, text that a form could damage on its way back, a stored row
// read exactly, and an edit page saved unchanged.
'use strict';

const assert = require('node:assert/strict');
const { runSql } = require('./harness.js');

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

// The database engine's today moved by days ("+30", "-1"), as YYYY-MM-DD.
function sqlDate(program, days) {
  return runSql(program, `SELECT date('now', '${days} days')`)[0][0];
}

// Clicks the button and waits for the page it leads to.
async function submit(page, button) {
  await Promise.all([page.waitForNavigation(), page.click(button)]);
}

// Opens the row's edit page, saves it unchanged, and answers whether the
// row stayed as it was.
async function savedUnchanged(page, program, table, link, id) {
  const before = storedRow(program, table, id);
  await page.goto('/account?id=1');
  await submit(page, `a[href^="${link}"]`);
  await submit(page, 'button.primary');
  assert.match(page.url(), /\/account\?id=1$/);
  return storedRow(program, table, id) === before;
}

const statePill = (page) => page.textContent('p.bal .pill');

module.exports = { AWKWARD, HOUSEHOLD, savedUnchanged, sqlDate, statePill, submit };
