// Where the SEFAZ addresses and the extra trusted CA come from, the same for the windows and
// for `velarix`: a value given on the command line first, then the settings file
// ("PARAMETROS"/"ARQUIVO_SERVICOS_NFE" and "PARAMETROS"/"ARQUIVO_CA_SEFAZ"), else nothing
// (the engine then reads "NFeServicos.ini" beside the program or the table built into it,
// and trusts the system's CAs). A relative path in the settings is taken from the folder of
// the settings file.
#pragma once

#include <QString>

namespace THelperEnderecosSefaz {
inline const QString CHAVE_ARQUIVO_SERVICOS = QStringLiteral("ARQUIVO_SERVICOS_NFE");
inline const QString CHAVE_ARQUIVO_CA = QStringLiteral("ARQUIVO_CA_SEFAZ");
// The endpoint table's name beside the program and among the shipped resources (+ ".ini").
inline const QString NOME_TABELA = QStringLiteral("NFeServicos");

QString doArquivoServicos(const QString &aInformado = QString());
QString doArquivoCAExtra(const QString &aInformado = QString());
} // namespace THelperEnderecosSefaz
