// Received NF-e end to end: `velarix recebidas` on a real Firebird database against the SEFAZ
// stand-in's national distribution and event services, over TLS with the emitter's client
// certificate. The stand-in counts the requests, so "no request was made" is seen, not assumed.
#include "tests/issuing/ApoioNfe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

const QString kCnpj = QStringLiteral("03645616000108"); // the test emitter

class NfeRecebidas : public ::testing::Test {
protected:
  explicit NfeRecebidas(TTipoBanco aTipo = TTipoBanco::tbFirebird) : fAmb(aTipo) {}
  void SetUp() override { ASSERT_TRUE(fAmb.Iniciar()) << fAmb.Falha().toStdString(); }

  TResultadoCli Recebidas(const QStringList &aArgs) {
    QProcess p;
    p.setWorkingDirectory(fAmb.Pasta.path());
    p.start(QStringLiteral(VELARIX_CLI),
            QStringList{"recebidas"} + aArgs +
                QStringList{"--servicos", fAmb.Sim.Servicos(), "--ca", fAmb.Sim.Certificados().Ca,
                            "--documentos", fAmb.Documentos()});
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished();
      TResultadoCli r;
      r.Erro = QStringLiteral("tempo esgotado");
      return r;
    }
    return LerResultado(p);
  }
  void Distribuir(int aQuantidade) {
    const std::string r = fAmb.Sim.Controle("acao=distribuir&cnpj=" + kCnpj.toStdString() +
                                            "&quantidade=" + std::to_string(aQuantidade));
    ASSERT_EQ(r.rfind("ok", 0), 0u) << r;
  }
  int Conta(const QString &aSql) { return fAmb.Valor(aSql).toInt(); }
  // The issue date the stand-in gave the documents (an hour before it made them): the month
  // to filter by is that one, not the month of the test's clock.
  QDate Emissao() {
    return fAmb.Valor("SELECT MIN(DTHR_EMISSAO) FROM TB_NFE_RECEBIDA").toDateTime().date();
  }
  // The stored key of the document the stand-in numbered aNsu (its summary's NSU).
  QString ChaveDoNsu(int aNsu) {
    return fAmb.Valor(QStringLiteral("SELECT CHAVE FROM TB_NFE_RECEBIDA WHERE NSU = %1").arg(aNsu))
        .toString();
  }
  // The NSU query is held for an hour; moving the stored time back stands for that hour.
  void doPassarUmaHora() {
    fAmb.doExecuta(QStringLiteral("UPDATE TB_NFE_RECEBIDA_NSU SET DTHR_PROXIMA = NULL"));
    fAmb.Sim.Controle("acao=relogio&horas=2");
  }

  TAmbienteNfe fAmb;
};

class NfeRecebidasPostgres : public NfeRecebidas {
protected:
  NfeRecebidasPostgres() : NfeRecebidas(TTipoBanco::tbPostgreSQL) {}
};

} // namespace

// 120 documents come in three calls of at most 50, each once; the call that reaches the last
// NSU arms the guard, so a second download at once asks nothing, and a later one only what is
// new.
TEST_F(NfeRecebidas, CentoEVinteDocumentosChegamEmVariasConsultasSemRepetir) {
  Distribuir(120);
  const TResultadoCli r = Recebidas({"baixar"});
  ASSERT_EQ(r.Codigo, 0) << r.Texto();
  EXPECT_EQ(r.Campos.value("Consultas"), "3") << r.Texto();
  EXPECT_EQ(r.Campos.value("Documentos"), "120") << r.Texto();
  EXPECT_EQ(r.Campos.value("Último NSU"), "120") << r.Texto();
  EXPECT_EQ(fAmb.Sim.Contagem("NFeDistribuicaoDFe"), 3);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE_RECEBIDA"), 120);
  EXPECT_EQ(Conta("SELECT COUNT(DISTINCT NSU) FROM TB_NFE_RECEBIDA"), 120);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE_RECEBIDA WHERE COMPLETO = 0 AND SITUACAO = 'A' "
                  "AND VALOR > 0 AND NOME_EMITENTE <> '' AND DTHR_EMISSAO IS NOT NULL"),
            120);
  EXPECT_EQ(fAmb.Arquivos("<resNFe").size(), 120);
  EXPECT_EQ(Conta("SELECT ULT_NSU FROM TB_NFE_RECEBIDA_NSU WHERE CNPJ = '03645616000108'"), 120);

  const TResultadoCli denovo = Recebidas({"baixar"});
  ASSERT_EQ(denovo.Codigo, 0) << denovo.Texto();
  EXPECT_EQ(denovo.Campos.value("Consultas"), "0") << denovo.Texto();
  EXPECT_FALSE(denovo.Campos.value("Próxima consulta por NSU").isEmpty()) << denovo.Texto();
  EXPECT_EQ(fAmb.Sim.Contagem("NFeDistribuicaoDFe"), 3) << "the guard let a request through";

  Distribuir(7);
  doPassarUmaHora();
  const TResultadoCli depois = Recebidas({"baixar"});
  ASSERT_EQ(depois.Codigo, 0) << depois.Texto();
  EXPECT_EQ(depois.Campos.value("Consultas"), "1") << depois.Texto();
  EXPECT_EQ(depois.Campos.value("Documentos"), "7") << depois.Texto();
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE_RECEBIDA"), 127);

  // The list filters by period and finds by supplier name.
  const TResultadoCli lista = Recebidas(
      {"listar", "--json", "--periodo", Emissao().toString("yyyy-MM"), "--busca", "alfa"});
  ASSERT_EQ(lista.Codigo, 0) << lista.Texto();
  const QJsonArray linhas = QJsonDocument::fromJson(lista.Saida.toUtf8()).array();
  EXPECT_EQ(linhas.size(), 42) << lista.Texto(); // every third of 127 documents
  for (const QJsonValue &l : linhas)
    EXPECT_EQ(l.toObject().value("fornecedor").toString(), "DISTRIBUIDORA ALFA LTDA");
  const TResultadoCli outroMes = Recebidas({"listar", "--json", "--periodo", "2001-01"});
  EXPECT_TRUE(QJsonDocument::fromJson(outroMes.Saida.toUtf8()).array().isEmpty())
      << outroMes.Texto();
}

// "Nothing found" arms the guard the same way; the guard lives in the database, so another
// process (another operator, a restart) respects it. Should the service still answer 656 (a
// query made elsewhere), the refusal is shown and the guard is armed again.
TEST_F(NfeRecebidas, NenhumDocumentoSeguraAConsultaPorUmaHoraEmTodosOsProcessos) {
  const TResultadoCli r = Recebidas({"baixar"});
  ASSERT_EQ(r.Codigo, 0) << r.Texto();
  EXPECT_EQ(r.Campos.value("Consultas"), "1") << r.Texto();
  EXPECT_EQ(r.Campos.value("Documentos"), "0") << r.Texto();
  for (int i = 0; i < 2; ++i) {
    const TResultadoCli denovo = Recebidas({"baixar"});
    EXPECT_EQ(denovo.Campos.value("Consultas"), "0") << denovo.Texto();
  }
  EXPECT_EQ(fAmb.Sim.Contagem("NFeDistribuicaoDFe"), 1);

  // Asked again within the stand-in's hour (the local guard lost): 656, and the guard is back.
  fAmb.doExecuta(QStringLiteral("UPDATE TB_NFE_RECEBIDA_NSU SET DTHR_PROXIMA = NULL"));
  const TResultadoCli recusa = Recebidas({"baixar"});
  EXPECT_EQ(recusa.Codigo, 1) << recusa.Texto();
  EXPECT_TRUE(recusa.Erro.contains("[CONSUMO INDEVIDO] 656")) << recusa.Texto();
  EXPECT_EQ(fAmb.Sim.Contagem("NFeDistribuicaoDFe"), 2);
  EXPECT_EQ(Recebidas({"baixar"}).Campos.value("Consultas"), "0");
  EXPECT_EQ(fAmb.Sim.Contagem("NFeDistribuicaoDFe"), 2);
}

// Ciência, then the next download fetches the full procNFe by key (the NSU guard does not hold
// queries by key); the supplier's signature in it verifies with xmlsec1.
TEST_F(NfeRecebidas, CienciaEDownloadTrazemOProcNFeAssinado) {
  Distribuir(3);
  ASSERT_EQ(Recebidas({"baixar"}).Codigo, 0);
  const QString chave = ChaveDoNsu(2);
  ASSERT_EQ(chave.size(), 44);

  // Before a manifest the full XML is not asked for.
  const QString saida = fAmb.Pasta.filePath("saida");
  const TResultadoCli cedo = Recebidas({"xml", "--chave", chave, "--pasta", saida});
  EXPECT_EQ(cedo.Codigo, 1) << cedo.Texto();
  EXPECT_TRUE(cedo.Erro.contains("Ciência")) << cedo.Texto();
  EXPECT_EQ(fAmb.Sim.Contagem("NFeDistribuicaoDFe"), 1);

  const TResultadoCli m = Recebidas({"manifestar", "--chave", chave, "--evento", "ciencia"});
  ASSERT_EQ(m.Codigo, 0) << m.Texto();
  EXPECT_EQ(m.Campos.value("cStat"), "135") << m.Texto();
  EXPECT_EQ(m.Campos.value("Protocolo").size(), 15) << m.Texto();
  EXPECT_EQ(fAmb.Valor("SELECT MANIFESTACAO FROM TB_NFE_RECEBIDA WHERE CHAVE = '" + chave + "'")
                .toString(),
            "210210");

  const TResultadoCli b = Recebidas({"baixar"});
  ASSERT_EQ(b.Codigo, 0) << b.Texto();
  EXPECT_EQ(b.Campos.value("Completos"), "1") << b.Texto();
  EXPECT_EQ(b.Campos.value("Consultas"), "1") << b.Texto() << " (only the query by key)";
  EXPECT_EQ(Conta("SELECT COMPLETO FROM TB_NFE_RECEBIDA WHERE CHAVE = '" + chave + "'"), 1);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE_RECEBIDA WHERE COMPLETO = 1"), 1);
  EXPECT_EQ(ChaveDoNsu(2), chave) << "the full document asked by key lost the NSU of its summary";
  const QStringList procs = fAmb.Arquivos("<nfeProc");
  ASSERT_EQ(procs.size(), 1);
  EXPECT_TRUE(
      procs[0].contains("/Recebidas/" + kCnpj + "/" + Emissao().toString("yyyyMM") + "/" + chave))
      << procs[0].toStdString();
  QString xmlsec;
  EXPECT_TRUE(IsAssinaturaValidaXmlsec1(procs[0], "infNFe", fAmb.Sim.Certificados().Ca, &xmlsec))
      << xmlsec.toStdString();

  // The manifest prints with the document it is about.
  const QString pdf = fAmb.Pasta.filePath("ciencia.pdf");
  QProcess impressao;
  impressao.start(QStringLiteral(VELARIX_CLI),
                  {"evento-pdf", m.Campos.value("Arquivo"), "--pdf", pdf, "--nfe", procs[0]});
  ASSERT_TRUE(impressao.waitForFinished(60000));
  EXPECT_EQ(impressao.exitCode(), 0) << impressao.readAllStandardError().toStdString();
  QProcess texto;
  texto.start("pdftotext", {pdf, "-"});
  ASSERT_TRUE(texto.waitForFinished(30000));
  const QString lido = QString::fromUtf8(texto.readAllStandardOutput());
  EXPECT_TRUE(lido.contains("CIÊNCIA DA OPERAÇÃO")) << lido.toStdString();
  EXPECT_TRUE(lido.contains(m.Campos.value("Protocolo"))) << lido.toStdString();
  if (const QString pasta = qEnvironmentVariable("VELARIX_CAPTURAS"); !pasta.isEmpty())
    QFile::copy(pdf, pasta + "/manifestacao-ciencia.pdf");

  // The file for the accountant: now stored, so no further request.
  const int antes = fAmb.Sim.Contagem("NFeDistribuicaoDFe");
  const TResultadoCli x = Recebidas({"xml", "--chave", chave, "--pasta", saida});
  ASSERT_EQ(x.Codigo, 0) << x.Texto();
  EXPECT_EQ(x.Campos.value("Arquivo"), QDir(saida).absoluteFilePath(chave + "-procNFe.xml"));
  EXPECT_TRUE(
      IsAssinaturaValidaXmlsec1(x.Campos.value("Arquivo"), "infNFe", fAmb.Sim.Certificados().Ca));
  EXPECT_EQ(fAmb.Sim.Contagem("NFeDistribuicaoDFe"), antes);
}

// The manifest events: each recorded with its protocol when registered; what the program can
// tell is wrong is refused before any request, and the service's own rejections are shown.
TEST_F(NfeRecebidas, ManifestacoesGravadasComProtocoloERecusas) {
  Distribuir(4);
  ASSERT_EQ(Recebidas({"baixar"}).Codigo, 0);

  const QString confirmada = ChaveDoNsu(1);
  const TResultadoCli c =
      Recebidas({"manifestar", "--chave", confirmada, "--evento", "confirmacao"});
  ASSERT_EQ(c.Codigo, 0) << c.Texto();
  EXPECT_EQ(c.Campos.value("Evento"), "Confirmação da Operação");
  const QString where = "WHERE CHAVE = '" + confirmada + "' AND ORIGEM = 'M' AND TIPO = '210200'";
  EXPECT_EQ(fAmb.Valor("SELECT PROTOCOLO FROM TB_NFE_RECEBIDA_EVENTO " + where).toString(),
            c.Campos.value("Protocolo"));
  EXPECT_EQ(Conta("SELECT CSTAT FROM TB_NFE_RECEBIDA_EVENTO " + where), 135);
  EXPECT_TRUE(fAmb.Valor("SELECT XML FROM TB_NFE_RECEBIDA_EVENTO " + where)
                  .toString()
                  .contains("<procEventoNFe"));
  QFile arquivo(c.Campos.value("Arquivo"));
  ASSERT_TRUE(arquivo.open(QIODevice::ReadOnly)) << c.Texto();
  const QByteArray proc = arquivo.readAll();
  EXPECT_TRUE(proc.contains("<cOrgao>91</cOrgao>") && proc.contains("<nProt>")) << proc.constData();

  const QString outra = ChaveDoNsu(2);
  struct TCaso {
    const char *Nome;
    QString Chave;
    QStringList Args;
    bool Enviado;         // the request reached the service
    const char *Mensagem; // in the error output
  };
  const TCaso casos[] = {
      {"repetida: duplicidade do serviço",
       confirmada,
       {"--evento", "confirmacao"},
       true,
       "573 - Rejeição: Duplicidade de Evento"},
      {"ciência depois da manifestação final",
       confirmada,
       {"--evento", "ciencia"},
       false,
       "manifestação final"},
      {"não realizada sem justificativa",
       outra,
       {"--evento", "nao-realizada"},
       false,
       "15 a 255 caracteres"},
      {"não realizada com justificativa curta",
       outra,
       {"--evento", "nao-realizada", "--justificativa", "curta demais"},
       false,
       "15 a 255 caracteres"},
      {"evento desconhecido", outra, {"--evento", "aceite"}, false, "ciencia, confirmacao"},
      {"chave que não foi recebida",
       "35200114200166000187550010000000071234567892",
       {"--evento", "ciencia"},
       false,
       "não encontrada"},
  };
  for (const TCaso &caso : casos) {
    SCOPED_TRACE(caso.Nome);
    const int antes = fAmb.Sim.Contagem("RecepcaoEvento");
    const TResultadoCli r = Recebidas(QStringList{"manifestar", "--chave", caso.Chave} + caso.Args);
    EXPECT_EQ(r.Codigo, 1) << r.Texto();
    EXPECT_TRUE(r.Erro.contains(QString::fromUtf8(caso.Mensagem))) << r.Texto();
    EXPECT_EQ(fAmb.Sim.Contagem("RecepcaoEvento"), antes + (caso.Enviado ? 1 : 0));
  }
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE_RECEBIDA_EVENTO"), 1);

  // Out of order at the service: its record of the final manifest holds even when ours was
  // lost, and the Ciência is rejected there.
  fAmb.doExecuta("UPDATE TB_NFE_RECEBIDA SET MANIFESTACAO = '' WHERE CHAVE = '" + confirmada + "'");
  const TResultadoCli fora =
      Recebidas({"manifestar", "--chave", confirmada, "--evento", "ciencia"});
  EXPECT_EQ(fora.Codigo, 1) << fora.Texto();
  EXPECT_TRUE(fora.Erro.contains("655")) << fora.Texto();

  const TResultadoCli nr = Recebidas({"manifestar", "--chave", outra, "--evento", "nao-realizada",
                                      "--justificativa", "Mercadoria devolvida na portaria"});
  ASSERT_EQ(nr.Codigo, 0) << nr.Texto();
  EXPECT_EQ(
      fAmb.Valor("SELECT JUSTIFICATIVA FROM TB_NFE_RECEBIDA_EVENTO WHERE CHAVE = '" + outra + "'")
          .toString(),
      "Mercadoria devolvida na portaria");
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE_RECEBIDA WHERE MANIFESTACAO = '210240'"), 1);
}

// Importing brings the supplier into the client register and its products into the product
// register once: a second document of the same supplier with the same codes maps them to the
// products made by the first.
TEST_F(NfeRecebidas, ImportarCriaFornecedorEProdutosUmaVez) {
  Distribuir(4); // documents 1 and 4 come from the same supplier with the same two codes
  ASSERT_EQ(Recebidas({"baixar"}).Codigo, 0);
  const QString primeira = ChaveDoNsu(1), quarta = ChaveDoNsu(4);
  const TResultadoCli resumo = Recebidas({"importar", "--chave", primeira});
  EXPECT_EQ(resumo.Codigo, 1) << resumo.Texto();
  EXPECT_TRUE(resumo.Erro.contains("resumo")) << resumo.Texto();

  const QString segunda = ChaveDoNsu(2); // another supplier
  for (const QString &chave : {primeira, quarta, segunda})
    ASSERT_EQ(Recebidas({"manifestar", "--chave", chave, "--evento", "ciencia"}).Codigo, 0);
  ASSERT_EQ(Recebidas({"baixar"}).Campos.value("Completos"), "3");

  const int produtosAntes = Conta("SELECT COUNT(*) FROM TB_PRODUTO");
  const int pessoasAntes = Conta("SELECT COUNT(*) FROM TB_PESSOA");
  const TResultadoCli a = Recebidas({"importar", "--chave", primeira});
  ASSERT_EQ(a.Codigo, 0) << a.Texto();
  EXPECT_TRUE(a.Campos.value("Fornecedor").endsWith("(novo)")) << a.Texto();
  EXPECT_EQ(a.Campos.value("Produtos novos"), "2") << a.Texto();
  const QString fornecedor =
      fAmb.Valor("SELECT CNPJ_EMITENTE FROM TB_NFE_RECEBIDA WHERE CHAVE = '" + primeira + "'")
          .toString();
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PESSOA WHERE CNPJ_CPF = '" + fornecedor +
                  "' AND FORNECEDOR = 'S' AND CLIENTE = 'N'"),
            1);

  for (const QString &chave : {quarta, primeira}) {
    const TResultadoCli b = Recebidas({"importar", "--chave", chave});
    ASSERT_EQ(b.Codigo, 0) << b.Texto();
    EXPECT_TRUE(b.Campos.value("Fornecedor").endsWith("(já cadastrado)")) << b.Texto();
    EXPECT_EQ(b.Campos.value("Produtos novos"), "0") << b.Texto();
    EXPECT_EQ(b.Campos.value("Produtos já relacionados"), "2") << b.Texto();
  }
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PESSOA"), pessoasAntes + 1);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO"), produtosAntes + 2);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO_FORNECEDOR WHERE CNPJ_FORNECEDOR = '" +
                  fornecedor + "'"),
            2);
  // Our products carry our own codes, and the mapping names them.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO P JOIN TB_PRODUTO_FORNECEDOR F ON "
                  "F.ID_PRODUTO = P.ID_PRODUTO WHERE P.CODIGO = F.CODIGO_FORNECEDOR"),
            0);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE_RECEBIDA WHERE IMPORTADA = 1"), 2);

  // The user may say which of our products a supplier's code is; a wrong choice writes nothing.
  const int pessoas = Conta("SELECT COUNT(*) FROM TB_PESSOA");
  const int produtos = Conta("SELECT COUNT(*) FROM TB_PRODUTO");
  const struct {
    const char *Nome;
    const char *Mapear;
    const char *Erro;
  } recusas[] = {{"produto que não existe", "G-30=999", "Produto 999 não cadastrado"},
                 {"código que não está na NF-e", "X-1=1", "não está entre os itens"},
                 {"sem o produto", "G-30", "--mapear deve ser"}};
  for (const auto &c : recusas) {
    SCOPED_TRACE(c.Nome);
    const TResultadoCli r = Recebidas({"importar", "--chave", segunda, "--mapear", c.Mapear});
    EXPECT_EQ(r.Codigo, 1) << r.Texto();
    EXPECT_TRUE(r.Erro.contains(QString::fromUtf8(c.Erro))) << r.Texto();
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PESSOA"), pessoas);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO"), produtos);
  }
  const TResultadoCli escolha = Recebidas({"importar", "--chave", segunda, "--mapear", "G-30=1"});
  ASSERT_EQ(escolha.Codigo, 0) << escolha.Texto();
  EXPECT_EQ(escolha.Campos.value("Produtos novos"), "1") << escolha.Texto();
  EXPECT_EQ(escolha.Campos.value("Produtos já relacionados"), "1") << escolha.Texto();
  EXPECT_EQ(Conta("SELECT ID_PRODUTO FROM TB_PRODUTO_FORNECEDOR WHERE CODIGO_FORNECEDOR = 'G-30'"),
            1);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO"), produtos + 1);
}

// Without --emitente the download runs for every active emitter, each with its own NSU and
// its own documents.
TEST_F(NfeRecebidas, BaixarSemEmitenteAtendeCadaEmissorAtivo) {
  fAmb.doExecuta(
      "INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, IE, CEP, ENDERECO, NUMERO, BAIRRO, CIDADE, "
      "DESC_CIDADE, UF, FONE, CRT, EMISSOR_PADRAO, SERIE, NUMERO_NOTA, SERIE_INICIAL, SSLLIB, "
      "SSLTYPE, VERSAO_NFE, TIPO_CERTIFICADO, CERTIFICADO, CERTIFICADO_SENHA, TIPO_ENVIO, "
      "WS_TIPO_AMBIENTE, TIMEOUT, AGUARDA_RETORNO, NUMERO_TENTATIVAS, INTERVALO_TENTATIVAS, "
      "EMAIL_AUTOMATICO) SELECT 'Martigran Filial', '03645616000299', IE, CEP, ENDERECO, NUMERO, "
      "BAIRRO, CIDADE, DESC_CIDADE, UF, FONE, CRT, 0, SERIE, NUMERO_NOTA, SERIE_INICIAL, SSLLIB, "
      "SSLTYPE, VERSAO_NFE, TIPO_CERTIFICADO, CERTIFICADO, CERTIFICADO_SENHA, TIPO_ENVIO, "
      "WS_TIPO_AMBIENTE, TIMEOUT, AGUARDA_RETORNO, NUMERO_TENTATIVAS, INTERVALO_TENTATIVAS, "
      "EMAIL_AUTOMATICO FROM TB_EMPRESA WHERE ID_EMPRESA = 1");
  Distribuir(2);
  ASSERT_EQ(fAmb.Sim.Controle("acao=distribuir&cnpj=03645616000299&quantidade=3").rfind("ok", 0),
            0u);

  const TResultadoCli r = Recebidas({"baixar"});
  ASSERT_EQ(r.Codigo, 0) << r.Texto();
  EXPECT_EQ(r.Saida.count("Emitente: "), 2) << r.Texto();
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE_RECEBIDA WHERE ID_EMPRESA = 1"), 2);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE_RECEBIDA WHERE ID_EMPRESA = 2"), 3);
  EXPECT_EQ(Conta("SELECT MAX_NSU FROM TB_NFE_RECEBIDA_NSU WHERE CNPJ = '03645616000299'"), 3);
  EXPECT_EQ(fAmb.Sim.Contagem("NFeDistribuicaoDFe"), 2);

  // An inactive emitter is left alone; one emitter can be named.
  fAmb.doExecuta("UPDATE TB_EMPRESA SET STATUS = 'INATIVO' WHERE ID_EMPRESA = 2");
  EXPECT_EQ(Recebidas({"baixar"}).Saida.count("Emitente: "), 1);
  const TResultadoCli um = Recebidas({"baixar", "--emitente", "1"});
  EXPECT_EQ(um.Codigo, 0) << um.Texto();
  EXPECT_EQ(um.Campos.value("Consultas"), "0") << um.Texto(); // the hour holds
  EXPECT_EQ(fAmb.Sim.Contagem("NFeDistribuicaoDFe"), 2);
}

// The whole road on a PostgreSQL server: the statements of the service hold on another kind of
// database than the embedded one.
TEST_F(NfeRecebidasPostgres, OCaminhoInteiroNoPostgreSQL) {
  Distribuir(60);
  const TResultadoCli b = Recebidas({"baixar"});
  ASSERT_EQ(b.Codigo, 0) << b.Texto();
  EXPECT_EQ(b.Campos.value("Consultas"), "2") << b.Texto();
  EXPECT_EQ(b.Campos.value("Documentos"), "60") << b.Texto();
  EXPECT_EQ(Recebidas({"baixar"}).Campos.value("Consultas"), "0");

  const QString primeira = ChaveDoNsu(1), segunda = ChaveDoNsu(2), quarta = ChaveDoNsu(4);
  const TResultadoCli c = Recebidas({"manifestar", "--chave", primeira, "--evento", "confirmacao"});
  ASSERT_EQ(c.Codigo, 0) << c.Texto();
  EXPECT_EQ(
      fAmb.Valor("SELECT PROTOCOLO FROM TB_NFE_RECEBIDA_EVENTO WHERE CHAVE = '" + primeira + "'")
          .toString(),
      c.Campos.value("Protocolo"));
  ASSERT_EQ(Recebidas({"manifestar", "--chave", segunda, "--evento", "nao-realizada",
                       "--justificativa", "Pedido cancelado antes do envio"})
                .Codigo,
            0);
  ASSERT_EQ(Recebidas({"manifestar", "--chave", quarta, "--evento", "ciencia"}).Codigo, 0);
  const TResultadoCli completos = Recebidas({"baixar"});
  EXPECT_EQ(completos.Campos.value("Completos"), "2") << completos.Texto();
  EXPECT_EQ(ChaveDoNsu(1), primeira);

  const TResultadoCli a = Recebidas({"importar", "--chave", primeira});
  ASSERT_EQ(a.Codigo, 0) << a.Texto();
  EXPECT_EQ(a.Campos.value("Produtos novos"), "2") << a.Texto();
  const TResultadoCli d = Recebidas({"importar", "--chave", quarta});
  ASSERT_EQ(d.Codigo, 0) << d.Texto();
  EXPECT_EQ(d.Campos.value("Produtos novos"), "0") << d.Texto();

  const TResultadoCli lista =
      Recebidas({"listar", "--json", "--periodo", Emissao().toString("yyyy-MM")});
  const QJsonArray linhas = QJsonDocument::fromJson(lista.Saida.toUtf8()).array();
  ASSERT_EQ(linhas.size(), 60) << lista.Texto();
  QMap<QString, QString> manifestos;
  for (const QJsonValue &l : linhas)
    manifestos[l.toObject().value("chave").toString()] =
        l.toObject().value("manifestacao").toString();
  EXPECT_EQ(manifestos.value(primeira), "210200");
  EXPECT_EQ(manifestos.value(segunda), "210240");
  EXPECT_EQ(manifestos.value(quarta), "210210");
}
