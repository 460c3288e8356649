// A small register for the tests of the list and edit window bases: table TB_TESTE
// (ID, DESCRICAO unique, SIGLA, ATIVO, VALOR, DATA_CADASTRO, OBS) on a real database, its
// service (search with bound parameters, delete by key) and a concrete list and edit
// window built the way every register's windows are.
#pragma once

#include "core/Helper.Excecao.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Helper.Pesquisa.h"
#include "db/Service.Geral.h"
#include "widgets/Formulario.PadraoCadastro.h"
#include "widgets/Formulario.PadraoConsulta.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <ostream>

// Readable texts in test failures.
inline void PrintTo(const QString &aTexto, std::ostream *aSaida) {
  *aSaida << '"' << aTexto.toStdString() << '"';
}

// Tests run this text to create the table. Column names must match the select list of
// TServiceTeste and the fields of both windows below. UNIQUE on DESCRICAO makes the database
// refuse a second row with the same description, for instance a duplicate saved unchanged.
inline const char *SQL_TB_TESTE =
    "CREATE TABLE TB_TESTE (ID INTEGER NOT NULL PRIMARY KEY, DESCRICAO VARCHAR(60) NOT NULL"
    " UNIQUE, SIGLA VARCHAR(6), ATIVO CHAR(1), VALOR DOUBLE PRECISION, DATA_CADASTRO DATE,"
    " OBS VARCHAR(200))";

// The queries behind the list window. They are static and keep no state; unless a connection is
// passed to the search, they go through dmDados()->fConexao, so the data module must have been
// created first.
class TServiceTeste {
public:
  static void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS,
                          iConexaoPtr aConexao = nullptr) {
    // A null aConexao falls back to the shared connection; a test can pass its own to search
    // elsewhere.
    auto ds = TFactoryDataset::New()
                  ->Connection(aConexao ? aConexao : dmDados()->fConexao)
                  ->Select(QStringLiteral("ID, DESCRICAO, SIGLA, ATIVO, VALOR, DATA_CADASTRO, OBS"))
                  ->From(QStringLiteral("TB_TESTE"));
    // The filter is added before the ordering and before OpenSQL, since it has to be part of the
    // statement that is run. SIGLA asks for mpPrefixo, while DESCRICAO keeps the default mode of
    // the helper.
    THelperPesquisa::doAplica(ds, {{"DESCRICAO"}, {"SIGLA", TModoPesquisa::mpPrefixo}}, aTermo);
    ds->OrderAsc(QStringLiteral("DESCRICAO"))->OpenSQL(aCDS);
    // Done after OpenSQL, when the result's fields are there to be looked up. It marks ID as the
    // key of the list.
    aCDS->FieldByName(QStringLiteral("ID"))->doDefineMarcas(mcChave);
  }
  // Loads one complete row by key; an unknown aId leaves the result without rows. The Duplicar
  // button uses it to fetch its source record.
  static void doConsultarPorId(qlonglong aId, TTabelaMemoria *aCDS) {
    TFactoryDataset::New()
        ->Connection(dmDados()->fConexao)
        ->Select(QStringLiteral("*"))
        ->From(QStringLiteral("TB_TESTE"))
        ->Where(QStringLiteral("ID = :ID"))
        ->ParamInteger(QStringLiteral("ID"), aId)
        ->OpenSQL(aCDS);
  }
  // The key is bound as a parameter. Deleting an aId that does not exist affects no row.
  static void doExcluir(qlonglong aId) {
    TFactoryDataset::New()
        ->Connection(dmDados()->fConexao)
        ->Sql(QStringLiteral("DELETE FROM TB_TESTE WHERE ID = :ID"))
        ->ParamInteger(QStringLiteral("ID"), aId)
        ->ExecSQL();
  }
};

// Edit window over TB_TESTE. The constructor ties each widget to a column through doAdicionaCampo,
// and doValidar can refuse the record by throwing. aRegra is handed on unchanged, so a test
// chooses the key rule.
class TfrmTesteCadastro : public TfrmPadraoCadastro {
public:
  explicit TfrmTesteCadastro(QWidget *aPai = nullptr,
                             TRegraChave aRegra = TRegraChave::rcProximoNumero)
      : TfrmPadraoCadastro(aPai) {
    setObjectName(QStringLiteral("frmTesteCadastro"));
    doDefineTitulo(QStringLiteral("CADASTRO DE TESTE"));
    doDefineTabela(QStringLiteral("TB_TESTE"), QStringLiteral("ID"), aRegra);
    edtCodigo = doAdicionaCampo<QLineEdit>("edtCodigo", "CÓDIGO", "ID", 0, 0);
    edtDescricao = doAdicionaCampo<QLineEdit>("edtDescricao", "DESCRIÇÃO", "DESCRICAO", 0, 1, 2);
    cbxSigla = doAdicionaCampo<QComboBox>("cbxSigla", "SIGLA", "SIGLA", 1, 0);
    cbxSigla->addItems({QStringLiteral("UN"), QStringLiteral("CX"), QStringLiteral("KG")});
    edtValor = doAdicionaCampo<QDoubleSpinBox>("edtValor", "VALOR", "VALOR", 1, 1);
    // QDoubleSpinBox stops at 99.99 by default and clamps larger values, so 1234.50 would turn
    // into 99.99 without this.
    edtValor->setMaximum(1e9);
    dtCadastro = doAdicionaCampo<QDateEdit>("dtCadastro", "CADASTRO", "DATA_CADASTRO", 1, 2);
    chkAtivo = doAdicionaCampo<QCheckBox>("chkAtivo", QString(), "ATIVO", 2, 0);
    // The field was added with an empty label because the check box shows its own caption.
    chkAtivo->setText(QStringLiteral("ATIVO"));
    memObs = doAdicionaCampo<QPlainTextEdit>("memObs", "OBSERVAÇÃO", "OBS", 3, 0, 3);
    memObs->setFixedHeight(70);
  }
  // Public so that tests can type into the widgets directly. The pointers have no initial value
  // and are valid only once the constructor has assigned them.
  QLineEdit *edtCodigo, *edtDescricao;
  QComboBox *cbxSigla;
  QDoubleSpinBox *edtValor;
  QDateEdit *dtCadastro;
  QCheckBox *chkAtivo;
  QPlainTextEdit *memObs;

protected:
  // Checks the record and not the widgets, so the typed values must already be in Registro(). A
  // description of only spaces is refused with a message. The exact text "ABORTAR" raises
  // EAbortSilencioso instead, giving tests a way to stop a save without a message; "abortar"
  // passes.
  void doValidar() override {
    const QString descricao = Registro()->FieldByName(QStringLiteral("DESCRICAO"))->AsString();
    if (descricao.trimmed().isEmpty()) throw EVelarix(QStringLiteral("Informe a descrição !"));
    if (descricao == QStringLiteral("ABORTAR")) throw EAbortSilencioso();
  }
};

// List window over the same table. Its overrides send searches and deletes to TServiceTeste,
// create the matching edit window and record what was searched.
class TfrmTesteConsulta : public TfrmPadraoConsulta {
public:
  explicit TfrmTesteConsulta(QWidget *aPai = nullptr,
                             TRegraChave aRegra = TRegraChave::rcProximoNumero)
      : TfrmPadraoConsulta(aPai), fRegra(aRegra) {
    setObjectName(QStringLiteral("frmTesteConsulta"));
    doDefineTitulo(QStringLiteral("CADASTRO - TESTE"));
    doDefineDicaPesquisa(QStringLiteral("DIGITE A DESCRIÇÃO OU A SIGLA"));
    doAdicionaColuna({QStringLiteral("ID"), QStringLiteral("Código"), 90,
                      Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("000000")});
    doAdicionaColuna({QStringLiteral("DESCRICAO"), QStringLiteral("Descrição"), 360});
    doAdicionaColuna({QStringLiteral("SIGLA"), QStringLiteral("Sigla"), 80, Qt::AlignCenter});
    doAdicionaColuna({QStringLiteral("VALOR"), QStringLiteral("Valor"), 120,
                      Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("##,##0.00")});
    // The lambdas read cdsRegistro when they run, not when the button is added, so they act on the
    // record current at that moment. doDuplicar gets the question and a loader that refetches the
    // row by ID.
    doAdicionaBotao(QStringLiteral("Duplicar"), QColor(0x16, 0xA0, 0x85), [this] {
      doDuplicar(QStringLiteral("Deseja duplicar o registro \"%1\" ?")
                     .arg(cdsRegistro->FieldByName(QStringLiteral("DESCRICAO"))->AsString()),
                 [this](TTabelaMemoria *aOrigem) {
                   TServiceTeste::doConsultarPorId(
                       cdsRegistro->FieldByName(QStringLiteral("ID"))->AsLargeInt(), aOrigem);
                 });
    });
  }
  // Both grow by one on each search, so a test can check how many searches ran and with which
  // terms.
  int fPesquisas = 0;
  QStringList fTermos;
  std::function<void(TTabelaMemoria *)> fAntesExcluir; // tests: a refused or silent delete

protected:
  // The call is recorded before the query runs, so a search that throws is still counted.
  void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) override {
    ++fPesquisas;
    fTermos << aTermo;
    TServiceTeste::doConsultar(aTermo, aCDS);
  }
  // Passes on fRegra, so the edit window follows the key rule given to the list.
  TfrmPadraoCadastro *doCriaCadastro() override { return new TfrmTesteCadastro(this, fRegra); }
  // A new record starts with ATIVO already set to "S"; the other fields are left untouched here.
  void doNovoRegistro(TTabelaMemoria *aCDS) override {
    aCDS->FieldByName(QStringLiteral("ATIVO"))->doAtribui(QStringLiteral("S"));
  }
  // The hook runs first, and an exception thrown from it skips the delete, leaving the row in the
  // table. When no hook is set the delete goes straight through.
  void doExcluirRegistro(TTabelaMemoria *aCDS) override {
    if (fAntesExcluir) fAntesExcluir(aCDS);
    TServiceTeste::doExcluir(aCDS->FieldByName(QStringLiteral("ID"))->AsLargeInt());
  }

private:
  TRegraChave fRegra;
};
