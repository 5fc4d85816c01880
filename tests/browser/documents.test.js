// Documents of an account and disclosures of an offer, as the user keeps
// them: a file chosen in the browser and sent as a multipart form, fetched
// back through its download link, and removed, which takes its file out of
// the uploads folder.
'use strict';

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { browserTest, postForm, runSql, setUp } = require('./support/harness.js');

const pathOf = (url) => new URL(url).pathname + new URL(url).search;

// Uploads a file through the upload form of the account's or the offer's
// own page, as the user does; answers the page the browser lands on.
async function upload(page, where, action, file) {
  await page.goto(where);
  const form = `form[action="${action}"]`;
  await page.setInputFiles(`${form} input[type=file]`, file);
  await page.fill(`${form} input[name=uploaded_on]`, '2026-12-16');
  const [response] = await Promise.all([page.waitForNavigation(), page.click(`${form} button`)]);
  return { status: response ? response.status() : 0, url: page.url() };
}

// Follows a download link as the user clicks it; answers the bytes saved.
async function download(page, name) {
  await page.evaluate((href) => {
    const link = document.createElement('a');
    link.href = href;
    link.id = 'download';
    link.textContent = 'download';
    document.body.appendChild(link);
  }, `/doc?name=${encodeURIComponent(name)}`);
  const [saved] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.equal(saved.suggestedFilename(), name);
  return fs.readFileSync(await saved.path());
}

// A person, a bank and the checking account the documents belong to.
const ACCOUNT = "INSERT INTO entities (id, name) VALUES (1, 'Ada');" +
                "INSERT INTO institutions (id, name) VALUES (1, 'First Bank');" +
                'INSERT INTO accounts (id, institution_id, entity_id, label, account_number, routing_number)' +
                " VALUES (1, 1, 1, 'Checking', '', '');";

function documentRow(program, fileName) {
  return runSql(program, `SELECT id, account_id, offer_id, label, size_bytes, is_deleted FROM documents ` +
                         `WHERE file_name = '${fileName}'`);
}

browserTest('a document of an account and a disclosure of an offer are kept, downloaded and removed',
            async ({ page, program }) => {
  await setUp(page, 'Ada Lovelace', 'a long and private passphrase');
  runSql(program, ACCOUNT + "INSERT INTO offers (id, institution_id, name) VALUES (4, 1, 'Checking bonus')");
  const uploads = path.join(program.folder, 'uploads');
  const cases = [
    { action: '/doc/new', owner: { account: '1' }, back: '/account?id=1', file: 'statement.PDF',
      prefix: /^a1-[0-9a-f]{16}\.PDF$/, ids: ['1', '0'], removal: '/doc/delete', removalOwner: { account: 1 } },
    { action: '/offers/doc/new', owner: { offer: '4' }, back: '/offers/edit?id=4', file: 'terms.html',
      prefix: /^o4-[0-9a-f]{16}\.html$/, ids: ['0', '4'], removal: '/offers/doc/delete', removalOwner: { offer: 4 } },
  ];
  for (const c of cases) {
    // Bytes of every value, with line breaks and dashes as a form's own.
    const bytes = Buffer.concat([crypto.randomBytes(150000), Buffer.from('\r\n--\r\n\r\n'), crypto.randomBytes(999)]);
    const sent = await upload(page, c.back, c.action, { name: c.file, mimeType: 'application/octet-stream', buffer: bytes });
    assert.equal(pathOf(sent.url), c.back, c.action);

    const [fileName] = runSql(program, 'SELECT file_name FROM documents ORDER BY id DESC LIMIT 1')[0];
    assert.match(fileName, c.prefix);
    const [id, ...row] = documentRow(program, fileName)[0];
    assert.deepEqual(row, [...c.ids, c.file, String(bytes.length), '0']);
    assert.ok(fs.readFileSync(path.join(uploads, fileName)).equals(bytes), 'the stored file');

    const answer = await page.request.get(`/doc?name=${fileName}`, { maxRedirects: 0 });
    assert.equal(answer.status(), 200);
    assert.equal(answer.headers()['cache-control'], 'no-store');
    assert.ok((await download(page, fileName)).equals(bytes), `the downloaded ${c.file}`);

    const removed = await postForm(page, c.removal, { ...c.removalOwner, id, name: fileName });
    assert.equal(pathOf(removed.url), c.back, c.removal);
    assert.deepEqual(documentRow(program, fileName), [[id, ...c.ids, c.file, String(bytes.length), '1']]);
    assert.equal(fs.existsSync(path.join(uploads, fileName)), false, 'the removed file');
    // A removed document is no longer handed out.
    const gone = await page.request.get(`/doc?name=${fileName}`, { maxRedirects: 0 });
    assert.equal(gone.status(), 303);
    assert.equal(gone.headers().location, '/accounts');
  }
});

browserTest('an upload into an uploads folder that cannot be used names the folder and the restart',
            async ({ page, program }) => {
  await setUp(page, 'Ada Lovelace', 'a long and private passphrase');
  runSql(program, ACCOUNT);
  // A file where the folder should be, before the program first looks for it.
  const uploads = path.join(program.folder, 'uploads');
  fs.writeFileSync(uploads, 'not a folder');
  const sent = await upload(page, '/account?id=1', '/doc/new',
                            { name: 'statement.pdf', mimeType: 'application/pdf', buffer: Buffer.from('bytes') });
  assert.equal(sent.status, 500);
  assert.equal(await page.title(), 'Not saved · Varnholt');
  assert.deepEqual(await page.$$eval('main p', (ps) => ps.map((p) => p.textContent)),
                   ['The uploads folder could not be changed, so this file was not saved.',
                    'It is the folder named uploads beside Varnholt, which Varnholt must be able to read and ' +
                    'change. Once it can, restart Varnholt and try once more.',
                    'Back to the account']);
  // Nothing is stored, and the way back leads to the account.
  assert.deepEqual(runSql(program, 'SELECT count(*) FROM documents'), [['0']]);
  assert.equal(fs.readFileSync(uploads, 'utf8'), 'not a folder');
  await Promise.all([page.waitForNavigation(), page.click('main a.button')]);
  assert.equal(pathOf(page.url()), '/account?id=1');
});

browserTest('an uploads folder renamed away and replaced while the program runs names the folder and the restart',
            async ({ page, program }) => {
  await setUp(page, 'Ada Lovelace', 'a long and private passphrase');
  runSql(program, ACCOUNT);
  const statement = { name: 'statement.pdf', mimeType: 'application/pdf', buffer: Buffer.from('first bytes') };
  assert.equal(pathOf((await upload(page, '/account?id=1', '/doc/new', statement)).url), '/account?id=1');
  const [[first]] = runSql(program, 'SELECT file_name FROM documents');
  // The folder moved aside, as a backup would be, and a new one made in its place.
  const uploads = path.join(program.folder, 'uploads');
  const away = path.join(program.folder, 'uploads-old');
  fs.renameSync(uploads, away);
  fs.mkdirSync(uploads);

  const sent = await upload(page, '/account?id=1', '/doc/new',
                            { name: 'letter.pdf', mimeType: 'application/pdf', buffer: Buffer.from('second') });
  assert.equal(sent.status, 500);
  assert.equal(await page.title(), 'Not saved · Varnholt');
  const restart = 'It is the folder named uploads beside Varnholt, which Varnholt must be able to read and ' +
                  'change. Once it can, restart Varnholt and try once more.';
  assert.deepEqual(await page.$$eval('main p', (ps) => ps.map((p) => p.textContent)),
                   ['The uploads folder could not be changed, so this file was not saved.', restart,
                    'Back to the account']);
  // The document already kept is not handed out from the folder moved aside either.
  const answer = await page.goto(`/doc?name=${first}`);
  assert.equal(answer.status(), 500);
  assert.equal(await page.title(), 'Not downloaded · Varnholt');
  assert.deepEqual(await page.$$eval('main p', (ps) => ps.map((p) => p.textContent)),
                   ['The uploads folder could not be read, so this file was not downloaded.', restart]);
  // Nothing was stored in either folder, and no row was written.
  assert.deepEqual(runSql(program, 'SELECT file_name FROM documents'), [[first]]);
  assert.deepEqual(fs.readdirSync(uploads), []);
  assert.deepEqual(fs.readdirSync(away), [first]);
});
