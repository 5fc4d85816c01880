// An account's requirements in a real browser against the real program:
// added, ticked off, reopened, edited and removed from the account page
// while the account's state follows them, the edit page saved unchanged
// leaving the row as it was, byte for byte, and a count typed with a word
// refused naming the field until the number is typed alone.
'use strict';

const assert = require('node:assert/strict');
const { browserTest, readTable, runSql, setUp } = require('./support/harness.js');
const { AWKWARD, HOUSEHOLD, savedUnchanged, sqlDate, statePill, submit } =
  require('./support/account_records.js');

browserTest('requirements are added, ticked off, reopened, edited and removed, and the state follows',
            async ({ program, page }) => {
  runSql(program, HOUSEHOLD + `
    INSERT INTO offers (id, account_id, institution_id, name, reward_cents, expected_by)
      VALUES (1, 1, 1, '$300 checking bonus', 30000, date('now', '+60 days'));`);
  await setUp(page, 'Ann', 'a long and private passphrase');
  await page.goto('/account?id=1');
  assert.equal(await statePill(page), 'open');
  assert.equal(await page.textContent('h2:text("Requirements") + p.none'), 'Nothing required of this account yet.');

  const due = sqlDate(program, '+30');
  const add = 'form[action="/req/new"]';
  await page.selectOption(`${add} select[name=type_id]`, { label: 'Direct deposits' });
  await page.selectOption(`${add} select[name=offer_id]`, { label: '$300 checking bonus' });
  await page.fill(`${add} input[name=label]`, '5 DDs of $500');
  await page.fill(`${add} input[name=amount]`, '500');
  await page.fill(`${add} input[name=count]`, '5');
  await page.fill(`${add} input[name=window]`, '90');
  await page.fill(`${add} input[name=due_on]`, due);
  await page.fill(`${add} textarea[name=notes]`, 'payroll\nor transfer');
  await submit(page, `${add} button`);
  assert.match(page.url(), /\/account\?id=1$/);
  const requirements = 'h2:text("Requirements") + table';
  assert.deepEqual((await readTable(page, requirements))[0].slice(0, 9),
                   ['Direct deposits', '5 DDs of $500', '$300 checking bonus', '$500.00', '5', '90', due,
                    '30 days', 'open']);
  assert.equal(await statePill(page), 'in progress');
  // An empty "warn me" field is 0 days, not the column's 14; the notes keep their line break.
  assert.deepEqual(runSql(program, "SELECT lead_days, hex(notes) = hex('payroll' || char(13) || char(10) || " +
                                   "'or transfer') FROM requirements"), [['0', '1']]);

  // Ticked off: done, and the account has met what it asks.
  await page.fill('form[action="/req/done"] input[name=on]', sqlDate(program, '-1'));
  await submit(page, 'form[action="/req/done"] button');
  assert.equal((await readTable(page, requirements))[0][8], 'done');
  assert.equal(await statePill(page), 'reqs met');

  await submit(page, 'form[action="/req/reopen"] button');
  assert.equal((await readTable(page, requirements))[0][8], 'open');
  assert.equal(await statePill(page), 'in progress');

  // Saved unchanged, with awkward notes and a type removed since: the row stays as it was.
  runSql(program, `UPDATE requirements SET notes = ${AWKWARD}; UPDATE req_types SET is_deleted = 1 WHERE id = 2`);
  assert.ok(await savedUnchanged(page, program, 'requirements', '/req/edit', 1));
  runSql(program, 'UPDATE req_types SET is_deleted = 0 WHERE id = 2');

  // Edited: the new label and amount show, the status stays.
  await page.click('a[href^="/req/edit"]');
  await page.waitForURL(/\/req\/edit\?/);
  assert.equal(await page.title(), 'Edit requirement · Varnholt');
  assert.equal(await page.inputValue('input[name=amount]'), '500.00');
  await page.fill('input[name=label]', '4 DDs of $500');
  await page.fill('input[name=count]', '4');
  await submit(page, 'button.primary');
  assert.deepEqual((await readTable(page, requirements))[0].slice(1, 5),
                   ['4 DDs of $500', '$300 checking bonus', '$500.00', '4']);

  // Removed: gone from the page, and the account has nothing left to meet.
  await submit(page, 'form[action="/req/delete"] button');
  assert.equal(await page.textContent('h2:text("Requirements") + p.none'), 'Nothing required of this account yet.');
  assert.equal(await statePill(page), 'open');
  assert.deepEqual(runSql(program, 'SELECT status, is_deleted FROM requirements'), [['open', '1']]);
});

browserTest('a count typed with a word is refused naming the field, and saved once the number stands alone',
            async ({ program, page }) => {
  runSql(program, HOUSEHOLD);
  await setUp(page, 'Ann', 'a long and private passphrase');
  const add = 'form[action="/req/new"]';
  const fill = async (count) => {
    await page.goto('/account?id=1');
    await page.selectOption(`${add} select[name=type_id]`, { label: 'Direct deposits' });
    await page.fill(`${add} input[name=label]`, '5 DDs of $500');
    await page.fill(`${add} input[name=count]`, count);
    await page.fill(`${add} input[name=window]`, '90');
    assert.equal(await page.getAttribute(`${add} input[name=count]`, 'inputmode'), 'numeric');
    const [answer] = await Promise.all([page.waitForNavigation(), page.click(`${add} button`)]);
    return answer.status();
  };

  // Never stored as no count at all: refused, the field named, nothing written.
  assert.equal(await fill('5 deposits'), 400);
  assert.equal(await page.title(), 'Not saved · Varnholt');
  assert.equal(await page.textContent('p.msg'), 'How many must be a whole number.');
  assert.deepEqual(runSql(program, 'SELECT count(*) FROM requirements'), [['0']]);

  assert.equal(await fill('5'), 200);
  assert.match(page.url(), /\/account\?id=1$/);
  assert.deepEqual((await readTable(page, 'h2:text("Requirements") + table'))[0].slice(0, 6),
                   ['Direct deposits', '5 DDs of $500', 'not linked', '$0.00', '5', '90']);
  assert.deepEqual(runSql(program, 'SELECT target_count, window_days FROM requirements'), [['5', '90']]);
});

browserTest('an edit page whose chosen offer was removed in another tab saves nothing until another is chosen',
            async ({ program, page, browser }) => {
  runSql(program, HOUSEHOLD + `
    INSERT INTO offers (id, account_id, institution_id, name, reward_cents) VALUES
      (1, 1, 1, '$300 checking bonus', 30000), (2, 1, 1, '$200 savings bonus', 20000);
    INSERT INTO requirements (id, account_id, offer_id, type_id, label) VALUES (1, 1, 1, 2, '5 DDs of $500');`);
  await setUp(page, 'Ann', 'a long and private passphrase');

  // The first tab opens the requirement's edit page and chooses the savings bonus.
  await page.goto('/req/edit?account=1&id=1');
  await page.selectOption('select[name=offer_id]', { label: '$200 savings bonus' });
  await page.fill('input[name=label]', '4 DDs of $500');

  // The second tab removes that offer from the account page.
  const other = await browser.context.newPage();
  await other.goto('/account?id=1');
  await submit(other, 'form[action="/offer/delete"]:has(input[name=id][value="2"]) button');
  assert.deepEqual(runSql(program, 'SELECT id, is_deleted FROM offers ORDER BY id'), [['1', '0'], ['2', '1']]);

  // The first tab saves: refused, the reason given, nothing written.
  const row = runSql(program, 'SELECT * FROM requirements');
  const [answer] = await Promise.all([page.waitForNavigation(), page.click('button.primary')]);
  assert.equal(answer.status(), 400);
  assert.equal(await page.title(), 'Not saved · Varnholt');
  assert.equal(await page.textContent('p.msg'), "That offer is not one of this account's.");
  assert.deepEqual(runSql(program, 'SELECT * FROM requirements'), row);

  // Back on the edit page, the removed offer is no longer offered; the
  // requirement keeps its own, and the edit is saved.
  await page.goto('/req/edit?account=1&id=1');
  assert.deepEqual(await page.$$eval('select[name=offer_id] option', (options) => options.map((o) => o.textContent)),
                   ['— not linked —', '$300 checking bonus']);
  await page.fill('input[name=label]', '4 DDs of $500');
  await submit(page, 'button.primary');
  assert.match(page.url(), /\/account\?id=1$/);
  assert.deepEqual((await readTable(page, 'h2:text("Requirements") + table'))[0].slice(1, 3),
                   ['4 DDs of $500', '$300 checking bonus']);
});
