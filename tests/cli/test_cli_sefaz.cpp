// `velarix sefaz` end to end: a document signed by the program is authorized by the SEFAZ
// stand-in, queried, corrected, cancelled, and a number range is voided, each outcome read
// from the tool's "name: value" lines and each processed file from the folder tree.
#include "tests/tools/sefaz-sim/ApoioSefazSim.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <tuple>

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

  // aArgs come first: an option given there wins over the defaults added here. Without
  // aComSenha the password is left to --senha-arquivo or the environment (aAmbiente).
  TResultado
  Executar(QStringList aArgs, bool aComSenha = true,
           const QProcessEnvironment &aAmbiente = QProcessEnvironment::systemEnvironment(),
           const QString &aComando = QStringLiteral("sefaz")) {
    const TCertificadosTeste &c = fSimulador.Certificados();
    if (aComando == QLatin1String("sefaz"))
      aArgs << "--uf"
            << "SP"
            << "--ambiente"
            << "2"
            << "--servicos" << fSimulador.Servicos() << "--ca" << c.Ca << "--pasta"
            << fPasta.filePath("ARQUIVOS");
    aArgs << "--pfx" << c.ClienteP12;
    if (aComSenha) aArgs << "--senha" << c.Senha;
    QProcess p;
    p.setProcessEnvironment(aAmbiente);
    p.setWorkingDirectory(fPasta.path());
    p.start(QStringLiteral(VELARIX_CLI), QStringList{aComando} + aArgs);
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
  // Asked for, an asynchronous one-document batch is refused by the authority (452); the
  // signed copy left behind holds no protocol and is not named as the document's file.
  const TResultado assincrono = Executar({"enviar", entrada, "--assincrono"});
  EXPECT_EQ(assincrono.Codigo, 1) << Texto(assincrono);
  EXPECT_EQ(assincrono.Campos.value("cStat"), "452") << Texto(assincrono);
  EXPECT_FALSE(assincrono.Campos.contains("arquivo")) << Texto(assincrono);
  EXPECT_FALSE(Arquivos("<Signature").isEmpty()) << Texto(assincrono);

  // By default one document goes in a synchronous batch.
  const TResultado envio = Executar({"enviar", entrada});
  ASSERT_EQ(envio.Codigo, 0) << Texto(envio);
  EXPECT_EQ(envio.Campos.value("cStat"), "100") << Texto(envio);
  EXPECT_EQ(envio.Campos.value("arquivo"), Arquivos("<nfeProc").value(0)) << Texto(envio);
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

// After a batch left in the authority's queue (105 until the retries run out), the receipt is
// kept beside the signed document, and a later query by key alone finds that document in the
// folder tree and writes its nfeProc.
TEST_F(CliSefaz, QueryByKeyAfterAnUnfinishedBatchWritesTheNfeProc) {
  std::string chave;
  const std::string nfe = NFeTeste(fSimulador.Certificados(), 4401, 24681357, &chave, 1, false);
  const QString entrada = fPasta.filePath("fila-nfe.xml");
  {
    QFile f(entrada);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(nfe));
  }
  fSimulador.Controle("acao=sincrono-103");
  fSimulador.Controle("acao=processando&vezes=50");
  const TResultado envio = Executar({"enviar", entrada, "--sincrono"});
  EXPECT_EQ(envio.Codigo, 1) << Texto(envio);
  EXPECT_TRUE(Arquivos("<nfeProc").isEmpty());
  const QStringList recibos = Arquivos("<nRec>");
  ASSERT_EQ(recibos.size(), 1) << Texto(envio);
  EXPECT_TRUE(recibos[0].endsWith(QString::fromStdString(chave) + "-rec.xml"));
  EXPECT_EQ(QFileInfo(recibos[0]).path(), QFileInfo(Arquivos("<Signature")[0]).path());

  fSimulador.Controle("acao=limpar");
  const TResultado consulta = Executar({"consultar", QString::fromStdString(chave)});
  EXPECT_EQ(consulta.Codigo, 0) << Texto(consulta);
  EXPECT_EQ(consulta.Campos.value("cStat"), "100") << Texto(consulta);
  EXPECT_FALSE(consulta.Campos.value("recibo").isEmpty()) << Texto(consulta);
  const QStringList procs = Arquivos("<nfeProc");
  ASSERT_EQ(procs.size(), 1) << Texto(consulta);
  EXPECT_EQ(consulta.Campos.value("arquivo"), procs[0]);
  EXPECT_TRUE(IsAssinaturaValidaXmlsec1(procs[0], "infNFe", fSimulador.Certificados().Ca));
}

// A later run asks for the saved receipt of an unanswered batch before anything else: sending
// the same document again takes the authorization the batch got (nothing is sent twice), a
// query reads it from the receipt, and a batch still in the queue is reported as such, without
// a second send.
TEST_F(CliSefaz, SavedReceiptIsAskedBeforeResendingOrQuerying) {
  struct TCaso {
    const char *nome;
    const char *acao; // "enviar" or "consultar"
    bool aindaNaFila;
  } casos[] = {{"reenvio", "enviar", false},
               {"consulta", "consultar", false},
               {"reenvio com o lote na fila", "enviar", true}};
  int numero = 4501;
  for (const TCaso &c : casos) {
    SCOPED_TRACE(c.nome);
    std::string chave;
    const std::string nfe =
        NFeTeste(fSimulador.Certificados(), numero, 24681357 + numero, &chave, 1, false);
    ++numero;
    const QString entrada = fPasta.filePath(QStringLiteral("fila-%1-nfe.xml").arg(numero));
    {
      QFile f(entrada);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QByteArray::fromStdString(nfe));
    }
    fSimulador.Controle("acao=limpar");
    fSimulador.Controle("acao=sincrono-103");
    fSimulador.Controle("acao=processando&vezes=50");
    const TResultado envio = Executar({"enviar", entrada, "--sincrono"});
    ASSERT_EQ(envio.Codigo, 1) << Texto(envio);
    const QString recibo = envio.Campos.value("recibo");
    ASSERT_FALSE(recibo.isEmpty()) << Texto(envio);

    fSimulador.Controle("acao=limpar");
    if (c.aindaNaFila) fSimulador.Controle("acao=processando&vezes=50");
    const QString chaveTexto = QString::fromStdString(chave);
    const TResultado depois = QLatin1String(c.acao) == QLatin1String("enviar")
                                  ? Executar({"enviar", entrada, "--sincrono"})
                                  : Executar({"consultar", chaveTexto});
    EXPECT_EQ(fSimulador.Contagem("NFeAutorizacao"), 0) << Texto(depois);
    EXPECT_EQ(fSimulador.Contagem("NfeConsultaProtocolo"), 0) << Texto(depois);
    EXPECT_GE(fSimulador.Contagem("NFeRetAutorizacao"), 1) << Texto(depois);
    EXPECT_EQ(depois.Campos.value("recibo"), recibo) << Texto(depois);
    EXPECT_EQ(depois.Campos.value("chave"), chaveTexto) << Texto(depois);
    if (c.aindaNaFila) {
      EXPECT_EQ(depois.Codigo, 1) << Texto(depois);
      EXPECT_EQ(depois.Campos.value("cStat"), "105") << Texto(depois);
      EXPECT_TRUE(depois.Erro.contains("ainda está em processamento")) << Texto(depois);
      continue;
    }
    EXPECT_EQ(depois.Codigo, 0) << Texto(depois);
    EXPECT_EQ(depois.Campos.value("cStat"), "100") << Texto(depois);
    EXPECT_FALSE(depois.Campos.value("protocolo").isEmpty()) << Texto(depois);
    QStringList procs;
    for (const QString &p : Arquivos("<nfeProc"))
      if (p.contains(chaveTexto)) procs << p;
    ASSERT_EQ(procs.size(), 1) << Texto(depois);
    EXPECT_EQ(depois.Campos.value("arquivo"), procs[0]);
    EXPECT_TRUE(IsAssinaturaValidaXmlsec1(procs[0], "infNFe", fSimulador.Certificados().Ca));
  }
}

// Certificates: an expired one stops the send before anything is written; a signed document
// changed afterwards is not sent; the password may come from a file or the environment, never
// only from the command line.
TEST_F(CliSefaz, CertificateAndSignatureChecksBeforeSending) {
  const TCertificadosTeste &c = fSimulador.Certificados();
  std::string chave;
  const QString entrada = fPasta.filePath("nota-nfe.xml");
  {
    QFile f(entrada);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(NFeTeste(c, 4402, 11223344, &chave, 1, false)));
  }
  const TResultado vencido = Executar({"enviar", entrada, "--pfx", c.VencidoP12, "--sincrono"});
  EXPECT_EQ(vencido.Codigo, 1) << Texto(vencido);
  EXPECT_TRUE(vencido.Erro.contains("Data de Validade do Certificado já expirou"))
      << Texto(vencido);
  EXPECT_FALSE(QDir(fPasta.filePath("ARQUIVOS")).exists() &&
               !QDir(fPasta.filePath("ARQUIVOS"))
                    .entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort)
                    .isEmpty());
  EXPECT_TRUE(Arquivos("<").isEmpty()) << Arquivos("<").join(", ").toStdString();

  // Signed, then changed: refused before the authority sees it.
  const QString alterada = fPasta.filePath("alterada-nfe.xml");
  {
    QFile f(alterada);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray assinada = QByteArray::fromStdString(NFeTeste(c, 4403, 11223355, &chave, 1, true));
    assinada.replace("<natOp>", "<natOp>X");
    f.write(assinada);
  }
  const TResultado quebrada = Executar({"enviar", alterada, "--sincrono"});
  EXPECT_EQ(quebrada.Codigo, 1) << Texto(quebrada);
  EXPECT_TRUE(quebrada.Erro.contains("não será enviado como está")) << Texto(quebrada);
  EXPECT_EQ(fSimulador.Contagem("NFeAutorizacao"), 0);

  // The password from a file, then from the environment.
  const QString arquivoSenha = fPasta.filePath("senha.txt");
  {
    QFile f(arquivoSenha);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.Senha.toUtf8() + "\n");
  }
  const TResultado porArquivo = Executar({"status", "--senha-arquivo", arquivoSenha}, false);
  EXPECT_EQ(porArquivo.Codigo, 0) << Texto(porArquivo);
  QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
  ambiente.insert("VELARIX_SENHA_CERTIFICADO", c.Senha);
  const TResultado porAmbiente = Executar({"status"}, false, ambiente);
  EXPECT_EQ(porAmbiente.Codigo, 0) << Texto(porAmbiente);
  ambiente.insert("VELARIX_SENHA_CERTIFICADO", "errada");
  const TResultado errada = Executar({"status"}, false, ambiente);
  EXPECT_NE(errada.Codigo, 0) << Texto(errada);
}

// The time-out given is the longest the whole exchange may take.
TEST_F(CliSefaz, TimeoutIsHonoured) {
  fSimulador.Controle("acao=timeout&espera=8000");
  QElapsedTimer relogio;
  relogio.start();
  const TResultado r = Executar({"status", "--timeout", "1000"});
  const qint64 decorrido = relogio.elapsed();
  EXPECT_NE(r.Codigo, 0) << Texto(r);
  EXPECT_TRUE(r.Erro.contains("12002")) << Texto(r);
  // Three times the time-out (the old cap) would be 3 s; the start-up of the tool is far below.
  EXPECT_LT(decorrido, 2500) << Texto(r);
}

// Ctrl+C or a logout while a command that touches no database waits for SEFAZ ends it at
// once with 128 + signal, as before the ending signals were taken at safe points.
TEST_F(CliSefaz, SignalEndsACommandWithoutDatabaseAtOnce) {
  for (int sinal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sinal);
    fSimulador.Controle("acao=limpar");
    fSimulador.Controle("acao=timeout&espera=20000");
    const TCertificadosTeste &c = fSimulador.Certificados();
    QProcess p;
    p.setWorkingDirectory(fPasta.path());
    p.start(QStringLiteral(VELARIX_CLI),
            {"sefaz", "status", "--uf", "SP", "--ambiente", "2", "--servicos",
             fSimulador.Servicos(), "--ca", c.Ca, "--pasta", fPasta.filePath("ARQUIVOS"), "--pfx",
             c.ClienteP12, "--senha", c.Senha, "--timeout", "20000"});
    ASSERT_TRUE(p.waitForStarted(10000));
    QElapsedTimer relogio;
    relogio.start();
    while (fSimulador.Contagem("NfeStatusServico") == 0 && relogio.elapsed() < 30000)
      QThread::msleep(20);
    ASSERT_EQ(fSimulador.Contagem("NfeStatusServico"), 1);
    ::kill(static_cast<pid_t>(p.processId()), sinal);
    ASSERT_TRUE(p.waitForFinished(3000)) << "o comando não terminou em 3 s";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + sinal);
    EXPECT_TRUE(p.readAllStandardError().contains("interrompido"));
  }
}

// Who signed: the chain to a trusted CA, the validity at the document's date, the company.
TEST_F(CliSefaz, VerifyChecksTheSignerAndSignRefusesForeignOrExpiredCertificates) {
  const TCertificadosTeste &c = fSimulador.Certificados();
  std::string chave;
  // Issued now, so that the date the signer is checked against lies inside the test
  // certificates' validity.
  std::string semAssinatura = NFeTeste(c, 4404, 11223366, &chave, 1, false);
  {
    const size_t inicio = semAssinatura.find("<dhEmi>") + 7;
    const size_t fim = semAssinatura.find("</dhEmi>");
    semAssinatura.replace(inicio, fim - inicio,
                          QDateTime::currentDateTime()
                              .toOffsetFromUtc(-3 * 3600)
                              .toString(Qt::ISODate)
                              .toStdString());
  }
  const std::string assinada =
      AssinarXml(semAssinatura, "NFe", "infNFe", c.ClienteChave, c.Cliente);
  auto gravar = [&](const QString &aNome, const std::string &aTexto) {
    const QString caminho = fPasta.filePath(aNome);
    QFile f(caminho);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(aTexto));
    return caminho;
  };
  const QString boa = gravar("boa.xml", assinada);
  std::string outraEmpresa = semAssinatura;
  const size_t cnpjEmit = outraEmpresa.find("<CNPJ>", outraEmpresa.find("<emit>")) + 6;
  outraEmpresa.replace(cnpjEmit, 14, "11222333000181");
  const QString vencida =
      gravar("vencida.xml", AssinarXml(semAssinatura, "NFe", "infNFe", c.VencidoChave, c.Vencido));
  const QString deOutra =
      gravar("outra.xml", AssinarXml(outraEmpresa, "NFe", "infNFe", c.ClienteChave, c.Cliente));
  struct TCaso {
    const char *Nome;
    QStringList Args;
    int Codigo;
    const char *Mensagem;
  } casos[] = {
      {"cadeia conhecida", {boa, "--ca", c.Ca}, 0, "Assinatura válida"},
      {"cadeia desconhecida", {boa}, 1, "não pertence a uma cadeia confiável"},
      {"só integridade", {boa, "--somente-integridade"}, 0, "Assinatura válida"},
      {"certificado vencido na data", {vencida, "--ca", c.Ca}, 1, "não era válido na data"},
      {"outra empresa", {deOutra, "--ca", c.Ca}, 1, "certificado de outra empresa"},
  };
  for (const TCaso &caso : casos) {
    QProcess p;
    p.start(QStringLiteral(VELARIX_CLI), QStringList{"verificar"} + caso.Args);
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString saida = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), caso.Codigo) << caso.Nome << ": " << saida.toStdString();
    EXPECT_TRUE(saida.contains(QString::fromUtf8(caso.Mensagem)))
        << caso.Nome << ": " << saida.toStdString();
  }

  const QString semAss = gravar("sem.xml", semAssinatura);
  const QString semAssOutra = gravar("sem-outra.xml", outraEmpresa);
  const QString saida = fPasta.filePath("assinada.xml");
  const TResultado comVencido = Executar({semAss, "-o", saida, "--pfx", c.VencidoP12}, true,
                                         QProcessEnvironment::systemEnvironment(), "assinar");
  EXPECT_EQ(comVencido.Codigo, 1) << Texto(comVencido);
  EXPECT_TRUE(comVencido.Erro.contains("já expirou")) << Texto(comVencido);
  const TResultado deOutraEmpresa = Executar({semAssOutra, "-o", saida}, true,
                                             QProcessEnvironment::systemEnvironment(), "assinar");
  EXPECT_EQ(deOutraEmpresa.Codigo, 1) << Texto(deOutraEmpresa);
  EXPECT_TRUE(deOutraEmpresa.Erro.contains("diferente do CNPJ do Certificado"))
      << Texto(deOutraEmpresa);
  EXPECT_FALSE(QFile::exists(saida));
  const TResultado certo =
      Executar({semAss, "-o", saida}, true, QProcessEnvironment::systemEnvironment(), "assinar");
  EXPECT_EQ(certo.Codigo, 0) << Texto(certo);
  EXPECT_TRUE(QFile::exists(saida));
}

// The nfeProc cannot be written (its place is taken, as on a full disk): the tool shows the
// protocol it received, says why the file is missing, and names no file, since none holds it.
TEST_F(CliSefaz, NoFileIsNamedWhenTheNfeProcCannotBeWritten) {
  const TCertificadosTeste &c = fSimulador.Certificados();
  std::string chave1, chave2;
  const QString primeira = fPasta.filePath("primeira-nfe.xml");
  const QString segunda = fPasta.filePath("segunda-nfe.xml");
  for (const auto &[arquivo, numero, chave] :
       {std::tuple{primeira, 4601, &chave1}, std::tuple{segunda, 4602, &chave2}}) {
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(NFeTeste(c, numero, 11220000 + numero, chave, 1, true)));
  }
  // The first document shows where this emitter's processed files of the month go.
  const TResultado ok = Executar({"enviar", primeira});
  ASSERT_EQ(ok.Codigo, 0) << Texto(ok);
  const QString destino =
      QString(ok.Campos.value("arquivo"))
          .replace(QString::fromStdString(chave1), QString::fromStdString(chave2));
  ASSERT_TRUE(destino.contains(QString::fromStdString(chave2))) << Texto(ok);
  ASSERT_TRUE(QDir().mkpath(destino + "/ocupado"));

  const TResultado r = Executar({"enviar", segunda});
  EXPECT_EQ(r.Codigo, 1) << Texto(r);
  EXPECT_EQ(r.Campos.value("cStat"), "100") << Texto(r);
  EXPECT_FALSE(r.Campos.value("protocolo").isEmpty()) << Texto(r);
  EXPECT_TRUE(r.Erro.contains("Erro ao salvar")) << Texto(r);
  EXPECT_FALSE(r.Campos.contains("arquivo")) << Texto(r);
}
