// An offer's links as the user sees them: a requirement and a document of an
// account that name the account's offer show the link while the offer is
// the account's, and show it as not linked while the offer is moved to
// another account or taken off on its edit page; moved back, the links show
// again, as nothing was rewritten. The offer's own disclosure stays on its
// edit page wherever the offer is.
'use strict';

const assert = require('node:assert/strict');
const { browserTest, readTable, runSql } = require('./support/harness.js');
const { quickLogin } = require('./support/quick_login.js');
const { HOUSEHOLD, submit } = require('./support/account_records.js');

const OFFER = '$300 checking bonus';
const NO_LONGER_LISTED = '\u2014 an offer no longer listed \u2014';

// Moves the offer on its edit page, as the user does: "Held by which account".
async function holdBy(page, label) {
  await page.goto('/offers/edit?id=1');
  await page.selectOption('form[action="/offers/edit"] select[name=account_id]', { label });
  await submit(page, 'form[action="/offers/edit"] button.primary');
  assert.equal(new URL(page.url()).pathname, '/offers');
}

// Every place that shows the links: the account page's requirement row, the
// requirement's edit page and the offer's disclosures.
async function links(page) {
  await page.goto('/account?id=1');
  const [requirement] = await readTable(page, 'h2:text("Requirements") + table');
  await page.goto('/req/edit?account=1&id=1');
  const chosen = await page.$eval('select[name=offer_id]', (s) => s.selectedOptions[0].textContent);
  await page.goto('/offers/edit?id=1');
  const disclosures = (await readTable(page, 'h2:text("Disclosure") + table')).map((row) => row[0]);
  return { for: requirement[2], chosen, disclosures };
}

browserTest('an offer moved away or taken off shows its requirement and document as not linked until it is back',
            async ({ program, page }) => {
  runSql(program, HOUSEHOLD + `
    INSERT INTO accounts (id, institution_id, entity_id, label, kind, account_number, routing_number)
      VALUES (2, 1, 1, 'Savings ...9012', 'savings', '', '');
    INSERT INTO offers (id, account_id, institution_id, name, reward_cents) VALUES (1, 1, 1, '${OFFER}', 30000);`);
  await quickLogin(page, program, 'Ann', 'a long and private passphrase');

  // A requirement for the offer, added on the account page.
  await page.goto('/account?id=1');
  const add = 'form[action="/req/new"]';
  await page.selectOption(`${add} select[name=type_id]`, { label: 'Direct deposits' });
  await page.selectOption(`${add} select[name=offer_id]`, { label: OFFER });
  await page.fill(`${add} input[name=label]`, '5 DDs of $500');
  await submit(page, `${add} button`);

  // A document of the account that names the offer, and the offer's own
  // disclosure from its edit page.
  const csrf = (await page.context().cookies()).find((c) => c.name === 'csrf').value;
  const stored = await page.request.post('/doc/new', {
    maxRedirects: 0,
    multipart: { account: '1', csrf, label: 'Account statement', uploaded_on: '', offer_id: '1',
                 file: { name: 'statement.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4') } },
  });
  assert.equal(stored.status(), 303);
  assert.equal(stored.headers().location, '/account?id=1');
  await page.goto('/offers/edit?id=1');
  await page.setInputFiles('form[action="/offers/doc/new"] input[type=file]',
                           { name: 'terms.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4') });
  await page.fill('form[action="/offers/doc/new"] input[name=label]', 'Bank terms');
  await submit(page, 'form[action="/offers/doc/new"] button');
  const rows = runSql(program, 'SELECT account_id, offer_id, label FROM documents ORDER BY id');
  assert.deepEqual(rows, [['1', '1', 'Account statement'], ['0', '1', 'Bank terms']]);
  const requirementRow = runSql(program, 'SELECT * FROM requirements');
  assert.deepEqual(runSql(program, 'SELECT account_id, offer_id FROM requirements'), [['1', '1']]);

  const linked = { for: OFFER, chosen: OFFER, disclosures: ['Account statement', 'Bank terms'] };
  assert.deepEqual(await links(page), linked);

  // Moved to the savings account, then taken off: the checking account's
  // records name it still, and show it as not linked.
  for (const away of ['Savings ...9012', '\u2014 not opened yet \u2014']) {
    await holdBy(page, away);
    assert.deepEqual(await links(page), { for: 'not linked', chosen: NO_LONGER_LISTED, disclosures: ['Bank terms'] },
                     away);
    assert.deepEqual(runSql(program, 'SELECT * FROM requirements'), requirementRow);
    assert.deepEqual(runSql(program, 'SELECT account_id, offer_id, label FROM documents ORDER BY id'), rows);
  }
  // The savings account's page lists none of it.
  await holdBy(page, 'Savings ...9012');
  await page.goto('/account?id=2');
  assert.equal(await page.textContent('h2:text("Requirements") + p.none'), 'Nothing required of this account yet.');

  // Back on the checking account, every link shows again.
  await holdBy(page, 'Checking ...4471');
  assert.deepEqual(await links(page), linked);
});
