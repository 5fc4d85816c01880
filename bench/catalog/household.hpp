// The household-scale database of the benchmarks: rows to insert into a
// database made by the schema script.
#pragma once

namespace vh::bench {

// 8 people, 60 banks, 500 accounts (all live), 500 offers, 2,000 requirements,
// 20,000 ledger entries, 1,000 direct deposits; beside them 500 credentials,
// 500 documents, 120 eligibility rules, 1,000 reminder switches, 1,000
// queued reminders, 50 sessions and 50 failed sign-ins. Dates are spread
// around the engine's today.
inline constexpr const char* kHousehold = R"sql(
INSERT INTO entities (name) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8) SELECT 'Person ' || i FROM n;
INSERT INTO institutions (name) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) SELECT 'Bank ' || i FROM n;
INSERT INTO accounts (institution_id, entity_id, label, kind, opened_on, closed_on, status, opening_balance_cents, fee_min_balance_cents, monthly_fee_cents, safe_to_close_on, clawback_until, everyday, account_number, routing_number, annual_fee_cents, statement_close_day)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
SELECT 1 + i % 60, 1 + i % 8, 'Account ' || i, CASE WHEN i % 5 = 0 THEN 'Credit card' WHEN i % 7 = 0 THEN 'business checking' ELSE 'checking' END,
       date('now', '-' || (i * 3) || ' days'), CASE WHEN i % 4 = 0 THEN date('now', '-' || i || ' days') ELSE '' END,
       CASE WHEN i % 4 = 0 THEN 'closed' ELSE 'open' END, 10000 * (i % 13), 1500 * (i % 3), 500 * (i % 2),
       date('now', printf('%+d days', i % 90 - 45)), CASE WHEN i % 3 = 0 THEN date('now', printf('%+d days', i % 30)) ELSE '' END,
       CASE WHEN i % 11 = 0 THEN 1 ELSE 0 END, 'v1:x', 'v1:y', CASE WHEN i % 5 = 0 THEN 9500 ELSE 0 END, i % 31
FROM n;
INSERT INTO offers (account_id, institution_id, payout_n, payout_basis, open_by, name, reward_cents, expected_by, posted_on, posted_cents, status)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
SELECT CASE WHEN i % 10 = 0 THEN 0 ELSE i END, 1 + i % 60, i % 90, CASE i % 3 WHEN 0 THEN 'days' WHEN 1 THEN 'month_end' ELSE '' END,
       date('now', printf('%+d days', i % 60)), 'Offer ' || i, 20000 + i, date('now', printf('%+d days', i % 120 - 60)),
       CASE WHEN i % 3 = 0 THEN date('now', '-' || i || ' days') ELSE '' END, CASE WHEN i % 3 = 0 THEN 20000 ELSE 0 END,
       CASE WHEN i % 17 = 0 THEN 'denied' ELSE 'open' END
FROM n;
INSERT INTO requirements (account_id, offer_id, type_id, label, target_cents, target_count, window_days, starts_on, due_on, lead_days, status, completed_on)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
SELECT 1 + i % 500, 1 + i % 500, 1 + i % 8, 'Requirement ' || i, 100000, i % 5, 90, date('now', '-' || (i % 60) || ' days'),
       date('now', printf('%+d days', i % 200 - 50)), 14, CASE WHEN i % 2 = 0 THEN 'done' ELSE 'open' END,
       CASE WHEN i % 2 = 0 THEN date('now', '-' || (i % 40) || ' days') ELSE '' END
FROM n;
INSERT INTO transactions (account_id, happened_on, kind, amount_cents, memo)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
SELECT 1 + i % 500, date('now', '-' || (i % 400) || ' days'),
       CASE i % 6 WHEN 0 THEN 'deposit' WHEN 1 THEN 'dd_received' WHEN 2 THEN 'interest' WHEN 3 THEN 'withdrawal' WHEN 4 THEN 'debit' ELSE 'fee' END,
       100 + i % 5000, 'entry ' || i
FROM n;
INSERT INTO direct_deposits (account_id, source, amount_cents, cadence, setup_on, turn_off_by, status)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
SELECT 1 + i % 500, 'Employer ' || (i % 9), 50000, 'biweekly', date('now', '-' || (i % 100) || ' days'),
       date('now', printf('%+d days', i % 120 - 20)), CASE WHEN i % 5 = 0 THEN 'off' ELSE 'active' END
FROM n;
INSERT INTO credentials (account_id, label, updated_on, username, password, secrets, notes)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
SELECT i, 'online banking', date('now'), 'v1:u', 'v1:p', 'v1:s', 'v1:n' FROM n;
INSERT INTO documents (account_id, offer_id, file_name, label, uploaded_on, size_bytes)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
SELECT CASE WHEN i % 2 = 0 THEN 1 + i % 500 ELSE 0 END, CASE WHEN i % 2 = 1 THEN i ELSE 0 END, 'doc-' || i || '.pdf', 'Document ' || i, date('now'), 1000 * i FROM n;
INSERT INTO eligibility_rules (institution_id, elig_type_id, months, applies_to)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)
SELECT 1 + i % 60, 1 + i % 9, 12 * (1 + i % 4), 'all' FROM n;
INSERT INTO settings (name, value)
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
SELECT 'nudge.' || (1 + i % 10) || '.' || (1 + i % 500), CASE WHEN i % 4 = 0 THEN '0' ELSE '1' END FROM n;
INSERT INTO settings (name, value) VALUES ('stale_days', '45');
INSERT INTO users (name, password_hash, created_at) VALUES ('owner', '$pbkdf2-sha256$600000$x$y', datetime('now'));
INSERT INTO sessions (token_hash, user_id, expires) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) SELECT printf('%064d', i), 1, datetime('now', printf('%+d hours', i - 25)) FROM n;
INSERT INTO login_attempts (account, at) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) SELECT 'owner', datetime('now', '-' || i || ' minutes') FROM n;
INSERT INTO reminders (due_on, kind, ref_kind, ref_id, message, created_at)
SELECT due_on, 'due', 'requirement', id, 'Requirement due: ' || label, datetime('now') FROM requirements WHERE id % 2 = 0;
)sql";

}  // namespace vh::bench
