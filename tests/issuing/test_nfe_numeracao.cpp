// Invoice records on real databases: numbering (with the emitter's NUMERO_NOTA, per series and
// ambiente, and under two processes saving at once on PostgreSQL), cloning, the list search,
// the status letters, the classification of send failures and the item composition rules.
#include "tests/issuing/ApoioNfe.h"

#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Service.Nfe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

namespace {
// The services in this process, on the test database, as the program runs them.
class RegistrosNfe : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fAmb.Iniciar(false)) << fAmb.Falha().toStdString();
    TdmDados::doCria(fAmb.Banco->doNovaConexao());
    dmDados()->fIdEmpresaEmissora = 1;
  }
  void TearDown() override {
    TdmNFe::doLibera();
    TdmDados::doLibera();
  }
  int Salva(const QJsonObject &aExtra = {}, const QList<QJsonObject> &aItens = {}) {
    return TServiceNfe::doSalvarNovaNfe(fAmb.NfeJson(aExtra),
                                        aItens.isEmpty() ? QList<QJsonObject>{fAmb.ItemJson()} : aItens);
  }
  TAmbienteNfe fAmb;
};
} // namespace

TEST_F(RegistrosNfe, NextNumberFollowsSeriesAmbienteAndTheEmittersFloor) {
  EXPECT_EQ(TServiceNfe::doGeraNumeroNfe(1, 1, "H"), 1);
  EXPECT_EQ(Salva({{"NUMERO", 120}}), 120);
  EXPECT_EQ(TServiceNfe::doGeraNumeroNfe(1, 1, "H"), 121);
  // Another ambiente and another series keep their own sequences.
  EXPECT_EQ(TServiceNfe::doGeraNumeroNfe(1, 1, "P"), 1);
  EXPECT_EQ(TServiceNfe::doGeraNumeroNfe(1, 2, "H"), 1);
  fAmb.doExecuta("UPDATE TB_EMPRESA SET NUMERO_NOTA = 500");
  EXPECT_EQ(TServiceNfe::doGeraNumeroNfe(1, 1, "H"), 500);
  EXPECT_EQ(Salva(), 500);
  EXPECT_EQ(Salva(), 501);
  // A number given explicitly is stored as given; the same one twice is refused.
  EXPECT_EQ(Salva({{"NUMERO", 7}}), 7);
  EXPECT_THROW(Salva({{"NUMERO", 7}}), std::exception);
  EXPECT_THROW(Salva({{"COLUNA_INEXISTENTE", 1}}), std::exception);
}

// The series typed for the emitter is the one its invoices take; "Nº Série Inicial" left at
// its default 0 does not turn homologation invoices into series 0.
TEST_F(RegistrosNfe, NewInvoicesTakeTheSeriesTypedForTheEmitter) {
  struct TCaso {
    const char *Nome, *Ambiente;
    int Serie, SerieInicial, Esperada;
  };
  const TCaso casos[] = {
      {"homologação, só a Série digitada", "H", 1, 0, 1},
      {"homologação, série de testes definida", "H", 1, 900, 900},
      {"produção, Série digitada", "P", 3, 0, 3},
      {"produção, Série abaixo da inicial", "P", 1, 2, 2},
  };
  for (const TCaso &c : casos) {
    EXPECT_EQ(TServiceNfe::SerieEmissor(c.Ambiente, c.Serie, c.SerieInicial), c.Esperada) << c.Nome;
    fAmb.doExecuta(QStringLiteral("UPDATE TB_EMPRESA SET WS_TIPO_AMBIENTE = '%1', SERIE = %2, "
                                  "SERIE_INICIAL = %3")
                       .arg(QLatin1String(c.Ambiente))
                       .arg(c.Serie)
                       .arg(c.SerieInicial));
    EXPECT_EQ(TServiceNfe::doValoresNovaNfe(1).value("SERIE").toInt(), c.Esperada) << c.Nome;
  }
}

TEST_F(RegistrosNfe, CloneCopiesHeaderAndItemsUnderANewNumberInTypingState) {
  QJsonObject segundo = fAmb.ItemJson();
  segundo.insert("ITEM", 2);
  segundo.insert("QUANTIDADE", 5);
  const int numero = Salva({}, {fAmb.ItemJson(), segundo});
  fAmb.doExecuta(QStringLiteral("UPDATE TB_NFE SET SITUACAO = 'E', CHAVE_ACESSO = '%1', XML = "
                                "'<nfeProc/>', CSTAT = 100, NPROT = '135000000000001', DHRECBTO "
                                "= CURRENT_TIMESTAMP WHERE NUMERO = %2")
                     .arg(QString(44, '1'))
                     .arg(numero));
  const int novo = TServiceNfe::doClonarNFe(numero, 1, "H");
  EXPECT_EQ(novo, numero + 1);
  TTabelaMemoria cab;
  TServiceNfe::doConsultarNfe(novo, 1, "H", &cab);
  ASSERT_FALSE(cab.IsVazia());
  cab.First();
  EXPECT_EQ(cab.FieldByName("SITUACAO")->AsString(), "A");
  EXPECT_TRUE(cab.FieldByName("CHAVE_ACESSO")->AsString().isEmpty());
  EXPECT_TRUE(cab.FieldByName("XML")->AsString().isEmpty());
  EXPECT_TRUE(cab.FieldByName("DHRECBTO")->IsNulo());
  EXPECT_EQ(cab.FieldByName("CSTAT")->AsInteger(), 0);
  EXPECT_DOUBLE_EQ(cab.FieldByName("VL_TOTAL_NF")->AsFloat(), 432);
  TTabelaMemoria itens;
  TServiceNfeItem::doConsultarItemNfe(novo, 1, &itens, "H", 1);
  ASSERT_EQ(itens.RecordCount(), 2);
  itens.Last();
  EXPECT_DOUBLE_EQ(itens.FieldByName("QUANTIDADE")->AsFloat(), 5);
}

TEST_F(RegistrosNfe, SearchMatchesTheNumberOrThePartOfAClientNameAsBoundText) {
  fAmb.doExecuta("INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (2, 1, 'Loja 12 "
                 "de Outubro')");
  fAmb.doExecuta("INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (3, 1, 'O''Brien "
                 "Comercio')");
  Salva({{"NUMERO", 12}});
  Salva({{"NUMERO", 13}, {"ID_PESSOA", 2}});
  Salva({{"NUMERO", 14}, {"ID_PESSOA", 3}});
  Salva({{"NUMERO", 15}});
  auto numeros = [](const QString &aTermo) {
    TTabelaMemoria t;
    TServiceNfe::doConsultar(aTermo, &t, 100);
    QList<int> r;
    for (t.First(); !t.Eof(); t.Next()) r << t.FieldByName("NUMERO")->AsInteger();
    return r;
  };
  EXPECT_EQ(numeros("12"), (QList<int>{13, 12}));
  EXPECT_EQ(numeros("O'Brien"), (QList<int>{14}));
  EXPECT_EQ(numeros(""), (QList<int>{15, 14, 13, 12}));
  EXPECT_EQ(numeros("x' OR '1'='1"), QList<int>{});
}

// A name many clients share (more than the client look-up takes) and one few share give the
// same rows, newest first, as the join on the client's name.
TEST_F(RegistrosNfe, SearchByNameWhetherFewOrManyClientsShareIt) {
  fAmb.doExecuta("EXECUTE BLOCK AS DECLARE I INTEGER = 10; BEGIN WHILE (I < 260) DO BEGIN "
                 "INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (:I, 1, "
                 "'Mercado ' || :I || IIF(MOD(:I, 50) = 0, ' Raro', '')); I = I + 1; END END");
  QList<int> todos;
  for (int i = 0; i < 12; ++i) {
    const int cliente = 10 + i * 20; // 10, 30, ..., 230
    todos.prepend(Salva({{"NUMERO", 100 + i}, {"ID_PESSOA", cliente}}));
  }
  Salva({{"NUMERO", 200}}); // the default client: no "Mercado" in its name
  auto numeros = [](const QString &aTermo, int aLimite) {
    TTabelaMemoria t;
    TServiceNfe::doConsultar(aTermo, &t, aLimite);
    QList<int> r;
    for (t.First(); !t.Eof(); t.Next()) r << t.FieldByName("NUMERO")->AsInteger();
    return r;
  };
  // 250 clients are "Mercado ...": the page is the newest invoices of any of them.
  EXPECT_EQ(numeros("Mercado", 100), todos);
  EXPECT_EQ(numeros("Mercado", 5), todos.mid(0, 5));
  // "Raro": five clients (50, 100 ... 250), of which 50 and 150 have invoices.
  QList<int> raros;
  for (int i = 11; i >= 0; --i)
    if ((10 + i * 20) % 50 == 0) raros << 100 + i;
  EXPECT_EQ(numeros("Raro", 100), raros);
  EXPECT_EQ(numeros("Mercado 3", 100), (QList<int>{101})) << "client 30 only";
  EXPECT_EQ(numeros("200", 100), (QList<int>{200})) << "the number (client 200 has no invoice)";
}

TEST(StatusNfe, LettersMapToTheirOrdinalsAndAnythingElseToNone) {
  const QList<QPair<QString, int>> casos = {{"A", 1}, {"e", 2}, {"C", 3}, {"T", 4}, {"D", 5},
                                            {"P", 6}, {"I", 7}, {"R", 8}, {"X", 0}, {"", 0},
                                            {"AE", 0}};
  for (const auto &[letra, ordinal] : casos)
    EXPECT_EQ(TdmNFe::doStatusNfe(letra), ordinal) << letra.toStdString();
  EXPECT_EQ(RotuloStatusNfe(TStatusNfe::tnfProcessando), "FILA DA SEFAZ");
}

TEST(ClassificacaoEnvio, FirstMatchingRowOfTheOutcomeTableWins) {
  const QList<QPair<QString, QString>> casos = {
      {"Erro Interno: 12002\r\nErro HTTP: 0\r\nTimeOut de Requisição", "doTrataErroTimeout"},
      {"Connection TIMEOUT", "doTrataErroTimeout"},
      {"o servidor deu timeout", "doTrataErroGenerico"},
      {"Erro nao catalogado", "doTrataErroTimeout"},
      {"Lote em processamento", "doTrataNFeEmProcessamento"},
      {"Rejeição: Consumo Indevido", "doTrataErroConsumoIndevido"},
      {"Rejeição: Duplicidade de NF-e [nProt:1]", "doTrataErroDuplicidade"},
      {"Serviço Paralisado Momentaneamente", "doTrataErroServicoParalisado"},
      {"Access is denied", "doTrataErroGeneridoSefaz"},
      {"Erro ao obter resposta do webservice.", "doTrataErroGeneridoSefaz"},
      {"Erro Interno: 0\r\nErro HTTP: 500\r\nURL: x", "doTrataErroInternoSefaz"},
      {"Erro Interno: 12030\r\nErro HTTP: 0", "doTrataErroNaoEnviada"},
      {"Rejeição: NF-e já está inutilizada", "doTrataErroGenerico"},
  };
  for (const auto &[mensagem, tratamento] : casos)
    EXPECT_EQ(TdmNFe::doClassificaFalhaEnvio(mensagem), tratamento) << mensagem.toStdString();
}

// Item composition rules read from stored rows: GTIN, tributable unit, regime split, retained
// substitution, IPI code check.
TEST_F(RegistrosNfe, ItemCompositionFollowsTheStoredRowsAndTheRegime) {
  fAmb.doExecuta("UPDATE TB_PRODUTO SET GTIN = '7891000315507'");
  QJsonObject item = fAmb.ItemJson();
  item.insert("QUANTIDADE", 2);
  item.insert("VL_UNITARIO", 50);
  item.insert("QUANTIDADE_TRIBUTAVEL", 12);
  item.insert("CST", "60");
  item.insert("ICMSSTRET_ALIQUOTA", 18);
  item.insert("ICMSST_RETVALOR_BASE", 10.015);
  item.insert("IPI_CST", "53");
  item.insert("IPI_ENQUADRAMENTO", "301");
  QJsonObject semTrib = fAmb.ItemJson();
  semTrib.insert("ITEM", 2);
  semTrib.insert("QUANTIDADE", 3);
  semTrib.insert("VL_UNITARIO", 0.3333);
  semTrib.insert("QUANTIDADE_TRIBUTAVEL", 0);
  semTrib.insert("IPI_CST", "50");
  const int numero = Salva({{"CLIENTE_CONSUMIDOR_FINAL", 0}}, {item, semTrib});
  TdmNFe &m = TdmNFe::doCria();
  m.doCarregaEmissor();
  m.doCarregaDadosPreenchimentoNFe(numero, 1, "H", 1);
  m.doPreencherDadosNFe();
  const TNFe &nfe = m.fNotaF->NFe();
  ASSERT_EQ(nfe.Det.Count(), 2);
  const TDetCollectionItem &d1 = nfe.Det[0];
  EXPECT_EQ(d1.Prod.cEAN, "7891000315507");
  EXPECT_EQ(d1.Prod.qTrib.ToDouble(), 24);
  EXPECT_NEAR(d1.Prod.vUnTrib, 4.16667, 1e-9);
  EXPECT_EQ(d1.Imposto.ICMS.CST, cst60);
  EXPECT_EQ(d1.Imposto.ICMS.vBCSTRet.ToDouble(), 10.02); // ABNT: 1 is odd, up
  const TDetCollectionItem &d2 = nfe.Det[1];
  EXPECT_EQ(d2.Prod.vProd.ToDouble(), 1.00);
  EXPECT_DOUBLE_EQ(d2.Prod.vUnCom, 0.3333);
  EXPECT_EQ(d2.Prod.qTrib.ToDouble(), 3);
  EXPECT_EQ(d2.Imposto.IPI.CST, ipi50);
  // The legal framework typed on the product goes as it is; none typed goes as 999.
  EXPECT_EQ(d1.Imposto.IPI.cEnq, "301");
  EXPECT_EQ(d2.Imposto.IPI.cEnq, "999");

  // A Simples Nacional emitter sends no ICMS values for CSOSN 102; "77" stops the composition.
  fAmb.doExecuta("UPDATE TB_EMPRESA SET CRT = 1");
  fAmb.doExecuta(QStringLiteral("UPDATE TB_NFE_ITEM SET CST = '102', ICMS_VBASE = 100, "
                                "ICMS_VIMPOSTO = 18 WHERE NUMERO = %1").arg(numero));
  fAmb.doExecuta(QStringLiteral("UPDATE TB_NFE SET VL_ICMS = 18 WHERE NUMERO = %1").arg(numero));
  m.doCarregaEmissor();
  m.doCarregaDadosPreenchimentoNFe(numero, 1, "H", 1);
  m.doPreencherDadosNFe();
  EXPECT_EQ(m.fNotaF->NFe().Det[0].Imposto.ICMS.CSOSN, csosn102);
  EXPECT_TRUE(m.fNotaF->NFe().Det[0].Imposto.ICMS.vICMS.IsZero());
  EXPECT_TRUE(m.fNotaF->NFe().Total.ICMSTot.vICMS.IsZero());
  fAmb.doExecuta(QStringLiteral("UPDATE TB_NFE_ITEM SET IPI_CST = '77' WHERE NUMERO = %1").arg(numero));
  m.doCarregaDadosPreenchimentoNFe(numero, 1, "H", 1);
  try {
    m.doPreencherDadosNFe();
    ADD_FAILURE() << "IPI 77 deveria falhar";
  } catch (const std::exception &e) {
    const QString msg = QString::fromUtf8(e.what());
    EXPECT_TRUE(msg.contains("[PREENCHIMENO ITEM NF-E]")) << e.what();
    EXPECT_TRUE(msg.contains("Situação tributária do IPI \"77\" desconhecida.")) << e.what();
  }
}

// A taxable quantity that rounds to zero in two places would make vUnTrib 0/0: the composition
// stops, naming the item, before any XML exists.
TEST_F(RegistrosNfe, TaxableQuantityRoundingToZeroStopsTheComposition) {
  QJsonObject primeiro = fAmb.ItemJson();
  QJsonObject item = fAmb.ItemJson();
  item.insert("ITEM", 2);
  item.insert("QUANTIDADE", 0.001);
  item.insert("QUANTIDADE_TRIBUTAVEL", 1);
  item.insert("VL_UNITARIO", 100);
  const int numero = Salva({}, {primeiro, item});
  TdmNFe &m = TdmNFe::doCria();
  m.doCarregaEmissor();
  m.doCarregaDadosPreenchimentoNFe(numero, 1, "H", 1);
  try {
    m.doPreencherDadosNFe();
    ADD_FAILURE() << "vUnTrib = " << m.fNotaF->NFe().Det[1].Prod.vUnTrib;
  } catch (const std::exception &e) {
    const QString msg = QString::fromUtf8(e.what());
    EXPECT_TRUE(msg.contains("[PREENCHIMENO ITEM NF-E]")) << e.what();
    EXPECT_TRUE(msg.contains("Item 2 (")) << e.what();
    EXPECT_TRUE(msg.contains("quantidade tributável (0.001 x 1) arredonda para zero")) << e.what();
  }
}

// The disk fills up between the send and the answer (the nfeProc's place cannot take a file):
// the authorization SEFAZ gave is recorded on the invoice, the dialog says the file is missing,
// and the file is written at the next chance.
TEST(AutorizacaoSemEspaco, ProtocolIsRecordedAndTheFileWrittenAtTheNextChance) {
  TAmbienteNfe amb;
  ASSERT_TRUE(amb.Iniciar(true)) << amb.Falha().toStdString();
  TdmDados::doCria(amb.Banco->doNovaConexao());
  struct TLibera {
    ~TLibera() {
      TdmNFe::doLibera();
      TdmDados::doLibera();
    }
  } libera;
  dmDados()->fIdEmpresaEmissora = 1;
  const int numero = TServiceNfe::doSalvarNovaNfe(amb.NfeJson(), {amb.ItemJson()});
  TTabelaMemoria nota;
  TServiceNfe::doConsultarNfe(numero, 1, "H", &nota);
  ASSERT_FALSE(nota.IsVazia());
  nota.First();
  TdmNFe &m = TdmNFe::doCria();
  m.PastaBase = QFileInfo(QStringLiteral(VELARIX_CLI)).absolutePath() + QLatin1Char('/');
  m.ArquivoServicos = amb.Sim.Servicos();
  m.ArquivoCAExtra = amb.Sim.Certificados().Ca;
  m.PastaDocumentos = amb.Documentos();
  QString destino;
  m.Dialogos.MensagemStatus = [&](const QString &, const QString &aTexto) {
    if (aTexto != QLatin1String("Iniciando Envio ...")) return;
    // The signed document lies where its nfeProc will go: that place becomes a folder.
    const QStringList assinados = amb.Arquivos(QStringLiteral("<Signature"));
    ASSERT_EQ(assinados.size(), 1);
    destino = assinados[0];
    ASSERT_TRUE(QFile::remove(destino));
    ASSERT_TRUE(QDir().mkpath(destino + QStringLiteral("/ocupado")));
  };
  m.doPreparaAutorizaNFe(numero, 1, "H", nota.FieldByName("ID_PESSOA")->AsInteger());
  ASSERT_FALSE(destino.isEmpty());

  const auto coluna = [&](const char *aColuna) {
    return amb
        .Valor(QStringLiteral("SELECT %1 FROM TB_NFE WHERE NUMERO = %2")
                   .arg(QLatin1String(aColuna))
                   .arg(numero))
        .toString();
  };
  const QString protocolo = coluna("NPROT");
  EXPECT_EQ(coluna("SITUACAO"), "E");
  EXPECT_EQ(protocolo.size(), 15);
  EXPECT_TRUE(coluna("XML").contains("<nfeProc"));
  EXPECT_EQ(m.UltimoDialogo.Titulo.toStdString(), "[AUTORIZADA] - ARQUIVO XML NÃO GRAVADO");
  EXPECT_TRUE(m.UltimoDialogo.Mensagem.contains("PROTOCOLO " + protocolo))
      << m.UltimoDialogo.Mensagem.toStdString();
  EXPECT_TRUE(m.UltimoDialogo.Mensagem.contains("Erro ao salvar"))
      << m.UltimoDialogo.Mensagem.toStdString();
  EXPECT_TRUE(QFileInfo(destino).isDir());

  // Space again: the next action writes the file, even one that stops at once (the invoice is
  // processed already).
  ASSERT_TRUE(QDir(destino).removeRecursively());
  const int envios = amb.Sim.Contagem("NFeAutorizacao");
  EXPECT_THROW(m.doPreparaAutorizaNFe(numero, 1, "H", nota.FieldByName("ID_PESSOA")->AsInteger()),
               std::exception);
  EXPECT_EQ(amb.Sim.Contagem("NFeAutorizacao"), envios);
  QFile arquivo(destino);
  ASSERT_TRUE(arquivo.open(QIODevice::ReadOnly));
  const QByteArray conteudo = arquivo.readAll();
  EXPECT_TRUE(conteudo.contains("<nfeProc"));
  EXPECT_TRUE(conteudo.contains("<nProt>" + protocolo.toUtf8() + "</nProt>"));
}

// Two processes save 50 invoices each at the same time on a shared PostgreSQL server: every
// invoice gets its own number.
TEST(NumeracaoConcorrente, TwoProcessesSavingAtOnceNeverShareANumber) {
  TAmbienteNfe amb(TTipoBanco::tbPostgreSQL);
  ASSERT_TRUE(amb.Iniciar(false)) << amb.Falha().toStdString();
  const QString arquivo = amb.Pasta.filePath("nfe.json");
  {
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"nfe", amb.NfeJson()}, {"itens", QJsonArray{amb.ItemJson()}}})
                .toJson());
  }
  QList<QProcess *> processos;
  for (int i = 0; i < 2; ++i) {
    auto *p = new QProcess;
    p->setWorkingDirectory(amb.Pasta.path());
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start("sh", {"-c", "for i in $(seq 50); do \"$0\" nfe salvar \"$1\" || exit 1; done",
                    QStringLiteral(VELARIX_CLI), arquivo});
    processos << p;
  }
  for (QProcess *p : processos) {
    ASSERT_TRUE(p->waitForFinished(300000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
    delete p;
  }
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TB_NFE").toInt(), 100);
  EXPECT_EQ(amb.Valor("SELECT COUNT(DISTINCT NUMERO) FROM TB_NFE").toInt(), 100);
  EXPECT_EQ(amb.Valor("SELECT MAX(NUMERO) FROM TB_NFE").toInt(), 100);
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TB_NFE_ITEM").toInt(), 100);
}
