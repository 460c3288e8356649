// `velarix sefaz` end to end: a document signed by the program is authorized by the SEFAZ
// stand-in, queried, corrected, cancelled, and a number range is voided, each outcome read
// from the tool's "name: value" lines and each processed file from the folder tree.
#include "tests/tools/sefaz-sim/ApoioSefazSim.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct TResultado {
  int Codigo = -1;
  QMap<QString, QString> Campos;
  QString Saida, Erro;
};

class CliSefaz : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fSimulador.Iniciar()) << fSimulador.Falha().toStdString();
    ASSERT_TRUE(fPasta.isValid());
  }

  TResultado Executar(QStringList aArgs) {
    const TCertificadosTeste &c = fSimulador.Certificados();
    aArgs << "--uf"
          << "SP"
          << "--ambiente"
          << "2"
          << "--pfx" << c.ClienteP12 << "--senha" << c.Senha << "--servicos"
          << fSimulador.Servicos() << "--ca" << c.Ca << "--pasta" << fPasta.filePath("ARQUIVOS");
    QProcess p;
    p.setWorkingDirectory(fPasta.path());
    p.start(QStringLiteral(VELARIX_CLI), QStringList{"sefaz"} + aArgs);
    TResultado r;
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    r.Codigo = p.exitCode();
    r.Saida = QString::fromUtf8(p.readAllStandardOutput());
    r.Erro = QString::fromUtf8(p.readAllStandardError());
    for (const QString &linha : r.Saida.split('\n')) {
      const int dp = linha.indexOf(": ");
      if (dp > 0) r.Campos.insert(linha.left(dp), linha.mid(dp + 2).trimmed());
    }
    return r;
  }

  // Processed files whose text holds aRaiz, in the document tree (the TMP folder of request
  // and answer files left out).
  QStringList Arquivos(const QString &aRaiz) {
    QStringList r;
    QDirIterator it(fPasta.filePath("ARQUIVOS"), {"*.xml"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString caminho = it.next();
      if (caminho.contains(QStringLiteral("/TMP/"))) continue;
      QFile f(caminho);
      if (f.open(QIODevice::ReadOnly) && f.readAll().contains(aRaiz.toUtf8())) r << caminho;
    }
    return r;
  }

  static std::string Texto(const TResultado &r) {
    return (r.Saida + "\n--- stderr ---\n" + r.Erro).toStdString();
  }

  TSimuladorTeste fSimulador;
  QTemporaryDir fPasta;
};
} // namespace

TEST_F(CliSefaz, AuthorizeQueryCorrectCancelAndVoidThroughTheTool) {
  const TResultado status = Executar({"status"});
  EXPECT_EQ(status.Codigo, 0) << Texto(status);
  EXPECT_EQ(status.Campos.value("cStat"), "107") << Texto(status);

  // An unsigned document: the tool signs it with the emitter's certificate and sends it.
  std::string chave;
  const std::string nfe = NFeTeste(fSimulador.Certificados(), 4321, 13572468, &chave, 1, false);
  const QString entrada = fPasta.filePath("entrada-nfe.xml");
  {
    QFile f(entrada);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
            QByteArray::fromStdString(nfe));
  }
  const TResultado envio = Executar({"enviar", entrada, "--sincrono"});
  ASSERT_EQ(envio.Codigo, 0) << Texto(envio);
  EXPECT_EQ(envio.Campos.value("cStat"), "100") << Texto(envio);
  EXPECT_FALSE(envio.Campos.value("protocolo").isEmpty()) << Texto(envio);
  EXPECT_EQ(envio.Campos.value("chave"), QString::fromStdString(chave));
  const QStringList procs = Arquivos("<nfeProc");
  ASSERT_EQ(procs.size(), 1) << Texto(envio);
  EXPECT_TRUE(IsAssinaturaValidaXmlsec1(procs[0], "infNFe", fSimulador.Certificados().Ca));

  // The same key again is a duplicate, reported as a refusal.
  const TResultado repetido = Executar({"enviar", entrada, "--sincrono"});
  EXPECT_EQ(repetido.Codigo, 1) << Texto(repetido);
  EXPECT_EQ(repetido.Campos.value("cStat"), "204") << Texto(repetido);

  const TResultado consulta = Executar({"consultar", QString::fromStdString(chave)});
  EXPECT_EQ(consulta.Codigo, 0) << Texto(consulta);
  EXPECT_EQ(consulta.Campos.value("cStat"), "100") << Texto(consulta);

  const TResultado cce = Executar({"cce", procs[0], "--sequencia", "1", "--correcao",
                                   "Correcao do endereco de entrega para a rua correta"});
  EXPECT_EQ(cce.Codigo, 0) << Texto(cce);
  EXPECT_EQ(cce.Campos.value("cStat"), "135") << Texto(cce);

  const TResultado cancela = Executar(
      {"cancelar", procs[0], "--justificativa", "Pedido cancelado pelo cliente antes da entrega"});
  EXPECT_EQ(cancela.Codigo, 0) << Texto(cancela);
  EXPECT_EQ(cancela.Campos.value("cStat"), "135") << Texto(cancela);

  const TResultado depois = Executar({"consultar", QString::fromStdString(chave)});
  EXPECT_EQ(depois.Campos.value("cStat"), "101") << Texto(depois);

  const QStringList eventos = Arquivos("<procEventoNFe");
  EXPECT_EQ(eventos.size(), 2) << eventos.join(", ").toStdString();
  for (const QString &e : eventos)
    EXPECT_TRUE(IsAssinaturaValidaXmlsec1(e, "infEvento", fSimulador.Certificados().Ca))
        << e.toStdString();

  const QStringList inutiliza = {"inutilizar",
                                 "--cnpj",
                                 "03645616000108",
                                 "--serie",
                                 "1",
                                 "--inicial",
                                 "5000",
                                 "--final",
                                 "5010",
                                 "--ano",
                                 "26",
                                 "--justificativa",
                                 "Numeracao pulada por falha no sistema"};
  const TResultado inut = Executar(inutiliza);
  EXPECT_EQ(inut.Codigo, 0) << Texto(inut);
  EXPECT_EQ(inut.Campos.value("cStat"), "102") << Texto(inut);
  const TResultado deNovo = Executar(inutiliza);
  EXPECT_EQ(deNovo.Codigo, 1) << Texto(deNovo);
  EXPECT_EQ(deNovo.Campos.value("cStat"), "563") << Texto(deNovo);
  const QStringList inuts = Arquivos("nutNFe");
  ASSERT_FALSE(inuts.isEmpty());
  EXPECT_TRUE(IsAssinaturaValidaXmlsec1(inuts[0], "infInut", fSimulador.Certificados().Ca));
}

TEST_F(CliSefaz, MissingCertificateIsRefusedBeforeAnythingIsSent) {
  QProcess p;
  p.start(QStringLiteral(VELARIX_CLI),
          {"sefaz", "status", "--servicos", fSimulador.Servicos(), "--uf", "SP"});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_NE(p.exitCode(), 0);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("--pfx"));
  EXPECT_EQ(fSimulador.Contagem("NfeStatusServico"), 0);
}
