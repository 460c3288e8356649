// TConexaoQt: iConexao over one named Qt SQL connection. Firebird with an empty server
// opens the database file in embedded mode (no server process); every kind talks UTF-8.
// The transaction state is tracked here because Qt cannot report it.
#pragma once

#include "db/Conexao.Interfaces.h"

class TConexaoQt final : public iConexao {
public:
  static iConexaoPtr New(TTipoBanco aTipo = Banco::TipoBanco());
  ~TConexaoQt() override;

  QSqlDatabase RetornaConexao() override;
  iConexaoPtr Conectar() override;
  iConexaoPtr Desconectar() override;
  iConexaoPtr LerParametros() override;
  iConexaoPtr AbrirTransacao() override;
  iConexaoPtr FecharTransacao() override;
  iConexaoPtr CancelarTransacao() override;
  bool isConectado() override;
  bool isTransacaoAberta() override;
  iConexaoPtr DataBase(const QString &AValue) override;
  iConexaoPtr User(const QString &AValue) override;
  iConexaoPtr Password(const QString &AValue) override;
  iConexaoPtr Server(const QString &AValue) override;
  iConexaoPtr Porta(const QString &AValue) override;
  iConexaoPtr Driver(const QString &AValue) override;
  iConexaoPtr ExecuteSQLDireto(const QString &asql) override;

  TTipoBanco TipoBanco() const override { return FTipo; }
  QString ValorDataBase() const override { return FDatabase; }
  QString ValorUser() const override { return FUser; }
  QString ValorServer() const override { return FServer; }
  QString ValorPorta() const override { return FPorta; }
  QString ValorDriver() const override { return FDriver; }

  // The Qt driver for a driver identifier of the settings file: Qt names ("QPSQL") are
  // taken as they are, identifiers of the Windows engines ("FB", "firebird-2.5", "PG" ...)
  // map to the Qt driver of their kind, anything else to the driver of aTipo.
  static QString doDriverQt(const QString &aIdentificador, TTipoBanco aTipo);

private:
  explicit TConexaoQt(TTipoBanco aTipo);
  iConexaoPtr Self() { return shared_from_this(); }
  bool IsFirebirdEmbutido() const;
  void doFecha(QSqlDatabase &aDb);

  TTipoBanco FTipo;
  QString FNomeConexao;
  QString FDatabase, FUser, FPassword, FServer, FPorta, FDriver;
  bool FTransacaoAberta = false;
  bool FBancoLivreVerificado = false;
};

// Unit of work over the connection: opens a transaction and rolls it back on destruction
// unless doConfirma was called.
class TGuardaTransacao {
public:
  explicit TGuardaTransacao(const iConexaoPtr &aConexao);
  ~TGuardaTransacao();
  void doConfirma();
  TGuardaTransacao(const TGuardaTransacao &) = delete;
  TGuardaTransacao &operator=(const TGuardaTransacao &) = delete;

private:
  iConexaoPtr FConexao;
  bool FConfirmada = false;
};
