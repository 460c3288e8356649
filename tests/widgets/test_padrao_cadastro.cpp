// The list and edit window bases driven offscreen through the test register on real
// databases: search at every keystroke with bound terms, INCLUIR/Editar/Excluir/ATUALIZAR/
// FECHAR with their dialogs, GRAVAR with checks and database errors (window stays open,
// row keeps what was typed), silent aborts, keyboard use, duplication, next-number keys
// (consecutive, and taken by another operator in between on PostgreSQL).
#include "tests/widgets/AmbienteQt.h"

#include "RegistroTeste.h"
#include "db/Banco.Criacao.h"
#include "db/Helper.Registro.h"
#include "tests/db/BancoTeste.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <latch>
#include <set>
#include <thread>

namespace {

class TBaseRegistro {
public:
  explicit TBaseRegistro(TTipoBanco aTipo) : fBanco(aTipo) {
    static QTemporaryDir programa; // settings file and logs of the program folder
    qputenv("VELARIX_PASTA_PROGRAMA", programa.path().toUtf8());
    if (aTipo == TTipoBanco::tbFirebird) {
      TCriacaoBanco::doCriaBancoFirebird(fBanco.Database, QString(), QString(), "SYSDBA",
                                         QString());
      TCriacaoBanco::doDefineEscritaForcada(fBanco.Database, "SYSDBA", false);
    } else if (aTipo == TTipoBanco::tbSQLite) {
      QFile arquivo(fBanco.Database);
      arquivo.open(QIODevice::WriteOnly);
    }
    TdmDados::doCria(fBanco.Conexao);
    TFactoryDataset::New()->Connection(fBanco.Conexao)->Sql(SQL_TB_TESTE)->ExecSQL();
  }
  ~TBaseRegistro() { TdmDados::doLibera(); }

  void doInsere(qlonglong aId, const QString &aDescricao, const QString &aSigla = QString(),
                const QVariant &aValor = QVariant(), iConexaoPtr aConexao = nullptr) {
    auto ds = TFactoryDataset::New()
                  ->Connection(aConexao ? aConexao : fBanco.Conexao)
                  ->Sql(QStringLiteral("INSERT INTO TB_TESTE (ID, DESCRICAO, SIGLA, VALOR) VALUES "
                                       "(:ID, :DESCRICAO, :SIGLA, :VALOR)"))
                  ->ParamInteger("ID", aId)
                  ->ParamString("DESCRICAO", aDescricao)
                  ->ParamString("SIGLA", aSigla);
    ds->SetParams(ds->Parametros() +
                  TParametros{TParametro{"VALOR", TTipoParametro::tpFloat, aValor}});
    ds->ExecSQL();
  }
  // "ID|DESCRICAO|SIGLA|ATIVO|VALOR|OBS" of every row, by ID.
  QStringList Linhas() {
    TTabelaMemoria t;
    TFactoryDataset::New()
        ->Connection(fBanco.Conexao)
        ->Sql(QStringLiteral(
            "SELECT ID, DESCRICAO, SIGLA, ATIVO, VALOR, OBS FROM TB_TESTE ORDER BY ID"))
        ->OpenSQL(&t);
    QStringList linhas;
    for (t.First(); !t.Eof(); t.Next()) {
      QStringList c;
      for (int i = 0; i < t.QtdeCampos(); ++i)
        c << (t.Campo(i)->IsNulo() ? QStringLiteral("<null>") : t.Campo(i)->AsString().trimmed());
      linhas << c.join('|');
    }
    return linhas;
  }
  TBancoTeste fBanco;
};

class PadraoTest : public ::testing::TestWithParam<TTipoBanco> {
protected:
  void SetUp() override {
    TfrmWindowsAlert::doLimpaGanchos();
    TfrmWindowsAlert::doLimpaHistorico();
    TfrmPadraoCadastro::doDefineGanchoExibicao(nullptr);
    fBase = std::make_unique<TBaseRegistro>(GetParam());
  }
  void TearDown() override {
    TfrmPadraoCadastro::doDefineGanchoExibicao(nullptr);
    THelperRegistro::doDefineGanchoAntesInserir(nullptr);
    TfrmWindowsAlert::doLimpaGanchos();
    fJanela.reset();
    fBase.reset();
  }
  TfrmTesteConsulta &Janela(TRegraChave aRegra = TRegraChave::rcProximoNumero) {
    fJanela = std::make_unique<TfrmTesteConsulta>(nullptr, aRegra);
    fJanela->resize(1000, 600);
    fJanela->show();
    return *fJanela;
  }
  // Runs aAcao on the next edit window once it is on screen.
  static void NoCadastro(std::function<void(TfrmTesteCadastro &)> aAcao) {
    TfrmPadraoCadastro::doDefineGanchoExibicao(
        [aAcao = std::move(aAcao)](TfrmPadraoCadastro &aJanela) {
          TfrmPadraoCadastro::doDefineGanchoExibicao(nullptr);
          aAcao(dynamic_cast<TfrmTesteCadastro &>(aJanela));
          // A window the step left open fails the test instead of hanging it.
          if (aJanela.isVisible()) aJanela.done(-1);
        });
  }
  // The editor that has the focus (a spin box's inner line edit counts as the spin box).
  static QString NomeFoco(QWidget *aJanela) {
    QWidget *w = aJanela->focusWidget();
    while (w && w->objectName().startsWith("qt_"))
      w = w->parentWidget();
    return w ? w->objectName() : QString();
  }
  static QStringList Descricoes(TTabelaMemoria *aCDS) {
    QStringList d;
    for (int i = 0; i < aCDS->RecordCount(); ++i)
      d << aCDS->ValorLinha(i, aCDS->FieldByName("DESCRICAO")->Indice()).toString();
    return d;
  }
  std::unique_ptr<TBaseRegistro> fBase;
  std::unique_ptr<TfrmTesteConsulta> fJanela;
};

TEST_P(PadraoTest, IncluirFechadoOuCanceladoNaoDeixaLinha) {
  TfrmTesteConsulta &j = Janela();
  EXPECT_EQ(j.objectName(), "frmTesteConsulta");
  EXPECT_TRUE(j.grdRegistro()->lblSemRegistros()->isVisible());
  EXPECT_EQ(j.grdRegistro()->lblSemRegistros()->text(), "Não existem registros");

  // Close image after typing.
  NoCadastro([](TfrmTesteCadastro &c) {
    QTest::keyClicks(c.edtDescricao, "DIGITADO");
    QTest::mouseClick(c.imgFechar(), Qt::LeftButton);
    EXPECT_FALSE(c.isVisible());
    EXPECT_EQ(c.result(), QDialog::Rejected);
  });
  j.btnIncluir()->click();
  EXPECT_EQ(j.cdsRegistro->RecordCount(), 0);
  EXPECT_EQ(j.cdsRegistro->Estado(), TEstadoTabela::etBrowse);
  EXPECT_TRUE(j.grdRegistro()->lblSemRegistros()->isVisible());

  // Esc is Cancel too.
  NoCadastro([](TfrmTesteCadastro &c) {
    QTest::keyClicks(c.edtDescricao, "OUTRO");
    QTest::keyClick(c.edtDescricao, Qt::Key_Escape);
    EXPECT_FALSE(c.isVisible());
  });
  j.btnIncluir()->click();
  EXPECT_EQ(j.cdsRegistro->RecordCount(), 0);
  EXPECT_TRUE(fBase->Linhas().isEmpty());
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty());
}

TEST_P(PadraoTest, IncluirEditarExcluirComChavesConsecutivas) {
  TfrmTesteConsulta &j = Janela();
  for (const char *descricao : {"PRIMEIRO", "SEGUNDO"}) {
    NoCadastro([descricao](TfrmTesteCadastro &c) {
      EXPECT_EQ(c.Modo(), TModoCadastro::Inclusao);
      EXPECT_TRUE(c.edtCodigo->isReadOnly()); // next number: drawn at GRAVAR
      EXPECT_TRUE(c.chkAtivo->isChecked());   // the list's new-row default
      QTest::keyClicks(c.edtDescricao, descricao);
      c.btnGravar()->click();
      EXPECT_EQ(c.result(), QDialog::Accepted);
    });
    j.btnIncluir()->click();
  }
  EXPECT_EQ(fBase->Linhas(),
            QStringList({"1|PRIMEIRO|<null>|S|<null>|<null>", "2|SEGUNDO|<null>|S|<null>|<null>"}));
  EXPECT_EQ(Descricoes(j.cdsRegistro), QStringList({"PRIMEIRO", "SEGUNDO"}));
  EXPECT_FALSE(j.grdRegistro()->lblSemRegistros()->isVisible());
  EXPECT_EQ(j.Modelo()->data(j.Modelo()->index(0, j.Modelo()->ColunaCampo("ID"))).toString(),
            "000001");

  // Editar on the first row: only the changed field reaches the UPDATE; the untouched
  // VALOR and OBS stay NULL although their editors show 0 and an empty text.
  j.grdRegistro()->setCurrentIndex(j.Modelo()->index(0, 2));
  NoCadastro([](TfrmTesteCadastro &c) {
    EXPECT_EQ(c.Modo(), TModoCadastro::Edicao);
    EXPECT_EQ(c.edtDescricao->text(), "PRIMEIRO");
    EXPECT_EQ(c.edtCodigo->text(), "1");
    c.edtDescricao->setText("PRIMEIRO ALTERADO");
    c.cbxSigla->setCurrentText("KG");
    c.btnGravar()->click();
  });
  emit j.grdRegistro()->BotaoAcionado(j.Modelo()->ColunaBotao("Editar"), 0);
  EXPECT_EQ(fBase->Linhas(), QStringList({"1|PRIMEIRO ALTERADO|KG|S|<null>|<null>",
                                          "2|SEGUNDO|<null>|S|<null>|<null>"}));

  // Editar cancelled changes nothing, in the database or in the list.
  NoCadastro([](TfrmTesteCadastro &c) {
    c.edtDescricao->setText("NAO GRAVAR");
    QTest::mouseClick(c.imgFechar(), Qt::LeftButton);
  });
  emit j.grdRegistro()->BotaoAcionado(j.Modelo()->ColunaBotao("Editar"), 1);
  EXPECT_EQ(Descricoes(j.cdsRegistro), QStringList({"PRIMEIRO ALTERADO", "SEGUNDO"}));
  EXPECT_EQ(fBase->Linhas().size(), 2);
  EXPECT_TRUE(fBase->Linhas()[1].startsWith("2|SEGUNDO|"));

  // Excluir: No keeps the row; Yes removes it at once, and ATUALIZAR does not bring it back.
  TfrmWindowsAlert::doDefineProximaResposta(mrNo);
  emit j.grdRegistro()->BotaoAcionado(j.Modelo()->ColunaBotao("Excluir"), 1);
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico()[0].Tipo, tmQuestion);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico()[0].Titulo, "CONFIRMAÇÃO");
  EXPECT_EQ(TfrmWindowsAlert::doHistorico()[0].Mensagem, "Deseja Excluir esse Registro ?");
  EXPECT_EQ(j.cdsRegistro->RecordCount(), 2);
  EXPECT_EQ(fBase->Linhas().size(), 2);

  const int pesquisas = j.fPesquisas;
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  emit j.grdRegistro()->BotaoAcionado(j.Modelo()->ColunaBotao("Excluir"), 1);
  EXPECT_EQ(j.fPesquisas, pesquisas); // removed from the list without searching again
  EXPECT_EQ(Descricoes(j.cdsRegistro), QStringList({"PRIMEIRO ALTERADO"}));
  EXPECT_EQ(fBase->Linhas(), QStringList({"1|PRIMEIRO ALTERADO|KG|S|<null>|<null>"}));
  j.btnAtualizar()->click();
  EXPECT_EQ(Descricoes(j.cdsRegistro), QStringList({"PRIMEIRO ALTERADO"}));

  // The next number goes on from the highest key, not from the row count.
  NoCadastro([](TfrmTesteCadastro &c) {
    QTest::keyClicks(c.edtDescricao, "TERCEIRO");
    c.btnGravar()->click();
  });
  j.btnIncluir()->click();
  EXPECT_TRUE(fBase->Linhas().last().startsWith("2|TERCEIRO|"));
}

struct TCasoPesquisa {
  const char *Nome;
  QString Termo;
  QStringList Esperado;
};

TEST_P(PadraoTest, PesquisaACadaTeclaComTermoVinculado) {
  fBase->doInsere(1, "PARAFUSO SEXTAVADO", "UN");
  fBase->doInsere(2, "CAIXA D'AGUA 500L", "CX");
  fBase->doInsere(3, "PORCA", "UN");
  fBase->doInsere(4, "ARRUELA", "PC");
  TfrmTesteConsulta &j = Janela();
  EXPECT_EQ(j.cdsRegistro->RecordCount(), 4);
  EXPECT_EQ(j.fPesquisas, 1); // on show

  // Typed lower case becomes upper case, and every keystroke searches again.
  j.edtPesquisar()->setFocus();
  QTest::keyClicks(j.edtPesquisar(), "par");
  EXPECT_EQ(j.edtPesquisar()->text(), "PAR");
  EXPECT_EQ(j.fTermos.mid(1), QStringList({"P", "PA", "PAR"}));
  EXPECT_EQ(Descricoes(j.cdsRegistro), QStringList({"PARAFUSO SEXTAVADO"}));

  const TCasoPesquisa casos[] = {
      {"Aspas", "D'AGUA", {"CAIXA D'AGUA 500L"}},
      // Longer than SIGLA (6): Firebird must not cut the pattern to the column's size.
      {"MaiorQueAColuna", "CAIXA D'AGUA 500L", {"CAIXA D'AGUA 500L"}},
      {"InjecaoNaoListaTudo", "' OR '1'='1", {}},
      {"ComentarioEPontoEVirgula", "PORCA'; --", {}},
      {"PrefixoDaSigla", "C", {"CAIXA D'AGUA 500L", "PORCA"}},
      {"SiglaSoPeloInicio", "N", {}}, // "UN" holds an N, but not at the start
      {"Espacos", "   ", {"ARRUELA", "CAIXA D'AGUA 500L", "PARAFUSO SEXTAVADO", "PORCA"}},
      {"Limpo", "", {"ARRUELA", "CAIXA D'AGUA 500L", "PARAFUSO SEXTAVADO", "PORCA"}},
  };
  for (const TCasoPesquisa &caso : casos) {
    SCOPED_TRACE(caso.Nome);
    j.edtPesquisar()->setText(caso.Termo);
    EXPECT_EQ(Descricoes(j.cdsRegistro), caso.Esperado);
    EXPECT_EQ(j.grdRegistro()->lblSemRegistros()->isVisible(), caso.Esperado.isEmpty());
  }
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty());
}

TEST_P(PadraoTest, ErroAoGravarMantemJanelaEValoresDigitados) {
  fBase->doInsere(1, "EXISTENTE");
  TfrmTesteConsulta &j = Janela();
  NoCadastro([&](TfrmTesteCadastro &c) {
    // A failing check: "ERRO" with its text, the window stays, nothing is written.
    TfrmWindowsAlert::doDefineProximaResposta(mrOk);
    c.edtValor->setValue(12.5);
    c.btnGravar()->click();
    EXPECT_TRUE(c.isVisible());
    ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
    EXPECT_EQ(TfrmWindowsAlert::doHistorico()[0].Tipo, tmDanger);
    EXPECT_EQ(TfrmWindowsAlert::doHistorico()[0].Titulo, "ERRO");
    EXPECT_EQ(TfrmWindowsAlert::doHistorico()[0].Mensagem, "Informe a descrição !");
    EXPECT_TRUE(j.cdsRegistro->IsInserindo());
    EXPECT_DOUBLE_EQ(c.edtValor->value(), 12.5);

    // A database error (DESCRICAO is unique): same, and the row still holds what was typed;
    // no other number is tried for an error that is not a taken key.
    TfrmWindowsAlert::doDefineProximaResposta(mrOk);
    c.edtDescricao->setText("EXISTENTE");
    c.btnGravar()->click();
    EXPECT_TRUE(c.isVisible());
    ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 2);
    EXPECT_EQ(TfrmWindowsAlert::doHistorico()[1].Titulo, "ERRO");
    EXPECT_TRUE(TfrmWindowsAlert::doHistorico()[1].Mensagem.startsWith("Erro [EXECUTAR SQL]"));
    EXPECT_TRUE(j.cdsRegistro->IsInserindo());
    EXPECT_EQ(j.cdsRegistro->FieldByName("DESCRICAO")->AsString(), "EXISTENTE");
    EXPECT_DOUBLE_EQ(j.cdsRegistro->FieldByName("VALOR")->AsFloat(), 12.5);
    EXPECT_TRUE(j.cdsRegistro->FieldByName("ID")->IsNulo());
    EXPECT_EQ(c.edtDescricao->text(), "EXISTENTE");

    // A silent abort: no dialog, the window stays.
    c.edtDescricao->setText("ABORTAR");
    c.btnGravar()->click();
    EXPECT_TRUE(c.isVisible());
    EXPECT_EQ(TfrmWindowsAlert::doHistorico().size(), 2);

    // Corrected, the same window saves.
    c.edtDescricao->setText("NOVO");
    c.btnGravar()->click();
    EXPECT_FALSE(c.isVisible());
  });
  j.btnIncluir()->click();
  EXPECT_EQ(fBase->Linhas(), QStringList({"1|EXISTENTE|<null>|<null>|<null>|<null>",
                                          "2|NOVO|<null>|S|12.5|<null>"}));
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().size(), 2);
}

TEST_P(PadraoTest, DuplicarCopiaORegistroComNovaChave) {
  fBase->doInsere(7, "ORIGINAL", "CX", 3.25);
  TfrmTesteConsulta &j = Janela();
  // The column's format, also where the driver hands the number over as text (SQLite).
  EXPECT_EQ(j.Modelo()->data(j.Modelo()->index(0, j.Modelo()->ColunaCampo("VALOR"))).toString(),
            "3,25");
  const int duplicar = j.Modelo()->ColunaBotao("Duplicar");
  ASSERT_EQ(duplicar, 2);
  EXPECT_EQ(j.Modelo()->headerData(0, Qt::Horizontal).toString(), "Editar");
  EXPECT_EQ(j.Modelo()->headerData(1, Qt::Horizontal).toString(), "Excluir");

  // Answered No: nothing opens.
  TfrmWindowsAlert::doDefineProximaResposta(mrNo);
  emit j.grdRegistro()->BotaoAcionado(duplicar, 0);
  EXPECT_EQ(j.cdsRegistro->RecordCount(), 1);
  EXPECT_EQ(j.cdsRegistro->Estado(), TEstadoTabela::etBrowse);

  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  NoCadastro([](TfrmTesteCadastro &c) {
    EXPECT_EQ(c.Modo(), TModoCadastro::Duplicacao);
    EXPECT_EQ(c.edtDescricao->text(), "ORIGINAL");
    EXPECT_EQ(c.cbxSigla->currentText(), "CX");
    EXPECT_DOUBLE_EQ(c.edtValor->value(), 3.25);
    c.edtDescricao->setText("COPIA");
    c.btnGravar()->click();
  });
  emit j.grdRegistro()->BotaoAcionado(duplicar, 0);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Mensagem,
            "Deseja duplicar o registro \"ORIGINAL\" ?");
  EXPECT_EQ(fBase->Linhas(),
            QStringList({"7|ORIGINAL|CX|<null>|3.25|<null>", "8|COPIA|CX|<null>|3.25|<null>"}));
}

TEST_P(PadraoTest, TeclasNaJanelaDeCadastro) {
  TfrmTesteConsulta &j = Janela();
  QStringList percurso;
  NoCadastro([&](TfrmTesteCadastro &c) {
    QWidget *foco = c.focusWidget();
    ASSERT_NE(foco, nullptr);
    EXPECT_EQ(NomeFoco(&c), "edtDescricao"); // the read-only code is skipped
    QTest::keyClicks(foco, "TECLADO");
    // Enter walks the fields; in the multi-line text Enter is a new line, Ctrl+Enter leaves.
    for (int i = 0; i < 5; ++i) {
      QTest::keyClick(c.focusWidget(), Qt::Key_Return);
      percurso << NomeFoco(&c);
    }
    QTest::keyClicks(c.focusWidget(), "A");
    QTest::keyClick(c.focusWidget(), Qt::Key_Return);
    QTest::keyClicks(c.focusWidget(), "B");
    EXPECT_EQ(c.memObs->toPlainText(), "A\nB");
    QTest::keyClick(c.focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(c.focusWidget(), c.btnGravar());
    QTest::keyClick(c.btnGravar(), Qt::Key_Return); // Enter on GRAVAR saves
    EXPECT_FALSE(c.isVisible());
  });
  j.btnIncluir()->click();
  // The date stays blank (NULL) when the operator passes over it.
  EXPECT_EQ(percurso, QStringList({"cbxSigla", "edtValor", "dtCadastro", "chkAtivo", "memObs"}))
      << percurso.join(',').toStdString();
  EXPECT_EQ(fBase->Linhas(), QStringList({"1|TECLADO|<null>|S|<null>|A\nB"}));
}

TEST_P(PadraoTest, GradeUsadaSemMouse) {
  fBase->doInsere(1, "ALFA");
  fBase->doInsere(2, "BETA");
  fBase->doInsere(3, "GAMA");
  TfrmTesteConsulta &j = Janela();
  TGradeConsulta *grade = j.grdRegistro();

  // From the search field Down goes to the grid; Down again moves the row.
  QTest::keyClick(j.edtPesquisar(), Qt::Key_Down);
  EXPECT_EQ(j.focusWidget(), grade);
  QTest::keyClick(grade, Qt::Key_Down);
  EXPECT_EQ(grade->currentIndex().row(), 1);
  EXPECT_EQ(j.cdsRegistro->FieldByName("DESCRICAO")->AsString(), "BETA");

  // Enter on a row: Editar on that row.
  QString editado;
  NoCadastro([&](TfrmTesteCadastro &c) {
    editado = c.edtDescricao->text();
    c.reject();
  });
  QTest::keyClick(grade, Qt::Key_Return);
  EXPECT_EQ(editado, "BETA");

  // Delete: Excluir with its question.
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  QTest::keyClick(grade, Qt::Key_Delete);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Titulo, "CONFIRMAÇÃO");
  EXPECT_EQ(Descricoes(j.cdsRegistro), QStringList({"ALFA", "GAMA"}));

  // Insert: INCLUIR.
  TModoCadastro modo = TModoCadastro::Edicao;
  NoCadastro([&](TfrmTesteCadastro &c) {
    modo = c.Modo();
    c.reject();
  });
  QTest::keyClick(grade, Qt::Key_Insert);
  EXPECT_EQ(modo, TModoCadastro::Inclusao);
  EXPECT_EQ(j.cdsRegistro->RecordCount(), 2);

  // Typing in the grid goes on in the search field.
  grade->setFocus();
  QTest::keyClicks(grade, "g");
  EXPECT_EQ(j.edtPesquisar()->text(), "G");
  EXPECT_EQ(Descricoes(j.cdsRegistro), QStringList({"GAMA"}));
}

TEST_P(PadraoTest, ChaveDigitadaRepetidaNaoTentaOutra) {
  fBase->doInsere(5, "CINCO");
  TfrmTesteConsulta &j = Janela(TRegraChave::rcDigitada);
  NoCadastro([](TfrmTesteCadastro &c) {
    EXPECT_FALSE(c.edtCodigo->isReadOnly());
    TfrmWindowsAlert::doDefineProximaResposta(mrOk);
    c.edtCodigo->setText("5");
    c.edtDescricao->setText("OUTRO CINCO");
    c.btnGravar()->click();
    EXPECT_TRUE(c.isVisible());
    c.edtCodigo->setText("6");
    c.btnGravar()->click();
    EXPECT_FALSE(c.isVisible());
  });
  j.btnIncluir()->click();
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  EXPECT_EQ(fBase->Linhas(), QStringList({"5|CINCO|<null>|<null>|<null>|<null>",
                                          "6|OUTRO CINCO|<null>|S|<null>|<null>"}));
  // Editing a typed key is not offered: the UPDATE would find no row to change.
  NoCadastro([](TfrmTesteCadastro &c) {
    EXPECT_TRUE(c.edtCodigo->isReadOnly());
    c.reject();
  });
  emit j.grdRegistro()->BotaoAcionado(0, 0);
}

TEST_P(PadraoTest, ExclusaoRecusadaOuInterrompidaMantemALinha) {
  fBase->doInsere(1, "REFERENCIADO");
  fBase->doInsere(2, "PROTEGIDO");
  TfrmTesteConsulta &j = Janela();
  j.fAntesExcluir = [](TTabelaMemoria *aCDS) {
    if (aCDS->FieldByName("ID")->AsInteger() == 1)
      throw EVelarix("Registro em uso em notas fiscais !");
    throw EAbortSilencioso(); // the user was told already
  };
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  emit j.grdRegistro()->BotaoAcionado(1, 1); // REFERENCIADO (ordered by description)
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  emit j.grdRegistro()->BotaoAcionado(1, 0); // PROTEGIDO
  const auto &historico = TfrmWindowsAlert::doHistorico();
  ASSERT_EQ(historico.size(), 3);
  EXPECT_EQ(historico[1].Titulo, "ERRO");
  EXPECT_EQ(historico[1].Mensagem, "Registro em uso em notas fiscais !");
  EXPECT_EQ(historico[2].Titulo, "CONFIRMAÇÃO"); // and nothing after the silent abort
  EXPECT_EQ(Descricoes(j.cdsRegistro), QStringList({"PROTEGIDO", "REFERENCIADO"}));
  EXPECT_EQ(fBase->Linhas().size(), 2);
}

// A host like the main window: FECHAR asks it to remove the window by its name.
class THospedeiro : public QWidget {
  Q_OBJECT
public:
  QStringList fRemovidos;
  Q_INVOKABLE void doRemoveFormulario(const QString &aForm) { fRemovidos << aForm; }
};

TEST_P(PadraoTest, FecharPedeAoHospedeiroQueRemovaAJanela) {
  THospedeiro hospedeiro;
  auto *janela = new TfrmTesteConsulta(&hospedeiro);
  hospedeiro.show();
  janela->btnFechar()->click();
  EXPECT_EQ(hospedeiro.fRemovidos, QStringList({"frmTesteConsulta"}));
}

INSTANTIATE_TEST_SUITE_P(Bancos, PadraoTest,
                         ::testing::Values(TTipoBanco::tbSQLite, TTipoBanco::tbFirebird,
                                           TTipoBanco::tbPostgreSQL),
                         [](const auto &aInfo) { return std::string(NomeTipo(aInfo.param)); });

// ---------------------------------------------------------------- next number on a shared server

class ProximoNumeroTest : public ::testing::Test {
protected:
  void TearDown() override {
    THelperRegistro::doDefineGanchoAntesInserir(nullptr);
    TfrmPadraoCadastro::doDefineGanchoExibicao(nullptr);
    TfrmWindowsAlert::doLimpaGanchos();
  }
};

TEST_F(ProximoNumeroTest, NumeroTomadoPorOutroOperadorPassaAoSeguinte) {
  TBaseRegistro base(TTipoBanco::tbPostgreSQL);
  base.doInsere(1, "UM");
  const iConexaoPtr outro = base.fBanco.doNovaConexao();
  // Between our MAX and our INSERT another operator saves with the same number, twice.
  QList<qlonglong> sorteados;
  THelperRegistro::doDefineGanchoAntesInserir([&](const QVariant &aChave) {
    sorteados << aChave.toLongLong();
    if (sorteados.size() <= 2)
      base.doInsere(aChave.toLongLong(), "DO OUTRO " + aChave.toString(), QString(), QVariant(),
                    outro);
  });
  TfrmWindowsAlert::doLimpaHistorico();
  TfrmTesteConsulta janela;
  janela.show();
  TfrmPadraoCadastro::doDefineGanchoExibicao([](TfrmPadraoCadastro &c) {
    TfrmPadraoCadastro::doDefineGanchoExibicao(nullptr);
    c.findChild<QLineEdit *>("edtDescricao")->setText("MEU");
    c.btnGravar()->click();
    if (c.isVisible()) c.done(-1);
  });
  janela.btnIncluir()->click();
  EXPECT_EQ(sorteados, QList<qlonglong>({2, 3, 4}));
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty());
  EXPECT_EQ(
      base.Linhas(),
      QStringList({"1|UM|<null>|<null>|<null>|<null>", "2|DO OUTRO 2|<null>|<null>|<null>|<null>",
                   "3|DO OUTRO 3|<null>|<null>|<null>|<null>", "4|MEU|<null>|S|<null>|<null>"}));
  EXPECT_TRUE(janela.cdsRegistro->Locate("DESCRICAO", {"MEU"}));
  EXPECT_EQ(janela.cdsRegistro->FieldByName("ID")->AsInteger(), 4);
}

TEST_F(ProximoNumeroTest, DuasConexoesGravandoAoMesmoTempo) {
  TBaseRegistro base(TTipoBanco::tbPostgreSQL);
  constexpr int POR_CONEXAO = 25;
  std::latch largada(2);
  QStringList erros[2];
  QList<qlonglong> chaves[2];
  auto operador = [&](int aQuem) {
    // Each operator has its own connection, made in its own thread.
    const iConexaoPtr conexao = base.fBanco.doNovaConexao();
    TTabelaMemoria tabela;
    TServiceTeste::doConsultar(QStringLiteral("-nada-"), &tabela, conexao);
    largada.arrive_and_wait();
    for (int i = 0; i < POR_CONEXAO; ++i) {
      try {
        tabela.Append();
        tabela.FieldByName("DESCRICAO")
            ->doAtribui(QStringLiteral("OPERADOR %1 - %2").arg(aQuem).arg(i));
        chaves[aQuem] << THelperRegistro::doGravar("TB_TESTE", &tabela, "ID",
                                                   TRegraChave::rcProximoNumero, conexao)
                             .toLongLong();
      } catch (const std::exception &e) {
        tabela.Cancel();
        erros[aQuem] << MensagemDaExcecao(e);
      }
    }
    conexao->Desconectar();
  };
  std::thread a(operador, 0), b(operador, 1);
  a.join();
  b.join();
  EXPECT_TRUE(erros[0].isEmpty()) << erros[0].join('\n').toStdString();
  EXPECT_TRUE(erros[1].isEmpty()) << erros[1].join('\n').toStdString();
  std::set<qlonglong> todas(chaves[0].begin(), chaves[0].end());
  todas.insert(chaves[1].begin(), chaves[1].end());
  EXPECT_EQ(todas.size(), size_t(2 * POR_CONEXAO));
  EXPECT_EQ(base.Linhas().size(), 2 * POR_CONEXAO);
  if (!todas.empty()) {
    EXPECT_EQ(*todas.begin(), 1);
    EXPECT_EQ(*todas.rbegin(), 2 * POR_CONEXAO);
  }
}

TEST(CadastroTest, BarraDoTopoArrastaAJanela) {
  TfrmTesteCadastro c;
  c.show();
  const QPoint antes = c.pos();
  QTest::mousePress(c.pnlTopo(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 20));
  QTest::mouseMove(c.pnlTopo(), QPoint(140, 70));
  QTest::mouseRelease(c.pnlTopo(), Qt::LeftButton, Qt::NoModifier, QPoint(140, 70));
  EXPECT_EQ(c.pos() - antes, QPoint(100, 50));
}

// ---------------------------------------------------------------- search condition

TEST(PesquisaTest, CondicaoComUmParametroPorColuna) {
  const QList<TColunaPesquisa> colunas{
      {"RAZAO_SOCIAL"}, {"CNPJ", TModoPesquisa::mpPrefixo}, {"ID_UNIDADE", TModoPesquisa::mpIgual}};
  const TCondicaoPesquisa c =
      THelperPesquisa::doMontaCondicao(colunas, "  O'HARA  ", TTipoBanco::tbPostgreSQL);
  EXPECT_EQ(c.Sql, "(RAZAO_SOCIAL LIKE :PESQUISA_1 OR CNPJ LIKE :PESQUISA_2 OR ID_UNIDADE = "
                   ":PESQUISA_3)");
  ASSERT_EQ(c.Parametros.size(), 3);
  EXPECT_EQ(c.Parametros[0].Valor.toString(), "%O'HARA%");
  EXPECT_EQ(c.Parametros[1].Valor.toString(), "O'HARA%");
  EXPECT_EQ(c.Parametros[2].Valor.toString(), "O'HARA");
  EXPECT_FALSE(c.Sql.contains("HARA"));
  EXPECT_TRUE(THelperPesquisa::doMontaCondicao({{"A"}}, " ").IsVazia());
  // Firebird: each placeholder cast to its pattern's size.
  EXPECT_EQ(THelperPesquisa::doMontaCondicao(colunas, "AB", TTipoBanco::tbFirebird).Sql,
            "(RAZAO_SOCIAL LIKE CAST(:PESQUISA_1 AS VARCHAR(4)) OR CNPJ LIKE CAST(:PESQUISA_2 AS "
            "VARCHAR(3)) OR ID_UNIDADE = CAST(:PESQUISA_3 AS VARCHAR(2)))");
}

} // namespace

#include "test_padrao_cadastro.moc"
