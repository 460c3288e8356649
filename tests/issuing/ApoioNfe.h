// Test support for the issuing workflows: a real database (Firebird embedded or PostgreSQL)
// created with the program's tables, one emitter whose A1 certificate comes from the stand-in's
// throw-away PKI, one client, one product and one nature of operation; a settings file in a
// working folder; the SEFAZ stand-in; and `velarix nfe` run in that folder as a user would.
#pragma once

#include "db/Conexao.Interfaces.h"
#include "tests/db/BancoTeste.h"
#include "tests/tools/sefaz-sim/ApoioSefazSim.h"

#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

struct TResultadoCli {
  int Codigo = -1;
  QMap<QString, QString> Campos;
  QString Saida, Erro;
  std::string Texto() const { return (Saida + "\n--- stderr ---\n" + Erro).toStdString(); }
};

class TAmbienteNfe {
public:
  // aServidor with Firebird: the database lies on the throw-away Firebird server.
  explicit TAmbienteNfe(TTipoBanco aTipo = TTipoBanco::tbFirebird, bool aServidor = false);
  // Database, tables, rows and settings file; with aSimulador the stand-in too. False (with
  // Falha) when something could not start.
  bool Iniciar(bool aSimulador = true);
  QString Falha() const { return fFalha; }

  // The emitter's certificate password stored encrypted ("ENC1:", key beside the settings file).
  bool SenhaCifrada = false;
  TSimuladorTeste Sim;
  std::unique_ptr<TBancoTeste> Banco;
  QTemporaryDir Pasta;

  QString Documentos() const { return Pasta.filePath(QStringLiteral("DOCUMENTOS")); }
  // The header and item of a valid invoice for the emitter (homologation); aExtra overrides.
  QJsonObject NfeJson(const QJsonObject &aExtra = {}) const;
  QJsonObject ItemJson() const;
  // `velarix nfe salvar` of NfeJson(aExtra); the stored number (-1 when it failed).
  int doSalvaNfe(const QJsonObject &aExtra = {});
  // `velarix nfe ARGS` in the working folder with the stand-in's endpoint table and CA.
  TResultadoCli Nfe(QStringList aArgs, int aTimeoutMs = 120000);
  std::unique_ptr<QProcess> NfeAssincrono(QStringList aArgs);
  QStringList ArgsComuns() const;
  // One value of a query on a fresh connection (closed again, so the tool can open the file).
  QVariant Valor(const QString &aSql);
  void doExecuta(const QString &aSql);
  // Files under the documents folder whose text contains aTexto.
  QStringList Arquivos(const QString &aTexto) const;

private:
  TTipoBanco fTipo;
  bool fServidor = false;
  QString fFalha;
};

TResultadoCli LerResultado(QProcess &aProcesso);
