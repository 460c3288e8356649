// SVC contingency end to end: invoices stored in a real database go through `velarix nfe
// autorizar` and `velarix contingencia` against the SEFAZ stand-in while the state's authorizer
// (SP, whose contingency authorizer is SVC-AN) is taken out and brought back.
#include "tests/issuing/ApoioNfe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class NfeContingencia : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(fAmb.Iniciar()) << fAmb.Falha().toStdString(); }

  QString Coluna(int aNumero, const QString &aColuna) {
    return fAmb
        .Valor(QStringLiteral("SELECT %1 FROM TB_NFE WHERE NUMERO = %2").arg(aColuna).arg(aNumero))
        .toString();
  }
  QString Estado(const QString &aColuna) {
    return fAmb
        .Valor(QStringLiteral("SELECT %1 FROM TB_CONTINGENCIA WHERE ID_EMPRESA = 1").arg(aColuna))
        .toString();
  }
  TResultadoCli Autorizar(int aNumero, QStringList aMais = {}) {
    return fAmb.Nfe(QStringList{"autorizar", "--numero", QString::number(aNumero), "--serie", "1"} +
                    aMais);
  }
  // Adds settings to the section PARAMETROS (the last one of the file).
  void Configura(const QString &aLinhas) {
    QFile f(fAmb.Pasta.filePath(QStringLiteral("String_Conexao.ini")));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(aLinhas.toUtf8());
  }
  // The emission form digit of an access key.
  static QChar Forma(const QString &aChave) {
    return aChave.size() == 44 ? aChave.at(34) : QChar();
  }

  TAmbienteNfe fAmb;
};

TResultadoCli ComandoContingencia(TAmbienteNfe &aAmb, QStringList aArgs) {
  QProcess p;
  p.setWorkingDirectory(aAmb.Pasta.path());
  p.start(QStringLiteral(VELARIX_CLI),
          QStringList{"contingencia"} + aArgs +
              QStringList{"--servicos", aAmb.Sim.Servicos(), "--ca", aAmb.Sim.Certificados().Ca});
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
  }
  return LerResultado(p);
}

// With the state's authorizer out, `--contingencia automatica` enters SVC-AN at the first
// refused send; the next 20 invoices are authorized there with tpEmis 6, dhCont and xJust, and
// their nfeProc is schema-valid with a signature xmlsec1 verifies.
TEST_F(NfeContingencia, StateOutEntersSvcByItselfAndTwentyInvoicesAreAuthorizedThere) {
  const int primeira = fAmb.doSalvaNfe();
  ASSERT_GT(primeira, 0);
  const TResultadoCli normal = ComandoContingencia(fAmb, {"status"});
  ASSERT_EQ(normal.Codigo, 0) << normal.Texto();
  EXPECT_EQ(normal.Campos.value("Situação"), "NORMAL");

  fAmb.Sim.Controle("acao=fora&autorizador=SP");
  const TResultadoCli queda = Autorizar(primeira, {"--contingencia", "automatica"});
  EXPECT_NE(queda.Codigo, 0) << queda.Texto();
  EXPECT_TRUE(queda.Saida.contains("CONTINGÊNCIA SVC-AN")) << queda.Texto();
  EXPECT_EQ(Estado("MODALIDADE"), "SVC-AN");
  EXPECT_EQ(Estado("ORIGEM"), "AUTOMATICA");
  EXPECT_EQ(Estado("JUSTIFICATIVA"), "SEFAZ de origem indisponivel");
  // The connection closed without an answer: the invoice may have arrived, so it keeps its
  // normal key, in doubt, and is not sent to the SVC.
  EXPECT_EQ(Forma(Coluna(primeira, "CHAVE_ACESSO")), '1');
  EXPECT_EQ(Coluna(primeira, "SITUACAO"), "A");

  const TResultadoCli status = ComandoContingencia(fAmb, {"status"});
  EXPECT_EQ(status.Campos.value("Situação"), "CONTINGÊNCIA SVC-AN") << status.Texto();
  EXPECT_EQ(status.Campos.value("tpEmis"), "6");

  QStringList chaves;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const int numero = fAmb.doSalvaNfe();
    ASSERT_GT(numero, 0);
    const TResultadoCli r = Autorizar(numero);
    ASSERT_EQ(r.Codigo, 0) << r.Texto();
    EXPECT_EQ(r.Campos.value("Situação"), "E (contingência SVC-AN)") << r.Texto();
    const QString chave = Coluna(numero, "CHAVE_ACESSO");
    EXPECT_EQ(Forma(chave), '6');
    const QString xml = Coluna(numero, "XML");
    EXPECT_TRUE(xml.contains("<nfeProc")) << xml.left(200).toStdString();
    EXPECT_TRUE(xml.contains("<tpEmis>6</tpEmis>"));
    EXPECT_TRUE(xml.contains("<xJust>SEFAZ de origem indisponivel</xJust>"));
    EXPECT_TRUE(xml.contains("<dhCont>"));
    chaves << chave;
  }
  // Every nfeProc on disk: the schema and an independent signature check.
  const QStringList procsTodos = fAmb.Arquivos(QStringLiteral("<nfeProc"));
  for (const QString &chave : std::as_const(chaves)) {
    QStringList procs;
    for (const QString &a : fAmb.Arquivos(QStringLiteral("<chNFe>") + chave))
      if (procsTodos.contains(a)) procs << a;
    ASSERT_EQ(procs.size(), 1) << chave.toStdString() << " " << procs.join(' ').toStdString();
    QFile f(procs[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(ErrosEsquema(f.readAll().toStdString(), "nfeProc", "procNFe_v4.00.xsd"), "");
    EXPECT_TRUE(IsAssinaturaValidaXmlsec1(procs[0], "infNFe", fAmb.Sim.Certificados().Ca));
  }
}

// A document that certainly never reached the state (no connection could be made, or the
// state answered 108) is composed again for the SVC in the same command: same number, a new
// key with tpEmis 6, authorized there.
TEST_F(NfeContingencia, DocumentNeverReceivedByTheStateIsComposedAgainForTheSvc) {
  QFile tabela(fAmb.Sim.Servicos());
  ASSERT_TRUE(tabela.open(QIODevice::ReadOnly));
  const QByteArray original = tabela.readAll();
  tabela.close();
  // Nothing listens on port 1: the state's addresses refuse the connection.
  QByteArray recusada;
  QByteArray secao;
  for (const QByteArray &linha : original.split('\n')) {
    if (linha.startsWith('[')) secao = linha;
    QByteArray l = linha;
    if (secao == "[NFe_SP_H]" && l.contains("=https://"))
      l = l.left(l.indexOf('=') + 1) + "https://127.0.0.1:1/SP/H/recusado";
    recusada += l + '\n';
  }
  struct TCaso {
    const char *Nome;
    QByteArray Tabela;
    const char *Controle;
  } casos[] = {{"conexao recusada", recusada, nullptr},
               {"paralisado 108", original, "acao=paralisado&autorizador=SP"}};
  for (const TCaso &c : casos) {
    SCOPED_TRACE(c.Nome);
    ASSERT_TRUE(tabela.open(QIODevice::WriteOnly | QIODevice::Truncate));
    tabela.write(c.Tabela);
    tabela.close();
    if (c.Controle) fAmb.Sim.Controle(c.Controle);
    const int numero = fAmb.doSalvaNfe();
    const TResultadoCli r = Autorizar(numero, {"--contingencia", "automatica"});
    EXPECT_EQ(r.Codigo, 0) << r.Texto();
    EXPECT_TRUE(r.Saida.contains("A NF-E NÃO CHEGOU À SEFAZ DE ORIGEM")) << r.Texto();
    EXPECT_EQ(r.Campos.value("Situação"), "E (contingência SVC-AN)") << r.Texto();
    const QString chave = Coluna(numero, "CHAVE_ACESSO");
    EXPECT_EQ(Forma(chave), '6');
    EXPECT_EQ(chave.mid(25, 9), QString::number(numero).rightJustified(9, '0'));
    ASSERT_EQ(ComandoContingencia(fAmb, {"sair"}).Codigo, 0);
    fAmb.Sim.Controle("acao=limpar");
  }
  ASSERT_TRUE(tabela.open(QIODevice::WriteOnly | QIODevice::Truncate));
  tabela.write(original);
}

// Time-outs make an outage only when they come in a row (CONTINGENCIA_TIMEOUTS, default 2): an
// answer in between starts the count again; the second one in a row enters contingency, and
// both invoices stay in doubt ("T") under their normal keys.
TEST_F(NfeContingencia, ConsecutiveTimeOutsEnterContingencyAnAnswerResetsTheCount) {
  auto semResposta = [this]() {
    fAmb.Sim.Controle("acao=timeout&espera=6000");
    const int numero = fAmb.doSalvaNfe();
    Autorizar(numero, {"--contingencia", "automatica"});
    fAmb.Sim.Controle("acao=limpar");
    EXPECT_EQ(Coluna(numero, "SITUACAO"), "T");
    EXPECT_EQ(Forma(Coluna(numero, "CHAVE_ACESSO")), '1');
    return numero;
  };
  semResposta();
  EXPECT_EQ(Estado("FALHAS_SEGUIDAS"), "1");
  const int respondida = fAmb.doSalvaNfe();
  ASSERT_EQ(Autorizar(respondida, {"--contingencia", "automatica"}).Codigo, 0);
  EXPECT_EQ(Estado("FALHAS_SEGUIDAS"), "0");
  semResposta();
  EXPECT_EQ(Estado("FALHAS_SEGUIDAS"), "1");
  EXPECT_TRUE(Estado("MODALIDADE").isEmpty());
  semResposta();
  EXPECT_EQ(Estado("MODALIDADE"), "SVC-AN");
  EXPECT_EQ(Estado("ORIGEM"), "AUTOMATICA");
}

// A document in doubt when the state went out is settled by asking the state about its key,
// once the state answers again; it is never sent a second time, neither to the state nor to
// the SVC.
TEST_F(NfeContingencia, DocumentInDoubtAtTheOutageIsSettledByConsultationNeverDuplicated) {
  // The state authorizes the first invoice but its answer comes after the time-out: in doubt.
  const int duvida = fAmb.doSalvaNfe();
  fAmb.Sim.Controle("acao=atrasar&espera=8000");
  const TResultadoCli t = Autorizar(duvida, {"--contingencia", "automatica"});
  EXPECT_EQ(Coluna(duvida, "SITUACAO"), "T") << t.Texto();
  const QString chaveDuvida = Coluna(duvida, "CHAVE_ACESSO");
  EXPECT_EQ(Forma(chaveDuvida), '1');
  // One time-out is not yet an outage (two in a row are).
  EXPECT_EQ(Estado("FALHAS_SEGUIDAS"), "1");
  EXPECT_TRUE(Estado("MODALIDADE").isEmpty());

  // Then the state goes out; the next send enters contingency.
  fAmb.Sim.Controle("acao=limpar");
  fAmb.Sim.Controle("acao=fora&autorizador=SP");
  const int segunda = fAmb.doSalvaNfe();
  Autorizar(segunda, {"--contingencia", "automatica"});
  ASSERT_EQ(Estado("MODALIDADE"), "SVC-AN");

  // While the state is out the invoice in doubt cannot be settled, and is not sent anywhere.
  const int envios = fAmb.Sim.Contagem("NFeAutorizacao");
  const TResultadoCli fora = Autorizar(duvida);
  EXPECT_NE(fora.Codigo, 0) << fora.Texto();
  EXPECT_EQ(Coluna(duvida, "SITUACAO"), "T");
  EXPECT_EQ(fAmb.Sim.Contagem("NFeAutorizacao"), envios);
  // New invoices go on through the SVC meanwhile.
  const int nova = fAmb.doSalvaNfe();
  ASSERT_EQ(Autorizar(nova).Codigo, 0);
  EXPECT_EQ(Forma(Coluna(nova, "CHAVE_ACESSO")), '6');

  // The state answers again: the query finds the authorization, recorded under the same key
  // and number, without a send.
  fAmb.Sim.Controle("acao=limpar");
  const int antes = fAmb.Sim.Contagem("NFeAutorizacao");
  const TResultadoCli volta = Autorizar(duvida);
  EXPECT_EQ(volta.Codigo, 0) << volta.Texto();
  EXPECT_EQ(volta.Campos.value("Situação"), "E") << volta.Texto();
  EXPECT_EQ(Coluna(duvida, "CHAVE_ACESSO"), chaveDuvida);
  EXPECT_EQ(fAmb.Sim.Contagem("NFeAutorizacao"), antes);

  // The second one never reached the state (217 there): only now it goes out, to the SVC, as
  // the program is still in contingency; its number stays.
  const TResultadoCli r2 = Autorizar(segunda);
  EXPECT_EQ(r2.Codigo, 0) << r2.Texto();
  EXPECT_EQ(r2.Campos.value("Situação"), "E (contingência SVC-AN)") << r2.Texto();
  EXPECT_EQ(Coluna(segunda, "CHAVE_ACESSO").mid(25, 9),
            QString::number(segunda).rightJustified(9, '0'));
  EXPECT_EQ(fAmb.Sim.Contagem("NFeAutorizacao"), antes + 1);
}

// A send to the SVC killed (SIGKILL) while the authority holds its answer: the next
// "Autorizar" asks the SVC about the stored key and records the authorization under the same
// number and key, without a second send.
TEST_F(NfeContingencia, KilledDuringAnSvcSendIsRecoveredUnderTheSameNumberAndKey) {
  const TResultadoCli entrada = ComandoContingencia(fAmb, {"entrar"});
  ASSERT_EQ(entrada.Codigo, 0) << entrada.Texto();
  EXPECT_EQ(entrada.Campos.value("Origem"), "OPERADOR");
  fAmb.Sim.Controle("acao=fora&autorizador=SP");
  const int numero = fAmb.doSalvaNfe();
  const int envios = fAmb.Sim.Contagem("NFeAutorizacao");
  fAmb.Sim.Controle("acao=atrasar&espera=3000");
  auto filho =
      fAmb.NfeAssincrono({"autorizar", "--numero", QString::number(numero), "--serie", "1"});
  QElapsedTimer relogio;
  relogio.start();
  while (fAmb.Sim.Contagem("NFeAutorizacao") == envios && relogio.elapsed() < 30000)
    QThread::msleep(20);
  ASSERT_EQ(fAmb.Sim.Contagem("NFeAutorizacao"), envios + 1);
  ::kill(static_cast<pid_t>(filho->processId()), SIGKILL);
  ASSERT_TRUE(filho->waitForFinished(30000));
  EXPECT_EQ(filho->exitStatus(), QProcess::CrashExit);

  const QString chave = Coluna(numero, "CHAVE_ACESSO");
  ASSERT_EQ(Forma(chave), '6') << "the key is stored before the send";
  EXPECT_NE(Coluna(numero, "SITUACAO"), "E");

  const TResultadoCli r = Autorizar(numero);
  EXPECT_EQ(r.Codigo, 0) << r.Texto();
  EXPECT_EQ(r.Campos.value("Situação"), "E (contingência SVC-AN)") << r.Texto();
  EXPECT_EQ(Coluna(numero, "CHAVE_ACESSO"), chave);
  EXPECT_EQ(Coluna(numero, "NUMERO"), QString::number(numero));
  EXPECT_TRUE(Coluna(numero, "XML").contains("<nfeProc"));
  EXPECT_EQ(fAmb.Sim.Contagem("NFeAutorizacao"), envios + 1);
}

// In contingency the state's status service is asked at the set interval (0: before every
// send); when it answers 107 the program leaves contingency and the next invoice is tpEmis 1.
TEST_F(NfeContingencia, StateBackMakesTheNextInvoiceNormalAgain) {
  Configura(QStringLiteral("CONTINGENCIA_INTERVALO=0\n"));
  ASSERT_EQ(
      ComandoContingencia(fAmb, {"entrar", "--justificativa", "Queda do link da SEFAZ SP"}).Codigo,
      0);
  fAmb.Sim.Controle("acao=fora&autorizador=SP");
  const int emContingencia = fAmb.doSalvaNfe();
  const TResultadoCli r1 = Autorizar(emContingencia);
  ASSERT_EQ(r1.Codigo, 0) << r1.Texto();
  EXPECT_TRUE(Coluna(emContingencia, "XML").contains("<xJust>Queda do link da SEFAZ SP</xJust>"));
  EXPECT_EQ(Estado("MODALIDADE"), "SVC-AN") << "the state is still out";

  fAmb.Sim.Controle("acao=limpar");
  const int depois = fAmb.doSalvaNfe();
  const TResultadoCli r2 = Autorizar(depois);
  ASSERT_EQ(r2.Codigo, 0) << r2.Texto();
  EXPECT_TRUE(r2.Saida.contains("EMISSÃO NORMAL")) << r2.Texto();
  EXPECT_EQ(r2.Campos.value("Situação"), "E") << r2.Texto();
  EXPECT_EQ(Forma(Coluna(depois, "CHAVE_ACESSO")), '1');
  const QString xml = Coluna(depois, "XML");
  EXPECT_TRUE(xml.contains("<tpEmis>1</tpEmis>"));
  EXPECT_FALSE(xml.contains("<xJust>"));
  EXPECT_TRUE(Estado("MODALIDADE").isEmpty());
  EXPECT_EQ(ComandoContingencia(fAmb, {"status"}).Campos.value("Situação"), "NORMAL");

  // The DANFE of the contingency invoice prints the contingency line (entry and reason); the
  // normal one does not. pdftotext breaks lines where the box wraps: compared without blanks.
  auto textoDanfe = [this](int aNumero) {
    const QString pdf = fAmb.Pasta.filePath(QStringLiteral("danfe-%1.pdf").arg(aNumero));
    const TResultadoCli d =
        fAmb.Nfe({"danfe", "--numero", QString::number(aNumero), "--serie", "1", "--pdf", pdf});
    EXPECT_EQ(d.Codigo, 0) << d.Texto();
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).remove(QRegularExpression("\\s"));
  };
  const QString contingencia = textoDanfe(emContingencia);
  EXPECT_TRUE(contingencia.contains("CONTINGÊNCIASVC-ANEntradaemcontingênciaem:"))
      << contingencia.toStdString();
  EXPECT_TRUE(contingencia.contains("comjustificativa:QuedadolinkdaSEFAZSP."))
      << contingencia.toStdString();
  EXPECT_FALSE(textoDanfe(depois).contains("Entradaemcontingência"));
}

// In contingency an event goes to the authorizer of its document's emission form, and voiding
// (no SVC service) to the state: with the SVC out, the normal invoice is cancelled at the state
// and the range voided there, while the SVC invoice cannot be cancelled until the SVC is back.
TEST_F(NfeContingencia, EventsFollowTheDocumentsFormAndVoidingGoesToTheState) {
  const int normal = fAmb.doSalvaNfe();
  ASSERT_EQ(Autorizar(normal).Codigo, 0);
  ASSERT_EQ(ComandoContingencia(fAmb, {"entrar"}).Codigo, 0);
  const int svc = fAmb.doSalvaNfe();
  ASSERT_EQ(Autorizar(svc).Codigo, 0);
  ASSERT_EQ(Forma(Coluna(svc, "CHAVE_ACESSO")), '6');

  fAmb.Sim.Controle("acao=fora&autorizador=SVC-AN");
  auto cancelar = [this](int aNumero) {
    return fAmb.Nfe({"cancelar", "--numero", QString::number(aNumero), "--serie", "1",
                     "--justificativa", "Cancelamento por erro de digitacao"});
  };
  const TResultadoCli cNormal = cancelar(normal);
  EXPECT_EQ(cNormal.Codigo, 0) << cNormal.Texto();
  EXPECT_EQ(Coluna(normal, "SITUACAO"), "C");
  const TResultadoCli cSvcFora = cancelar(svc);
  EXPECT_NE(cSvcFora.Codigo, 0) << cSvcFora.Texto();
  EXPECT_EQ(Coluna(svc, "SITUACAO"), "E");

  const TResultadoCli inu = fAmb.Nfe({"inutilizar", "--serie", "1", "--inicial", "50", "--final",
                                      "51", "--justificativa", "Numeracao pulada no sistema"});
  EXPECT_EQ(inu.Codigo, 0) << inu.Texto();
  EXPECT_EQ(inu.Campos.value("cStat"), "102") << inu.Texto();

  fAmb.Sim.Controle("acao=limpar");
  const TResultadoCli cSvc = cancelar(svc);
  EXPECT_EQ(cSvc.Codigo, 0) << cSvc.Texto();
  EXPECT_EQ(Coluna(svc, "SITUACAO"), "C");
}

// Two processes on one PostgreSQL database: both enter at once and one entry stands, which
// both report; a third sees it and issues through the SVC; leaving is seen by everyone.
TEST(NfeContingenciaPostgres, TwoProcessesOnOneDatabaseSeeTheSameState) {
  if (!TServidorPostgres::Instancia().Ok)
    GTEST_SKIP() << "PostgreSQL não pôde ser iniciado neste teste: "
                 << TServidorPostgres::Instancia().Erro.toStdString();
  TAmbienteNfe amb(TTipoBanco::tbPostgreSQL);
  ASSERT_TRUE(amb.Iniciar()) << amb.Falha().toStdString();
  QList<QProcess *> processos;
  for (const char *justificativa :
       {"Primeiro operador: SEFAZ fora", "Segundo operador: SEFAZ fora"}) {
    auto *p = new QProcess;
    p->setWorkingDirectory(amb.Pasta.path());
    p->start(QStringLiteral(VELARIX_CLI),
             {"contingencia", "entrar", "--justificativa", justificativa, "--servicos",
              amb.Sim.Servicos(), "--ca", amb.Sim.Certificados().Ca});
    processos << p;
  }
  QList<TResultadoCli> entradas;
  for (QProcess *p : processos) {
    EXPECT_TRUE(p->waitForFinished(60000));
    entradas << LerResultado(*p);
    delete p;
  }
  ASSERT_EQ(entradas.size(), 2);
  for (const TResultadoCli &e : entradas)
    EXPECT_EQ(e.Codigo, 0) << e.Texto();
  EXPECT_EQ(entradas[0].Campos.value("Justificativa"), entradas[1].Campos.value("Justificativa"));
  EXPECT_EQ(entradas[0].Campos.value("Entrada"), entradas[1].Campos.value("Entrada"));

  const TResultadoCli visto = ComandoContingencia(amb, {"status"});
  EXPECT_EQ(visto.Campos.value("Situação"), "CONTINGÊNCIA SVC-AN") << visto.Texto();
  EXPECT_EQ(visto.Campos.value("Justificativa"), entradas[0].Campos.value("Justificativa"));
  const int numero = amb.doSalvaNfe();
  const TResultadoCli r =
      amb.Nfe({"autorizar", "--numero", QString::number(numero), "--serie", "1"});
  EXPECT_EQ(r.Campos.value("Situação"), "E (contingência SVC-AN)") << r.Texto();

  ASSERT_EQ(ComandoContingencia(amb, {"sair"}).Codigo, 0);
  EXPECT_EQ(ComandoContingencia(amb, {"status"}).Campos.value("Situação"), "NORMAL");
}

} // namespace
