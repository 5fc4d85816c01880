-- The read catalog: SELECT statements run on the read-only connection.
-- Each statement follows its marker line; parameters are $p0, $p1, ...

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
