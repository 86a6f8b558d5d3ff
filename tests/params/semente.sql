-- Rows of the central table for the parameters tests. AppEmpresa has no primary key: InnoDB
-- keeps such rows in insertion order, and a query without ORDER BY returns them in that order,
-- so "the first row returned" for company 5 is the one inserted first.
SET NAMES utf8mb4;
INSERT INTO AppEmpresa (IDEmpresa, HostName, DataBaseName, UserName, PassWord) VALUES
  (1, 'db1.example:3306', 'loja1', 'usr1', 'senha1'),
  (-7, 'neg.example', 'negdb', 'negu', 'negp'),
  (26, 'hex.example', 'hexdb', 'hexu', 'hexp'),
  (5, 'primeira.example', 'db5a', 'u5a', 'p5a'),
  (5, 'segunda.example', 'db5b', 'u5b', 'p5b'),
  (8, ' host com espaço ', 'base=x = y', ' usuário ', 'Sé=nha = ç ÿ'),
  (9, 'h9', 'd9', 'u9', 'p9'),
  (10, NULL, 'd10', 'u10', '');
