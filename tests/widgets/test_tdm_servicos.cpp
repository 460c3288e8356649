// Tdm's shared operations that need no network: the inactive-company guard shows its alert
// and aborts silently; an active or missing company passes without a dialog.
#include "AmbienteQt.h"

#include "core/Helper.Excecao.h"
#include "db/Conexao.Qt.h"
#include "db/DataModule.Dados.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QAbstractItemView>
#include <QComboBox>

#include <gtest/gtest.h>

namespace {

TEST(TdmServicos, VerificaPermissaoBloqueiaSoEmissorInativo) {
  // The start-up upgrade fails on a database in a folder that does not exist: an alert only.
  TdmDados::doCria(TConexaoQt::New(TTipoBanco::tbSQLite)
                       ->DataBase(QStringLiteral("/nao-existe/velarix-teste/banco.db")));
  Tdm &modulo = Tdm::doCria();
  TTabelaMemoria *emissores = dmDados()->cdsEmissores;
  emissores->doLimpaEstrutura();
  emissores->doAdicionaCampo(QStringLiteral("ID_EMPRESA"), QMetaType::Int);
  emissores->doAdicionaCampo(QStringLiteral("STATUS"), QMetaType::QString, 10);
  emissores->doAdicionaLinha({1, QStringLiteral("ATIVO")});
  emissores->doAdicionaLinha({2, QStringLiteral("INATIVO")});

  TfrmWindowsAlert::doLimpaHistorico();
  ASSERT_TRUE(dmDados()->doLocalizaEmissor(1));
  EXPECT_NO_THROW(modulo.doVerificaPermissao());
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty());

  ASSERT_TRUE(dmDados()->doLocalizaEmissor(2));
  EXPECT_THROW(modulo.doVerificaPermissao(), EAbortSilencioso);
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  const TAlertaExibido alerta = TfrmWindowsAlert::doHistorico().first();
  EXPECT_EQ(alerta.Tipo, TipoMensagem::tmDanger);
  EXPECT_EQ(alerta.Titulo, QStringLiteral("ALERTA !"));
  EXPECT_EQ(alerta.Mensagem,
            QStringLiteral("Emissor selecionado está INATIVO.\r\n\r\nOs dados desse "
                           "emissor ficam disponíveis apenas para consulta !"));

  // The silent abort stays silent through a layer that adds context.
  try {
    try {
      modulo.doVerificaPermissao();
    } catch (const std::exception &e) {
      EVelarix::doRelancaComPrefixo(QStringLiteral("[ENVIAR E-MAIL NF-E]\r\n"), e);
    }
    FAIL() << "no abort";
  } catch (const EAbortSilencioso &e) {
    EXPECT_TRUE(MensagemDaExcecao(e).isEmpty());
  }

  emissores->doLimpa();
  TfrmWindowsAlert::doLimpaHistorico();
  EXPECT_NO_THROW(modulo.doVerificaPermissao());
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty());
  Tdm::doLibera();
  TdmDados::doLibera();
}

// Under the program's style a drop-down list opens below its field, whichever item is
// current (not over the field, around the current item).
TEST(TdmServicos, ListaSuspensaAbreAbaixoDoCampo) {
  TdmDados::doCria(TConexaoQt::New(TTipoBanco::tbSQLite)
                       ->DataBase(QStringLiteral("/nao-existe/velarix-teste/banco.db")));
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  Tdm &modulo = Tdm::doCria();
  const QString anterior = qApp->styleSheet();
  qApp->setStyleSheet(modulo.doEstiloEditores());
  QWidget janela;
  janela.setGeometry(100, 100, 400, 300);
  auto *lista = new QComboBox(&janela);
  for (int i = 0; i < 8; ++i)
    lista->addItem(QStringLiteral("Opção %1").arg(i));
  lista->setGeometry(20, 20, 200, 30);
  lista->setCurrentIndex(5);
  janela.show();
  lista->showPopup();
  QWidget *popup = lista->view()->window();
  ASSERT_TRUE(popup->isVisible());
  EXPECT_GE(popup->geometry().top(), lista->mapToGlobal(QPoint(0, lista->height())).y() - 2);
  lista->hidePopup();
  qApp->setStyleSheet(anterior);
  Tdm::doLibera();
  TdmDados::doLibera();
}

} // namespace
