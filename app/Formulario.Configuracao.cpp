/*
 * Builds a frameless settings dialog and moves values between its widgets and the settings file.
 * The constructor creates the widgets, connects the buttons and loads the file last; nothing goes
 * back to it until GRAVAR runs doGravarParametros. The connection test works from the widgets,
 * while the version log uses the program's own connection and the update window is made by name.
 * The four bottom buttons and the first load run inside doTrata, which turns exceptions into an
 * error dialog.
 */
#include "app/Formulario.Configuracao.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.System.h"
#include "db/Conexao.Qt.h"
#include "db/DataModule.Dados.h"
#include "db/Service.LogAtualizacao.h"
#include "issuing/Helper.EnderecosSefaz.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {
const QString CONEXAO = QStringLiteral("CONEXAO");
const QString PARAMETROS = QStringLiteral("PARAMETROS");

// Shows a std::exception thrown by the action as a dialog. The slots need this because Qt does not
// support exceptions that leave a slot. Types not derived from std::exception still pass through.
template <typename F> void doTrata(F &&aAcao) {
  try {
    aAcao();
  } catch (const std::exception &e) {
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
  }
}

QPushButton *doBotao(const QString &aNome, const QString &aTexto, const QString &aCor, QWidget *aPai) {
  auto *b = new QPushButton(aTexto, aPai);
  b->setObjectName(aNome);
  b->setCursor(Qt::PointingHandCursor);
  b->setMinimumHeight(38);
  b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                  " border-radius: 4px; font-weight: bold; padding: 0 16px; }"
                                  "QPushButton:hover { background-color: #1F5AA6; }")
                       .arg(aCor));
  return b;
}
} // namespace

// Without the frame the system draws no title bar, border or close button, so the constructor
// supplies them and the mouse handlers move the window.
TfrmConfiguracao::TfrmConfiguracao(QWidget *aPai)
    : QDialog(aPai, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmConfiguracao"));
  setWindowTitle(QStringLiteral("CONFIGURAÇÕES DO SISTEMA"));
  setMinimumWidth(620);
  setStyleSheet(QStringLiteral("QDialog#frmConfiguracao { background-color: white;"
                               " border: 1px solid #143A74; }"
                               "QGroupBox { font-weight: bold; color: #143A74; }"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 16);

  auto *barra = new QWidget(this);
  barra->setObjectName(QStringLiteral("pnlTitulo"));
  barra->setAttribute(Qt::WA_StyledBackground);
  barra->setStyleSheet(QStringLiteral("#pnlTitulo { background-color: #143A74; }"
                                      "#lblTitulo { color: white; font-size: 12pt; font-weight: bold; }"
                                      "#imgFechar { color: white; background: transparent; border: none;"
                                      " font-size: 14pt; }"));
  auto *layoutBarra = new QHBoxLayout(barra);
  // Copies the title once, so setWindowTitle has to come before this line.
  auto *titulo = new QLabel(windowTitle(), barra);
  titulo->setObjectName(QStringLiteral("lblTitulo"));
  auto *fechar = new QToolButton(barra);
  fechar->setObjectName(QStringLiteral("imgFechar"));
  fechar->setText(QStringLiteral("\u2715"));
  // Closing writes nothing, so edits not yet saved with GRAVAR do not reach the file.
  connect(fechar, &QToolButton::clicked, this, &QDialog::reject);
  layoutBarra->addWidget(titulo, 1);
  layoutBarra->addWidget(fechar);
  layout->addWidget(barra);

  auto *corpo = new QVBoxLayout();
  corpo->setContentsMargins(20, 10, 20, 0);
  layout->addLayout(corpo);

  auto *grupoBanco = new QGroupBox(QStringLiteral("Banco de Dados"), this);
  auto *form = new QFormLayout(grupoBanco);
  // Takes the member pointer by reference: one call both stores the new edit in the member and
  // returns it for addRow.
  auto campo = [&](QLineEdit *&aEdit, const QString &aNome) {
    aEdit = new QLineEdit(grupoBanco);
    aEdit->setObjectName(aNome);
    return aEdit;
  };
  form->addRow(QStringLiteral("Servidor"), campo(edtServidor, QStringLiteral("edtServidor")));
  auto *linhaBanco = new QHBoxLayout();
  linhaBanco->addWidget(campo(edtBanco, QStringLiteral("edtBanco")), 1);
  auto *procurar = new QToolButton(grupoBanco);
  procurar->setObjectName(QStringLiteral("btnProcurarBanco"));
  procurar->setText(QStringLiteral("..."));
  connect(procurar, &QToolButton::clicked, this, [this] {
    const QString arquivo = QFileDialog::getOpenFileName(this, QStringLiteral("Banco de Dados"),
                                                         edtBanco->text());
    if (!arquivo.isEmpty()) edtBanco->setText(arquivo);
  });
  linhaBanco->addWidget(procurar);
  form->addRow(QStringLiteral("Caminho Banco de Dados"), linhaBanco);
  form->addRow(QStringLiteral("Usuário"), campo(edtUsuario, QStringLiteral("edtUsuario")));
  form->addRow(QStringLiteral("Senha"), campo(edtSenha, QStringLiteral("edtSenha")));
  edtSenha->setEchoMode(QLineEdit::Password);
  edtPorta = new QSpinBox(grupoBanco);
  edtPorta->setObjectName(QStringLiteral("edtPorta"));
  // The range of a TCP port number. The box also clamps what is loaded, so a stored 70000 would
  // show as 65535.
  edtPorta->setRange(0, 65535);
  form->addRow(QStringLiteral("Porta"), edtPorta);
  corpo->addWidget(grupoBanco);

  // The SEFAZ addresses (a local stand-in) and a CA to trust besides the system's (a
  // corporate TLS proxy); empty: the shipped table and the system's CAs.
  auto *grupoSefaz = new QGroupBox(QStringLiteral("Comunicação com a SEFAZ"), this);
  auto *formSefaz = new QFormLayout(grupoSefaz);
  // Makes the edit and its browse button for an optional file and returns them as one layout,
  // which addRow takes as the field. The placeholder shows only while the edit is empty.
  auto arquivo = [&](QLineEdit *&aEdit, const QString &aNome, const QString &aTitulo,
                     const QString &aFiltro) {
    auto *linha = new QHBoxLayout();
    aEdit = new QLineEdit(grupoSefaz);
    aEdit->setObjectName(aNome);
    aEdit->setPlaceholderText(QStringLiteral("(padrão)"));
    linha->addWidget(aEdit, 1);
    auto *botao = new QToolButton(grupoSefaz);
    // mid(3) drops the edt prefix: edtArquivoCA gives btnProcurarArquivoCA. Names passed here need
    // a prefix of three letters.
    botao->setObjectName(QStringLiteral("btnProcurar") + aNome.mid(3));
    botao->setText(QStringLiteral("..."));
    QLineEdit *edit = aEdit;
    connect(botao, &QToolButton::clicked, this, [this, edit, aTitulo, aFiltro] {
      const QString escolhido = QFileDialog::getOpenFileName(this, aTitulo, edit->text(), aFiltro);
      if (!escolhido.isEmpty()) edit->setText(escolhido);
    });
    linha->addWidget(botao);
    return linha;
  };
  formSefaz->addRow(QStringLiteral("Endereços SEFAZ"),
                    arquivo(edtArquivoServicos, QStringLiteral("edtArquivoServicos"),
                            QStringLiteral("Tabela de endereços SEFAZ"),
                            QStringLiteral("Tabela de endereços (*.ini);;Todos os arquivos (*)")));
  formSefaz->addRow(
      QStringLiteral("Certificado CA adicional"),
      arquivo(edtArquivoCA, QStringLiteral("edtArquivoCA"),
              QStringLiteral("Certificado CA adicional"),
              QStringLiteral("Certificados (*.pem *.crt *.cer);;Todos os arquivos (*)")));
  corpo->addWidget(grupoSefaz);

  auto *grupoParametros = new QGroupBox(QStringLiteral("Parâmetros"), this);
  auto *layoutParametros = new QVBoxLayout(grupoParametros);
  auto caixa = [&](QCheckBox *&aCaixa, const QString &aNome, const QString &aTexto) {
    aCaixa = new QCheckBox(aTexto, grupoParametros);
    aCaixa->setObjectName(aNome);
    layoutParametros->addWidget(aCaixa);
  };
  caixa(ckbExibeDashboard, QStringLiteral("ckbExibeDashboard"), QStringLiteral("Exibe painel Dashboard"));
  caixa(ckbLogSQL, QStringLiteral("ckbLogSQL"), QStringLiteral("Gravar Log Instruções SQL"));
  caixa(ckbGravaLogEnvioParametros, QStringLiteral("ckbGravaLogEnvioParametros"),
        QStringLiteral("Gravar Log Envio de Parâmetros"));
  caixa(ckbExigeResponsavelTecnico, QStringLiteral("ckbExigeResponsavelTecnico"),
        QStringLiteral("UF exige Responsável Tecnico"));
  caixa(ckbModoSincrono, QStringLiteral("ckbModoSincrono"), QStringLiteral("Modo Síncrono"));
  caixa(ckbReformaTributaria, QStringLiteral("ckbReformaTributaria"),
        QStringLiteral("Habilita TAGs Reforma Tributária (Regime Normal)"));
  auto *aviso = new QLabel(QStringLiteral("* Atenção: Só habilite se os produtos estiverem "
                                          "devidamente classificados com CST e CClasstrib"),
                           grupoParametros);
  aviso->setObjectName(QStringLiteral("lblAvisoReforma"));
  aviso->setStyleSheet(QStringLiteral("color: #C0392B;"));
  aviso->setWordWrap(true);
  layoutParametros->addWidget(aviso);
  caixa(ckbDanfeQuadroPagamento, QStringLiteral("ckbDanfeQuadroPagamento"),
        QStringLiteral(
            "DANFE: imprime a forma de pagamento quando a nota não tem fatura/duplicatas"));
  corpo->addWidget(grupoParametros);

  auto *botoes = new QHBoxLayout();
  auto *gravar = doBotao(QStringLiteral("btnGravar"), QStringLiteral("GRAVAR"), "#16A085", this);
  auto *testar = doBotao(QStringLiteral("btnTestarConexao"), QStringLiteral("TESTAR CONEXÃO"), "#143A74", this);
  auto *atualizacoes =
      doBotao(QStringLiteral("btnAtualizacoes"), QStringLiteral("ATUALIZAÇÕES"), "#DF7102", this);
  auto *versao = doBotao(QStringLiteral("btnGravarVersao"), QStringLiteral("GRAVAR VERSÃO ATUAL NO LOG"),
                         "#383838", this);
  for (QPushButton *b : {gravar, testar, atualizacoes, versao})
    botoes->addWidget(b);
  corpo->addSpacing(8);
  corpo->addLayout(botoes);

  connect(gravar, &QPushButton::clicked, this, [this] { doTrata([this] { doGravarParametros(); }); });
  // doTestarConexao reports a failed connection itself, so only success is announced here; doTrata
  // shows what it throws outside its own try blocks.
  connect(testar, &QPushButton::clicked, this, [this] {
    doTrata([this] {
      if (doTestarConexao())
        TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("AVISO"),
                                               QStringLiteral("Conectado com Banco de Dados !"));
    });
  });
  connect(atualizacoes, &QPushButton::clicked, this, [this] { doTrata([this] { doAbreAtualizacoes(); }); });
  connect(versao, &QPushButton::clicked, this, [this] { doTrata([this] { doGravarVersaoAtual(); }); });

  // Last, because the load writes to the input widgets made above. If a read throws, the window
  // still opens, with the remaining fields left in their initial state.
  doTrata([this] { doCarregaParametros(); });
}

// Replaces whatever was typed with the stored values. The fallbacks differ: the dashboard and the
// DANFE payment block default to on, the other switches to off.
void TfrmConfiguracao::doCarregaParametros() {
  edtServidor->setText(THelperIni::doLeString(CONEXAO, QStringLiteral("Servidor")));
  edtBanco->setText(THelperIni::doLeString(CONEXAO, QStringLiteral("Database")));
  edtUsuario->setText(THelperIni::doLeString(CONEXAO, QStringLiteral("User_name"), QStringLiteral("SYSDBA")));
  // No password is built in: an absent one shows empty.
  edtSenha->setText(THelperIni::doLeString(CONEXAO, QStringLiteral("Password")));
  // Converted from text: toInt gives 0 for anything that is not a number, and the box then shows
  // 0. The fallback 3050 is Firebird's standard port.
  edtPorta->setValue(THelperIni::doLeString(CONEXAO, QStringLiteral("Porta"), QStringLiteral("3050")).toInt());
  ckbExibeDashboard->setChecked(THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("EXIBE_DASHBOARD"), true));
  ckbLogSQL->setChecked(THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("GRAVAR_LOG_SQL"), false));
  ckbGravaLogEnvioParametros->setChecked(
      THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("GRAVAR_LOG_CAMPOS"), false));
  ckbExigeResponsavelTecnico->setChecked(
      THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("EXIGE_RESPONSAVEL_TECNICO"), false));
  ckbModoSincrono->setChecked(THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("MODO_SINCRONO"), false));
  ckbReformaTributaria->setChecked(
      THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("RPA_REFORMA_TRIBUTARIA"), false));
  ckbDanfeQuadroPagamento->setChecked(
      THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("DANFE_QUADRO_PAGAMENTO"), true));
  edtArquivoServicos->setText(
      THelperIni::doLeString(PARAMETROS, THelperEnderecosSefaz::CHAVE_ARQUIVO_SERVICOS));
  edtArquivoCA->setText(
      THelperIni::doLeString(PARAMETROS, THelperEnderecosSefaz::CHAVE_ARQUIVO_CA));
}

// Writes the keys that doCarregaParametros reads, so a new setting needs a line in both. The
// writes run one after another, and an exception leaves the later keys unwritten. Driver and
// TIPO_BANCO, which doTestarConexao reads, have no field here and are not written.
void TfrmConfiguracao::doGravarParametros() {
  THelperIni::doGravaString(CONEXAO, QStringLiteral("Servidor"), edtServidor->text());
  THelperIni::doGravaString(CONEXAO, QStringLiteral("Database"), edtBanco->text());
  THelperIni::doGravaString(CONEXAO, QStringLiteral("User_name"), edtUsuario->text());
  THelperIni::doGravaString(CONEXAO, QStringLiteral("Password"), edtSenha->text()); // encrypted
  THelperIni::doGravaString(CONEXAO, QStringLiteral("Porta"), QString::number(edtPorta->value()));
  THelperIni::doGravaBoolean(PARAMETROS, QStringLiteral("GRAVAR_LOG_SQL"), ckbLogSQL->isChecked());
  THelperIni::doGravaBoolean(PARAMETROS, QStringLiteral("EXIBE_DASHBOARD"), ckbExibeDashboard->isChecked());
  THelperIni::doGravaBoolean(PARAMETROS, QStringLiteral("GRAVAR_LOG_CAMPOS"),
                             ckbGravaLogEnvioParametros->isChecked());
  THelperIni::doGravaBoolean(PARAMETROS, QStringLiteral("EXIGE_RESPONSAVEL_TECNICO"),
                             ckbExigeResponsavelTecnico->isChecked());
  THelperIni::doGravaBoolean(PARAMETROS, QStringLiteral("MODO_SINCRONO"), ckbModoSincrono->isChecked());
  // Written as the text 1 or 0 but read with doLeBoolean, so both texts must stay ones it
  // understands.
  THelperIni::doGravaString(PARAMETROS, QStringLiteral("RPA_REFORMA_TRIBUTARIA"),
                            ckbReformaTributaria->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
  THelperIni::doGravaBoolean(PARAMETROS, QStringLiteral("DANFE_QUADRO_PAGAMENTO"),
                             ckbDanfeQuadroPagamento->isChecked());
  // Trimmed, so that an edit holding just spaces is stored as empty and still selects the default.
  THelperIni::doGravaString(PARAMETROS, THelperEnderecosSefaz::CHAVE_ARQUIVO_SERVICOS,
                            edtArquivoServicos->text().trimmed());
  THelperIni::doGravaString(PARAMETROS, THelperEnderecosSefaz::CHAVE_ARQUIVO_CA,
                            edtArquivoCA->text().trimmed());
}

// Returns true only if the trial connection opened. A failure is shown from here; on success
// nothing is shown, and the caller decides what to say.
bool TfrmConfiguracao::doTestarConexao() {
  // The values on screen, on a connection of its own; the program's connection and the
  // settings file stay as they are until "GRAVAR".
  TTipoBanco tipo = static_cast<TTipoBanco>(THelperIni::doLeInteger(CONEXAO, QStringLiteral("TIPO_BANCO"), 0));
  // The type of the live connection wins over the one in the file. If asking for it throws, the
  // empty catch keeps the file's value, so the test can go on when opened from the start window,
  // before a database is available.
  try {
    tipo = dmDados()->fConexao->TipoBanco();
  } catch (const std::exception &) {
  }
  // LerParametros closes the chain, after all the values are set. The driver comes from the file
  // as last saved, because the window has no field for it.
  const iConexaoPtr teste = TConexaoQt::New(tipo)
                                ->DataBase(edtBanco->text())
                                ->User(edtUsuario->text())
                                ->Password(edtSenha->text())
                                ->Porta(QString::number(edtPorta->value()))
                                ->Server(edtServidor->text())
                                ->Driver(THelperIni::doLeString(CONEXAO, QStringLiteral("Driver")))
                                ->LerParametros();
  bool conectado = false;
  QString detalhe;
  // There are two ways to fail: Conectar throws and its message goes to detalhe, or it returns
  // while isConectado is false, and the dialog then shows the plain text alone.
  try {
    teste->Conectar();
    conectado = teste->isConectado();
  } catch (const std::exception &e) {
    detalhe = MensagemDaExcecao(e);
  }
  // Outside the try, so it runs after success and after a caught failure alike, and before the
  // dialog, which waits for the user.
  teste->Desconectar();
  if (!conectado)
    TfrmWindowsAlert::doExibeDialogDanger(
        QStringLiteral("AVISO"), detalhe.isEmpty() ? QStringLiteral("Não foi possível conectar !")
                                                   : QStringLiteral("Não foi possível conectar !\r\n\r\n") +
                                                         detalhe);
  return conectado;
}

// Typed but unsaved connection values have no effect here. The log table is created first where it
// is missing, before the insert. Earlier entries are not checked: pressing the button twice calls
// doInsert twice.
void TfrmConfiguracao::doGravarVersaoAtual() {
  const QString versao = THelperSystem::doGetBuildInfo();
  const iConexaoPtr conexao = dmDados()->fConexao;
  if (!TServiceLogAtualizacao::IsTabelaExiste(QStringLiteral("TB_LOG_VERSAO"), conexao))
    TServiceLogAtualizacao::doCriaTabelaLog(conexao);
  TServiceLogAtualizacao::doInsert(versao, conexao);
  TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("AVISO"),
                                         QStringLiteral("Versão %1 gravada com sucesso !").arg(versao));
}

// The unique_ptr deletes the window on return although this is passed as its owner: a Qt child
// deleted early leaves its parent's list, so it is not deleted twice. If the result is null or not
// a QDialog, nothing opens.
void TfrmConfiguracao::doAbreAtualizacoes() {
  std::unique_ptr<QWidget> janela(TRegistroFormularios::doCriar(QStringLiteral("frmAtualizacao"), this));
  if (auto *dialogo = qobject_cast<QDialog *>(janela.get())) dialogo->exec();
}

// Starts a drag in the top 48 pixels, over the title bar. fArraste keeps the distance from the
// window's corner to the pointer: a press at (500, 320) with the window at (400, 300) stores (100,
// 20).
void TfrmConfiguracao::mousePressEvent(QMouseEvent *aEvento) {
  if (aEvento->button() == Qt::LeftButton && aEvento->position().y() < 48) {
    fArrastando = true;
    fArraste = aEvento->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QDialog::mousePressEvent(aEvento);
}

// Keeps the stored distance: with (100, 20), moving the pointer to (560, 350) puts the window at
// (460, 330). Global coordinates are needed because positions relative to the window shift as it
// moves.
void TfrmConfiguracao::mouseMoveEvent(QMouseEvent *aEvento) {
  if (fArrastando && (aEvento->buttons() & Qt::LeftButton))
    move(aEvento->globalPosition().toPoint() - fArraste);
  else
    fArrastando = false;
  QDialog::mouseMoveEvent(aEvento);
}

// Pairs the name with a factory that returns a plain pointer. A non-null aDono becomes the Qt
// parent and deletes the window; with a null one, the caller must.
VELARIX_FORMULARIO("frmConfiguracao", [](QWidget *aDono) { return new TfrmConfiguracao(aDono); });
