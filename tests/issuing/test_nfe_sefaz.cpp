// Invoices stored in a real Firebird database go through `velarix nfe` (the TdmNFe workflows)
// against the SEFAZ stand-in over TLS with a client certificate: authorization, every
// misbehaviour of the authority ending in the status the outcome table gives, the queries that
// settle uncertain outcomes, cancellation, correction letters, voiding, and a process killed
// while the authority holds its answer.
#include "tests/issuing/ApoioNfe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {
class NfeSefaz : public ::testing::Test {
protected:
  void SetUp() override {
    fAmb.SenhaCifrada = true;
    ASSERT_TRUE(fAmb.Iniciar()) << fAmb.Falha().toStdString();
  }

  QString Situacao(int aNumero) {
    return fAmb.Valor(QStringLiteral("SELECT SITUACAO FROM TB_NFE WHERE NUMERO = %1").arg(aNumero))
        .toString();
  }
  QString Coluna(int aNumero, const QString &aColuna) {
    return fAmb.Valor(QStringLiteral("SELECT %1 FROM TB_NFE WHERE NUMERO = %2").arg(aColuna).arg(aNumero))
        .toString();
  }
  TResultadoCli Acao(const QString &aAcao, int aNumero, QStringList aMais = {}) {
    return fAmb.Nfe(QStringList{aAcao, "--numero", QString::number(aNumero), "--serie", "1"} + aMais);
  }

  TAmbienteNfe fAmb;
};
} // namespace

TEST_F(NfeSefaz, StoredInvoiceIsAuthorizedWithItsNfeProcInTheDatabaseAndOnDisk) {
  const int numero = fAmb.doSalvaNfe();
  ASSERT_EQ(numero, 1);
  EXPECT_EQ(Situacao(numero), "A");
  // The certificate password is read from its encrypted form.
  EXPECT_TRUE(fAmb.Valor("SELECT CERTIFICADO_SENHA FROM TB_EMPRESA").toString().startsWith("ENC1:"));

  const TResultadoCli r = Acao("autorizar", numero);
  ASSERT_EQ(r.Codigo, 0) << r.Texto();
  EXPECT_EQ(r.Campos.value("Situação"), "E") << r.Texto();
  EXPECT_EQ(r.Campos.value("cStat"), "100") << r.Texto();
  EXPECT_EQ(r.Campos.value("Protocolo").size(), 15) << r.Texto();
  EXPECT_TRUE(r.Saida.contains("AUTORIZADA COM SUCESSO !")) << r.Texto();

  const QString chave = Coluna(numero, "CHAVE_ACESSO");
  ASSERT_EQ(chave.size(), 44);
  EXPECT_EQ(chave.mid(25, 9), "000000001");
  const QString xml = Coluna(numero, "XML");
  EXPECT_TRUE(xml.contains("<nfeProc")) << xml.left(300).toStdString();
  EXPECT_EQ(Coluna(numero, "NPROT"), r.Campos.value("Protocolo"));
  EXPECT_FALSE(Coluna(numero, "DHRECBTO").isEmpty());

  const QStringList procs = fAmb.Arquivos("<nfeProc");
  ASSERT_EQ(procs.size(), 1);
  EXPECT_TRUE(procs[0].contains("/ARQUIVOS/03645616000108/")) << procs[0].toStdString();
  QFile f(procs[0]);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const std::string disco = f.readAll().toStdString();
  EXPECT_EQ(ErrosEsquema(disco, "nfeProc", "procNFe_v4.00.xsd"), "");
  EXPECT_TRUE(IsAssinaturaValidaXmlsec1(procs[0], "infNFe", fAmb.Sim.Certificados().Ca));

  // The list and the detail read the same record.
  const TResultadoCli lista = fAmb.Nfe({"listar", "--situacao", "E", "--json"});
  ASSERT_EQ(lista.Codigo, 0) << lista.Texto();
  const QJsonArray linhas = QJsonDocument::fromJson(lista.Saida.toUtf8()).array();
  ASSERT_EQ(linhas.size(), 1) << lista.Texto();
  EXPECT_EQ(linhas[0].toObject().value("CHAVE_ACESSO").toString(), chave);
  const TResultadoCli mostra = Acao("mostrar", numero);
  EXPECT_EQ(mostra.Campos.value("Chave"), chave) << mostra.Texto();

  // A second "Autorizar" sends nothing: the invoice is processed.
  const int envios = fAmb.Sim.Contagem("NFeAutorizacao");
  EXPECT_NE(Acao("autorizar", numero).Codigo, 0);
  EXPECT_EQ(fAmb.Sim.Contagem("NFeAutorizacao"), envios);
}

// Each misbehaviour of the authority ends in the status of the outcome table; the uncertain
// ones are then settled by the query.
TEST_F(NfeSefaz, EveryOutcomeIsRecordedAsTheTableSaysAndSettledByTheQuery) {
  struct TCaso {
    const char *Nome;
    std::vector<std::string> Controles;
    const char *Situacao;
    const char *Dialogo;
    const char *DepoisDaConsulta; // nullptr: no query
  };
  const TCaso casos[] = {
      {"timeout", {"acao=timeout&espera=20000"}, "T", "[TIMEOUT] - NÃO HOUVE RETORNO DA SEFAZ !", "A"},
      {"fila 105",
       {"acao=sincrono-103", "acao=processando&vezes=20"},
       "P",
       "[LOTE EM PROCESSAMENTO] - MENSAGEM DA SEFAZ",
       "E"},
      {"consumo indevido 656", {"acao=consumo-indevido"}, "I", "[CONSUMO INDEVIDO] - MENSAGEM DA SEFAZ !", "A"},
      {"paralisado 108", {"acao=paralisado"}, "A", "[SERVIÇO PARALISADO] - MENSAGEM DA SEFAZ", nullptr},
      {"http 500", {"acao=http500"}, "A", "[ERRO SEFAZ] - SEFAZ COM PROBLEMAS !", nullptr},
  };
  for (const TCaso &caso : casos) {
    SCOPED_TRACE(caso.Nome);
    const int numero = fAmb.doSalvaNfe();
    ASSERT_GT(numero, 0);
    for (const std::string &c : caso.Controles) fAmb.Sim.Controle(c);
    const TResultadoCli r = Acao("autorizar", numero);
    fAmb.Sim.Controle("acao=limpar");
    EXPECT_NE(r.Codigo, 0) << r.Texto();
    EXPECT_EQ(Situacao(numero), caso.Situacao) << r.Texto();
    EXPECT_TRUE(r.Saida.contains(QString::fromUtf8(caso.Dialogo))) << r.Texto();
    if (!caso.DepoisDaConsulta) continue;
    const TResultadoCli q = Acao("consultar", numero);
    EXPECT_TRUE(q.Saida.contains("INFORMAÇÕES DA CONSULTA")) << q.Texto();
    EXPECT_EQ(Situacao(numero), caso.DepoisDaConsulta) << q.Texto();
    if (QString::fromUtf8(caso.DepoisDaConsulta) == "A") {
      EXPECT_TRUE(Coluna(numero, "XML").isEmpty());
      // Back in "A" the invoice goes out again, with the same key, and is authorized.
      const QString chave = Coluna(numero, "CHAVE_ACESSO");
      const TResultadoCli de = Acao("autorizar", numero);
      EXPECT_EQ(de.Codigo, 0) << de.Texto();
      EXPECT_EQ(Situacao(numero), "E");
      EXPECT_EQ(Coluna(numero, "CHAVE_ACESSO"), chave);
    }
  }
}

TEST_F(NfeSefaz, DuplicateIsRecordedAsRAndARejectionLeavesTheInvoiceForCorrection) {
  // A key SEFAZ already authorized, sent again as if the answer had been lost without a trace
  // (no stored key): 204 records "R"; the query settles it as "E".
  const int numero = fAmb.doSalvaNfe();
  ASSERT_EQ(Acao("autorizar", numero).Codigo, 0);
  fAmb.doExecuta(QStringLiteral("UPDATE TB_NFE SET SITUACAO = 'A', CHAVE_ACESSO = NULL, XML = NULL, "
                                "NPROT = NULL, CSTAT = NULL WHERE NUMERO = %1")
                     .arg(numero));
  const TResultadoCli dup = Acao("autorizar", numero);
  EXPECT_NE(dup.Codigo, 0);
  EXPECT_EQ(Situacao(numero), "R") << dup.Texto();
  EXPECT_TRUE(dup.Saida.contains("[DUPLICIDADE NF-E] - MENSAGEM DA SEFAZ !")) << dup.Texto();
  EXPECT_EQ(Acao("consultar", numero).Codigo, 0);
  EXPECT_EQ(Situacao(numero), "E");
  EXPECT_TRUE(Coluna(numero, "XML").contains("<nfeProc"));

  // A voided number is refused by SEFAZ: the invoice stays "A" and the reason is shown.
  const int outra = fAmb.doSalvaNfe();
  const TResultadoCli inu = fAmb.Nfe({"inutilizar", "--serie", "1", "--inicial", QString::number(outra),
                                      "--final", QString::number(outra), "--justificativa",
                                      "Numero pulado por falha do sistema"});
  ASSERT_EQ(inu.Codigo, 0) << inu.Texto();
  const TResultadoCli rej = Acao("autorizar", outra);
  EXPECT_NE(rej.Codigo, 0);
  EXPECT_EQ(Situacao(outra), "A");
  EXPECT_TRUE(rej.Saida.contains("MENSAGEM DA SEFAZ")) << rej.Texto();
  EXPECT_TRUE(rej.Saida.contains("inutilizada")) << rej.Texto();
}

TEST_F(NfeSefaz, CancellationCorrectionLettersAndVoidingAreRecorded) {
  const int numero = fAmb.doSalvaNfe();
  ASSERT_EQ(Acao("autorizar", numero).Codigo, 0);

  const TResultadoCli cce1 = Acao("cce", numero, {"--correcao", "Endereco de entrega: Rua Mercurio 40"});
  ASSERT_EQ(cce1.Codigo, 0) << cce1.Texto();
  EXPECT_EQ(cce1.Campos.value("Sequência"), "1");
  // A correction typed over two lines, with a blank at the end, goes out on one line: the
  // event schema refuses line breaks and blanks at the ends.
  const TResultadoCli cce2 = Acao("cce", numero,
                                  {"--correcao", "Endereco de entrega:\r\nRua Mercurio 40, fundos  "});
  ASSERT_EQ(cce2.Codigo, 0) << cce2.Texto();
  EXPECT_EQ(cce2.Campos.value("Sequência"), "2");
  EXPECT_TRUE(cce2.Saida.contains("CORREÇÃO ENVIADA COM SUCESSO !"));

  // Short reasons are refused before anything is sent; the blanks at the ends do not count.
  for (const QString &motivo : {QStringLiteral("curta demais"), QStringLiteral("Pedido cancela "),
                                QStringLiteral("\n  Pedido cancela\t")}) {
    const TResultadoCli curta = Acao("cancelar", numero, {"--justificativa", motivo});
    EXPECT_NE(curta.Codigo, 0) << motivo.toStdString();
    EXPECT_TRUE(curta.Erro.contains("Informe o MOTIVO com 15 caracteres ou mais !")) << curta.Texto();
  }

  const TResultadoCli canc =
      Acao("cancelar", numero, {"--justificativa", "Pedido cancelado pelo cliente"});
  ASSERT_EQ(canc.Codigo, 0) << canc.Texto();
  EXPECT_TRUE(canc.Saida.contains("CANCELAMENTO ENVIADO COM SUCESSO !")) << canc.Texto();
  EXPECT_EQ(Situacao(numero), "C");
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE_EVENTO WHERE TIPO = 'CCE'").toInt(), 2);
  EXPECT_EQ(fAmb.Valor("SELECT MAX(SEQUENCIA) FROM TB_NFE_EVENTO WHERE TIPO = 'CCE'").toInt(), 2);
  EXPECT_EQ(fAmb.Valor("SELECT CSTAT FROM TB_NFE_EVENTO WHERE TIPO = 'CANC'").toInt(), 135);
  EXPECT_EQ(fAmb.Valor("SELECT OBSERVACAO FROM TB_NFE_EVENTO WHERE TIPO = 'CCE' AND SEQUENCIA = 2")
                .toString(),
            "Endereco de entrega:  Rua Mercurio 40, fundos");
  EXPECT_TRUE(fAmb.Valor("SELECT XML FROM TB_NFE_EVENTO WHERE TIPO = 'CANC'")
                  .toString()
                  .contains("<procEventoNFe"));
  const TResultadoCli mostra = Acao("mostrar", numero);
  EXPECT_EQ(mostra.Saida.count("Evento: "), 3) << mostra.Texto();

  // Out of the deadline the authority still accepts with 155: recorded as "C" too.
  const int outra = fAmb.doSalvaNfe();
  ASSERT_EQ(Acao("autorizar", outra).Codigo, 0);
  fAmb.Sim.Controle("acao=relogio&horas=30");
  const TResultadoCli tarde = Acao("cancelar", outra, {"--justificativa", "Pedido cancelado pelo cliente"});
  ASSERT_EQ(tarde.Codigo, 0) << tarde.Texto();
  EXPECT_TRUE(tarde.Saida.contains("O PRAZO DE CANCELAMENTO DA SEFAZ ESTADUAL FOI ULTRAPASSADO"))
      << tarde.Texto();
  EXPECT_EQ(Situacao(outra), "C");
  EXPECT_EQ(fAmb.Valor(QStringLiteral("SELECT CSTAT FROM TB_NFE_EVENTO WHERE NUMERO = %1").arg(outra))
                .toInt(),
            155);

  const QStringList faixa = {"inutilizar", "--serie", "1", "--inicial", "700", "--final", "705",
                             "--justificativa", "Numeracao pulada por falha no sistema"};
  const TResultadoCli inu = fAmb.Nfe(faixa);
  ASSERT_EQ(inu.Codigo, 0) << inu.Texto();
  EXPECT_EQ(inu.Campos.value("cStat"), "102");
  const TResultadoCli deNovo = fAmb.Nfe(faixa);
  EXPECT_NE(deNovo.Codigo, 0);
  EXPECT_TRUE(deNovo.Erro.contains("CÓDIGO: 563")) << deNovo.Texto();
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE_INUTILIZACAO WHERE NUM_INICIAL = 700").toInt(), 1);
  EXPECT_TRUE(fAmb.Valor("SELECT XML FROM TB_NFE_INUTILIZACAO WHERE NUM_INICIAL = 700")
                  .toString()
                  .contains("ProcInutNFe"));
}

// The tool dies (SIGKILL) after the authority authorized and before it heard so. The next
// "Autorizar" asks about the stored key and records "E" under the original number and key;
// nothing is sent again and no second number is used.
TEST_F(NfeSefaz, KilledWhileTheAnswerIsHeldTheInvoiceEndsAuthorizedUnderTheSameKey) {
  const int numero = fAmb.doSalvaNfe();
  fAmb.Sim.Controle("acao=atrasar&espera=30000");
  auto filho = fAmb.NfeAssincrono({"autorizar", "--numero", QString::number(numero), "--serie", "1"});
  bool chegou = false;
  for (int i = 0; i < 300 && !chegou; ++i) {
    chegou = fAmb.Sim.Contagem("NFeAutorizacao") == 1;
    if (!chegou) QThread::msleep(100);
  }
  ASSERT_TRUE(chegou) << QString::fromUtf8(filho->readAllStandardError()).toStdString();
  QThread::msleep(300); // the authority has decided; its answer is being held
  ::kill(static_cast<pid_t>(filho->processId()), SIGKILL);
  filho->waitForFinished();
  EXPECT_EQ(filho->exitStatus(), QProcess::CrashExit);

  const QString chave = Coluna(numero, "CHAVE_ACESSO");
  ASSERT_EQ(chave.size(), 44) << "the key must be stored before the send";
  EXPECT_EQ(Situacao(numero), "A");

  const TResultadoCli r = Acao("autorizar", numero);
  ASSERT_EQ(r.Codigo, 0) << r.Texto();
  EXPECT_EQ(Situacao(numero), "E");
  EXPECT_EQ(Coluna(numero, "CHAVE_ACESSO"), chave);
  EXPECT_TRUE(Coluna(numero, "XML").contains("<nfeProc"));
  EXPECT_EQ(fAmb.Sim.Contagem("NFeAutorizacao"), 1);
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE").toInt(), 1);
  EXPECT_EQ(fAmb.doSalvaNfe(), numero + 1);
}
