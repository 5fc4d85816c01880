// A login made straight in a running program's database with a hash of few
// iterations (the crypto service checks the count its hash text names), then
// signed in on /login: a test that is not about the login skips the 600,000
// iterations of setup.
'use strict';

const crypto = require('node:crypto');
const { runSql, signIn } = require('./harness.js');

const ITERATIONS = 1000;

// "$pbkdf2-sha256$" iterations "$" base64 salt "$" base64 key, as the crypto
// service writes a PasswordHashText.
function hashText(password) {
  const salt = crypto.randomBytes(16);
  const key = crypto.pbkdf2Sync(password, salt, ITERATIONS, 32, 'sha256');
  return `$pbkdf2-sha256$${ITERATIONS}$${salt.toString('base64')}$${key.toString('base64')}`;
}

async function quickLogin(page, program, name, password) {
  const quoted = (text) => `'${text.replace(/'/g, "''")}'`;
  runSql(program, `INSERT INTO users (name, password_hash, created_at) VALUES (${quoted(name)}, ` +
                  `${quoted(hashText(password))}, datetime('now'))`);
  return signIn(page, name, password);
}

module.exports = { quickLogin };
