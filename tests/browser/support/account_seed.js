// Rows for the tests of one account's pages: the login's owner Ada and Bo,
// two banks, and account 1 of Ada's at First Bank, written straight into the
// program's database file. Its texts hold what a form round trip could lose:
// a quote, markup, characters of several bytes, and notes that begin with a
// line break. Its numbers start empty; a test stores them through the edit
// form, so that they are sealed as the program seals them.
'use strict';

const { runSql } = require('./harness.js');

const NAME = 'Ada Lovelace';
const PASSWORD = 'a long and private passphrase';

const SEED = `
  INSERT INTO entities (id, name, kind, notes, is_deleted) VALUES
    (1, 'Ada', 'person', '', 0), (2, 'Bo', 'person', '', 0);
  INSERT INTO institutions (id, name, kind, notes, is_deleted) VALUES
    (1, 'First Bank', 'bank', '', 0), (2, 'Second Bank', 'bank', '', 0);
  INSERT INTO accounts (id, institution_id, entity_id, label, kind, opened_on, status, opening_balance_cents,
                        fee_min_balance_cents, monthly_fee_cents, safe_to_close_on, annual_fee_cents,
                        statement_close_day, everyday, notes, account_number, routing_number)
  VALUES (1, 1, 1, 'Ada''s <b>Ünïcode</b> & co', 'checking', '2024-03-01', 'open', 50000, 150000, 1200,
          '2024-09-01', 0, 0, 1, char(13, 10) || 'Line two' || char(13, 10) || '"Line" three', '', '');`;

function seedAccount(program) {
  runSql(program, SEED);
}

// Every stored column of account 1 but the two numbers, as one hex text:
// equal only when every byte is.
function accountBytes(program) {
  return runSql(program, `SELECT hex(institution_id || '|' || entity_id || '|' || label || '|' || kind || '|' ||
    opened_on || '|' || closed_on || '|' || status || '|' || opening_balance_cents || '|' ||
    fee_min_balance_cents || '|' || monthly_fee_cents || '|' || safe_to_close_on || '|' || clawback_until || '|' ||
    annual_fee_cents || '|' || statement_close_day || '|' || everyday || '|' || notes || '|' || is_deleted)
    FROM accounts WHERE id = 1`)[0][0];
}

// The two sealed numbers as stored, in hex.
function numbersBytes(program) {
  return runSql(program, 'SELECT hex(account_number), hex(routing_number) FROM accounts WHERE id = 1')[0];
}

// Stores both numbers through the account's edit form.
async function typeNumbers(page, accountNumber, routingNumber) {
  await page.goto('/account/edit?id=1');
  await page.fill('input[name=account_number]', accountNumber);
  await page.fill('input[name=routing_number]', routingNumber);
  await Promise.all([page.waitForNavigation(), page.click('form[action="/account/edit"] button.primary')]);
}

module.exports = { NAME, PASSWORD, accountBytes, numbersBytes, seedAccount, typeNumbers };
