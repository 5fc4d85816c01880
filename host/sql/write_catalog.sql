-- The write catalog: INSERT, UPDATE and DELETE statements run on the
-- read-write connection. Each statement follows its marker line; parameters
-- are $p0, $p1, ...

-- W0 update an entity
UPDATE entities SET name = $p1, kind = $p2, notes = $p3, is_deleted = $p4 WHERE id = $p0

-- W1 insert an entity
INSERT INTO entities (name, kind, notes, is_deleted) VALUES ($p0, $p1, $p2, $p3)

-- W2 delete an entity
DELETE FROM entities WHERE id = $p0

-- W3 update an institution
UPDATE institutions SET name = $p1, kind = $p2, notes = $p3, is_deleted = $p4 WHERE id = $p0

-- W4 insert an institution
INSERT INTO institutions (name, kind, notes, is_deleted) VALUES ($p0, $p1, $p2, $p3)

-- W5 delete an institution
DELETE FROM institutions WHERE id = $p0

-- W6 update an account
UPDATE accounts SET institution_id = $p1, entity_id = $p2, label = $p3, kind = $p4, opened_on = $p5,
       closed_on = $p6, status = $p7, opening_balance_cents = $p8, fee_min_balance_cents = $p9,
       monthly_fee_cents = $p10, safe_to_close_on = $p11, clawback_until = $p12, notes = $p13, everyday = $p14,
       is_deleted = $p15, account_number = $p16, routing_number = $p17, annual_fee_cents = $p18,
       statement_close_day = $p19
WHERE id = $p0

-- W7 insert an account
INSERT INTO accounts (institution_id, entity_id, label, kind, opened_on, closed_on, status, opening_balance_cents,
       fee_min_balance_cents, monthly_fee_cents, safe_to_close_on, clawback_until, notes, everyday, is_deleted,
       account_number, routing_number, annual_fee_cents, statement_close_day)
VALUES ($p0, $p1, $p2, $p3, $p4, $p5, $p6, $p7, $p8, $p9, $p10, $p11, $p12, $p13, $p14, $p15, $p16, $p17, $p18)

-- W8 delete an account
DELETE FROM accounts WHERE id = $p0

-- W9 update a credentials row
UPDATE credentials SET account_id = $p1, label = $p2, updated_on = $p3, is_deleted = $p4, username = $p5, password = $p6, secrets = $p7, notes = $p8 WHERE id = $p0

-- W10 insert a credentials row
INSERT INTO credentials (account_id, label, updated_on, is_deleted, username, password, secrets, notes) VALUES ($p0, $p1, $p2, $p3, $p4, $p5, $p6, $p7)

-- W11 delete a credentials row
DELETE FROM credentials WHERE id = $p0

-- W12 update an offers row
UPDATE offers SET account_id = $p1, institution_id = $p2, payout_n = $p3, payout_basis = $p4, open_by = $p5, code = $p6, name = $p7, reward_cents = $p8, reward_points = $p9, reward_kind = $p10, terms_summary = $p11, expected_by = $p12, posted_on = $p13, posted_cents = $p14, status = $p15, notes = $p16, is_deleted = $p17, is_card = $p18 WHERE id = $p0

-- W13 insert an offers row
INSERT INTO offers (account_id, institution_id, payout_n, payout_basis, open_by, code, name, reward_cents, reward_points, reward_kind, terms_summary, expected_by, posted_on, posted_cents, status, notes, is_deleted, is_card) VALUES ($p0, $p1, $p2, $p3, $p4, $p5, $p6, $p7, $p8, $p9, $p10, $p11, $p12, $p13, $p14, $p15, $p16, $p17)

-- W14 delete an offers row
DELETE FROM offers WHERE id = $p0

-- W15 update a documents row
UPDATE documents SET account_id = $p1, offer_id = $p2, file_name = $p3, label = $p4, uploaded_on = $p5, size_bytes = $p6, is_deleted = $p7 WHERE id = $p0

-- W16 insert a documents row
INSERT INTO documents (account_id, offer_id, file_name, label, uploaded_on, size_bytes, is_deleted) VALUES ($p0, $p1, $p2, $p3, $p4, $p5, $p6)

-- W17 delete a documents row
DELETE FROM documents WHERE id = $p0

-- W18 update a req_types row
UPDATE req_types SET name = $p1, description = $p2, uses_amount = $p3, uses_count = $p4, uses_days = $p5, sort_order = $p6, is_deleted = $p7 WHERE id = $p0

-- W19 insert a req_types row
INSERT INTO req_types (name, description, uses_amount, uses_count, uses_days, sort_order, is_deleted) VALUES ($p0, $p1, $p2, $p3, $p4, $p5, $p6)

-- W20 delete a req_types row
DELETE FROM req_types WHERE id = $p0

-- W21 update a requirements row
UPDATE requirements SET account_id = $p1, offer_id = $p2, type_id = $p3, label = $p4, target_cents = $p5, target_count = $p6, window_days = $p7, starts_on = $p8, due_on = $p9, lead_days = $p10, status = $p11, completed_on = $p12, notes = $p13, is_deleted = $p14 WHERE id = $p0

-- W22 insert a requirements row
INSERT INTO requirements (account_id, offer_id, type_id, label, target_cents, target_count, window_days, starts_on, due_on, lead_days, status, completed_on, notes, is_deleted) VALUES ($p0, $p1, $p2, $p3, $p4, $p5, $p6, $p7, $p8, $p9, $p10, $p11, $p12, $p13)

-- W23 delete a requirements row
DELETE FROM requirements WHERE id = $p0

-- W24 update a transactions row
UPDATE transactions SET account_id = $p1, happened_on = $p2, kind = $p3, amount_cents = $p4, memo = $p5, is_deleted = $p6 WHERE id = $p0

-- W25 insert a transactions row
INSERT INTO transactions (account_id, happened_on, kind, amount_cents, memo, is_deleted) VALUES ($p0, $p1, $p2, $p3, $p4, $p5)

-- W26 delete a transactions row
DELETE FROM transactions WHERE id = $p0

-- W27 update a direct_deposits row
UPDATE direct_deposits SET account_id = $p1, source = $p2, amount_cents = $p3, cadence = $p4, setup_on = $p5, turn_off_by = $p6, turned_off_on = $p7, status = $p8, notes = $p9, is_deleted = $p10 WHERE id = $p0

-- W28 insert a direct_deposits row
INSERT INTO direct_deposits (account_id, source, amount_cents, cadence, setup_on, turn_off_by, turned_off_on, status, notes, is_deleted) VALUES ($p0, $p1, $p2, $p3, $p4, $p5, $p6, $p7, $p8, $p9)

-- W29 delete a direct_deposits row
DELETE FROM direct_deposits WHERE id = $p0

-- W30 update an elig_types row
UPDATE elig_types SET name = $p1, description = $p2, uses_months = $p3, is_deleted = $p4 WHERE id = $p0

-- W31 insert an elig_types row
INSERT INTO elig_types (name, description, uses_months, is_deleted) VALUES ($p0, $p1, $p2, $p3)

-- W32 delete an elig_types row
DELETE FROM elig_types WHERE id = $p0

-- W33 update an eligibility_rules row
UPDATE eligibility_rules SET institution_id = $p1, elig_type_id = $p2, months = $p3, applies_to = $p4, notes = $p5, is_deleted = $p6 WHERE id = $p0

-- W34 insert an eligibility_rules row
INSERT INTO eligibility_rules (institution_id, elig_type_id, months, applies_to, notes, is_deleted) VALUES ($p0, $p1, $p2, $p3, $p4, $p5)

-- W35 delete an eligibility_rules row
DELETE FROM eligibility_rules WHERE id = $p0

-- W36 update a reminders row
UPDATE reminders SET due_on = $p1, kind = $p2, ref_kind = $p3, ref_id = $p4, message = $p5, channel = $p6, created_at = $p7, sent_at = $p8, dismissed_at = $p9 WHERE id = $p0

-- W37 insert a reminders row
INSERT INTO reminders (due_on, kind, ref_kind, ref_id, message, channel, created_at, sent_at, dismissed_at) VALUES ($p0, $p1, $p2, $p3, $p4, $p5, $p6, $p7, $p8)

-- W38 delete a reminders row
DELETE FROM reminders WHERE id = $p0

-- W39 update a users row
UPDATE users SET name = $p1, password_hash = $p2, created_at = $p3 WHERE id = $p0

-- W40 insert a users row
INSERT INTO users (name, password_hash, created_at) VALUES ($p0, $p1, $p2)

-- W41 delete a users row
DELETE FROM users WHERE id = $p0

-- W42 update a sessions row
UPDATE sessions SET token_hash = $p1, user_id = $p2, expires = $p3 WHERE id = $p0

-- W43 insert a sessions row
INSERT INTO sessions (token_hash, user_id, expires) VALUES ($p0, $p1, $p2)

-- W44 delete a sessions row
DELETE FROM sessions WHERE id = $p0

-- W45 update a login_attempts row
UPDATE login_attempts SET account = $p1, at = $p2 WHERE id = $p0

-- W46 insert a login_attempts row
INSERT INTO login_attempts (account, at) VALUES ($p0, $p1)

-- W47 delete a login_attempts row
DELETE FROM login_attempts WHERE id = $p0

-- W48 update a settings row
UPDATE settings SET name = $p1, value = $p2 WHERE id = $p0

-- W49 insert a settings row
INSERT INTO settings (name, value) VALUES ($p0, $p1)

-- W50 delete a settings row
DELETE FROM settings WHERE id = $p0

-- W51 add a person
INSERT INTO entities (name, kind, notes, is_deleted) VALUES ($p0, $p1, $p2, 0)

-- W52 edit a person
UPDATE entities SET name = $p0, kind = $p1, notes = $p2 WHERE id = $p3

-- W53 remove a person
UPDATE entities SET is_deleted = 1 WHERE id = $p0

-- W54 add a bank
INSERT INTO institutions (name, kind, notes, is_deleted) VALUES ($p0, $p1, $p2, 0)

-- W55 edit a bank
UPDATE institutions SET name = $p0, kind = $p1, notes = $p2 WHERE id = $p3

-- W56 remove a bank
UPDATE institutions SET is_deleted = 1 WHERE id = $p0

-- W57 open an account
INSERT INTO accounts (institution_id, entity_id, label, kind, opened_on, closed_on, status,
                      opening_balance_cents, fee_min_balance_cents, monthly_fee_cents,
                      safe_to_close_on, clawback_until, notes, everyday, is_deleted,
                      account_number, routing_number, annual_fee_cents, statement_close_day)
VALUES ($p0, $p1, $p2, $p3, $p4, '', 'open', $p5, $p6, $p7, $p8, $p9, $p10, $p15, 0,
        $p11, $p12, $p13, $p14)

-- W58 edit an account
UPDATE accounts SET institution_id = $p0, entity_id = $p1, label = $p2, kind = $p3,
                    opened_on = $p4, closed_on = $p5, status = $p6,
                    opening_balance_cents = $p7, fee_min_balance_cents = $p8,
                    monthly_fee_cents = $p9, safe_to_close_on = $p10, clawback_until = $p11,
                    annual_fee_cents = $p12, statement_close_day = $p13, everyday = $p15
WHERE id = $p14

-- W59 an account's notes
UPDATE accounts SET notes = $p0 WHERE id = $p1

-- W60 an account's numbers
UPDATE accounts SET account_number = $p0, routing_number = $p1 WHERE id = $p2

-- W61 close an account
UPDATE accounts SET status = 'closed', closed_on = $p0 WHERE id = $p1

-- W62 remove an account
UPDATE accounts SET is_deleted = 1 WHERE id = $p0

-- W63 add a credential
INSERT INTO credentials (account_id, label, updated_on, username, password, secrets, notes,
                         is_deleted)
VALUES ($p0, $p1, $p2, $p3, $p4, $p5, $p6, 0)

-- W64 edit a credential
UPDATE credentials SET label = $p0, updated_on = $p1, username = $p2, password = $p3,
                       secrets = $p4, notes = $p5
WHERE id = $p6

-- W65 remove a credential
UPDATE credentials SET is_deleted = 1 WHERE id = $p0

-- W66 record an offer
INSERT INTO offers (account_id, institution_id, payout_n, payout_basis, open_by, code, name,
                    reward_cents, reward_points, reward_kind, terms_summary, expected_by,
                    posted_on, posted_cents, status, notes, is_deleted)
VALUES ($p0, $p1, $p2, $p3, $p4, $p5, $p6, $p7, $p8, $p9, $p10, $p11, '', 0, 'open', $p12, 0)

-- W67 edit an offer
UPDATE offers SET name = $p0, reward_cents = $p1, reward_points = $p2, reward_kind = $p3,
                  terms_summary = $p4, expected_by = $p5, status = $p6, notes = $p7
WHERE id = $p8

-- W68 bonus posted
UPDATE offers SET posted_on = $p0, posted_cents = $p1, status = 'posted' WHERE id = $p2

-- W69 remove an offer
UPDATE offers SET is_deleted = 1 WHERE id = $p0

-- W70 store a document
INSERT INTO documents (account_id, offer_id, file_name, label, uploaded_on, size_bytes,
                       is_deleted)
VALUES ($p0, $p1, $p2, $p3, $p4, $p5, 0)

-- W71 remove a document
UPDATE documents SET is_deleted = 1 WHERE id = $p0

-- W72 add a requirement type
INSERT INTO req_types (name, description, uses_amount, uses_count, uses_days, sort_order,
                       is_deleted)
VALUES ($p0, $p1, $p2, $p3, $p4, $p5, 0)

-- W73 edit a requirement type
UPDATE req_types SET name = $p0, description = $p1, uses_amount = $p2, uses_count = $p3,
                     uses_days = $p4, sort_order = $p5
WHERE id = $p6

-- W74 remove a requirement type
UPDATE req_types SET is_deleted = 1 WHERE id = $p0

-- W75 add a requirement
INSERT INTO requirements (account_id, offer_id, type_id, label, target_cents, target_count,
                          window_days, starts_on, due_on, lead_days, status, completed_on,
                          notes, is_deleted)
VALUES ($p0, $p1, $p2, $p3, $p4, $p5, $p6, $p7, $p8, $p9, 'open', '', $p10, 0)

-- W76 edit a requirement
UPDATE requirements SET type_id = $p0, label = $p1, target_cents = $p2, target_count = $p3,
                        window_days = $p4, starts_on = $p5, due_on = $p6, lead_days = $p7,
                        notes = $p8, offer_id = $p9
WHERE id = $p10

-- W77 requirement done
UPDATE requirements SET status = 'done', completed_on = $p0 WHERE id = $p1

-- W78 requirement reopened
UPDATE requirements SET status = 'open', completed_on = '' WHERE id = $p0

-- W79 remove a requirement
UPDATE requirements SET is_deleted = 1 WHERE id = $p0

-- W80 add a ledger entry
INSERT INTO transactions (account_id, happened_on, kind, amount_cents, memo, is_deleted)
VALUES ($p0, $p1, $p2, $p3, $p4, 0)

-- W81 remove a ledger entry
UPDATE transactions SET is_deleted = 1 WHERE id = $p0

-- W82 add a direct deposit
INSERT INTO direct_deposits (account_id, source, amount_cents, cadence, setup_on, turn_off_by,
                             turned_off_on, status, notes, is_deleted)
VALUES ($p0, $p1, $p2, $p3, $p4, $p5, '', 'active', $p6, 0)

-- W83 edit a direct deposit
UPDATE direct_deposits SET source = $p0, amount_cents = $p1, cadence = $p2, setup_on = $p3,
                           turn_off_by = $p4, notes = $p5
WHERE id = $p6

-- W84 direct deposit turned off
UPDATE direct_deposits SET status = 'off', turned_off_on = $p0 WHERE id = $p1

-- W85 remove a direct deposit
UPDATE direct_deposits SET is_deleted = 1 WHERE id = $p0

-- W86 add an eligibility type
INSERT INTO elig_types (name, description, uses_months, is_deleted) VALUES ($p0, $p1, $p2, 0)

-- W87 remove an eligibility type
UPDATE elig_types SET is_deleted = 1 WHERE id = $p0

-- W88 add an eligibility rule
INSERT INTO eligibility_rules (institution_id, elig_type_id, months, applies_to, notes,
                               is_deleted)
VALUES ($p0, $p1, $p2, $p3, $p4, 0)

-- W89 remove an eligibility rule
UPDATE eligibility_rules SET is_deleted = 1 WHERE id = $p0

-- W90 dismiss a reminder
UPDATE reminders SET dismissed_at = datetime('now') WHERE id = $p0

-- W91 queue the requirements that fall due
INSERT INTO reminders (due_on, kind, ref_kind, ref_id, message, channel, created_at, sent_at,
                       dismissed_at)
SELECT r.due_on, 'due', 'requirement', r.id, 'Requirement due: ' || r.label, 'queue',
       datetime('now'), '', ''
FROM requirements r
WHERE r.is_deleted = 0 AND r.status = 'open' AND r.due_on <> ''
  AND julianday(r.due_on) - julianday(date('now')) <= r.lead_days
  AND NOT EXISTS (SELECT 1 FROM reminders m
                  WHERE m.ref_kind = 'requirement' AND m.ref_id = r.id
                    AND m.due_on = r.due_on)

-- W92 queue the direct deposits to turn off
INSERT INTO reminders (due_on, kind, ref_kind, ref_id, message, channel, created_at, sent_at,
                       dismissed_at)
SELECT d.turn_off_by, 'turn off', 'direct_deposit', d.id,
       'Turn off direct deposit: ' || d.source, 'queue', datetime('now'), '', ''
FROM direct_deposits d
WHERE d.is_deleted = 0 AND d.status = 'active' AND d.turn_off_by <> ''
  AND julianday(d.turn_off_by) - julianday(date('now')) <= 14
  AND NOT EXISTS (SELECT 1 FROM reminders m
                  WHERE m.ref_kind = 'direct_deposit' AND m.ref_id = d.id
                    AND m.due_on = d.turn_off_by)

-- W93 queue the bonuses that have not posted
INSERT INTO reminders (due_on, kind, ref_kind, ref_id, message, channel, created_at, sent_at,
                       dismissed_at)
SELECT o.expected_by, 'unpaid', 'offer', o.id, 'Bonus not posted yet: ' || o.name, 'queue',
       datetime('now'), '', ''
FROM live_offers o
WHERE o.awaits_payment AND o.expected_by <> ''
  AND date(o.expected_by) <= date('now')
  AND NOT EXISTS (SELECT 1 FROM reminders m
                  WHERE m.ref_kind = 'offer' AND m.ref_id = o.id
                    AND m.due_on = o.expected_by)

-- W94 sweep reminders dismissed long ago
DELETE FROM reminders
WHERE dismissed_at <> '' AND dismissed_at <= datetime('now', '-90 days')

-- W95 the one login
INSERT INTO users (name, password_hash, created_at) VALUES ($p0, $p1, datetime('now'))

-- W96 new password hash
UPDATE users SET password_hash = $p0 WHERE id = $p1

-- W97 sign in
INSERT INTO sessions (token_hash, user_id, expires)
VALUES ($p0, $p1, datetime('now', '+7 days'))

-- W98 sign out
DELETE FROM sessions WHERE token_hash = $p0

-- W99 sweep expired sessions
DELETE FROM sessions WHERE expires <= datetime('now')

-- W100 a failed sign-in
INSERT INTO login_attempts (account, at) VALUES ($p0, datetime('now'))

-- W101 forget failed sign-ins after a good one
DELETE FROM login_attempts WHERE account = $p0

-- W102 sweep old failed sign-ins
DELETE FROM login_attempts WHERE at <= datetime('now', '-1 day')

-- W103 add a setting
INSERT INTO settings (name, value) VALUES ($p0, $p1)

-- W104 change a setting
UPDATE settings SET value = $p0 WHERE name = $p1

-- W105 attach or detach an offer
UPDATE offers SET account_id = $p0 WHERE id = $p1

-- W106 an offer's bank
UPDATE offers SET institution_id = $p0 WHERE id = $p1

-- W107 an offer's payout terms
UPDATE offers SET payout_n = $p0, payout_basis = $p1, open_by = $p2, code = $p3 WHERE id = $p4

-- W108 queue the annual fees about to land
INSERT INTO reminders (due_on, kind, ref_kind, ref_id, message, channel, created_at, sent_at,
                       dismissed_at)
SELECT c.af_due, 'annual fee', 'account', c.id, 'Annual fee lands on ' || c.label, 'queue',
       datetime('now'), '', ''
FROM (
  SELECT a.id, a.label,
         CASE WHEN date(a.opened_on,'+'||(strftime('%Y','now') - strftime('%Y',a.opened_on))||' years') >= date('now')
           THEN date(a.opened_on,'+'||(strftime('%Y','now') - strftime('%Y',a.opened_on))||' years')
           ELSE date(a.opened_on,'+'||(strftime('%Y','now') - strftime('%Y',a.opened_on) + 1)||' years')
         END AS af_due
  FROM accounts a
  WHERE a.is_deleted = 0 AND a.kind LIKE '%credit%' AND a.status = 'open'
    AND a.annual_fee_cents > 0 AND a.opened_on <> ''
) c
WHERE c.af_due IS NOT NULL
  AND julianday(c.af_due) - julianday(date('now')) <= 45
  AND NOT EXISTS (SELECT 1 FROM reminders m
                  WHERE m.ref_kind = 'account' AND m.ref_id = c.id AND m.due_on = c.af_due)

-- W109 an offer's card flag
UPDATE offers SET is_card = $p0 WHERE id = $p1

-- W110 add a reminder switch unless it exists
INSERT INTO settings (name, value)
SELECT 'nudge.' || $p0 || '.' || $p1, $p2
WHERE NOT EXISTS (SELECT 1 FROM settings WHERE name = 'nudge.' || $p0 || '.' || $p1)

-- W111 set a reminder switch
UPDATE settings SET value = $p0 WHERE name = 'nudge.' || $p1 || '.' || $p2
