// The update centre and the update tool offscreen, against the update-server stand-in, in
// a scratch program folder: what they list, what they install, what they refuse.
#include "tests/update/AmbienteAtualizacao.h"
#include "tests/widgets/AmbienteQt.h"

#include "core/Helper.Ini.h"
#include "core/Helper.System.h"
#include "db/Conexao.Qt.h"
#include "db/DataModule.Dados.h"
#include "update/Sistema.Atualizacao.h"
#include "update/ui/Formulario.Atualizacao.h"
#include "update/ui/Formulario.AtualizacaoAutomatica.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

class JanelasAtualizacaoTest : public ::testing::Test {
protected:
  TAmbienteAtualizacao A;
  QTemporaryDir fBanco;

  void SetUp() override {
    THelperSystem::doDefinePastaPrograma(A.Pasta.path());
    THelperIni::doGravaString("PARAMETROS", "URL_ATUALIZACAO", A.Url);
    THelperIni::doGravaString("PARAMETROS", "CHAVE_PUBLICA_ATUALIZACAO",
                              TAmbienteAtualizacao::ChavePublicaTeste());
    const QString arquivo = fBanco.filePath("velarix.sqlite");
    // Opening for write creates an empty file at this path; the temporary QFile closes it again at
    // the end of the statement, before the connection is built on it.
    QFile(arquivo).open(QIODevice::WriteOnly);
    TdmDados::doCria(TConexaoQt::New(TTipoBanco::tbSQLite)->DataBase(arquivo)->LerParametros());
    TfrmWindowsAlert::doLimpaGanchos();
    TfrmWindowsAlert::doLimpaHistorico();
  }
  // The data module is released here, while fBanco still exists; the temporary folder is only
  // removed later, when the fixture is destroyed, so the database is let go before its file
  // disappears.
  void TearDown() override {
    TfrmWindowsAlert::doLimpaGanchos();
    TdmDados::doLibera();
    THelperSystem::doDefinePastaPrograma(QString());
  }
  // With aSha left empty the descriptor carries the real hash of aZip. Passing another hash makes
  // the descriptor and the zip disagree, which is how a corrupted download is simulated.
  void doPublicaSchemas(const QByteArray &aZip, const QString &aSha = QString()) {
    A.doPublica("Schemas.zip", aZip);
    A.doPublicaDescritor(QStringLiteral("[Atualizacao]\nVersao=1.0.0.1\n[SCHEMAS]\nVERSAO=2.0.0.0\n"
                                        "URL=Schemas.zip\nSHA256=%1\nDESTINO=Schemas\n")
                             .arg(aSha.isEmpty() ? TAmbienteAtualizacao::Sha256(aZip) : aSha));
  }
  QStringList Linhas(QListWidget *aLista) {
    QStringList l;
    for (int i = 0; i < aLista->count(); ++i)
      l << aLista->item(i)->text();
    return l;
  }
};

TEST_F(JanelasAtualizacaoTest, CentralListaOPendenteEInstala) {
  doPublicaSchemas(TAmbienteAtualizacao::doZip({{"NFe/a.xsd", "novo"}}));
  TfrmAtualizacaoAutomatica janela;
  // FAutomatica is set after construction and before the first check, because the two hidden
  // controls depend on it. The window is never shown, so isVisibleTo is used: isVisible would be
  // false for every child.
  janela.setProperty("FAutomatica", true);
  EXPECT_FALSE(janela.btnProcurar->isVisibleTo(&janela));
  EXPECT_FALSE(janela.ckbForcar->isVisibleTo(&janela));
  janela.ProcurarAtualizacao();
  EXPECT_EQ(Linhas(janela.lstRelatorio),
            QStringList{"Schemas DF-e        : Local = v0.0.0.0      -> Servidor = v2.0.0.0"});
  EXPECT_TRUE(janela.btnBaixar->isEnabled());
  EXPECT_FALSE(janela.pnlProgresso->isVisibleTo(&janela));
  // The installation itself ends in a restart; it is driven through the engine tests.
}

// The centre always says something: an up-to-date program is told so, and a server that
// does not answer is named.
TEST_F(JanelasAtualizacaoTest, CentralDizQueEstaEmDiaOuQueOServidorNaoResponde) {
  A.doPublicaDescritor(QStringLiteral("[Atualizacao]\nVersao=1.0.0.1\n"));
  {
    TfrmAtualizacaoAutomatica janela;
    janela.ProcurarAtualizacao();
    EXPECT_EQ(Linhas(janela.lstRelatorio), QStringList{"Não existem atualizações pendentes !"});
    EXPECT_FALSE(janela.btnBaixar->isEnabled());
  }
  // A loopback port where normally nothing listens, so the connection fails without leaving the
  // machine. The URL is rewritten before the second window is built.
  THelperIni::doGravaString("PARAMETROS", "URL_ATUALIZACAO", "http://127.0.0.1:9/");
  TfrmAtualizacaoAutomatica janela;
  janela.ProcurarAtualizacao();
  const QStringList linhas = Linhas(janela.lstRelatorio);
  // ASSERT stops the test here when the list is empty, since linhas[0] below would be out of
  // range.
  ASSERT_EQ(linhas.size(), 1) << linhas.join('\n').toStdString();
  EXPECT_TRUE(
      linhas[0].startsWith("Sem conexão com o servidor de atualizações (http://127.0.0.1:9"))
      << linhas[0].toStdString();
  EXPECT_FALSE(janela.btnBaixar->isEnabled());
}

TEST_F(JanelasAtualizacaoTest, CentralMostraARecusaDeUmDescritorMalAssinado) {
  doPublicaSchemas(TAmbienteAtualizacao::doZip({{"NFe/a.xsd", "novo"}}));
  // Replaces only the signature with 64 filler bytes, after publishing, so that publishing cannot
  // overwrite it. The descriptor text stays the one that offered an update in the first test.
  A.Grava(A.PastaSistema() + "/VersaoServidor.ini.sig", QByteArray(64, 'x'));
  TfrmAtualizacaoAutomatica janela;
  janela.ProcurarAtualizacao();
  EXPECT_TRUE(Linhas(janela.lstRelatorio).join('\n').contains("Assinatura do arquivo de versões inválida"))
      << Linhas(janela.lstRelatorio).join('\n').toStdString();
  EXPECT_FALSE(janela.btnBaixar->isEnabled());
}

TEST_F(JanelasAtualizacaoTest, FerramentaAtualizaSchemasSoComResumoCerto) {
  const QByteArray zip = TAmbienteAtualizacao::doZip({{"NFe/a.xsd", "novo"}});
  // The hash of "outro" is well formed but belongs to other bytes, so the refusal comes from the
  // comparison and not from a malformed value.
  doPublicaSchemas(zip, TAmbienteAtualizacao::Sha256("outro"));
  TfrmAtualizacao janela;
  janela.btnAtualizarSchemas->click();
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().first().Titulo, "ERRO");
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().first().Mensagem.contains("não confere"));
  // A refused package must leave nothing behind in the destination folder.
  EXPECT_FALSE(QFile::exists(A.Arquivo("Schemas/NFe/a.xsd")));

  // Without this the ERRO entry would still be first and the size would be 2. The same window is
  // clicked again, so a refusal must also leave the tool usable.
  TfrmWindowsAlert::doLimpaHistorico();
  doPublicaSchemas(zip);
  janela.btnAtualizarSchemas->click();
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().first().Titulo, "MENSAGEM DO SISTEMA");
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().first().Mensagem, "Schemas atualizados com sucesso !");
  EXPECT_EQ(janela.lblStatus->text(), "Schemas atualizados com Sucesso ...");
  // The path is DESTINO from the descriptor plus the entry name inside the zip.
  EXPECT_EQ(A.Le(A.Arquivo("Schemas/NFe/a.xsd")), "novo");
}

TEST_F(JanelasAtualizacaoTest, FerramentaSemVersaoNovaDoProgramaAvisa) {
  // The published version equals the running build, and an equal version must not count as new.
  A.doPublicaDescritor(QStringLiteral("[Atualizacao]\nVersao=%1\n").arg(THelperSystem::doGetBuildInfo()));
  TfrmAtualizacao janela;
  janela.btnAtualizarSistema->click();
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().first().Titulo, "AVISO");
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().first().Mensagem, "Não existe versão disponível !");

  // The server-computer switch is stored at once.
  janela.ckbServidor->setChecked(false);
  // The default passed is true, so a false result can only come from a stored value; a missing key
  // would fail the test.
  EXPECT_FALSE(THelperIni::doLeBoolean("PARAMETROS", "COMPUTADOR_SERVIDOR", true));
}

TEST_F(JanelasAtualizacaoTest, ProgressoDoDownload) {
  TfrmAtualizacao janela;
  // 0 of 0 is the start of a download whose size is not known yet. It must neither divide by zero
  // nor be taken as finished, although both values are equal.
  EXPECT_FALSE(janela.doProgressoDownload(0, 0));
  EXPECT_EQ(janela.lblStatus->text(), "Iniciando Download ... ");
  // 1048576 is half of 2097152, hence 50%. The result stays false until the received bytes reach a
  // non-zero total, as in the last call.
  EXPECT_FALSE(janela.doProgressoDownload(1048576, 2097152));
  EXPECT_EQ(janela.lblStatus->text(), "50% Baixando ... 1,000 KBs");
  EXPECT_TRUE(janela.doProgressoDownload(2097152, 2097152));
  EXPECT_EQ(janela.lblStatus->text(), "Finalizando Download ... ");
}

} // namespace
