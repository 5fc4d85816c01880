// The Reminders page and its switch as the user works them, before and after
// the relay is installed, with the outbox file the relay reads; and the
// Sending page from the footer.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { browserTest, readTable, runSql, setUp } = require('./support/harness.js');

const NAME = 'Ada Lovelace';
const PASSWORD = 'a long and private passphrase';

const pathOf = (url) => new URL(url).pathname;

// One account with a requirement due in 20 days (lead 14) and one without a
// due date, and a removed account's requirement, which no list shows.
const HOUSEHOLD = `
INSERT INTO entities (id, name) VALUES (1, 'Ada');
INSERT INTO institutions (id, name) VALUES (1, 'First Bank');
INSERT INTO accounts (id, institution_id, entity_id, label, account_number, routing_number, is_deleted)
  VALUES (3, 1, 1, 'Everyday checking', '', '', 0), (4, 1, 1, 'Closed savings', '', '', 1);
INSERT INTO requirements (id, account_id, type_id, label, due_on, lead_days) VALUES
  (12, 3, (SELECT min(id) FROM req_types), 'Spend 500', date('now', '+20 days'), 14),
  (13, 3, (SELECT min(id) FROM req_types), 'Keep 1,000', '', 14),
  (14, 4, (SELECT min(id) FROM req_types), 'Of a removed account', date('now', '+5 days'), 14);`;

// The Reminder cell of the table row of that requirement.
async function reminderCell(page, label) {
  const rows = await readTable(page);
  const row = rows.find((cells) => cells[4] === label);
  assert.ok(row, `a row for ${label}`);
  return row[5];
}

// Presses the row's switch button and waits for the page it leads back to.
async function press(page, label, button) {
  const row = page.locator('tbody tr', { hasText: label });
  const [response] = await Promise.all([page.waitForNavigation(), row.getByRole('button', { name: button }).click()]);
  assert.equal(response.status(), 200);
  assert.equal(pathOf(page.url()), '/reminders');
}

browserTest('reminders are switched on and off, and the outbox follows once the relay is there',
            async ({ page, program }) => {
  await setUp(page, NAME, PASSWORD);
  runSql(program, HOUSEHOLD);
  const outboxFolder = path.join(program.folder, 'relay', 'outbox');
  const outbox = path.join(outboxFolder, 'outbox.json');

  await page.click('nav a[href="/reminders"]');
  assert.equal(await page.title(), 'Reminders · Varnholt');
  assert.equal(await page.textContent('.card[aria-disabled=true] .pill'), 'off');
  const due = runSql(program, "SELECT date('now', '+20 days')")[0][0];
  assert.deepEqual(await readTable(page), [
    [due, 'Everyday checking', 'First Bank', 'Ada', 'Spend 500', 'inactive Set reminder'],
    ['', 'Everyday checking', 'First Bank', 'Ada', 'Keep 1,000', 'inactive Set reminder'],
  ]);

  // Without the relay a reminder is saved and says it needs the relay; no outbox is written.
  await press(page, 'Spend 500', 'Set reminder');
  assert.equal(await reminderCell(page, 'Spend 500'), 'saved, needs relay Stop reminder');
  assert.deepEqual(runSql(program, "SELECT name, value FROM settings WHERE name LIKE 'nudge.%' ORDER BY name"),
                   [['nudge.1.12', '1'], ['nudge.10.12', '1']]);
  assert.equal(fs.existsSync(outbox), false);

  // The relay installs itself: its marker is enough, whatever it holds.
  fs.mkdirSync(outboxFolder, { recursive: true });
  fs.writeFileSync(path.join(outboxFolder, 'relay.installed'), '');
  await page.reload();
  assert.equal(await page.getAttribute('a.button.primary', 'href'), 'https://127.0.0.1:5191/');
  assert.equal(await page.textContent('a.button.primary'), 'Discord settings');
  assert.equal(await reminderCell(page, 'Spend 500'), 'active Stop reminder');

  await press(page, 'Spend 500', 'Stop reminder');
  assert.equal(await reminderCell(page, 'Spend 500'), 'inactive Set reminder');
  assert.equal(fs.readFileSync(outbox, 'utf8'), '{"v":1,"rows":[]}');
  assert.deepEqual(JSON.parse(fs.readFileSync(outbox, 'utf8')), { v: 1, rows: [] });

  await press(page, 'Spend 500', 'Set reminder');
  assert.equal(await reminderCell(page, 'Spend 500'), 'active Stop reminder');
  const written = fs.readFileSync(outbox, 'utf8');
  assert.equal(written, '{"v":1,"rows":[{"k":"1-12","msg":1,"days":6}]}');
  assert.deepEqual(JSON.parse(written), { v: 1, rows: [{ k: '1-12', msg: 1, days: 6 }] });

  // The footer's Sending link: the fixed text of how reminders leave.
  await Promise.all([page.waitForNavigation(), page.click('footer a[href="/sender"]')]);
  assert.equal(await page.title(), 'Sending · Varnholt');
  assert.match(await page.textContent('.card'), /This app never connects to the internet\./);
});

browserTest('a relay folder renamed away and replaced while the program runs names the folder and the restart',
            async ({ page, program }) => {
  await setUp(page, NAME, PASSWORD);
  runSql(program, HOUSEHOLD);
  const outboxFolder = path.join(program.folder, 'relay', 'outbox');
  fs.mkdirSync(outboxFolder, { recursive: true });
  fs.writeFileSync(path.join(outboxFolder, 'relay.installed'), '');
  await page.click('nav a[href="/reminders"]');
  assert.equal(await reminderCell(page, 'Spend 500'), 'inactive Set reminder');

  // The folder moved aside, as a backup would be, and a new one with the marker made in its place.
  const away = path.join(program.folder, 'relay', 'outbox-old');
  fs.renameSync(outboxFolder, away);
  fs.mkdirSync(outboxFolder);
  fs.writeFileSync(path.join(outboxFolder, 'relay.installed'), '');
  const restart = 'It is the folder named relay/outbox beside Varnholt, which Varnholt must be able to read and ' +
                  'change. Once it can, restart Varnholt and try once more.';

  // The switch on the page drawn before: the reminder is saved, the outbox is not.
  const row = page.locator('tbody tr', { hasText: 'Spend 500' });
  const [response] = await Promise.all([page.waitForNavigation(),
                                        row.getByRole('button', { name: 'Set reminder' }).click()]);
  assert.equal(response.status(), 500);
  assert.equal(await page.title(), 'Partly saved · Varnholt');
  assert.deepEqual(await page.$$eval('main p', (ps) => ps.map((p) => p.textContent)),
                   ['The relay folder could not be changed, so only part of this change was saved.',
                    "Saved: the requirement's reminder of its due date is now on; the requirement's reminder of " +
                    'the end of its day window is now on.',
                    'Not saved: the outbox the relay sends reminders from. It stays as it was.',
                    restart, 'Back to Reminders']);
  assert.deepEqual(runSql(program, "SELECT name, value FROM settings WHERE name LIKE 'nudge.%' ORDER BY name"),
                   [['nudge.1.12', '1'], ['nudge.10.12', '1']]);
  assert.equal(fs.existsSync(path.join(outboxFolder, 'outbox.json')), false);
  assert.equal(fs.existsSync(path.join(away, 'outbox.json')), false);

  // Back to the Reminders page: it names the folder and the restart in place of the list.
  const [back] = await Promise.all([page.waitForNavigation(), page.click('main a.button')]);
  assert.equal(back.status(), 500);
  assert.equal(pathOf(page.url()), '/reminders');
  assert.equal(await page.title(), 'Reminders · Varnholt');
  assert.deepEqual(await page.$$eval('main p', (ps) => ps.map((p) => p.textContent)),
                   ['The relay folder could not be read, so Varnholt cannot tell whether the relay is installed, ' +
                    'and the reminders are not shown.', restart]);
  assert.equal(await page.locator('table').count(), 0);
});
