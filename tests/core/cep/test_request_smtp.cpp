// The SMTP settings request against the makers' service stand-in: the answer files of each
// case sit in a temporary data folder; the connectivity probe is pointed at the stand-in
// (reachable) or at a closed port (offline).
#include "core/Helper.Excecao.h"
#include "core/Helper.RequestPadrao.h"
#include "tests/core/json/ApiSim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct TAmbiente {
  // Members are destroyed in reverse order: Sim stops its child before Pasta deletes the folder
  // the child reads.
  QTemporaryDir Pasta;
  QString PastaAnterior = QDir::currentPath();
  TApiSim Sim;
  bool Ok = false;

  // aCorpo: the body of config/smtp.json (empty = no file); aStatus: another status code.
  TAmbiente(const QByteArray &aCorpo, int aStatus = 0) {
    // Created even when no body is given, so the 404 case has a data folder that merely lacks
    // smtp.json.
    QDir(Pasta.path()).mkpath(QStringLiteral("dados/config"));
    if (!aCorpo.isEmpty()) {
      QFile f(Pasta.filePath(QStringLiteral("dados/config/smtp.json")));
      f.open(QIODevice::WriteOnly);
      f.write(aCorpo);
    }
    if (aStatus) {
      // Each QFile closes at the end of its block, so both files are complete on disk before the
      // child starts.
      QFile f(Pasta.filePath(QStringLiteral("dados/config/smtp.json.status")));
      f.open(QIODevice::WriteOnly);
      f.write(QByteArray::number(aStatus));
    }
    // Has to come before doAponta, which writes into the current folder.
    QDir::setCurrent(Pasta.path());
    Ok = Sim.doIniciar(Pasta.filePath(QStringLiteral("dados")));
    doAponta(Sim.Url(), Sim.Url() + "/sistema/current-date");
  }
  ~TAmbiente() { QDir::setCurrent(PastaAnterior); }

  // Rewrites the whole file, so a second call replaces both addresses.
  void doAponta(const QString &aApi, const QString &aProbe) {
    QFile ini(QDir::current().filePath(QStringLiteral("String_Conexao.ini")));
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    ini.write("[PARAMETROS]\r\nURL_API=" + aApi.toUtf8() +
              "\r\nURL_TESTE_INTERNET=" + aProbe.toUtf8() + "\r\n");
  }
};

// The marker for success neither equals an expected message nor starts with the common prefix, so
// a request that wrongly succeeds fails its row.
QString Falha() {
  try {
    THelperRequestPadrao::RequestSmtpApi();
  } catch (const EVelarix &e) {
    return e.Mensagem();
  }
  return QStringLiteral("<sem erro>");
}

TEST(RequestSmtp, DecodificaServidorUsuarioESenha) {
  TAmbiente a(R"({"result":{"servidor_smtp":"c210cC5yZWxheS5jb20uYnI=",
                 "usuario_smtp":"YXBpa2V5","senha_smtp":"U0cuY2hhdmUtw6dvbS1hY2VudG8=",
                 "porta_smtp":"587","autenticacao_smtp":"TLS"}})");
  ASSERT_TRUE(a.Ok) << a.Sim.Erro().toStdString();
  const auto c = THelperRequestPadrao::RequestSmtpApi();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Servidor(), QStringLiteral("smtp.relay.com.br"));
  EXPECT_EQ(c->Usuario(), QStringLiteral("apikey"));
  // The decoded bytes must be read as UTF-8: the "ç" takes two of them and would become two wrong
  // characters in Latin-1.
  EXPECT_EQ(c->Senha(), QStringLiteral("SG.chave-çom-acento"));
  EXPECT_EQ(c->Porta(), QStringLiteral("587"));
  EXPECT_EQ(c->Autenticacao(), QStringLiteral("TLS"));
  // This is the first line read, so the connectivity probe must not have appeared as a request
  // before it.
  EXPECT_EQ(a.Sim.doLinha(), QStringLiteral("pedido GET /config/smtp"));
}

TEST(RequestSmtp, FalhasVoltamComOPrefixo) {
  struct TCaso {
    const char *Nome;
    QByteArray Corpo;
    int Status;
    bool Offline;
    QString Esperado;
  };
  // Well-formed body for the rows that must fail because of the connection or the status alone.
  const QByteArray valido = R"({"result":{"servidor_smtp":"eA==","usuario_smtp":"eA==",
                                "senha_smtp":"eA==","porta_smtp":"1","autenticacao_smtp":"SSL"}})";
  // Status 0 writes no status file, and an empty Esperado, as for the broken JSON, compares only
  // the prefix.
  const TCaso casos[] = {
      {"sem internet", valido, 0, true,
       "[ERRO AO CONSULTAR:] Você não possui Conexão com a Internet !"},
      {"status 500", valido, 500, false, "[ERRO AO CONSULTAR:] Consulta não retornou dados !"},
      {"sem arquivo (404)", {}, 0, false, "[ERRO AO CONSULTAR:] Consulta não retornou dados !"},
      {"result nao objeto", R"({"result":[1]})", 0, false,
       "[ERRO AO CONSULTAR:] Consulta retornou resultado vazio !"},
      {"base64 invalido", R"({"result":{"servidor_smtp":"@@@","usuario_smtp":"eA==",
                              "senha_smtp":"eA==","porta_smtp":"1"}})",
       0, false, "[ERRO AO CONSULTAR:] Campo \"servidor_smtp\" inválido na resposta !"},
      {"json quebrado", "{\"result\":", 0, false, {}},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.Nome);
    TAmbiente a(caso.Corpo, caso.Status);
    ASSERT_TRUE(a.Ok) << a.Sim.Erro().toStdString();
    if (caso.Offline) {
      QTcpServer livre;
      ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
      const QString fechada = QStringLiteral("http://127.0.0.1:%1/").arg(livre.serverPort());
      // The port must be released before the request. The API address stays reachable, so only the
      // probe can cause the offline message.
      livre.close();
      a.doAponta(a.Sim.Url(), fechada);
    }
    const QString m = Falha();
    if (caso.Esperado.isEmpty())
      EXPECT_TRUE(m.startsWith(QStringLiteral("[ERRO AO CONSULTAR:] "))) << m.toStdString();
    else
      EXPECT_EQ(m, caso.Esperado);
  }
}

} // namespace

// The application object is made before any test starts a QProcess.
int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
