/*
 * Shows the invoices issued by suppliers in a searchable list, limited by a period, and drives the
 * download and the actions on the current row. The constructor wires menu, buttons, columns and
 * date fields; a search then fills cdsRegistro through doConsultar. Each row action takes its key
 * from that dataset through Chave before it calls TServiceNfeRecebida, and those that change
 * stored data search again by that key. Work that may throw runs inside doExecutaProtegido.
 * Printing goes through the component shared by dmNFe(), so its content must be loaded right
 * before it prints.
 */
#include "issuing/ui/Formulario.NfeRecebidas.h"

#include "core/Helper.Excecao.h"
#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "engine/nfe/NFe.NotasFiscais.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Service.NfeRecebida.h"
#include "registers/Importacao.NfeRecebida.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"

#include <QApplication>
#include <QDateEdit>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>

namespace {
const QColor COR_MANIFESTAR(22, 160, 133), COR_XML(20, 58, 116), COR_DANFE(41, 128, 185),
    COR_IMPORTAR(127, 140, 141), COR_BAIXAR(39, 174, 96);

// Reads a field of the current record as text. A column the table lacks gives an empty string, so
// callers see no difference between a missing column and an empty value.
QString Campo(TTabelaMemoria *t, const char *aNome) {
  const TCampo *c = t->FindField(QString::fromLatin1(aNome));
  return c ? c->AsString() : QString();
}
} // namespace

std::function<QString(QWidget *)> TfrmNfeRecebidas::EscolhePasta = [](QWidget *aPai) {
  return QFileDialog::getExistingDirectory(aPai, QStringLiteral("Pasta para o XML"));
};
std::function<QString(QWidget *)> TfrmNfeRecebidas::PedeJustificativa = [](QWidget *aPai) {
  return QInputDialog::getText(aPai, QStringLiteral("OPERAÇÃO NÃO REALIZADA"),
                               QStringLiteral("Justificativa (15 a 255 caracteres):"));
};

TfrmNfeRecebidas::TfrmNfeRecebidas(QWidget *aPai) : TfrmPadraoConsulta(aPai) {
  setObjectName(QStringLiteral("frmNfeRecebidas"));
  doDefineTitulo(QStringLiteral("NF-e RECEBIDAS"));
  doDefineDicaPesquisa(QStringLiteral("DIGITE O FORNECEDOR, O CNPJ OU A CHAVE DE ACESSO"));
  // The documents come from the service, never typed: no include, edit or delete.
  doRemoveBotao(QStringLiteral("Editar"));
  doRemoveBotao(QStringLiteral("Excluir"));
  btnIncluir()->hide();

  mnuManifestar = new QMenu(this);
  mnuManifestar->setObjectName(QStringLiteral("mnuManifestar"));
  // The menu shows the events in this order. Each action captures its own copy of the code,
  // because the loop variable is gone by the time the user clicks. The wrapper belongs here since
  // doManifestar does not protect itself and throws when no row is selected.
  for (const char *tipo : {"210210", "210200", "210220", "210240"}) {
    const QString t = QString::fromLatin1(tipo);
    QAction *a = mnuManifestar->addAction(TServiceNfeRecebida::DescricaoManifestacao(t));
    a->setObjectName(QStringLiteral("actManifestar") + t);
    connect(a, &QAction::triggered, this,
            [this, t] { doExecutaProtegido([&] { doManifestar(t); }); });
  }
  mnuManifestar->addSeparator();
  QAction *imprimir = mnuManifestar->addAction(QStringLiteral("Imprimir manifestação"));
  imprimir->setObjectName(QStringLiteral("actImprimirManifestacao"));
  connect(imprimir, &QAction::triggered, this, [this] {
    doExecutaProtegido([this] {
      // The event of this key has to be loaded first: ImprimirEvento takes no argument and prints
      // what the component holds.
      TServiceNfeRecebida::doCarregarManifestacao(Chave());
      dmNFe().OvraNFe.ImprimirEvento();
    });
  });
  doAdicionaBotao(
      QStringLiteral("Manifestar"), COR_MANIFESTAR, [this] { mnuManifestar->exec(QCursor::pos()); },
      100);
  doAdicionaBotao(
      QStringLiteral("Baixar XML"), COR_XML, [this] { doBaixarXml(); }, 100);
  doAdicionaBotao(
      QStringLiteral("DANFE"), COR_DANFE, [this] { doDanfe(); }, 80);
  doAdicionaBotao(
      QStringLiteral("Importar"), COR_IMPORTAR, [this] { doImportar(); }, 90);
  // DANFE and Importar need the full document.
  for (const char *b : {"DANFE", "Importar"})
    doDefineVisibilidadeBotao(QString::fromLatin1(b), [](TTabelaMemoria *t, int aLinha) {
      // The test reads the value of row aLinha, not of the current record, because visibility is
      // decided row by row. A table without COMPLETO hides the button.
      const TCampo *c = t->FindField(QStringLiteral("COMPLETO"));
      return c && t->ValorLinha(aLinha, c->Indice()).toInt() == 1;
    });

  doAdicionaColuna({QStringLiteral("NOME_EMITENTE"), QStringLiteral("Fornecedor"), 260});
  doAdicionaColuna({QStringLiteral("CNPJ_EMITENTE"), QStringLiteral("CNPJ"), 130});
  doAdicionaColuna({QStringLiteral("DTHR_EMISSAO"), QStringLiteral("Emissão"), 140});
  doAdicionaColuna({QStringLiteral("VALOR"), QStringLiteral("Valor"), 110,
                    Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("R$ ##,##0.00")});
  TColunaGrade situacao(QStringLiteral("SITUACAO"), QStringLiteral("Situação"), 100,
                        Qt::AlignCenter);
  situacao.Exibicao = [](const QVariant &v) {
    return TServiceNfeRecebida::DescricaoSituacao(v.toString().trimmed());
  };
  doAdicionaColuna(situacao);
  TColunaGrade manifesto(QStringLiteral("MANIFESTACAO"), QStringLiteral("Manifestação"), 190);
  manifesto.Exibicao = [](const QVariant &v) {
    // The cell holds the event code and only its display is translated. An empty description, as
    // for a document without an event, becomes a readable text instead of a blank cell.
    const QString d = TServiceNfeRecebida::DescricaoManifestacao(v.toString().trimmed());
    return d.isEmpty() ? QStringLiteral("Sem manifestação") : d;
  };
  doAdicionaColuna(manifesto);
  TColunaGrade completo(QStringLiteral("COMPLETO"), QStringLiteral("XML"), 80, Qt::AlignCenter);
  completo.Exibicao = [](const QVariant &v) {
    return v.toInt() == 1 ? QStringLiteral("Completo") : QStringLiteral("Resumo");
  };
  doAdicionaColuna(completo);
  doAdicionaColuna({QStringLiteral("CHAVE"), QStringLiteral("Chave de Acesso"), 340});

  const QDate hoje = QDate::currentDate();
  // Builds one date field of the period. The date goes in through the QDateEdit constructor,
  // before dateChanged is connected, so creating the fields starts no search. That matters because
  // doConsultar reads both fields, and the second does not exist yet while the first is being
  // built.
  auto data = [this](const char *aNome, const QDate &aData) {
    auto *e = new QDateEdit(aData, this);
    e->setObjectName(QString::fromLatin1(aNome));
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    e->setMinimumHeight(38);
    connect(e, &QDateEdit::dateChanged, this, [this] { doPesquisar(); });
    doAdicionaJuntoPesquisa(e);
    return e;
  };
  // The period opens on the first day of the month two months back: on 20 February 2024 it starts
  // on 1 December 2023 and ends on 20 February. Going to day 1 before subtracting keeps addMonths
  // from having to shorten a day such as the 31st.
  edtDataInicial = data("edtDataInicial", QDate(hoje.year(), hoje.month(), 1).addMonths(-2));
  edtDataFinal = data("edtDataFinal", hoje);
  btnBaixar =
      doAdicionaBotaoCabecalho(QStringLiteral("btnBaixar"), QStringLiteral("BAIXAR DA SEFAZ"),
                               COR_BAIXAR, [this] { doBaixar(); });
}

// Adds the period to the search term; both dates are read at the moment of the search, so a
// refresh after an action keeps the period on the screen.
void TfrmNfeRecebidas::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) {
  TServiceNfeRecebida::doConsultar(aCDS, aTermo, edtDataInicial->date(), edtDataFinal->date());
}

void TfrmNfeRecebidas::doPesquisarNaChave(const QString &aChave) {
  doPesquisar();
  int linha = 0;
  // linha counts records in step with the dataset, from 0, so a key found in the third record
  // positions the grid on row 2. When the term or the period no longer includes the key, the loop
  // runs to the end and the first record becomes current.
  for (cdsRegistro->First(); !cdsRegistro->Eof(); cdsRegistro->Next(), ++linha)
    if (Campo(cdsRegistro, "CHAVE") == aChave) {
      doPosicionaLinha(linha);
      return;
    }
  cdsRegistro->First();
}

// Guards the row actions: an empty key throws here, before any dialog opens or the service is
// called.
QString TfrmNfeRecebidas::Chave() const {
  const QString c = Campo(cdsRegistro, "CHAVE");
  if (c.isEmpty()) throw EVelarix(QStringLiteral("Selecione uma NF-e recebida !"));
  return c;
}

void TfrmNfeRecebidas::doBaixar() {
  // Minimum and maximum both 0 give a busy bar without a percentage, as the number of steps is not
  // known beforehand.
  QProgressDialog progresso(QStringLiteral("Consultando a SEFAZ ..."),
                            QStringLiteral("Interromper"), 0, 0, this);
  progresso.setObjectName(QStringLiteral("frmProgressoRecebidas"));
  progresso.setWindowTitle(QStringLiteral("NF-e RECEBIDAS"));
  progresso.setWindowModality(Qt::WindowModal);
  progresso.setMinimumDuration(0);
  progresso.show();
  // Declared outside the lambda because the summary below still needs the result after the
  // protected call has ended.
  TResultadoDownloadRecebidas r;
  const bool ok = doExecutaProtegido([&] {
    r = TServiceNfeRecebida::doBaixar([&](const QString &aEtapa) {
      progresso.setLabelText(aEtapa);
      // The download runs in this thread, so pending events must be processed here for the label
      // to repaint and for a click on "Interromper" to register. The returned false then asks the
      // service to stop.
      QApplication::processEvents();
      return !progresso.wasCanceled();
    });
  });
  progresso.close();
  // The list is searched again even after a failure, so documents stored before the error still
  // appear. Only the summary depends on ok.
  doPesquisar();
  if (!ok) return;
  QString texto = QStringLiteral("%1 documento(s) recebido(s), %2 XML completo(s).")
                      .arg(r.Documentos)
                      .arg(r.Completos);
  if (r.Aguardando || r.Proxima.isValid())
    texto += QStringLiteral("\r\nPróxima consulta à SEFAZ por NSU: %1")
                 .arg(r.Proxima.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
  // An interruption arrives as a flag of a normal result, so the counts of what was received until
  // then are still shown.
  if (r.Interrompido) texto += QStringLiteral("\r\nDownload interrompido.");
  TfrmWindowsAlert::doExibeDialogInformation(QStringLiteral("NF-e RECEBIDAS"), texto);
}

void TfrmNfeRecebidas::doManifestar(const QString &aTipo) {
  // The key is fixed before the dialogs open, and the same value serves the question, the event
  // and the refresh.
  const QString chave = Chave();
  QString just;
  // Only 210240 asks for a justification; the other events pass an empty one. Blank text counts as
  // giving up and leaves without a message.
  if (aTipo == QLatin1String("210240")) {
    just = PedeJustificativa(this);
    if (just.trimmed().isEmpty()) return;
  }
  if (TfrmWindowsAlert::doExibeConfirmation(
          QStringLiteral("CONFIRMAÇÃO"),
          QStringLiteral("CONFIRMA A %1 PARA A NF-e\n%2 ?")
              .arg(TServiceNfeRecebida::DescricaoManifestacao(aTipo).toUpper(), chave)) != mrYes)
    return;
  // An exception here skips the refresh and the success message, so the protocol is shown only for
  // an event the service returned normally.
  const TManifestacaoRecebida m = TServiceNfeRecebida::doManifestar(chave, aTipo, just);
  doPesquisarNaChave(chave);
  TfrmWindowsAlert::doExibeDialogSuccess(
      QStringLiteral("AVISO"),
      QStringLiteral("%1 REGISTRADA !\nProtocolo: %2")
          .arg(TServiceNfeRecebida::DescricaoManifestacao(aTipo).toUpper(), m.Protocolo));
}

void TfrmNfeRecebidas::doBaixarXml() {
  doExecutaProtegido([this] {
    const QString chave = Chave();
    const QString pasta = EscolhePasta(this);
    if (pasta.isEmpty()) return;
    const QString arquivo = TServiceNfeRecebida::doExportarXml(chave, pasta);
    doPesquisarNaChave(chave);
    TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("AVISO"),
                                           QStringLiteral("XML GRAVADO EM\n%1").arg(arquivo));
  });
}

void TfrmNfeRecebidas::doDanfe() {
  doExecutaProtegido([this] {
    bool completo = false;
    const QString xml = TServiceNfeRecebida::XmlDocumento(Chave(), &completo);
    // The button is hidden for summaries, but this method is public and can be called without it,
    // so the stored document is checked again.
    if (!completo) throw EVelarix(QStringLiteral("O DANFE exige o XML completo da NF-e !"));
    TdmNFe &m = dmNFe();
    m.doConfiguraNFe();
    // The list belongs to the shared module and may still hold notes from an earlier operation;
    // without Clear they could be printed along with this one.
    m.OvraNFe.NotasFiscais.Clear();
    m.OvraNFe.NotasFiscais.LoadFromString(xml);
    m.OvraNFe.NotasFiscais.Imprimir();
  });
}

void TfrmNfeRecebidas::doImportar() {
  doExecutaProtegido([this] {
    const QString chave = Chave();
    bool completo = false;
    const QString xml = TServiceNfeRecebida::XmlDocumento(chave, &completo);
    if (!completo) throw EVelarix(QStringLiteral("A importação exige o XML completo da NF-e !"));
    if (TfrmWindowsAlert::doExibeConfirmation(
            QStringLiteral("CONFIRMAÇÃO"),
            QStringLiteral("IMPORTAR O FORNECEDOR %1 E OS PRODUTOS DESTA NF-e PARA OS CADASTROS ?")
                .arg(Campo(cdsRegistro, "NOME_EMITENTE"))) != mrYes)
      return;
    // A local list parses the XML with the module's settings, which leaves the module's own list
    // of notes untouched.
    TNotasFiscais notas(dmNFe().OvraNFe.Configuracoes, dmNFe().OvraNFe.SSL);
    notas.LoadFromString(xml);
    // Protects the notas[0] below; only the first note of the XML is imported.
    if (notas.Count() == 0) throw EVelarix(QStringLiteral("O XML guardado não contém uma NF-e"));
    const TResultadoImportacaoRecebida r =
        TImportacaoNfeRecebida::doImportar(notas[0].NFe(), dmDados()->fIdEmpresaEmissora);
    // Runs only after doImportar has returned, so an import that throws leaves the document
    // unmarked and it can be tried again.
    TServiceNfeRecebida::doMarcarImportada(chave);
    doPesquisarNaChave(chave);
    TfrmWindowsAlert::doExibeDialogSuccess(
        QStringLiteral("AVISO"),
        QStringLiteral("Fornecedor %1.\nProdutos novos: %2\nProdutos já relacionados: %3")
            .arg(r.FornecedorNovo ? QStringLiteral("cadastrado") : QStringLiteral("já cadastrado"))
            .arg(r.ProdutosNovos)
            .arg(r.ProdutosMapeados));
  });
}

VELARIX_FORMULARIO("frmNfeRecebidas",
                   [](QWidget *aDono) -> QWidget * { return new TfrmNfeRecebidas(aDono); });
