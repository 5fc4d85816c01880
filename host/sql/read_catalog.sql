-- The read catalog: SELECT statements run on the read-only connection.
-- Each statement follows its marker line; parameters are $p0, $p1, ...
--
-- Amounts and points are summed with TOTAL and the sum cast back to
-- INTEGER, never with SUM: SUM fails the whole statement once a running sum
-- leaves the 64-bit range, which a sum over every row of a table can do
-- whatever each value is, and the page would then show nothing. TOTAL never
-- fails; it adds in floating point, exactly while the sizes of the values
-- add up to less than 2^53 (over 90,000 amounts at the largest a form
-- takes), and the cast holds a sum past the 64-bit range at its end, so
-- values stored above the forms' bounds still give a figure. A sum is cast
-- once, after everything added to it, so no integer addition can overflow.

-- R0 every entity
SELECT id, name, kind, notes, is_deleted FROM entities ORDER BY id

-- R1 one entity
SELECT id, name, kind, notes, is_deleted FROM entities WHERE id = $p0

-- R2 every institution
SELECT id, name, kind, notes, is_deleted FROM institutions ORDER BY id

-- R3 one institution
SELECT id, name, kind, notes, is_deleted FROM institutions WHERE id = $p0

-- R4 every account
SELECT id, institution_id, entity_id, label, kind, opened_on, closed_on, status, opening_balance_cents,
       fee_min_balance_cents, monthly_fee_cents, safe_to_close_on, clawback_until, notes, everyday, is_deleted,
       account_number, routing_number, annual_fee_cents, statement_close_day
FROM accounts ORDER BY id

-- R5 one account
SELECT id, institution_id, entity_id, label, kind, opened_on, closed_on, status, opening_balance_cents,
       fee_min_balance_cents, monthly_fee_cents, safe_to_close_on, clawback_until, notes, everyday, is_deleted,
       account_number, routing_number, annual_fee_cents, statement_close_day
FROM accounts WHERE id = $p0

-- R6 every credentials row
SELECT id, account_id, label, updated_on, is_deleted, username, password, secrets, notes FROM credentials ORDER BY id

-- R7 one credentials row by id
SELECT id, account_id, label, updated_on, is_deleted, username, password, secrets, notes FROM credentials WHERE id = $p0

-- R8 every offers row
SELECT id, account_id, institution_id, payout_n, payout_basis, open_by, code, name, reward_cents, reward_points, reward_kind, terms_summary, expected_by, posted_on, posted_cents, status, notes, is_deleted, is_card FROM offers ORDER BY id

-- R9 one offers row by id
SELECT id, account_id, institution_id, payout_n, payout_basis, open_by, code, name, reward_cents, reward_points, reward_kind, terms_summary, expected_by, posted_on, posted_cents, status, notes, is_deleted, is_card FROM offers WHERE id = $p0

-- R10 every documents row
SELECT id, account_id, offer_id, file_name, label, uploaded_on, size_bytes, is_deleted FROM documents ORDER BY id

-- R11 one documents row by id
SELECT id, account_id, offer_id, file_name, label, uploaded_on, size_bytes, is_deleted FROM documents WHERE id = $p0

-- R12 every req_types row
SELECT id, name, description, uses_amount, uses_count, uses_days, sort_order, is_deleted FROM req_types ORDER BY id

-- R13 one req_types row by id
SELECT id, name, description, uses_amount, uses_count, uses_days, sort_order, is_deleted FROM req_types WHERE id = $p0

-- R14 every requirements row
SELECT id, account_id, offer_id, type_id, label, target_cents, target_count, window_days, starts_on, due_on, lead_days, status, completed_on, notes, is_deleted FROM requirements ORDER BY id

-- R15 one requirements row by id
SELECT id, account_id, offer_id, type_id, label, target_cents, target_count, window_days, starts_on, due_on, lead_days, status, completed_on, notes, is_deleted FROM requirements WHERE id = $p0

-- R16 every transactions row
SELECT id, account_id, happened_on, kind, amount_cents, memo, is_deleted FROM transactions ORDER BY id

-- R17 one transactions row by id
SELECT id, account_id, happened_on, kind, amount_cents, memo, is_deleted FROM transactions WHERE id = $p0

-- R18 every direct_deposits row
SELECT id, account_id, source, amount_cents, cadence, setup_on, turn_off_by, turned_off_on, status, notes, is_deleted FROM direct_deposits ORDER BY id

-- R19 one direct_deposits row by id
SELECT id, account_id, source, amount_cents, cadence, setup_on, turn_off_by, turned_off_on, status, notes, is_deleted FROM direct_deposits WHERE id = $p0

-- R20 every elig_types row
SELECT id, name, description, uses_months, is_deleted FROM elig_types ORDER BY id

-- R21 one elig_types row by id
SELECT id, name, description, uses_months, is_deleted FROM elig_types WHERE id = $p0

-- R22 every eligibility_rules row
SELECT id, institution_id, elig_type_id, months, applies_to, notes, is_deleted FROM eligibility_rules ORDER BY id

-- R23 one eligibility_rules row by id
SELECT id, institution_id, elig_type_id, months, applies_to, notes, is_deleted FROM eligibility_rules WHERE id = $p0

-- R24 every reminders row
SELECT id, due_on, kind, ref_kind, ref_id, message, channel, created_at, sent_at, dismissed_at FROM reminders ORDER BY id

-- R25 one reminders row by id
SELECT id, due_on, kind, ref_kind, ref_id, message, channel, created_at, sent_at, dismissed_at FROM reminders WHERE id = $p0

-- R26 every users row
SELECT id, name, password_hash, created_at FROM users ORDER BY id

-- R27 one users row by id
SELECT id, name, password_hash, created_at FROM users WHERE id = $p0

-- R28 every sessions row
SELECT id, token_hash, user_id, expires FROM sessions ORDER BY id

-- R29 one sessions row by id
SELECT id, token_hash, user_id, expires FROM sessions WHERE id = $p0

-- R30 every login_attempts row
SELECT id, account, at FROM login_attempts ORDER BY id

-- R31 one login_attempts row by id
SELECT id, account, at FROM login_attempts WHERE id = $p0

-- R32 every settings row
SELECT id, name, value FROM settings ORDER BY id

-- R33 one settings row by id
SELECT id, name, value FROM settings WHERE id = $p0

-- R34 people list
SELECT id, name, kind, notes FROM entities WHERE is_deleted = 0 ORDER BY name

-- R35 bank list
SELECT id, name, kind, notes FROM institutions WHERE is_deleted = 0 ORDER BY name

-- R36 live accounts with bank and person
SELECT a.id, a.label, a.kind, a.status, a.opened_on, a.closed_on, i.name, e.name,
       a.fee_min_balance_cents, a.monthly_fee_cents, a.safe_to_close_on, a.clawback_until
FROM accounts a
JOIN institutions i ON i.id = a.institution_id
JOIN entities e ON e.id = a.entity_id
WHERE a.is_deleted = 0
ORDER BY a.status, a.opened_on DESC

-- R37 one account with bank and person
SELECT a.id, a.label, a.kind, a.status, a.opened_on, a.closed_on, i.name, e.name,
       a.opening_balance_cents, a.fee_min_balance_cents, a.monthly_fee_cents,
       a.safe_to_close_on, a.clawback_until, a.notes, a.institution_id, a.entity_id,
       a.annual_fee_cents, a.statement_close_day, a.everyday
FROM accounts a
JOIN institutions i ON i.id = a.institution_id
JOIN entities e ON e.id = a.entity_id
WHERE a.id = $p0 AND a.is_deleted = 0

-- R38 account numbers
SELECT account_number, routing_number FROM accounts WHERE id = $p0

-- R39 an account's credentials
SELECT id, label, updated_on FROM credentials
WHERE account_id = $p0 AND is_deleted = 0
ORDER BY id

-- R40 an account's offers
SELECT id, name, reward_cents, reward_points, reward_kind, terms_summary, expected_by,
       posted_on, posted_cents, status, notes
FROM account_offers
WHERE account_id = $p0
ORDER BY id

-- R41 bonuses not posted
SELECT o.id, a.id, a.label, i.name, e.name, o.name, o.reward_cents, o.reward_points,
       o.reward_kind, o.expected_by,
       CAST(julianday(o.expected_by) - julianday(date('now')) AS INTEGER)
FROM live_offers o
JOIN accounts a ON a.id = o.account_id
JOIN institutions i ON i.id = a.institution_id
JOIN entities e ON e.id = a.entity_id
WHERE o.awaits_payment AND a.is_deleted = 0
ORDER BY o.expected_by

-- R42 an account's documents
SELECT id, offer_id, file_name, label, uploaded_on, size_bytes FROM documents
WHERE account_id = $p0 AND is_deleted = 0
ORDER BY id

-- R43 document by stored name
SELECT d.id, d.account_id, d.file_name, d.label, d.size_bytes FROM documents d
WHERE d.file_name = $p0 AND d.is_deleted = 0
  AND CASE WHEN d.account_id <> 0
        THEN EXISTS (SELECT 1 FROM accounts a WHERE a.id = d.account_id AND a.is_deleted = 0)
        ELSE EXISTS (SELECT 1 FROM offers o WHERE o.id = d.offer_id AND o.is_deleted = 0) END

-- R44 requirement types
SELECT id, name, description, uses_amount, uses_count, uses_days, sort_order FROM req_types
WHERE is_deleted = 0
ORDER BY sort_order, name

-- R45 an account's requirements
SELECT r.id, r.type_id, t.name, r.label, r.target_cents, r.target_count, r.window_days,
       r.starts_on, r.due_on, r.lead_days, r.status, r.completed_on, r.notes,
       CAST(julianday(r.due_on) - julianday(date('now')) AS INTEGER)
FROM requirements r
JOIN req_types t ON t.id = r.type_id
WHERE r.account_id = $p0 AND r.is_deleted = 0
ORDER BY r.status, r.due_on

-- R46 requirements due
SELECT r.id, a.id, a.label, i.name, e.name, t.name, r.label, r.target_cents, r.target_count,
       r.window_days, r.due_on,
       CAST(julianday(r.due_on) - julianday(date('now')) AS INTEGER)
FROM requirements r
JOIN accounts a ON a.id = r.account_id
JOIN institutions i ON i.id = a.institution_id
JOIN entities e ON e.id = a.entity_id
JOIN req_types t ON t.id = r.type_id
WHERE r.is_deleted = 0 AND a.is_deleted = 0 AND r.status = 'open' AND r.due_on <> ''
  AND julianday(r.due_on) - julianday(date('now')) <= r.lead_days
ORDER BY r.due_on

-- R47 an account's ledger
SELECT id, happened_on, kind, amount_cents, memo FROM transactions
WHERE account_id = $p0 AND is_deleted = 0
ORDER BY happened_on DESC, id DESC

-- R48 an account's direct deposits
SELECT id, source, amount_cents, cadence, setup_on, turn_off_by, turned_off_on, status, notes,
       CAST(julianday(turn_off_by) - julianday(date('now')) AS INTEGER)
FROM direct_deposits
WHERE account_id = $p0 AND is_deleted = 0
ORDER BY status, turn_off_by

-- R49 direct deposits to turn off
SELECT d.id, a.id, a.label, i.name, e.name, d.source, d.amount_cents, d.turn_off_by,
       CAST(julianday(d.turn_off_by) - julianday(date('now')) AS INTEGER)
FROM direct_deposits d
JOIN accounts a ON a.id = d.account_id
JOIN institutions i ON i.id = a.institution_id
JOIN entities e ON e.id = a.entity_id
WHERE d.is_deleted = 0 AND a.is_deleted = 0 AND d.status = 'active' AND d.turn_off_by <> ''
ORDER BY d.turn_off_by

-- R50 eligibility types
SELECT id, name, description, uses_months FROM elig_types WHERE is_deleted = 0 ORDER BY name

-- R51 a bank's eligibility rules
SELECT r.id, r.elig_type_id, t.name, r.months, r.applies_to, r.notes
FROM eligibility_rules r
JOIN elig_types t ON t.id = r.elig_type_id
WHERE r.institution_id = $p0 AND r.is_deleted = 0
ORDER BY t.name

-- R52 rule-based eligibility of a person
SELECT i.id, i.name, t.name, r.months,
       COALESCE(MAX(date(NULLIF(a.closed_on, ''), '+' || r.months || ' months')), '') AS eligible_on,
       COUNT(DISTINCT CASE WHEN a.status = 'open' THEN a.id END) AS open_now,
       COUNT(DISTINCT a.id) AS ever
FROM eligibility_rules r
JOIN institutions i ON i.id = r.institution_id
JOIN elig_types t ON t.id = r.elig_type_id
LEFT JOIN accounts a ON a.institution_id = i.id AND a.entity_id = $p0 AND a.is_deleted = 0
WHERE r.is_deleted = 0
GROUP BY i.id, i.name, t.name, r.months
ORDER BY i.name

-- R53 tracked balances and fees
SELECT a.id, a.label, i.name, e.name, a.fee_min_balance_cents, a.monthly_fee_cents,
       CAST(a.opening_balance_cents + COALESCE(s.moved_cents, 0) AS INTEGER) AS balance_cents
FROM accounts a
JOIN institutions i ON i.id = a.institution_id
JOIN entities e ON e.id = a.entity_id
LEFT JOIN (
  SELECT t.account_id, TOTAL(CASE t.kind
           WHEN 'deposit' THEN t.amount_cents
           WHEN 'dd_received' THEN t.amount_cents
           WHEN 'interest' THEN t.amount_cents
           WHEN 'withdrawal' THEN -t.amount_cents
           WHEN 'debit' THEN -t.amount_cents
           WHEN 'fee' THEN -t.amount_cents
           ELSE 0
         END) AS moved_cents
  FROM transactions t
  WHERE t.is_deleted = 0
  GROUP BY t.account_id
) s ON s.account_id = a.id
WHERE a.is_deleted = 0 AND a.everyday = 0 AND a.status = 'open' AND a.kind NOT LIKE '%credit%'
ORDER BY a.label

-- R54 safe to close
SELECT a.id, a.label, i.name, e.name, a.safe_to_close_on, a.clawback_until
FROM accounts_safe_to_close a
JOIN institutions i ON i.id = a.institution_id
JOIN entities e ON e.id = a.entity_id
ORDER BY a.safe_to_close_on

-- R55 quiet accounts
SELECT a.id, a.label, i.name, e.name, COALESCE(s.last_on, '') AS last_activity
FROM accounts a
JOIN institutions i ON i.id = a.institution_id
JOIN entities e ON e.id = a.entity_id
LEFT JOIN (
  SELECT account_id, MAX(happened_on) AS last_on
  FROM transactions
  WHERE is_deleted = 0
  GROUP BY account_id
) s ON s.account_id = a.id
WHERE a.is_deleted = 0 AND a.everyday = 0 AND a.status = 'open' AND a.kind NOT LIKE '%credit%'
  AND (s.account_id IS NULL OR julianday(date('now')) - julianday(s.last_on) > $p0)
ORDER BY last_activity

-- R56 history
SELECT a.id, e.name, i.name, a.label, a.kind, a.opened_on, a.closed_on, a.status,
       CAST(TOTAL(o.reward_cents) AS INTEGER), CAST(TOTAL(o.posted_cents) AS INTEGER)
FROM accounts a
JOIN entities e ON e.id = a.entity_id
JOIN institutions i ON i.id = a.institution_id
LEFT JOIN offers o ON o.account_id = a.id AND o.is_deleted = 0
WHERE a.is_deleted = 0
GROUP BY a.id
ORDER BY a.opened_on DESC

-- R57 reminder queue
SELECT id, due_on, kind, ref_kind, ref_id, message, created_at,
       CAST(julianday(due_on) - julianday(date('now')) AS INTEGER)
FROM reminders
WHERE sent_at = '' AND dismissed_at = ''
ORDER BY due_on

-- R58 user count
SELECT COUNT(*) FROM users

-- R59 user by name
SELECT id, password_hash FROM users WHERE name = $p0

-- R60 session lookup
SELECT user_id FROM sessions WHERE token_hash = $p0 AND expires > datetime('now')

-- R61 recent failed sign-ins
SELECT COUNT(*) FROM login_attempts WHERE account = $p0 AND at > datetime('now', '-15 minutes')

-- R62 settings shown on the Settings page
SELECT name, value FROM settings WHERE name NOT LIKE 'nudge.%' ORDER BY name

-- R63 account requirements with offers
SELECT r.id, r.type_id, t.name, r.label, r.target_cents, r.target_count, r.window_days,
       r.starts_on, r.due_on, r.lead_days, r.status, r.completed_on, r.notes,
       CAST(julianday(r.due_on) - julianday(date('now')) AS INTEGER),
       r.offer_id, COALESCE(o.name, '')
/* Column 14 the offer the requirement names, as stored; 15 its name only
   while it is one of the requirement's own account's offers, else ''. */
FROM requirements r
JOIN req_types t ON t.id = r.type_id
LEFT JOIN account_offers o USING (account_id, offer_id)
WHERE r.account_id = $p0 AND r.is_deleted = 0
ORDER BY r.status, r.due_on

-- R64 opened in the last 24 months
SELECT COALESCE(SUM(kind LIKE '%credit%' AND kind NOT LIKE '%business%'), 0), COUNT(*)
FROM accounts
/* Opened after the day 24 months back: the same day of that month, or the
   month's last day when it has no such day (on 29 February, the 28th two
   years before), so an account opened the day after counts. The engine's
   own month arithmetic carries a missing day into the next month (1 March)
   and would leave that account out; the smaller of its date and the month's
   last day is the day wanted. */
WHERE entity_id = $p0 AND is_deleted = 0
  AND opened_on <> ''
  AND date(opened_on) > MIN(date('now', '-24 months'), date('now', 'start of month', '-23 months', '-1 day'))

-- R65 all offers
SELECT o.id, o.name, COALESCE(i.name, ''), o.reward_cents, o.reward_points, o.reward_kind,
       o.expected_by, o.status, o.posted_on, o.posted_cents, o.account_id,
       COALESCE(a.label, ''), o.institution_id, o.terms_summary, o.notes, o.payout_n,
       o.payout_basis, o.open_by, o.code,
       CAST(julianday(o.open_by) - julianday(date('now')) AS INTEGER), o.is_card
FROM offers o
LEFT JOIN institutions i ON i.id = o.institution_id AND i.is_deleted = 0
LEFT JOIN accounts a ON a.id = o.account_id AND a.is_deleted = 0
WHERE o.is_deleted = 0
ORDER BY o.account_id, o.expected_by, o.id

-- R66 account states
SELECT id, label, bank_name, person_name, status, safe_to_close_on, total, still_open,
       last_done, all_posted, payout_due,
       /* Safe to close exactly when the "Safe to close" list holds the
          account, one without an offer included; paid once nothing awaits
          payment and a bonus has posted. */
       CASE
         WHEN status = 'closed' THEN 'closed'
         WHEN safe_to_close = 1 THEN 'safe to close'
         WHEN offer_count = 0 THEN 'no offer'
         WHEN awaiting = 0 AND posted_count > 0 THEN 'paid'
         WHEN total = 0 THEN 'open'
         WHEN still_open > 0 THEN 'in progress'
         WHEN last_done <> '' AND date(payout_date) > date('now') THEN 'reqs met'
         ELSE 'payment window'
       END AS state,
       CAST(julianday(payout_due) - julianday(date('now')) AS INTEGER),
       kind, opened_on,
       /* Late: the payout date has passed, nothing is left to do and an offer
          still awaits its payment. A denied offer awaits nothing. */
       CASE
         WHEN CAST(julianday(payout_due) - julianday(date('now')) AS INTEGER) < 0
              AND still_open = 0 AND awaiting > 0 THEN 1
         ELSE 0
       END AS late
FROM (
  SELECT a.id, a.label, i.name AS bank_name, e.name AS person_name, a.status,
         a.safe_to_close_on, a.kind, a.opened_on,
         COALESCE(r.total, 0) AS total, COALESCE(r.still_open, 0) AS still_open,
         COALESCE(r.last_done, '') AS last_done, COALESCE(o.all_posted, 0) AS all_posted,
         COALESCE(o.offer_count, 0) AS offer_count, COALESCE(o.awaiting, 0) AS awaiting,
         COALESCE(o.posted_count, 0) AS posted_count,
         EXISTS (SELECT 1 FROM accounts_safe_to_close s WHERE s.id = a.id) AS safe_to_close,
         COALESCE(o.payout_due, '') AS payout_due, o.payout_date
  FROM accounts a
  JOIN institutions i ON i.id = a.institution_id
  JOIN entities e ON e.id = a.entity_id
  LEFT JOIN requirement_progress r ON r.account_id = a.id
  LEFT JOIN (
    /* The account's payout date is the latest of its offers' own dates, each
       worked out from that offer's own rule, number and expected date
       (offer_payouts). The dates come from the offers that still await
       payment while any does, so a denied or posted offer's later date does
       not move the date of a bonus still to come; with none waiting, from
       the posted offers, so a denied offer's date never stands for a bonus
       that was paid; with none posted either, from every live offer. Dates
       are "YYYY-MM-DD" text, whose text order is their order in time. (An
       offer's dates are never NULL, so a maximum over the waiting or the
       posted offers is NULL only when there is none.) */
    SELECT account_id, COUNT(*) AS offer_count,
           MIN(posted) AS all_posted,
           SUM(awaits_payment) AS awaiting,
           SUM(posted) AS posted_count,
           COALESCE(MAX(CASE WHEN awaits_payment THEN payout_due END),
                    MAX(CASE WHEN posted THEN payout_due END), MAX(payout_due)) AS payout_due,
           COALESCE(MAX(CASE WHEN awaits_payment THEN payout_date END),
                    MAX(CASE WHEN posted THEN payout_date END), MAX(payout_date)) AS payout_date
    FROM offer_payouts
    GROUP BY account_id
  ) o ON o.account_id = a.id
  WHERE a.is_deleted = 0
)
ORDER BY label

-- R67 an offer's disclosures
SELECT d.id, d.offer_id, d.file_name, d.label, d.uploaded_on, d.size_bytes FROM documents d
/* The offer's own files (no account), and the documents of an account that
   name the offer while it is one of that account's offers. */
WHERE d.offer_id = $p0 AND d.is_deleted = 0
  AND (d.account_id = 0
       OR (d.account_id, d.offer_id) IN (SELECT account_id, offer_id FROM account_offers))
ORDER BY d.id

-- R68 dashboard totals
SELECT CAST(p.posted_cents AS INTEGER), CAST(m.fee_cents AS INTEGER), CAST(p.in_flight_cents AS INTEGER),
       CAST(b.opening_cents + m.moved_cents AS INTEGER), b.tracked
FROM (
  SELECT TOTAL(posted_cents) AS posted_cents,
         TOTAL(CASE WHEN awaits_payment THEN reward_cents ELSE 0 END) AS in_flight_cents
  FROM live_offers o
  /* An offer attached to an account counts only while that account is live,
     as the account's fees do: removing an account takes its bonus out of the
     totals with its fees. An offer not yet opened counts as it is. */
  WHERE (o.account_id = 0
         OR EXISTS (SELECT 1 FROM accounts oa WHERE oa.id = o.account_id AND oa.is_deleted = 0))
) p, (
  SELECT TOTAL(t.amount_cents) FILTER (WHERE t.kind = 'fee') AS fee_cents,
         TOTAL(CASE t.kind
                        WHEN 'deposit' THEN t.amount_cents
                        WHEN 'dd_received' THEN t.amount_cents
                        WHEN 'interest' THEN t.amount_cents
                        WHEN 'withdrawal' THEN -t.amount_cents
                        WHEN 'debit' THEN -t.amount_cents
                        WHEN 'fee' THEN -t.amount_cents
                        ELSE 0
                      END) FILTER (WHERE a.everyday = 0 AND a.status = 'open' AND a.kind NOT LIKE '%credit%')
           AS moved_cents
  FROM transactions t
  JOIN accounts a ON a.id = t.account_id
  WHERE t.is_deleted = 0 AND a.is_deleted = 0
) m, (
  SELECT TOTAL(opening_balance_cents) AS opening_cents, COUNT(*) AS tracked
  FROM accounts
  WHERE is_deleted = 0 AND everyday = 0 AND status = 'open' AND kind NOT LIKE '%credit%'
) b

-- R69 closing clocks of a person, per bank
SELECT id, name, accounts_held, open_now, COALESCE(last_closed, ''),
       COALESCE(date(last_closed, '+6 months'), ''),
       COALESCE(date(last_closed, '+12 months'), ''),
       COALESCE(date(last_closed, '+18 months'), ''),
       COALESCE(date(last_closed, '+24 months'), ''),
       COALESCE(CAST(julianday(date(last_closed, '+6 months')) - julianday(date('now')) AS INTEGER), 0),
       COALESCE(CAST(julianday(date(last_closed, '+12 months')) - julianday(date('now')) AS INTEGER), 0),
       COALESCE(CAST(julianday(date(last_closed, '+18 months')) - julianday(date('now')) AS INTEGER), 0),
       COALESCE(CAST(julianday(date(last_closed, '+24 months')) - julianday(date('now')) AS INTEGER), 0)
/* A window's date carries a day its month lacks into the next month (31
   August plus 6 months falls in March): the later day, the safe side for a
   bank's clock, unlike the clamp of the 5/24 window (R64). */
FROM (
  SELECT i.id, i.name, COUNT(*) AS accounts_held, SUM(a.status = 'open') AS open_now,
         MAX(NULLIF(a.closed_on, '')) AS last_closed
  FROM accounts a
  JOIN institutions i ON i.id = a.institution_id AND i.is_deleted = 0
  WHERE a.entity_id = $p0 AND a.is_deleted = 0
  GROUP BY i.id, i.name
)
ORDER BY name

-- R70 one credential with its values
SELECT c.id, c.label, c.updated_on, c.username, c.password, c.secrets, c.notes FROM credentials c
/* Only while the credential and its account are live: the account as R37
   has it, with its bank and person rows there. */
JOIN accounts a ON a.id = c.account_id AND a.is_deleted = 0
JOIN institutions i ON i.id = a.institution_id
JOIN entities e ON e.id = a.entity_id
WHERE c.id = $p0 AND c.is_deleted = 0

-- R71 cards
SELECT id, label, bank_name, person_name, kind, status, opened_on, annual_fee_cents,
       statement_close_day, af_due,
       COALESCE(CAST(julianday(af_due) - julianday(date('now')) AS INTEGER), 0),
       total, still_open, reward_cents, posted_cents, reward_points, personal, nothing_awaits
FROM (
  SELECT a.id, a.label, i.name AS bank_name, e.name AS person_name, a.kind, a.status,
         a.opened_on, a.annual_fee_cents, a.statement_close_day,
         CASE WHEN a.annual_fee_cents > 0 AND a.opened_on <> '' AND a.status = 'open' THEN
           CASE WHEN date(a.opened_on,'+'||(strftime('%Y','now') - strftime('%Y',a.opened_on))||' years') >= date('now')
             THEN date(a.opened_on,'+'||(strftime('%Y','now') - strftime('%Y',a.opened_on))||' years')
             ELSE date(a.opened_on,'+'||(strftime('%Y','now') - strftime('%Y',a.opened_on) + 1)||' years')
           END
         ELSE '' END AS af_due,
         COALESCE(r.total, 0) AS total, COALESCE(r.still_open, 0) AS still_open,
         COALESCE(o.reward_cents, 0) AS reward_cents, COALESCE(o.posted_cents, 0) AS posted_cents,
         COALESCE(o.reward_points, 0) AS reward_points,
         CASE WHEN a.kind NOT LIKE '%business%' THEN 1 ELSE 0 END AS personal,
         COALESCE(o.nothing_awaits, 0) AS nothing_awaits
  FROM accounts a
  JOIN institutions i ON i.id = a.institution_id
  JOIN entities e ON e.id = a.entity_id
  LEFT JOIN requirement_progress r ON r.account_id = a.id
  LEFT JOIN (
    /* What the card's offers promise and what posted. An offer promises its
       reward while it awaits payment and once it has posted; a denied offer
       that never posted promises nothing. Once nothing awaits payment the
       page shows what posted, else the promise. */
    SELECT account_id,
           CAST(TOTAL(reward_cents) FILTER (WHERE awaits_payment OR posted) AS INTEGER) AS reward_cents,
           CAST(TOTAL(posted_cents) AS INTEGER) AS posted_cents,
           CAST(TOTAL(reward_points) FILTER (WHERE awaits_payment OR posted) AS INTEGER) AS reward_points,
           1 - MAX(awaits_payment) AS nothing_awaits
    FROM live_offers
    WHERE account_id <> 0
    GROUP BY account_id
  ) o ON o.account_id = a.id
  WHERE a.is_deleted = 0 AND a.kind LIKE '%credit%'
)
ORDER BY status, opened_on DESC

-- R72 annual fees due within days
SELECT id, label, bank_name, person_name, annual_fee_cents, af_due,
       CAST(julianday(af_due) - julianday(date('now')) AS INTEGER) AS days
FROM (
  SELECT a.id, a.label, i.name AS bank_name, e.name AS person_name, a.annual_fee_cents,
         CASE WHEN date(a.opened_on,'+'||(strftime('%Y','now') - strftime('%Y',a.opened_on))||' years') >= date('now')
           THEN date(a.opened_on,'+'||(strftime('%Y','now') - strftime('%Y',a.opened_on))||' years')
           ELSE date(a.opened_on,'+'||(strftime('%Y','now') - strftime('%Y',a.opened_on) + 1)||' years')
         END AS af_due
  FROM accounts a
  JOIN institutions i ON i.id = a.institution_id
  JOIN entities e ON e.id = a.entity_id
  WHERE a.is_deleted = 0 AND a.status = 'open' AND a.kind LIKE '%credit%'
    AND a.annual_fee_cents > 0 AND a.opened_on <> ''
)
WHERE julianday(af_due) - julianday(date('now')) <= $p0
ORDER BY af_due

-- R73 one account's card facts
SELECT id, label, bank_name, person_name, kind, status, opened_on, annual_fee_cents,
       statement_close_day, af_due,
       COALESCE(CAST(julianday(af_due) - julianday(date('now')) AS INTEGER), 0), personal
FROM (
  SELECT a.id, a.label, i.name AS bank_name, e.name AS person_name, a.kind, a.status,
         a.opened_on, a.annual_fee_cents, a.statement_close_day,
         CASE WHEN a.annual_fee_cents > 0 AND a.opened_on <> '' AND a.status = 'open' THEN
           CASE WHEN date(a.opened_on,'+'||(strftime('%Y','now') - strftime('%Y',a.opened_on))||' years') >= date('now')
             THEN date(a.opened_on,'+'||(strftime('%Y','now') - strftime('%Y',a.opened_on))||' years')
             ELSE date(a.opened_on,'+'||(strftime('%Y','now') - strftime('%Y',a.opened_on) + 1)||' years')
           END
         ELSE '' END AS af_due,
         CASE WHEN a.kind NOT LIKE '%business%' THEN 1 ELSE 0 END AS personal
  FROM accounts a
  JOIN institutions i ON i.id = a.institution_id
  JOIN entities e ON e.id = a.entity_id
  WHERE a.id = $p0 AND a.is_deleted = 0
)

-- R74 nudge settings as numbers
SELECT CAST(substr(name, 7, instr(substr(name, 7), '.') - 1) AS INTEGER) AS event,
       CAST(substr(name, 7 + instr(substr(name, 7), '.')) AS INTEGER) AS ref_id,
       CAST(value AS INTEGER)
FROM settings
WHERE name LIKE 'nudge.%'
ORDER BY event, ref_id

-- R75 reminders for the outbox
SELECT event, ref_id,
       MAX(0, CAST(julianday(ev) - julianday(date('now')) AS INTEGER) - lead)
FROM (
  /* Each source joins a switch row by its exact name, and the second test on the
     record id says the same thing in a form the engine can look up by key. A
     requirement or direct deposit counts only while its account is live, and an
     offer attached to an account only while that account is: a removed
     account's reminders leave the outbox as they leave the Reminders page. */
  SELECT 1 AS event, r.id AS ref_id, date(substr(r.due_on, 1, 10)) AS ev, r.lead_days AS lead
  FROM settings n
  JOIN requirements r ON r.id = CAST(substr(n.name, 9) AS INTEGER)
   AND n.name = 'nudge.1.' || r.id AND n.value = '1'
  JOIN accounts ra ON ra.id = r.account_id AND ra.is_deleted = 0
  WHERE r.is_deleted = 0 AND r.status = 'open'
  UNION ALL
  SELECT 2, d.id, date(substr(d.turn_off_by, 1, 10)), 3
  FROM settings n
  JOIN direct_deposits d ON d.id = CAST(substr(n.name, 9) AS INTEGER)
   AND n.name = 'nudge.2.' || d.id AND n.value = '1'
  JOIN accounts da ON da.id = d.account_id AND da.is_deleted = 0
  WHERE d.is_deleted = 0 AND d.status = 'active'
  UNION ALL
  SELECT 3, o.id, date(substr(o.expected_by, 1, 10)), 0
  FROM settings n
  JOIN live_offers o ON o.id = CAST(substr(n.name, 9) AS INTEGER)
   AND n.name = 'nudge.3.' || o.id AND n.value = '1'
  WHERE o.awaits_payment
    AND (o.account_id = 0
         OR EXISTS (SELECT 1 FROM accounts oa WHERE oa.id = o.account_id AND oa.is_deleted = 0))
  UNION ALL
  SELECT 4, a.id,
         CASE WHEN a.opened_on = '' THEN NULL
              WHEN date(a.opened_on,'+'||(strftime('%Y','now') - strftime('%Y',a.opened_on))||' years') >= date('now')
                THEN date(a.opened_on,'+'||(strftime('%Y','now') - strftime('%Y',a.opened_on))||' years')
              ELSE date(a.opened_on,'+'||(strftime('%Y','now') - strftime('%Y',a.opened_on) + 1)||' years')
         END,
         30
  FROM settings n
  JOIN accounts a ON a.id = CAST(substr(n.name, 9) AS INTEGER)
   AND n.name = 'nudge.4.' || a.id AND n.value = '1'
  WHERE a.is_deleted = 0 AND a.status = 'open' AND a.kind LIKE '%credit%'
    AND a.annual_fee_cents > 0
  UNION ALL
  SELECT 5, o.id, date(substr(o.open_by, 1, 10)), 7
  FROM settings n
  JOIN offers o ON o.id = CAST(substr(n.name, 9) AS INTEGER)
   AND n.name = 'nudge.5.' || o.id AND n.value = '1'
  WHERE o.is_deleted = 0 AND o.account_id = 0
  UNION ALL
  SELECT 6, a.id, date(substr(a.safe_to_close_on, 1, 10)), 0
  FROM settings n
  JOIN accounts a ON a.id = CAST(substr(n.name, 9) AS INTEGER)
   AND n.name = 'nudge.6.' || a.id AND n.value = '1'
  WHERE a.is_deleted = 0 AND a.status = 'open'
  UNION ALL
  SELECT 7, a.id, date(substr(a.clawback_until, 1, 10)), 0
  FROM settings n
  JOIN accounts a ON a.id = CAST(substr(n.name, 9) AS INTEGER)
   AND n.name = 'nudge.7.' || a.id AND n.value = '1'
  WHERE a.is_deleted = 0 AND a.status = 'open'
  UNION ALL
  SELECT 8, a.id,
         CASE WHEN a.statement_close_day BETWEEN 1 AND 28 THEN
           CASE WHEN CAST(strftime('%d', 'now') AS INTEGER) <= a.statement_close_day
             THEN date('now','start of month','+'||(a.statement_close_day - 1)||' days')
             ELSE date('now','start of month','+1 month','+'||(a.statement_close_day - 1)||' days')
           END
         END,
         3
  FROM settings n
  JOIN accounts a ON a.id = CAST(substr(n.name, 9) AS INTEGER)
   AND n.name = 'nudge.8.' || a.id AND n.value = '1'
  WHERE a.is_deleted = 0 AND a.status = 'open'
  UNION ALL
  SELECT 9, a.id,
         CASE WHEN a.statement_close_day BETWEEN 1 AND 28 THEN
           CASE WHEN CAST(strftime('%d', 'now') AS INTEGER) <= a.statement_close_day
             THEN date('now','start of month','+'||(a.statement_close_day - 1)||' days')
             ELSE date('now','start of month','+1 month','+'||(a.statement_close_day - 1)||' days')
           END
         END,
         3
  FROM settings n
  JOIN accounts a ON a.id = CAST(substr(n.name, 9) AS INTEGER)
   AND n.name = 'nudge.9.' || a.id AND n.value = '1'
  WHERE a.is_deleted = 0 AND a.status = 'open' AND a.fee_min_balance_cents > 0
  UNION ALL
  SELECT 10, r.id, date(substr(r.starts_on, 1, 10), '+' || r.window_days || ' days'), 0
  FROM settings n
  JOIN requirements r ON r.id = CAST(substr(n.name, 10) AS INTEGER)
   AND n.name = 'nudge.10.' || r.id AND n.value = '1'
  JOIN accounts wa ON wa.id = r.account_id AND wa.is_deleted = 0
  WHERE r.is_deleted = 0 AND r.status = 'open' AND r.window_days > 0
)
WHERE ev IS NOT NULL AND ev >= date('now')
  AND CAST(julianday(ev) - julianday(date('now')) AS INTEGER) - lead <= 365
ORDER BY event, ref_id

-- R76 requirements with their reminder switch
SELECT r.id, a.id, a.label, i.name, e.name, t.name, r.label, r.due_on, r.status,
       CASE WHEN s.ref_id IS NULL THEN 0 ELSE 1 END
FROM requirements r
JOIN accounts a ON a.id = r.account_id AND a.is_deleted = 0
JOIN institutions i ON i.id = a.institution_id
JOIN entities e ON e.id = a.entity_id
JOIN req_types t ON t.id = r.type_id
LEFT JOIN (
  SELECT DISTINCT ref_id
  FROM (
    SELECT CAST(substr(name, 7 + instr(substr(name, 7), '.')) AS INTEGER) AS ref_id, name, value
    FROM settings
    WHERE name LIKE 'nudge.1%'
  )
  WHERE (name = 'nudge.1.' || ref_id OR name = 'nudge.10.' || ref_id)
    AND CAST(value AS INTEGER) = 1
) s ON s.ref_id = r.id
WHERE r.is_deleted = 0
ORDER BY r.due_on = '', r.due_on, r.id

-- R77 a setting by name
SELECT name, value FROM settings
/* The newest row of the name, by exact bytes (letter case counts), leaving
   out the reminder switches as the Settings page does: one row at most,
   however many settings there are. */
WHERE name = $p0 AND name NOT LIKE 'nudge.%'
ORDER BY id DESC
LIMIT 1

-- R78 number of settings shown on the Settings page
SELECT COUNT(*) FROM settings WHERE name NOT LIKE 'nudge.%'

-- R79 the account of a live requirement
SELECT account_id FROM requirements WHERE id = $p0 AND is_deleted = 0

-- R80 the account of a live offer
SELECT account_id, institution_id
/* Column 1, its bank: what the offer edit page's checks compare the form with. */
FROM offers WHERE id = $p0 AND is_deleted = 0

-- R81 the account of a live direct deposit
SELECT account_id FROM direct_deposits WHERE id = $p0 AND is_deleted = 0

-- R82 the account of a live credential
SELECT account_id FROM credentials WHERE id = $p0 AND is_deleted = 0

-- R83 a person as its edit page saves it
SELECT name, kind, notes
/* The columns the save writes, of the row with the id whatever its state: the
   fingerprint an edit page carries is taken over them, and so is the one its
   save compares it with; R84 to R91 alike for the other edit pages. */
FROM entities WHERE id = $p0

-- R84 a bank as its edit page saves it
SELECT name, kind, notes FROM institutions WHERE id = $p0

-- R85 an account as its edit page saves it
SELECT institution_id, entity_id, label, kind, opened_on, closed_on, status,
       opening_balance_cents, fee_min_balance_cents, monthly_fee_cents, safe_to_close_on,
       clawback_until, annual_fee_cents, statement_close_day, everyday, notes,
       substr(account_number, 1, {kSealedHalfCharsMax}), substr(account_number, {kSealedHalfCharsMax} + 1),
       substr(routing_number, 1, {kSealedHalfCharsMax}), substr(routing_number, {kSealedHalfCharsMax} + 1)
/* The two numbers as stored, sealed: this statement is not among those whose
   sealed columns the database bridge opens, so no plaintext is read. A sealed
   value can be longer than a plain cell holds (the bridge's
   kBridgeMaxStoredCell against its kBridgeMaxPlainCell), so each comes as two
   cells: its first kSealedHalfCharsMax characters, then the rest. */
FROM accounts WHERE id = $p0

-- R86 a credential as its edit page saves it
SELECT label, updated_on,
       substr(username, 1, {kSealedHalfCharsMax}), substr(username, {kSealedHalfCharsMax} + 1),
       substr(password, 1, {kSealedHalfCharsMax}), substr(password, {kSealedHalfCharsMax} + 1),
       substr(secrets, 1, {kSealedHalfCharsMax}), substr(secrets, {kSealedHalfCharsMax} + 1),
       substr(notes, 1, {kSealedHalfCharsMax}), substr(notes, {kSealedHalfCharsMax} + 1)
/* The four values as stored, sealed, each in its two halves (see R85). */
FROM credentials WHERE id = $p0

-- R87 an offer as the account page's offer edit saves it
SELECT name, reward_cents, reward_points, reward_kind, terms_summary, expected_by, status, notes,
       account_id
/* And the account that holds it, which the save does not write: a page drawn
   on one account's page is refused once the offer was moved to another. */
FROM offers WHERE id = $p0

-- R88 an offer as the offer edit page saves it
SELECT name, reward_cents, reward_points, reward_kind, terms_summary, expected_by, status, notes,
       is_card, institution_id, payout_n, payout_basis, open_by, code, account_id
FROM offers WHERE id = $p0

-- R89 a requirement as its edit page saves it
SELECT type_id, label, target_cents, target_count, window_days, starts_on, due_on, lead_days,
       notes, offer_id
FROM requirements WHERE id = $p0

-- R90 a direct deposit as its edit page saves it
SELECT source, amount_cents, cadence, setup_on, turn_off_by, notes
FROM direct_deposits WHERE id = $p0

-- R91 a requirement type as its edit page saves it
SELECT name, description, uses_amount, uses_count, uses_days, sort_order
FROM req_types WHERE id = $p0
