// The IBPT download window and the quick cClassTrib pick, driven offscreen as a user would:
// the download against a local HTTP server (progress to the end, the log lines, the counts,
// the refusal that keeps the old table), and the pick's filters and its inactive rows.
// With VELARIX_CAPTURAS set to a folder, the windows are also saved there as pictures.
#include "registers/Service.Ibpt.h"
#include "registers/ui/Formulario.CstCClassTribRapida.h"
#include "registers/ui/Formulario.IbptDownload.h"
#include "tests/registers/AmbienteRegistros.h"
#include "tests/widgets/AmbienteQt.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.PadraoConsulta.h"
#include "widgets/Formulario.Registro.h"

#include <QPushButton>
#include <QTabWidget>

#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>
#include <memory>

namespace {
// The path is built from the source folder fixed at compile time, so the fixture is found whatever
// folder the tests are started from.
const QString ARQUIVO_REAL =
    QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/ibpt/TabelaIBPTaxSP24.1.A.csv");

// Returns at once when VELARIX_CAPTURAS is unset or empty, so the calls can stay in the tests at
// no cost. The result of the save is not checked: a picture that cannot be written does not fail a
// test.
void Captura(QWidget *aJanela, const QString &aNome) {
  const QString pasta = qEnvironmentVariable("VELARIX_CAPTURAS");
  if (pasta.isEmpty()) return;
  QDir().mkpath(pasta);
  aJanela->grab().save(QDir(pasta).filePath(aNome + ".png"));
}

// A plain HTTP server over a folder standing in for the update server.
struct TServidorArquivos {
  // Declared before Http and therefore destroyed after it, so the folder being served outlives the
  // server process.
  QTemporaryDir Pasta;
  QProcess Http;
  QString Url;
  // Port 0 lets the system pick a free port, so the real number has to be read from the line the
  // server prints when it starts. The -u switch turns off Python's output buffering; without it
  // that line could stay in the child's buffer while this constructor waits.
  TServidorArquivos() {
    doNaoHerdarDescritores();
    Http.setWorkingDirectory(Pasta.path());
    Http.start("python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1"});
    Http.waitForStarted(10000);
    QString saida;
    static const QRegularExpression rePorta("port (\\d+)");
    while (!rePorta.match(saida).hasMatch() && Http.waitForReadyRead(10000))
      saida += QString::fromUtf8(Http.readAllStandardOutput());
    Url = "http://127.0.0.1:" + rePorta.match(saida).captured(1) + "/";
  }
  // Waits up to five seconds for the process to end before the members, the served folder among
  // them, are destroyed.
  ~TServidorArquivos() {
    Http.terminate();
    Http.waitForFinished(5000);
  }
  // Puts the content at the path the SP download is expected to request below Url. Truncate
  // replaces an earlier table, and the file is closed when f leaves scope, so its bytes are
  // flushed before a window asks for them.
  void Publica(const QByteArray &aConteudo) {
    QDir(Pasta.path()).mkpath("atualizacao/ibpt");
    QFile f(Pasta.path() + "/atualizacao/ibpt/TabelaIBPTaxSP.csv");
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(aConteudo);
  }
};

QByteArray Real() {
  QFile f(ARQUIVO_REAL);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Shows the window and waits for its task to end; returns the error text.
QString Executa(TfrmIbptDownload &w, bool aCapturaNoMeio = false) {
  // This text stays in place if Finalizado does not arrive in time, so a timeout shows up as a
  // mismatch in the caller's comparison and not as an empty, successful result.
  QString erro = QStringLiteral("<não terminou>");
  QEventLoop laco;
  QObject::connect(&w, &TfrmIbptDownload::Finalizado, &laco, [&](const QString &e) {
    erro = e;
    laco.quit();
  });
  bool capturado = false;
  if (aCapturaNoMeio)
    QObject::connect(w.pbProgresso, &QProgressBar::valueChanged, &w, [&](int v) {
      // Takes one picture, when the bar is past a third of a real row count. With a maximum of
      // 12097 the integer division gives 4032, so the first value from 4033 on triggers it. The
      // test on 100 skips the stages in which the bar still has a small range.
      if (!capturado && w.pbProgresso->maximum() > 100 && v > w.pbProgresso->maximum() / 3) {
        capturado = true;
        Captura(&w, "ibpt-download");
      }
    });
  // Upper bound of three minutes for the whole task. The loop is the timer's context object, so a
  // timer still pending when the loop is destroyed does not fire on it.
  QTimer::singleShot(180000, &laco, &QEventLoop::quit);
  w.show();
  laco.exec();
  return erro;
}
} // namespace

// Full run on the real table: serve it, point the settings at the local server, run the window,
// then compare the bar, the labels, the log, the table in memory and the database with the same
// 12097 rows.
TEST(JanelasTabelas, BaixaTabelaIbptComProgressoELog) {
  TAmbienteRegistros &a = TAmbienteRegistros::Ativa(TTipoBanco::tbFirebird);
  TServidorArquivos servidor;
  // Stops here when the server announced no port; otherwise the failure would appear later as an
  // unrelated download error.
  ASSERT_NE(servidor.Url, "http://127.0.0.1:/");
  servidor.Publica(Real());
  // The address and the state have to be in the settings before the window runs, because its
  // download depends on them. "SP" matches the file name that Publica writes.
  THelperIni::doGravaString("PARAMETROS", "URL_ATUALIZACAO", servidor.Url);
  THelperIni::doGravaString("PARAMETROS", TServiceIbpt::CHAVE_UF, "SP");
  // Emptied first, so that the 12097 rows counted at the end can come from nothing but this
  // download.
  TAmbienteRegistros::Exec("DELETE FROM TB_IBPT");

  TfrmIbptDownload w;
  // The table was just emptied, so a label reading "07" proves that the count comes from this
  // field and not from a query. It also shows the padding to two digits.
  w.fQtdeAtual = 7;
  // The window obtains its database connection through this factory, so it has to be set before
  // the window is run.
  w.fFabricaConexao = [&a] { return a.Banco->doNovaConexao(); };
  EXPECT_EQ(w.tmrIniciar->interval(), 2000);
  // An empty text from Finalizado means success. The picture in the middle of the run is requested
  // here.
  EXPECT_EQ(Executa(w, true), "");
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(w.pbProgresso->value(), w.pbProgresso->maximum());
  EXPECT_EQ(w.pbProgresso->maximum(), 12097);
  EXPECT_EQ(w.lblQtdeAtual->text(), "Qtde Atual: 07");
  EXPECT_EQ(w.lblQtdeAtualizada->text(), "Qtde Atualizada: 12097");
  // Splitting into lines makes contains compare whole lines, so a message with extra text around
  // it would not pass. The order of the messages is not checked.
  const QStringList log = w.mmLog->toPlainText().split('\n');
  for (const char *linha :
       {"Iniciando ...", "Verificando internet ...", "Iniciando Download ...",
        "Limpando dados da tabela atual ...", "Lendo 12097 de 12097 registros ...",
        "Download e Atualização finalizados com sucesso ..."})
    EXPECT_TRUE(log.contains(QString::fromUtf8(linha))) << linha;
  // Checks the copy held in the data module apart from the database count below: the rows could be
  // stored while that copy was still the old one.
  EXPECT_EQ(dmDados()->cdsIBPT->RecordCount(), 12097) << "the item calculation sees the new rows";
  EXPECT_EQ(TAmbienteRegistros::Inteiro("SELECT COUNT(*) FROM TB_IBPT"), 12097);
}

// Serves a table cut to its first 1000 lines and expects the same message in the signal, the alert
// and the log, with the stored row count unchanged.
TEST(JanelasTabelas, ArquivoCurtoMostraErroEMantemTabela) {
  TAmbienteRegistros &a = TAmbienteRegistros::Ativa(TTipoBanco::tbFirebird);
  // The count is compared with itself after the run, so the test does not depend on how many rows
  // earlier tests left.
  const qlonglong antes = TAmbienteRegistros::Inteiro("SELECT COUNT(*) FROM TB_IBPT");
  TServidorArquivos servidor;
  const QList<QByteArray> linhas = Real().split('\n');
  servidor.Publica(linhas.mid(0, 1000).join('\n'));
  THelperIni::doGravaString("PARAMETROS", "URL_ATUALIZACAO", servidor.Url);
  THelperIni::doGravaString("PARAMETROS", TServiceIbpt::CHAVE_UF, "SP");

  // The history is shared by the whole program. Clearing it makes last() refer to an alert of this
  // test, and the prepared mrOk answers that alert without a user.
  TfrmWindowsAlert::doLimpaHistorico();
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  TfrmIbptDownload w;
  w.fFabricaConexao = [&a] { return a.Banco->doNovaConexao(); };
  EXPECT_EQ(Executa(w), "Não existem registros de baixados !");
  // Fatal on purpose: calling last() on an empty list is not allowed.
  ASSERT_FALSE(TfrmWindowsAlert::doHistorico().isEmpty());
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Titulo, "ERRO");
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Mensagem, "Não existem registros de baixados !");
  EXPECT_TRUE(w.isVisible()) << "the window stays open";
  EXPECT_TRUE(w.mmLog->toPlainText().contains("Não existem registros de baixados !"));
  EXPECT_EQ(TAmbienteRegistros::Inteiro("SELECT COUNT(*) FROM TB_IBPT"), antes);
  w.imgFechar->setFocus();
  w.reject();
  EXPECT_EQ(w.result(), QDialog::Rejected);
}

TEST(JanelasTabelas, ConsultaRapidaFiltraERecusaInativo) {
  TAmbienteRegistros::Ativa(TTipoBanco::tbFirebird);
  // Done before the window is created, so that its query already loads 000004 as inactive.
  TAmbienteRegistros::Exec(
      "UPDATE TB_REF_CCLASSTRIB_IBS_CBS SET STATUS = 0 WHERE CCLASSTRIB = '000004'");
  TfrmConsultaRapidaCClasstrib w;
  w.show();
  const int todas = w.cdsConsulta->RecordCount();
  EXPECT_GT(todas, 100);
  EXPECT_EQ(w.windowTitle(), "Consulta de CST e CClassTrib");
  EXPECT_EQ(w.edtNomeCClasstrib->placeholderText(), "Nome CClasstrib");
  Captura(&w, "cclasstrib-consulta-rapida");

  // The name filter is typed in upper case and matches whatever the case of the name.
  w.edtNomeCClasstrib->setFocus();
  // The characters are sent one by one as key presses, as in real typing. The key code is 0, so
  // the character travels in the event's text. sendEvent delivers directly and no event loop runs
  // before the checks below, so the filter has to be applied by then.
  for (const QChar c : QStringLiteral("regime automotivo")) {
    QKeyEvent ev(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w.edtNomeCClasstrib, &ev);
  }
  EXPECT_EQ(w.edtNomeCClasstrib->text(), "REGIME AUTOMOTIVO");
  // Both matching rows are needed below: 000003 is active and 000004 is the one set inactive.
  // ASSERT stops the test before a row that does not exist is selected.
  ASSERT_EQ(w.cdsConsulta->RecordCount(), 2);
  EXPECT_EQ(w.cdsConsulta->FieldByName("CCLASSTRIB")->AsString(), "000003");

  // The inactive row is refused and the window stays.
  w.grdConsulta->selectRow(1);
  // Confirms that selecting a grid row also moves the current record of the table, which is where
  // the chosen row is read from.
  EXPECT_EQ(w.cdsConsulta->FieldByName("CCLASSTRIB")->AsString(), "000004");
  TfrmWindowsAlert::doLimpaHistorico();
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  w.doConfirmar();
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Mensagem, "Registro está INATIVO.");
  EXPECT_TRUE(w.isVisible());
  w.grdConsulta->selectRow(0);
  w.doConfirmar();
  EXPECT_EQ(w.result(), QDialog::Accepted);
  // The chosen row can still be read from cdsConsulta after the window was accepted.
  EXPECT_EQ(w.cdsConsulta->FieldByName("P_RED_IBS")->AsFloat(), 0);

  // A locked CST filter.
  TfrmConsultaRapidaCClasstrib w2;
  // Set before show, so the first list is already filtered; the second argument locks the field,
  // which is why edtCst is disabled.
  w2.doDefineCst("200", true);
  w2.show();
  EXPECT_FALSE(w2.edtCst->isEnabled());
  // Without this, an empty result would let the loop below pass with nothing compared.
  ASSERT_GT(w2.cdsConsulta->RecordCount(), 0);
  for (w2.cdsConsulta->First(); !w2.cdsConsulta->Eof(); w2.cdsConsulta->Next())
    EXPECT_TRUE(w2.cdsConsulta->FieldByName("CST")->AsString().contains("200"));
  // The reference table is shared with other tests, so the row is made active again.
  TAmbienteRegistros::Exec(
      "UPDATE TB_REF_CCLASSTRIB_IBS_CBS SET STATUS = 1 WHERE CCLASSTRIB = '000004'");
}

TEST(JanelasTabelas, ListasEJanelaDoProduto) {
  TAmbienteRegistros::Ativa(TTipoBanco::tbFirebird);
  // Leaves the product inserted next as the one row, which the record count of 1 and the cells
  // read at row 0 rely on.
  TAmbienteRegistros::Exec("DELETE FROM TB_PRODUTO");
  // The pair 200 and 200003 lets the join find a classification name, which the edit window has to
  // show later.
  TAmbienteRegistros::Exec(
      QStringLiteral("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, "
                     "NCM, CST, REF_CST, REF_CCLASSTRIB, REF_ALIQ_IBS_UF, REF_ALIQ_CBS) "
                     "VALUES (7, %1, 'A7', 'GRANOLA TRADICIONAL 1KG', '19042000', '00', "
                     "'200', '200003', 0.1, 0.9)")
          .arg(dmDados()->fIdEmpresaEmissora));
  // The window is created by its registered name; the cast gives null if the result is not a list
  // window. No parent is passed, so the test deletes it itself.
  auto *lista = qobject_cast<TfrmPadraoConsulta *>(
      TRegistroFormularios::doCriar("frmProdutoConsulta", nullptr));
  ASSERT_NE(lista, nullptr);
  lista->resize(1400, 600);
  lista->show();
  ASSERT_EQ(lista->cdsRegistro->RecordCount(), 1);
  EXPECT_EQ(lista->Modelo()->columnCount(), 21);
  EXPECT_EQ(lista->Modelo()->headerData(0, Qt::Horizontal).toString(), "Editar");
  EXPECT_EQ(lista->Modelo()->headerData(2, Qt::Horizontal).toString(), "Duplicar");
  EXPECT_EQ(lista->Modelo()->headerData(20, Qt::Horizontal).toString(), "% Difer. CBS");
  // Column 3 follows the action columns and shows the key 7 padded to six digits.
  EXPECT_EQ(lista->Modelo()->data(lista->Modelo()->index(0, 3)).toString(), "000007");
  Captura(lista, "produtos-lista");

  // The edit window on the row: every page, then closed without saving.
  QStringList paginas;
  // The hook runs when the edit window is shown from doEditar. It walks through the pages and ends
  // with reject, so the window closes without a user and without saving.
  TfrmPadraoCadastro::doDefineGanchoExibicao([&](TfrmPadraoCadastro &j) {
    auto *abas = j.findChild<QTabWidget *>("pgcPaginas");
    if (abas)
      for (int i = 0; i < abas->count(); ++i) {
        abas->setCurrentIndex(i);
        paginas << abas->tabText(i);
        Captura(&j, QStringLiteral("produto-pagina-%1").arg(i + 1));
      }
    auto *nome = j.findChild<QLineEdit *>("edtNomeCClasstrib");
    EXPECT_TRUE(nome && !nome->text().isEmpty()) << "the joined classification name is shown";
    j.reject();
  });
  lista->doEditar();
  // The hook captures paginas, a local of this test, by reference, so it must be removed before
  // the test returns.
  TfrmPadraoCadastro::doDefineGanchoExibicao({});
  // Checks the titles and their order, and also that the hook ran at all: otherwise the list would
  // be empty.
  EXPECT_EQ(paginas, QStringList({"ICMS", "CFOP", "PIS", "COFINS", "IPI", "Combustível",
                                  "Info. Produto", "Reforma Tributária"}));
  delete lista;

  for (const char *nome : {"frmIbptConsulta", "frmCstCClassTribConsulta"}) {
    auto *janela = qobject_cast<TfrmPadraoConsulta *>(TRegistroFormularios::doCriar(nome, nullptr));
    ASSERT_NE(janela, nullptr) << nome;
    janela->resize(1400, 600);
    janela->show();
    EXPECT_GT(janela->cdsRegistro->RecordCount(), 0) << nome;
    EXPECT_EQ(janela->btnIncluir()->text(), "BAIXAR TABELA");
    // These two lists offer a download in place of the include button, and their first column is
    // not an edit action.
    EXPECT_EQ(janela->Modelo()->headerData(0, Qt::Horizontal).toString() == "Editar", false);
    Captura(janela,
            QString::fromLatin1(nome) == "frmIbptConsulta" ? "ibpt-lista" : "cclasstrib-lista");
    delete janela;
  }
}

// Every register list in a main-window tab of a 1366-pixel screen (the side menu open takes
// 258 of them): the search hint is read whole and no header button or text is cut, however
// many buttons a window adds.
TEST(JanelasTabelas, CabecalhoDasListasCabeNaAbaSemCortarADica) {
  TAmbienteRegistros::Ativa(TTipoBanco::tbFirebird);
  // 1366 - 258 - 20 = 1088 pixels left for the list.
  constexpr int LARGURA_ABA = 1366 - 258 - 20;
  int listas = 0;
  for (const QString &nome : TRegistroFormularios::doNomes()) {
    if (!nome.endsWith(QStringLiteral("Consulta"))) continue;
    // Owned by a smart pointer because an ASSERT below returns from the test in the middle of the
    // loop.
    std::unique_ptr<QWidget> janela(TRegistroFormularios::doCriar(nome, nullptr));
    auto *lista = qobject_cast<TfrmPadraoConsulta *>(janela.get());
    if (!lista) continue;
    ++listas;
    lista->resize(LARGURA_ABA, 600);
    lista->show();
    // Lets pending layout and resize events run, so that the sizes measured below are final.
    QApplication::processEvents();
    // A resize does not go below a window's minimum size, so a header that needs more room shows
    // up here as a width above the one requested.
    EXPECT_LE(lista->width(), LARGURA_ABA) << nome.toStdString() << ": the header is wider than the tab";

    QLineEdit *pesquisa = lista->edtPesquisar();
    ASSERT_FALSE(pesquisa->placeholderText().isEmpty()) << nome.toStdString();
    const QMargins margens = pesquisa->textMargins();
    // Width left for text inside the field: the frame is already out of contentsRect, then the
    // text margins and four more pixels are taken off. The hint, measured in the field's own font,
    // has to fit in it.
    const int livre = pesquisa->contentsRect().width() - margens.left() - margens.right() - 4;
    EXPECT_GE(livre, pesquisa->fontMetrics().horizontalAdvance(pesquisa->placeholderText()))
        << nome.toStdString() << ": hint \"" << pesquisa->placeholderText().toStdString()
        << "\" clipped at " << pesquisa->width() << " px";

    const QRect area = lista->rect();
    QWidget *cabecalho = lista->findChild<QWidget *>(QStringLiteral("pnlCabecalho"));
    ASSERT_NE(cabecalho, nullptr);
    QList<QWidget *> itens;
    // Header items are recognised by position: a visible button whose top lies above the grid.
    // mapTo brings nested widgets into the list's coordinates; hidden buttons are left out.
    for (QPushButton *b : lista->findChildren<QPushButton *>())
      if (b->isVisible() && b->mapTo(lista, QPoint(0, 0)).y() < lista->grdRegistro()->y()) itens << b;
    for (QLabel *l : lista->findChildren<QLabel *>())
      if (l->isVisible() && !l->text().isEmpty() && l->mapTo(lista, QPoint(0, 0)).y() < lista->grdRegistro()->y())
        itens << l;
    for (QWidget *w : itens) {
      // The item's rectangle in the list's coordinates, to be compared with the whole area of the
      // list.
      const QRect r(w->mapTo(lista, QPoint(0, 0)), w->size());
      const QString texto = qobject_cast<QPushButton *>(w) ? qobject_cast<QPushButton *>(w)->text()
                                                         : qobject_cast<QLabel *>(w)->text();
      EXPECT_TRUE(area.contains(r)) << nome.toStdString() << ": \"" << texto.toStdString()
                                    << "\" outside the window";
      // The size hint is the width the widget asks for to show its text, so a smaller width means
      // a cut text even when the widget lies inside the window.
      EXPECT_GE(w->width(), w->sizeHint().width())
          << nome.toStdString() << ": \"" << texto.toStdString() << "\" narrower than its text";
    }
    Captura(lista, QStringLiteral("aba-") + nome);
  }
  // Guards against a loop that passes because few or no names reached the checks.
  EXPECT_GE(listas, 10) << "every register list was looked at";
}
