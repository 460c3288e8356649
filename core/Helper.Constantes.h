// Fixed names of the program: settings and updater files, service paths, status letters,
// and the two enumerations shared by several modules.
#pragma once

#include <QString>

namespace Constantes {
inline const QString ARQUIVO_INI = QStringLiteral("String_Conexao.ini");
inline const QString ARQUIVO_VERSAO_SERVIDOR = QStringLiteral("VersaoServidor.ini");
inline const QString ARQUIVO_VERSAO_LOCAL = QStringLiteral("VersaoLocal.ini");
inline const QString ARQUIVO_CONFIG_ATUALIZADOR = QStringLiteral("Config.ini");

// Update server files. The Windows original shipped ".exe" programs; the names here
// drop the suffix, as every program file of this build does.
inline const QString EXECUTAVEL_SERVIDOR = QStringLiteral("Orvento");
inline const QString EXECUTAVEL_TEMP = QStringLiteral("Orvento_temp");
inline const QString EXECUTAVEL_BKP = QStringLiteral("Orvento_bkp");
inline const QString EXECUTAVEL_INSTALADO = QStringLiteral("VovoRoziderure");
inline const QString SCRIPT_ATUALIZACAO = QStringLiteral("ScriptAtualizacaoVersoes.sql");

// Makers' service API paths (the base address is a setting, see THelperSystem).
inline const QString API_DATA_ATUAL = QStringLiteral("/sistema/current-date");
inline const QString API_SMTP = QStringLiteral("/config/smtp");
inline const QString API_CCLASSTRIB = QStringLiteral("/tributacao/cclasstrib");
inline const QString API_CNPJ = QStringLiteral("/cnpj/find/{cnpj}/{completa}/{atualizacao}");

// NF-e status letters of TB_NFE.SITUACAO.
inline const QString STATUS_NFE_DIGITACAO = QStringLiteral("A");
inline const QString STATUS_NFE_AUTORIZADA = QStringLiteral("E");
inline const QString STATUS_NFE_CANCELADA = QStringLiteral("C");
inline const QString STATUS_NFE_DENEGADA = QStringLiteral("D");

// Settings of section "PARAMETROS" that hold deployment addresses.
inline const QString SECAO_CONEXAO = QStringLiteral("CONEXAO");
inline const QString SECAO_PARAMETROS = QStringLiteral("PARAMETROS");
inline const QString SECAO_SOFTWARE_HOUSE = QStringLiteral("SOFTWARE_HOUSE");
inline const QString CHAVE_URL_API = QStringLiteral("URL_API");             // makers' service base address
inline const QString CHAVE_URL_TESTE_INTERNET = QStringLiteral("URL_TESTE_INTERNET"); // connectivity probe
inline const QString CHAVE_URL_ATUALIZACAO = QStringLiteral("URL_ATUALIZACAO"); // update server base address

inline const QString URL_API_PADRAO = QStringLiteral("https://api.velarix.com.br");
inline const QString URL_TESTE_INTERNET_PADRAO = QStringLiteral("http://www.google.com/");
inline const QString URL_ATUALIZACAO_PADRAO = QStringLiteral("https://atualizacao.velarix.com.br/");
} // namespace Constantes

enum class TStatusNfe {
  tnfNone,
  tnfEmDigitacao,
  tnfAutorizada,
  tnfCancelada,
  tnfTimeout,
  tnfDenegada,
  tnfProcessando,
  tnfConsumoIndevido,
  tnfDuplicada
};

enum class TAggregateRetorne { tarSomar, tarMaxima, tarContar, tarMedia };
