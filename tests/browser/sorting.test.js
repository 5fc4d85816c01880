// Sorting tables by a column through the page script's sort hook.
'use strict';

const assert = require('node:assert/strict');
const { browserTest, readTable } = require('./support/harness.js');
const { placeHooksFixture } = require('./support/fixture.js');

const FIXTURE = '/static/fixture.html';
const prepare = (program) => placeHooksFixture(program);
const BANK = 0, BONUS = 1, DAYS = 2;

async function column(page, index) {
  return (await readTable(page, '#accounts')).map((cells) => cells[index]);
}
function rowIds(page) {
  return page.$$eval('#accounts tbody tr', (rows) => rows.map((row) => row.dataset.id));
}
function marks(page, table = '#accounts') {
  return page.$$eval(`${table} thead th`, (heads) => heads.map((th) => th.getAttribute('data-orv-dir')));
}
const head = (index) => `#accounts thead th:nth-child(${index + 1})`;

browserTest('numbers sort by value, ascending then descending, and equal rows keep their order',
            { prepare }, async ({ page }) => {
  await page.goto(FIXTURE);
  await page.click(head(DAYS));
  assert.deepEqual(await column(page, DAYS), ['-2.5', '9', '10', '10', '100', '1e3']);
  assert.deepEqual(await rowIds(page), ['4', '2', '1', '5', '3', '6']);
  assert.deepEqual(await marks(page), [null, null, 'asc', null, null]);
  await page.click(head(DAYS));
  assert.deepEqual(await column(page, DAYS), ['1e3', '100', '10', '10', '9', '-2.5']);
  assert.deepEqual(await rowIds(page), ['6', '3', '1', '5', '2', '4']);
  assert.deepEqual(await marks(page), [null, null, 'desc', null, null]);
  await page.click(head(DAYS));
  assert.deepEqual(await marks(page), [null, null, 'asc', null, null]);
});

browserTest('texts sort by locale, money texts as texts, and a second column clears the first mark',
            { prepare }, async ({ page }) => {
  await page.goto(FIXTURE);
  await page.click(head(DAYS));
  await page.click(head(BANK));
  assert.deepEqual(await marks(page), ['asc', null, null, null, null]);
  assert.deepEqual(await column(page, BANK),
                   ['alpha credit union', 'beta', 'Émile & Co', 'Orchard Trust', 'Pine Card', 'Zeta Bank']);
  await page.click(head(BONUS));
  assert.deepEqual(await marks(page), [null, 'asc', null, null, null]);
  // "$..." does not read as a number, so every cell compares as text.
  assert.deepEqual(await column(page, BONUS), ['', '$1,250.00', '$300.00', '$300.00', '$500.00', '$75.50']);
});

browserTest('sorting moves the rows themselves and clicks without a hook change nothing',
            { prepare }, async ({ page }) => {
  await page.goto(FIXTURE);
  // State that the markup does not carry: a property on each row and a typed note.
  await page.evaluate(() => document.querySelectorAll('#accounts tbody tr').forEach((row) => {
    row.probe = row.dataset.id;
  }));
  await page.fill('#accounts tr[data-id="3"] input', 'typed, never sent');
  const before = await rowIds(page);
  for (const target of ['#state', '#accounts tbody td.name', '.tot']) await page.click(target);
  assert.deepEqual(await rowIds(page), before);
  assert.deepEqual(await marks(page), [null, null, null, null, null]);

  await page.click(head(BANK));
  assert.deepEqual(await page.$$eval('#accounts tbody tr', (rows) => rows.every((r) => r.probe === r.dataset.id)),
                   true);
  assert.equal(await page.inputValue('#accounts tr[data-id="3"] input'), 'typed, never sent');
});

browserTest("the kit's table marks its sorted column with an arrow", { prepare }, async ({ page }) => {
  await page.goto(FIXTURE);
  const arrow = () => page.$$eval('#kit-table thead th',
                                  (heads) => heads.map((th) => getComputedStyle(th, '::after').content));
  assert.deepEqual(await arrow(), ['none', 'none']);
  await page.click('#kit-table thead th:nth-child(2)');
  assert.deepEqual(await readTable(page, '#kit-table'), [['b', '2'], ['a', '11']]);
  assert.deepEqual(await arrow(), ['none', '" \u25B2"']);
  await page.click('#kit-table thead th:nth-child(2)');
  assert.deepEqual(await readTable(page, '#kit-table'), [['a', '11'], ['b', '2']]);
  assert.deepEqual(await arrow(), ['none', '" \u25BC"']);
  assert.deepEqual(await marks(page, '#kit-table'), [null, 'desc']);
});
