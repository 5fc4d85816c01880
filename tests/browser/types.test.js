// The Types page: adding a requirement type and an eligibility type through
// their forms, editing the requirement type, and the new types offered where
// they are used.
'use strict';

const assert = require('node:assert/strict');
const { browserTest, readTable, runSql } = require('./support/harness.js');
const { quickLogin } = require('./support/quick_login.js');

async function submit(page, button) {
  const [response] = await Promise.all([page.waitForNavigation(), page.click(button)]);
  return response.status();
}

browserTest('add a requirement type and an eligibility type, and edit the requirement type',
            async ({ page, program }) => {
  await quickLogin(page, program, 'Ada', 'a long and private passphrase');
  await page.click('footer a[href="/types"]');
  assert.equal(await page.title(), 'Types · Varnholt');
  assert.equal((await readTable(page, 'table:nth-of-type(1)')).length, 8);

  const add = 'form[action="/types/req/new"]';
  await page.fill(`${add} input[name=name]`, 'Hold & wait');
  await page.fill(`${add} textarea[name=description]`, 'Keep <it> there.');
  await page.check(`${add} input[name=uses_amount]`);
  await page.check(`${add} input[name=uses_days]`);
  await page.fill(`${add} input[name=sort_order]`, '15');
  assert.equal(await submit(page, `${add} button`), 200);
  assert.equal(new URL(page.url()).pathname, '/types');
  // Sort order 15 puts it second, after the first seeded type.
  const requirementTypes = await readTable(page, 'table:nth-of-type(1)');
  assert.deepEqual(requirementTypes[1], ['Hold & wait', 'Keep <it> there.', 'yes', '—', 'yes', 'Edit Remove']);

  await page.click('a[href="/types/req/edit?id=9"]');
  assert.equal(await page.title(), 'Edit type · Varnholt');
  assert.equal(await page.inputValue('input[name=name]'), 'Hold & wait');
  assert.equal(await page.inputValue('textarea[name=description]'), 'Keep <it> there.');
  assert.equal(await page.isChecked('input[name=uses_amount]'), true);
  assert.equal(await page.isChecked('input[name=uses_count]'), false);
  await page.uncheck('input[name=uses_amount]');
  await page.check('input[name=uses_count]');
  await page.fill('input[name=name]', 'Hold, then wait');
  assert.equal(await submit(page, 'form[action="/types/req/edit"] button.primary'), 200);
  assert.deepEqual((await readTable(page, 'table:nth-of-type(1)'))[1],
                   ['Hold, then wait', 'Keep <it> there.', '—', 'yes', 'yes', 'Edit Remove']);
  assert.deepEqual(runSql(program, 'SELECT name, description, uses_amount, uses_count, uses_days, sort_order ' +
                                   'FROM req_types WHERE id = 9'),
                   [['Hold, then wait', 'Keep <it> there.', '0', '1', '1', '15']]);

  const elig = 'form[action="/types/elig/new"]';
  await page.fill(`${elig} input[name=name]`, 'One card per quarter');
  await page.check(`${elig} input[name=uses_months]`);
  assert.equal(await submit(page, `${elig} button`), 200);
  const eligibilityTypes = await readTable(page, 'table:nth-of-type(2)');
  assert.equal(eligibilityTypes.length, 10);
  assert.deepEqual(eligibilityTypes.find((row) => row[0] === 'One card per quarter'),
                   ['One card per quarter', '', 'yes', 'Remove']);

  // Removing the requirement type takes it off the list.
  const remove = 'tr:has(td.name:text-is("Hold, then wait")) form[action="/types/req/delete"] button';
  assert.equal(await submit(page, remove), 200);
  assert.equal((await readTable(page, 'table:nth-of-type(1)')).length, 8);
});
