INSERT INTO AppEmpresa (IDEmpresa, HostName, DataBaseName, UserName, PassWord)
VALUES (1, 'banco.empresa1.example', 'empresa1', 'usuario1', 'senha-da-empresa-1');
