// The lines a written parameters file holds, as the tests expect them: the identifier lines kept
// from the old file, then the connection to the company's database and the fixed settings.
#pragma once

#include <string>
#include <vector>

#include "Texto.h"

namespace atualizador::teste {

// The connection's lines, after `ids`.
inline std::vector<std::u16string> LinhasParametros(std::vector<std::u16string> ids,
                                                    const std::u16string& host,
                                                    const std::u16string& db,
                                                    const std::u16string& user,
                                                    const std::u16string& pw) {
  ids.push_back(u"DriverName=MySQL");
  ids.push_back(u"HostName=" + host);
  ids.push_back(u"Database=" + db);
  ids.push_back(u"User_Name=" + user);
  ids.push_back(u"Password=" + pw);
  for (const auto* l :
       {u"BlobSize=-1", u"LocaleCode=0000", u"Compressed=False", u"Encrypted=False"}) {
    ids.push_back(l);
  }
  return ids;
}

// The same lines in UTF-8, as atualizador-cli ler prints them.
inline std::vector<std::string> LinhasParametrosUtf8(const std::vector<std::u16string>& ids,
                                                     const std::u16string& host,
                                                     const std::u16string& db,
                                                     const std::u16string& user,
                                                     const std::u16string& pw) {
  std::vector<std::string> r;
  for (const auto& l : LinhasParametros(ids, host, db, user, pw)) r.push_back(Utf16ParaUtf8(l));
  return r;
}

}  // namespace atualizador::teste
