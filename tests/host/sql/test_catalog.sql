-- A catalog for the generator's tests: what each entry's fields come out as.

-- W0 a plain insert
INSERT INTO entities (name) VALUES ($p0)

-- W1 an update with the parameters used out of order and twice
UPDATE entities SET name = $p2, notes = $p2 || $p0 WHERE id = $p1

-- W2
-- a comment line first, then the insert
insert into settings (name, value) values ($p0, $p1)

-- W3 an insert after common table expressions
WITH n(v) AS (SELECT $p0)
INSERT INTO settings (name) SELECT v FROM n

-- W4 a delete that names an inserted column
DELETE FROM settings WHERE name = 'INSERTED'

-- W5 a bound named in braces, written as its value
DELETE FROM settings WHERE length(value) > {kSealedHalfCharsMax} + 1
