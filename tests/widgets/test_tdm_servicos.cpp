// Tdm's shared operations that need no network: the inactive-company guard shows its alert
// and aborts silently; an active or missing company passes without a dialog.
#include "AmbienteQt.h"

#include "core/Helper.Excecao.h"
#include "db/Conexao.Qt.h"
#include "db/DataModule.Dados.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"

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

} // namespace
