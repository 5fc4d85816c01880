// The bank page: recording an eligibility rule through its form and removing it.
'use strict';

const assert = require('node:assert/strict');
const { browserTest, readTable, runSql } = require('./support/harness.js');
const { quickLogin } = require('./support/quick_login.js');

async function submit(page, button) {
  const [response] = await Promise.all([page.waitForNavigation(), page.click(button)]);
  return response.status();
}

browserTest('record a rule for a bank and remove it', async ({ page, program }) => {
  await quickLogin(page, program, 'Ada', 'a long and private passphrase');
  runSql(program, "INSERT INTO institutions (id, name, kind, notes) VALUES (3, 'Chase', 'bank', 'Calls back.')");

  await page.goto('/institution?id=3');
  assert.equal(await page.title(), 'Bank · Varnholt');
  assert.equal(await page.textContent('main h2'), 'Chase');
  assert.equal(await page.textContent('dl.facts dd >> nth=1'), 'Calls back.');
  assert.equal(await page.textContent('p.none'),
               'No rule recorded. The eligibility page does not read the rules: it lists this bank for everyone ' +
               'who holds or held an account here, rule or not.');

  const form = 'form[action="/rule/new"]';
  await page.selectOption(`${form} select[name=elig_type_id]`, { label: 'No more than N cards opened in 24 months' });
  await page.fill(`${form} input[name=months]`, '24');
  await page.fill(`${form} input[name=applies_to]`, 'entity');
  await page.fill(`${form} textarea[name=notes]`, 'The 5/24 rule.');
  assert.equal(await submit(page, `${form} button`), 200);
  assert.equal(new URL(page.url()).pathname + new URL(page.url()).search, '/institution?id=3');
  assert.deepEqual(await readTable(page),
                   [['No more than N cards opened in 24 months', '24', 'entity', 'The 5/24 rule.', 'Remove']]);

  assert.equal(await submit(page, 'form[action="/rule/delete"] button'), 200);
  assert.equal(new URL(page.url()).search, '?id=3');
  assert.equal(await page.$('table'), null);
  assert.deepEqual(runSql(program, 'SELECT institution_id, elig_type_id, months, is_deleted FROM eligibility_rules'),
                   [['3', '7', '24', '1']]);
});
