// A fresh, seeded database of one kind (Firebird embedded or a throw-away PostgreSQL) with
// the data service object over it and one emitter, in a throw-away program folder with its
// own settings file. Used by the register service tests.
#pragma once

#include "core/Helper.Ini.h"
#include "core/Helper.System.h"
#include "db/Banco.Criacao.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"
#include "tests/db/BancoTeste.h"

#include <QDir>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>

// Child processes (the PostgreSQL cluster, the HTTP stand-ins) must not inherit the open files
// of the embedded Firebird engine: a child holding its lock file keeps the database "opened by
// another engine instance" after this process closes it. Every descriptor open now is closed
// on exec; call it before starting a child.
inline void doNaoHerdarDescritores() {
  QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString &nome : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const int fd = nome.toInt(&ok);
    if (!ok || fd < 3) continue;
    const int marcas = ::fcntl(fd, F_GETFD);
    if (marcas >= 0) ::fcntl(fd, F_SETFD, marcas | FD_CLOEXEC);
  }
}

// The program folder of the tests: settings file, logs, downloads.
inline QTemporaryDir &PastaPrograma() {
  static QTemporaryDir pasta;
  static bool pronto = false;
  if (!pronto) {
    pronto = true;
    QDir::setCurrent(pasta.path());
    qputenv("VELARIX_PASTA_PROGRAMA", pasta.path().toUtf8());
    THelperSystem::doDefinePastaPrograma(pasta.path());
  }
  return pasta;
}

struct TAmbienteRegistros {
  std::unique_ptr<TBancoTeste> Banco;
  int IdEmpresa = 0;

  // One database per kind for the whole test program; each call makes it the data object's
  // connection again and positions the emitter list on the test emitter.
  using TAmbientes = std::map<TTipoBanco, std::unique_ptr<TAmbienteRegistros>>;
  static TAmbientes &Ambientes() {
    static TAmbientes ambientes;
    return ambientes;
  }
  static TAmbienteRegistros &Ativa(TTipoBanco aTipo) {
    auto &a = Ambientes()[aTipo];
    if (!a) {
      a.reset(new TAmbienteRegistros);
      PastaPrograma();
      doNaoHerdarDescritores();
      a->Banco = std::make_unique<TBancoTeste>(aTipo);
      TCriacaoBanco::doInit(a->Banco->Conexao, PastaRecursos());
      TdmDados::doCria(a->Banco->Conexao);
      Exec("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, CRT) VALUES ('EMPRESA TESTE LTDA', "
           "'11222333000181', 3)");
      Exec("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, CRT) VALUES ('OUTRA EMPRESA SA', "
           "'45678912000155', 1)");
    }
    TdmDados::doCria(a->Banco->Conexao);
    dmDados()->doCarregaEmissores();
    dmDados()->cdsEmissores->First();
    a->IdEmpresa = dmDados()->cdsEmissores->FieldByName("ID_EMPRESA")->AsInteger();
    dmDados()->fIdEmpresaEmissora = a->IdEmpresa;
    return *a;
  }

  static void Exec(const QString &aSql) {
    TFactoryDataset::New()->Connection(dmDados()->fConexao)->Sql(aSql)->ExecSQL();
  }
  static qlonglong Inteiro(const QString &aSql) {
    return TFactoryDataset::New()->Connection(dmDados()->fConexao)->Sql(aSql)->ToResultInteger();
  }
  static QString Texto(const QString &aSql) {
    return TFactoryDataset::New()->Connection(dmDados()->fConexao)->Sql(aSql)->ToResultString();
  }
  static double Numero(const QString &aSql) {
    return TFactoryDataset::New()->Connection(dmDados()->fConexao)->Sql(aSql)->ToResultDouble();
  }
};

// Closes the databases while the database client libraries are still up (their own exit
// handlers run before static objects are destroyed).
class TFechaAmbientesRegistros : public ::testing::Environment {
public:
  void TearDown() override {
    TdmDados::doLibera();
    for (auto &[tipo, a] : TAmbienteRegistros::Ambientes())
      if (a && a->Banco) a->Banco->Conexao->Desconectar();
    TAmbienteRegistros::Ambientes().clear();
  }
};
inline const auto *gFechaAmbientesRegistros =
    ::testing::AddGlobalTestEnvironment(new TFechaAmbientesRegistros);

inline std::string NomeBanco(const ::testing::TestParamInfo<TTipoBanco> &i) {
  return NomeTipo(i.param);
}

#define VELARIX_BANCOS_REGISTROS                                                                   \
  ::testing::Values(TTipoBanco::tbFirebird, TTipoBanco::tbPostgreSQL), NomeBanco
