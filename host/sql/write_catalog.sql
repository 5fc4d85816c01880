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
