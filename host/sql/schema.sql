PRAGMA journal_mode=WAL;
PRAGMA synchronous=FULL;
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS entities (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL DEFAULT 'person', notes TEXT NOT NULL DEFAULT '', is_deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS institutions (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL DEFAULT 'bank', notes TEXT NOT NULL DEFAULT '', is_deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS accounts (id INTEGER PRIMARY KEY, institution_id INTEGER NOT NULL DEFAULT 0, entity_id INTEGER NOT NULL DEFAULT 0, label TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL DEFAULT 'checking', opened_on TEXT NOT NULL DEFAULT '', closed_on TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'open', opening_balance_cents INTEGER NOT NULL DEFAULT 0, fee_min_balance_cents INTEGER NOT NULL DEFAULT 0, monthly_fee_cents INTEGER NOT NULL DEFAULT 0, safe_to_close_on TEXT NOT NULL DEFAULT '', clawback_until TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '', everyday INTEGER NOT NULL DEFAULT 0, is_deleted INTEGER NOT NULL DEFAULT 0, account_number TEXT NOT NULL, routing_number TEXT NOT NULL, annual_fee_cents INTEGER NOT NULL DEFAULT 0, statement_close_day INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS credentials (id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL DEFAULT 0, label TEXT NOT NULL DEFAULT 'online banking', updated_on TEXT NOT NULL DEFAULT '', is_deleted INTEGER NOT NULL DEFAULT 0, username TEXT NOT NULL, password TEXT NOT NULL, secrets TEXT NOT NULL, notes TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS offers (id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL DEFAULT 0, institution_id INTEGER NOT NULL DEFAULT 0, payout_n INTEGER NOT NULL DEFAULT 0, payout_basis TEXT NOT NULL DEFAULT '', open_by TEXT NOT NULL DEFAULT '', code TEXT NOT NULL DEFAULT '', name TEXT NOT NULL DEFAULT '', reward_cents INTEGER NOT NULL DEFAULT 0, reward_points INTEGER NOT NULL DEFAULT 0, reward_kind TEXT NOT NULL DEFAULT 'cash', terms_summary TEXT NOT NULL DEFAULT '', expected_by TEXT NOT NULL DEFAULT '', posted_on TEXT NOT NULL DEFAULT '', posted_cents INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT 'open', notes TEXT NOT NULL DEFAULT '', is_deleted INTEGER NOT NULL DEFAULT 0, is_card INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS documents (id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL DEFAULT 0, offer_id INTEGER NOT NULL DEFAULT 0, file_name TEXT NOT NULL DEFAULT '', label TEXT NOT NULL DEFAULT '', uploaded_on TEXT NOT NULL DEFAULT '', size_bytes INTEGER NOT NULL DEFAULT 0, is_deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS req_types (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '', uses_amount INTEGER NOT NULL DEFAULT 0, uses_count INTEGER NOT NULL DEFAULT 0, uses_days INTEGER NOT NULL DEFAULT 0, sort_order INTEGER NOT NULL DEFAULT 0, is_deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS requirements (id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL DEFAULT 0, offer_id INTEGER NOT NULL DEFAULT 0, type_id INTEGER NOT NULL DEFAULT 0, label TEXT NOT NULL DEFAULT '', target_cents INTEGER NOT NULL DEFAULT 0, target_count INTEGER NOT NULL DEFAULT 0, window_days INTEGER NOT NULL DEFAULT 0, starts_on TEXT NOT NULL DEFAULT '', due_on TEXT NOT NULL DEFAULT '', lead_days INTEGER NOT NULL DEFAULT 14, status TEXT NOT NULL DEFAULT 'open', completed_on TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '', is_deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS transactions (id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL DEFAULT 0, happened_on TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL DEFAULT 'deposit', amount_cents INTEGER NOT NULL DEFAULT 0, memo TEXT NOT NULL DEFAULT '', is_deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS direct_deposits (id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL DEFAULT 0, source TEXT NOT NULL DEFAULT '', amount_cents INTEGER NOT NULL DEFAULT 0, cadence TEXT NOT NULL DEFAULT '', setup_on TEXT NOT NULL DEFAULT '', turn_off_by TEXT NOT NULL DEFAULT '', turned_off_on TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'active', notes TEXT NOT NULL DEFAULT '', is_deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS elig_types (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '', uses_months INTEGER NOT NULL DEFAULT 1, is_deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS eligibility_rules (id INTEGER PRIMARY KEY, institution_id INTEGER NOT NULL DEFAULT 0, elig_type_id INTEGER NOT NULL DEFAULT 0, months INTEGER NOT NULL DEFAULT 0, applies_to TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '', is_deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS reminders (id INTEGER PRIMARY KEY, due_on TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL DEFAULT '', ref_kind TEXT NOT NULL DEFAULT '', ref_id INTEGER NOT NULL DEFAULT 0, message TEXT NOT NULL DEFAULT '', channel TEXT NOT NULL DEFAULT 'queue', created_at TEXT NOT NULL DEFAULT '', sent_at TEXT NOT NULL DEFAULT '', dismissed_at TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '', password_hash TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS sessions (id INTEGER PRIMARY KEY, token_hash TEXT NOT NULL DEFAULT '', user_id INTEGER NOT NULL DEFAULT 0, expires TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS login_attempts (id INTEGER PRIMARY KEY, account TEXT NOT NULL DEFAULT '', at TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS settings (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '', value TEXT NOT NULL DEFAULT '');
-- Indexes for the dashboard: the ledger per account, covering the balances,
-- the totals and the last activity; the requirements per account, covering
-- the account states.
CREATE INDEX IF NOT EXISTS transactions_by_account ON transactions (account_id, is_deleted, kind, amount_cents, happened_on);
CREATE INDEX IF NOT EXISTS requirements_by_account ON requirements (account_id, is_deleted, status, completed_on);
-- End of the dashboard's indexes.
-- Indexes for the account states: the attached offers per account, covering
-- their aggregate, and the accounts in label order, so the lists need no sort.
CREATE INDEX IF NOT EXISTS offers_by_account ON offers (account_id, is_deleted, posted_on, status, payout_n, payout_basis, expected_by);
CREATE INDEX IF NOT EXISTS accounts_by_label ON accounts (label);
-- The live offers, each with whether it still awaits its payment (no posting
-- date and a status other than exactly 'denied') and whether it has posted
-- (a posting date set, whatever its status). Every statement that asks which
-- bonuses are still to come or have come (the bonuses not posted, the money
-- in flight, the account states and their late mark, the accounts safe to
-- close, the Cards page's bonus, the reminder queue's unpaid bonuses and the
-- outbox's bonus reminders) reads the rules here. The engine expands the
-- view into each statement, so the offers' indexes serve it as they serve
-- the table. It is made anew at every opening, so a file written by an
-- earlier build reads the rules of this one; the views that read it are
-- dropped before it and made after it.
DROP VIEW IF EXISTS offer_payouts;
DROP VIEW IF EXISTS requirement_progress;
DROP VIEW IF EXISTS accounts_safe_to_close;
DROP VIEW IF EXISTS account_offers;
DROP VIEW IF EXISTS live_offers;
CREATE VIEW live_offers AS
SELECT *, posted_on = '' AND status <> 'denied' AS awaits_payment, posted_on <> '' AS posted
FROM offers
WHERE is_deleted = 0;
-- The accounts that are safe to close: live, with the status exactly 'open',
-- a safe-to-close date set and come, no clawback window still running, and
-- nothing awaiting payment (closing the account then would lose the bonus).
-- An account with no offer at all awaits nothing. The "Safe to close" list
-- and the account states both read it, so the list and the state an account
-- shows never part. Made anew at every opening, as live_offers is (and
-- dropped before it, as it reads it).
CREATE VIEW accounts_safe_to_close AS
SELECT a.*
FROM accounts a
WHERE a.is_deleted = 0 AND a.status = 'open'
  AND a.safe_to_close_on <> '' AND date(a.safe_to_close_on) <= date('now')
  AND (a.clawback_until = '' OR date(a.clawback_until) <= date('now'))
  AND NOT EXISTS (SELECT 1 FROM live_offers o WHERE o.account_id = a.id AND o.awaits_payment);
-- Each account's live requirements: how many, how many are not yet done, and
-- the latest completion date among those done ('' while none is; a done one
-- without a date gives ''). The account states and the Cards page read it,
-- and so does each offer's payout date below, so none counts requirements
-- apart.
CREATE VIEW requirement_progress AS
SELECT account_id, COUNT(*) AS total, SUM(status <> 'done') AS still_open,
       MAX(CASE WHEN status = 'done' THEN completed_on ELSE '' END) AS last_done
FROM requirements
WHERE is_deleted = 0
GROUP BY account_id;
-- Each live offer attached to an account, with the date its own bonus falls
-- due, from its own rule, number and expected date: while a requirement of
-- the account is still open, or none done has a completion date, the
-- offer's expected date; once the last is done, that day plus the offer's
-- days ('days'), or the first day of the month that many months on
-- ('month_end'), or for any other rule the expected date. `payout_date` is
-- the date the account's state compares with today once every requirement
-- is done: the same, except that an offer without a rule or an expected date
-- stands on the last completion date itself. A rule's date the engine cannot
-- work out (a completion date that reads as no date) is ''. The account
-- states take the latest of these over their offers, never one offer's rule
-- with another's number.
CREATE VIEW offer_payouts AS
SELECT id, account_id, awaits_payment, posted,
       CASE WHEN last_done = '' OR still_open > 0 OR NOT by_rule THEN expected_by ELSE rule_date END AS payout_due,
       CASE WHEN by_rule THEN rule_date WHEN expected_by <> '' THEN expected_by ELSE last_done END AS payout_date
FROM (
  SELECT o.id, o.account_id, o.awaits_payment, o.posted, o.expected_by,
         COALESCE(r.last_done, '') AS last_done, COALESCE(r.still_open, 0) AS still_open,
         o.payout_basis IN ('days', 'month_end') AS by_rule,
         COALESCE(CASE o.payout_basis
                    WHEN 'days' THEN date(r.last_done, '+' || o.payout_n || ' days')
                    WHEN 'month_end' THEN date(r.last_done, 'start of month', '+' || o.payout_n || ' months')
                  END, '') AS rule_date
  FROM live_offers o
  LEFT JOIN requirement_progress r ON r.account_id = o.account_id
  WHERE o.account_id <> 0
);
-- The links that hold between an account and an offer: one row per live
-- offer, under the account that holds it now, with the pair named as the
-- records name it (account_id, offer_id). A record of an account (a
-- requirement, a document) is linked to the offer it names exactly while
-- its own pair of account and offer is here: an offer removed, moved to
-- another account or taken off leaves its records naming it, shown as not
-- linked, and a move back links them again, since nothing is rewritten.
-- Readers match the whole pair: an account's offers wherever they are
-- listed (its page, the forms' choices and the check of what they post),
-- its requirements with their offer and an offer's disclosures. Made anew at
-- every opening, as live_offers is (and dropped before it, as it reads it).
CREATE VIEW account_offers AS
SELECT id AS offer_id, * FROM live_offers;
INSERT INTO req_types (id, name, description, uses_amount, uses_count, uses_days, sort_order, is_deleted) SELECT * FROM (VALUES
(1, 'Minimum balance held', 'Keep at least $X in the account for T days.', 1, 0, 1, 10, 0),
(2, 'Direct deposits', 'Receive N direct deposits of at least $X each, within T days.', 1, 1, 1, 20, 0),
(3, 'Debit card transactions', 'Make N debit card purchases within T days.', 0, 1, 1, 30, 0),
(4, 'Total deposits', 'Deposit $X in total within T days, however it arrives.', 1, 0, 1, 40, 0),
(5, 'Keep account open', 'Leave the account open for T days before closing it.', 0, 0, 1, 50, 0),
(6, 'Minimum spend', 'Spend $X on the card within T days. For the credit-card side.', 1, 0, 1, 60, 0),
(7, 'Enrol or opt in', 'A one-off action: register for the offer, enrol in statements, add a payee.', 0, 0, 0, 70, 0),
(8, 'Other', 'Anything the types above do not cover. Write it in the label.', 1, 1, 1, 99, 0))
WHERE NOT EXISTS (SELECT 1 FROM req_types);
INSERT INTO elig_types (id, name, description, uses_months, is_deleted) SELECT * FROM (VALUES
(1, 'No open account in N months', 'Not eligible if this entity has held an open account here within N months.', 1, 0),
(2, 'No bonus received in N months', 'Not eligible if this entity was paid a bonus here within N months.', 1, 0),
(3, 'No account closed in N months', 'Not eligible if this entity closed an account here within N months.', 1, 0),
(4, 'Once per lifetime', 'One bonus ever, per entity. Months is ignored.', 0, 0),
(5, 'New customers only', 'Never held any product with this institution.', 0, 0),
(6, 'Other', 'Anything else the disclosure requires. Put the wording in notes.', 1, 0),
(7, 'No more than N cards opened in 24 months', 'The 5/24 family. Counts personal cards opened anywhere in the window, open or closed. The per-person count is on the Eligibility page.', 1, 0),
(8, 'No bonus on this same card in N months', 'You held this exact product and took its bonus inside the window. Chase''s 48-month rule is this one.', 1, 0),
(9, 'No new card from this issuer in N months', 'An issuer velocity rule: one approval per window regardless of which card.', 1, 0))
WHERE NOT EXISTS (SELECT 1 FROM elig_types);
COMMIT;
