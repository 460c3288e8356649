// The updater against the update-server stand-in over HTTP on loopback, in a scratch
// program folder: decisions, signed descriptor, package digests, unsafe archive entries,
// the database script, the program file replaced and restarted, staged libraries.
#include "tests/update/AmbienteAtualizacao.h"

#include "core/Helper.Ini.h"
#include "db/Dataset.Factory.h"
#include "db/Service.LogAtualizacao.h"
#include "db/Conexao.Qt.h"
#include "update/Sistema.Atualizacao.Pacote.h"
#include "update/Sistema.Atualizacao.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString Junta(const QStringList &aLinhas) { return aLinhas.join('\n'); }

class AtualizacaoTest : public ::testing::Test {
protected:
  // Built anew for each test, since googletest makes a fresh fixture object per test: folders,
  // server process and recorded messages are not shared.
  TAmbienteAtualizacao A;

  // Descriptor offering the given sections; each package is published with its digest.
  struct TOferta {
    QString Secao, Versao, Arquivo;
    QByteArray Dados;
    QString Destino = QString();
    QString Sha256 = QString(); // empty: the real digest
  };
  // Publishes the packages, builds the descriptor text and signs it in one go, replacing the
  // previous descriptor; packages of earlier calls stay on the server unless a new one has the
  // same name. aChave is the path of a private key, and empty means the test key. The header comes
  // first, then the other sections in list order.
  void doOferece(const QString &aVersaoPrograma, const QList<TOferta> &aOfertas,
                 const QString &aChave = QString()) {
    QString ini = QStringLiteral("[Atualizacao]\nVersao=%1\n").arg(aVersaoPrograma);
    for (const TOferta &o : aOfertas) {
      A.doPublica(o.Arquivo, o.Dados);
      const QString sha = o.Sha256.isEmpty() ? TAmbienteAtualizacao::Sha256(o.Dados) : o.Sha256;
      QString secao = QStringLiteral("[%1]\n").arg(o.Secao);
      if (o.Secao == TSistemaAtualizacao::SECAO_PROGRAMA) {
        ini.replace(QStringLiteral("[Atualizacao]\nVersao=%1\n").arg(aVersaoPrograma),
                    QStringLiteral("[Atualizacao]\nVersao=%1\nURL=%2\nSHA256=%3\n")
                        .arg(aVersaoPrograma, o.Arquivo, sha));
        continue;
      }
      // The script entry carries no version of its own, so o.Versao is ignored for it. Other
      // sections get the line even when the version is empty, which is how a test offers a
      // component without a version.
      if (o.Secao != TSistemaAtualizacao::SECAO_SQL)
        secao += QStringLiteral("VERSAO=%1\n").arg(o.Versao);
      secao += QStringLiteral("URL=%1\nSHA256=%2\n").arg(o.Arquivo, sha);
      if (!o.Destino.isEmpty()) secao += QStringLiteral("DESTINO=%1\n").arg(o.Destino);
      ini += secao;
    }
    A.doPublicaDescritor(ini, aChave);
  }
  // aChave is the name of an ini key here, not a signing key as in doOferece.
  void doLocal(const QString &aSecao, const QString &aChave, const QString &aValor) {
    THelperIni::doGravaString(aSecao, aChave, aValor, A.Arquivo("VersaoLocal.ini"));
  }
  QString LeLocal(const QString &aSecao, const QString &aChave) {
    return THelperIni::doLeString(aSecao, aChave, QString(), A.Arquivo("VersaoLocal.ini"));
  }
  TComponenteAtualizacao Componente(const QList<TComponenteAtualizacao> &aLista,
                                    const QString &aSecao) {
    for (const auto &c : aLista)
      if (c.Secao == aSecao) return c;
    ADD_FAILURE() << "sem componente " << aSecao.toStdString();
    return {};
  }
};

TEST_F(AtualizacaoTest, NadaPendenteQuandoTudoEstaNaVersaoOferecida) {
  const QByteArray zip = TAmbienteAtualizacao::doZip({{"NFe/a.xsd", "<a/>"}});
  doOferece("1.0.0.1", {{"SCHEMAS", "2.0.0.0", "Schemas.zip", zip, "Schemas"},
                        {"DANFE", "", "Report.zip", zip}});
  doLocal("SCHEMAS", "VERSAO", "2.0.0.0");
  auto motor = A.doMotor();
  motor->SetVersaoBanco("1.0.0.1");
  // true fetches the descriptor from the server; the calls with false further down go on with what
  // this one brought, so it has to run first.
  EXPECT_FALSE(motor->ExistemAtualizacoesPendentes(true)) << Junta(A.Relatorio).toStdString();
  motor->RelatorioAtualizacaoPendente(false);
  EXPECT_EQ(A.Relatorio, QStringList{"Não existem atualizações pendentes !"});
  EXPECT_FALSE(motor->IsPossuiAtualizacao());
  EXPECT_TRUE(motor->ExecutarAtualizacaoComIni(false));
  EXPECT_TRUE(A.Reiniciado.isEmpty()) << "nada instalado, nada reiniciado";
  EXPECT_FALSE(QDir(A.Arquivo("Schemas")).exists());
}

TEST_F(AtualizacaoTest, SchemasMaisNovosSaoInstaladosERegistrados) {
  A.Grava(A.Arquivo("Schemas/NFe/a.xsd"), "antigo");
  A.Grava(A.Arquivo("Schemas/NFe/fica.xsd"), "sem par no pacote");
  const QByteArray zip =
      TAmbienteAtualizacao::doZip({{"NFe/a.xsd", "novo"}, {"NFe/sub/b.xsd", "<b/>"}});
  doOferece("1.0.0.1", {{"SCHEMAS", "2.0.0.0", "pacotes/Schemas.zip", zip, "Schemas"}});
  doLocal("SCHEMAS", "VERSAO", "1.9.0.0");
  auto motor = A.doMotor();
  motor->SetVersaoBanco("1.0.0.1");
  motor->RelatorioAtualizacaoPendente(true);
  // Versions padded to 13 characters: "1.9.0.0" + 6 blanks.
  EXPECT_EQ(A.Relatorio, QStringList{"Schemas DF-e        : Local = v1.9.0.0      -> Servidor = "
                                     "v2.0.0.0      "});
  EXPECT_TRUE(motor->IsPossuiAtualizacao());

  EXPECT_TRUE(motor->ExecutarAtualizacaoComIni(true)) << Junta(A.Relatorio).toStdString();
  EXPECT_EQ(A.Le(A.Arquivo("Schemas/NFe/a.xsd")), "novo");
  EXPECT_EQ(A.Le(A.Arquivo("Schemas/NFe/sub/b.xsd")), "<b/>");
  EXPECT_EQ(A.Le(A.Arquivo("Schemas/NFe/fica.xsd")), "sem par no pacote");
  EXPECT_EQ(LeLocal("SCHEMAS", "VERSAO"), "2.0.0.0");
  EXPECT_TRUE(A.Mensagens.contains("Baixando Schemas ... 2.0.0.0"));
  EXPECT_TRUE(A.Mensagens.contains("Atualização finalizada, sistema será reiniciado !"));
  // The hook just records the path, so no file named Orvento has to exist.
  EXPECT_EQ(A.Reiniciado, A.Arquivo("Orvento"));
  EXPECT_EQ(THelperIni::doLeString("GERAL", "DESLIGOU_NORMAL", "", A.Arquivo("Config.ini")), "true");
  // No scratch or backup folders are left behind.
  EXPECT_EQ(QDir(A.Arquivo("Schemas")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"NFe"});

  // Installed: a new check finds nothing.
  EXPECT_FALSE(A.doMotor()->ExistemAtualizacoesPendentes(true));
}

TEST_F(AtualizacaoTest, AtualizarZeroBloqueiaSalvoForcar) {
  const QByteArray zip = TAmbienteAtualizacao::doZip({{"danfe.xml", "<r/>"}});
  doOferece("1.0.0.1", {{"DANFE", "5.0.0.0", "Report.zip", zip, "Report"},
                        {"IMAGEM", "", "Imagens.zip", zip}});
  struct TCaso {
    QString Atualizar, Forcar;
    bool ForcarGeral, Pendente;
  };
  const QList<TCaso> casos{{"1", "0", false, true},  {"0", "0", false, false},
                           {"0", "1", false, true},  {"0", "0", true, true},
                           {"2", "0", false, false}};
  for (const TCaso &c : casos) {
    doLocal("DANFE", "ATUALIZAR", c.Atualizar);
    doLocal("DANFE", "FORCAR_ATUALIZACAO", c.Forcar);
    // A fresh engine per case, made after the ini was rewritten, keeps one case's settings out of
    // the next.
    auto motor = A.doMotor();
    motor->SetVersaoBanco("1.0.0.1");
    motor->SetForcarAtualizacaoGeral(c.ForcarGeral);
    const auto lista = motor->doAvaliaComponentes(true);
    const QString caso = QStringLiteral("ATUALIZAR=%1 FORCAR=%2 geral=%3")
                             .arg(c.Atualizar, c.Forcar)
                             .arg(c.ForcarGeral);
    EXPECT_EQ(Componente(lista, "DANFE").Pendente, c.Pendente) << caso.toStdString();
    // An empty offered version is never an update, not even when forcing everything.
    EXPECT_FALSE(Componente(lista, "IMAGEM").Pendente) << caso.toStdString();
    EXPECT_EQ(motor->ExistemAtualizacoesPendentes(false), c.Pendente) << caso.toStdString();
  }
}

TEST_F(AtualizacaoTest, VersoesComparadasParteAParte) {
  struct TCaso {
    QString Local, Online;
    bool Maior;
  };
  const QList<TCaso> casos{{"", "1.0.0.0", true},          {"1.0.0.0", "", false},
                           {"3.0.0.12", "3.1.0.0", true},   {"3.1.0.0", "3.0.0.12", false},
                           {"1.0.0.1", "1.0.0.1", false},   {"1.0.0.9", "1.0.0.10", true},
                           {"0.0.0.0", "0.0.0.1", true},    {"2. 0.0.1", "2.0.0.1", false}};
  for (const TCaso &c : casos)
    EXPECT_EQ(TSistemaAtualizacao::VersaoOnlineEhMaior(c.Local, c.Online), c.Maior)
        << c.Local.toStdString() << " -> " << c.Online.toStdString();
}

// The descriptor itself is properly signed here, so the refusal has to come from the digest check.
TEST_F(AtualizacaoTest, PacoteComResumoErradoERecusadoSemTocarNaInstalacao) {
  A.Grava(A.Arquivo("Schemas/a.xsd"), "antigo");
  const QByteArray zip = TAmbienteAtualizacao::doZip({{"a.xsd", "malicioso"}});
  doOferece("1.0.0.1", {{"SCHEMAS", "2.0.0.0", "Schemas.zip", zip, "Schemas",
                         TAmbienteAtualizacao::Sha256("outro conteúdo")}});
  auto motor = A.doMotor();
  motor->SetVersaoBanco("1.0.0.1");
  EXPECT_FALSE(motor->ExecutarAtualizacaoComIni(true));
  // An ASSERT, because first() below must not be called on an empty list.
  ASSERT_EQ(A.Relatorio.size(), 1);
  EXPECT_TRUE(A.Relatorio.first().startsWith("\r\n-------------------\r\n[BaixarPacote URL: "));
  EXPECT_TRUE(A.Relatorio.first().contains("resumo SHA-256 do pacote SCHEMAS não confere"))
      << A.Relatorio.first().toStdString();
  EXPECT_EQ(A.Le(A.Arquivo("Schemas/a.xsd")), "antigo");
  EXPECT_FALSE(QFile::exists(A.Arquivo("Schemas.zip")));
  EXPECT_TRUE(LeLocal("SCHEMAS", "VERSAO").isEmpty());
  EXPECT_TRUE(A.Reiniciado.isEmpty());

  // A package the descriptor gives no digest for is refused the same way.
  doOferece("1.0.0.1", {{"SCHEMAS", "2.0.0.0", "Schemas.zip", zip, "Schemas", "-"}});
  // An empty Sha256 in TOferta means the real digest, so a section without the line cannot be
  // asked for directly. The placeholder line is cut from the published text, and the text is
  // signed again because otherwise the signature check would refuse it before the digest is looked
  // at.
  QString ini = QString::fromUtf8(A.Le(A.PastaSistema() + "/VersaoServidor.ini"));
  ini.remove("SHA256=-\n");
  A.doPublicaDescritor(ini);
  motor = A.doMotor();
  motor->SetVersaoBanco("1.0.0.1");
  EXPECT_FALSE(motor->ExecutarAtualizacaoComIni(true));
  EXPECT_TRUE(Junta(A.Relatorio).contains("não traz o resumo SHA-256")) << Junta(A.Relatorio).toStdString();
  EXPECT_EQ(A.Le(A.Arquivo("Schemas/a.xsd")), "antigo");
}

// Tries a signature made with another key, an absent one, and one that no longer matches an edited
// file. The server's descriptor and the copy saved in the program folder are both held to this.
TEST_F(AtualizacaoTest, DescritorAssinadoPorOutraChaveOuAlteradoERecusado) {
  QTemporaryDir chaves;
  QProcess p;
  // Makes a key pair of its own; the engine keeps checking against the test public key, so a
  // descriptor signed with outra.pem is well formed but does not verify.
  p.start("bash", {QStringLiteral(VELARIX_SOURCE_DIR "/tools/update-sim/assina-descritor.sh"),
                   "--gera-chave", chaves.filePath("outra.pem"), chaves.filePath("outra.pub.pem")});
  ASSERT_TRUE(p.waitForFinished(20000) && p.exitCode() == 0) << p.readAllStandardError().constData();

  const QByteArray zip = TAmbienteAtualizacao::doZip({{"a.xsd", "novo"}});
  doOferece("1.0.0.1", {{"SCHEMAS", "2.0.0.0", "Schemas.zip", zip, "Schemas"}},
            chaves.filePath("outra.pem"));
  auto motor = A.doMotor();
  motor->SetVersaoBanco("1.0.0.1");
  EXPECT_FALSE(motor->ExistemAtualizacoesPendentes(true));
  EXPECT_TRUE(Junta(A.Relatorio).contains("Assinatura do arquivo de versões inválida"))
      << Junta(A.Relatorio).toStdString();
  EXPECT_FALSE(motor->ExecutarAtualizacaoComIni(true));
  EXPECT_FALSE(QFile::exists(A.Arquivo("VersaoServidor.ini"))) << "descritor recusado não é gravado";
  EXPECT_FALSE(QDir(A.Arquivo("Schemas")).exists());

  // Without any signature file on the server (the stand-in answers 404): refused, saying so.
  QFile::remove(A.PastaSistema() + "/VersaoServidor.ini.sig");
  EXPECT_FALSE(A.doMotor()->ExistemAtualizacoesPendentes(true));
  EXPECT_TRUE(Junta(A.Relatorio)
                  .contains("[BaixarIniServidor URL: " + A.Url +
                            "atualizacao/velarix/VersaoServidor.ini.sig] O arquivo "
                            "de versões não está assinado"))
      << Junta(A.Relatorio).toStdString();
  EXPECT_FALSE(Junta(A.Relatorio).contains("Resposta HTTP 404"))
      << Junta(A.Relatorio).toStdString();
  EXPECT_FALSE(QFile::exists(A.Arquivo("VersaoServidor.ini")));

  // Properly signed and saved, then edited on disk: the saved copy is checked again.
  doOferece("1.0.0.1", {{"SCHEMAS", "2.0.0.0", "Schemas.zip", zip, "Schemas"}});
  // This check saves the descriptor together with its signature in the program folder, which the
  // edit below needs.
  EXPECT_TRUE(A.doMotor()->ExistemAtualizacoesPendentes(true)) << Junta(A.Relatorio).toStdString();
  QByteArray local = A.Le(A.Arquivo("VersaoServidor.ini"));
  // Just the address changes and the saved signature stays as it was, so it no longer fits the
  // bytes.
  local.replace("Schemas.zip", "http://127.0.0.2/outro.zip");
  A.Grava(A.Arquivo("VersaoServidor.ini"), local);
  motor = A.doMotor();
  // false keeps the engine on the saved copy; true would fetch the good one from the server over
  // the edited file.
  EXPECT_FALSE(motor->ExecutarAtualizacaoComIni(false));
  EXPECT_TRUE(Junta(A.Relatorio).contains("Assinatura do arquivo de versões inválida"));
  EXPECT_FALSE(QDir(A.Arquivo("Schemas")).exists());

  // The saved copy without its saved signature: refused, saying the signature is missing.
  doOferece("1.0.0.1", {{"SCHEMAS", "2.0.0.0", "Schemas.zip", zip, "Schemas"}});
  EXPECT_TRUE(A.doMotor()->ExistemAtualizacoesPendentes(true)) << Junta(A.Relatorio).toStdString();
  ASSERT_TRUE(QFile::remove(A.Arquivo("VersaoServidor.ini.sig")));
  EXPECT_FALSE(A.doMotor()->ExecutarAtualizacaoComIni(false));
  EXPECT_TRUE(Junta(A.Relatorio)
                  .contains("O arquivo de versões não está assinado: falta a "
                            "assinatura VersaoServidor.ini.sig"))
      << Junta(A.Relatorio).toStdString();
  EXPECT_FALSE(QDir(A.Arquivo("Schemas")).exists());
}

// Imagens lies directly in the program folder, so ../x would land as x beside it. One bad entry
// refuses the whole package: logo.png, an ordinary name in the same archive, stays as it was and
// no version is recorded.
TEST_F(AtualizacaoTest, EntradaForaDaPastaDeDestinoRecusaOPacote) {
  A.Grava(A.Arquivo("Imagens/logo.png"), "antigo");
  const QByteArray zip = TAmbienteAtualizacao::doZip({{"logo.png", "novo"}, {"../x", "fora"}});
  doOferece("1.0.0.1", {{"IMAGEM", "2.0.0.0", "Imagens.zip", zip, "Imagens"}});
  auto motor = A.doMotor();
  motor->SetVersaoBanco("1.0.0.1");
  EXPECT_FALSE(motor->ExecutarAtualizacaoComIni(true));
  EXPECT_TRUE(Junta(A.Relatorio).contains("[AtualizarImagens] Pacote recusado: a entrada \"../x\""))
      << Junta(A.Relatorio).toStdString();
  EXPECT_FALSE(QFile::exists(A.Arquivo("x")));
  EXPECT_EQ(A.Le(A.Arquivo("Imagens/logo.png")), "antigo");
  EXPECT_TRUE(LeLocal("IMAGEM", "VERSAO").isEmpty());

  // The other unsafe forms, straight at the unpacker.
  QTemporaryDir pasta;
  struct TCaso {
    QMap<QString, QByteArray> Entradas;
    QStringList Links;
    QString Motivo;
  };
  // In a/../../x the first .. cancels a and the second leaves the destination, so a test for a
  // leading .. would miss it. The next case is the same path with backslashes, then comes a drive
  // letter. The link case has an ordinary name but points elsewhere, so it is refused for what it
  // is, not for its path.
  const QList<TCaso> casos{
      {{{"/etc/x", "a"}}, {}, "fora da pasta"},
      {{{"a/../../x", "a"}}, {}, "fora da pasta"},
      {{{"a\\..\\..\\x", "a"}}, {}, "fora da pasta"},
      {{{"C:/x", "a"}}, {}, "fora da pasta"},
      {{{"ok.txt", "a"}, {"link", "/etc/passwd"}}, {"link"}, "link simbólico"}};
  for (const TCaso &c : casos) {
    const QString zipCaso = pasta.filePath("caso.zip");
    A.Grava(zipCaso, TAmbienteAtualizacao::doZip(c.Entradas, c.Links));
    try {
      TPacoteAtualizacao::doInstala(zipCaso, pasta.filePath("destino"));
      ADD_FAILURE() << "aceitou " << c.Entradas.firstKey().toStdString();
    } catch (const std::exception &e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.Motivo)) << e.what();
    }
    // Checked after each case: entries without a problem of their own must not be unpacked either
    // when the archive is refused.
    EXPECT_FALSE(QFileInfo::exists(pasta.filePath("destino/ok.txt")));
    EXPECT_FALSE(QFileInfo::exists(pasta.filePath("destino/link")));
  }
}

// The archive has ordinary names and a right digest, so the failure comes while files are being
// moved in, and what was replaced until then has to be put back.
TEST_F(AtualizacaoTest, FalhaNoMeioDaInstalacaoDevolveOsArquivosAnteriores) {
  // "b" is a file where the package needs a folder: the move fails after "a.txt" may
  // already have been replaced.
  A.Grava(A.Arquivo("Report/a.txt"), "antigo");
  A.Grava(A.Arquivo("Report/b"), "arquivo");
  const QByteArray zip = TAmbienteAtualizacao::doZip({{"a.txt", "novo"}, {"b/c.txt", "c"}});
  doOferece("1.0.0.1", {{"DANFE", "2.0.0.0", "Report.zip", zip, "Report"}});
  auto motor = A.doMotor();
  motor->SetVersaoBanco("1.0.0.1");
  EXPECT_FALSE(motor->ExecutarAtualizacaoComIni(true));
  EXPECT_TRUE(Junta(A.Relatorio).contains("[AtualizarLayoutDANFE] ")) << Junta(A.Relatorio).toStdString();
  EXPECT_EQ(A.Le(A.Arquivo("Report/a.txt")), "antigo");
  EXPECT_EQ(A.Le(A.Arquivo("Report/b")), "arquivo");
  EXPECT_TRUE(LeLocal("DANFE", "VERSAO").isEmpty());
  // The listing shows that no backup or half-moved entry remains, with Hidden covering dot names.
  // The extra parentheses keep the macro from splitting at the comma inside the braces.
  EXPECT_EQ(QDir(A.Arquivo("Report")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"a.txt", "b"}));
}

TEST_F(AtualizacaoTest, ScriptDoBancoRodaUmaVezERegistraAVersao) {
  struct {
    iConexaoPtr Conexao;
  } banco;
  QTemporaryDir pastaBanco;
  const QString arquivoBanco = pastaBanco.filePath("velarix.sqlite");
  // SQLite takes a zero-length file as an empty database. The temporary QFile closes at the end of
  // the statement, before the connection is made.
  QFile(arquivoBanco).open(QIODevice::WriteOnly); // an empty SQLite file
  banco.Conexao = TConexaoQt::New(TTipoBanco::tbSQLite)->DataBase(arquivoBanco)->LerParametros();
  const QByteArray script = "-- versão 1.0.0.1\n"
                            "CREATE TABLE TB_VELHA (ID INTEGER);\n"
                            "-- versão 1.0.0.5\n"
                            "CREATE TABLE TB_NOVA_ATU (ID INTEGER);\n"
                            "INSERT INTO TB_NOVA_ATU (ID) VALUES (7);\n";
  doOferece("1.0.0.5", {{"SQL", "", "ScriptAtualizacaoVersoes.sql", script}});
  TServiceLogAtualizacao::doCriaTabelaLog(banco.Conexao);
  TServiceLogAtualizacao::doInsert("1.0.0.1", banco.Conexao);

  auto motor = A.doMotor();
  motor->SetVersaoBanco(TSistemaAtualizacao::UltimaVersaoNoBanco(banco.Conexao));
  // Messages of the database step go into the same report list, so the search for Erro below
  // covers them too. The hook has to be set before the install call.
  motor->SetEventoUpdateBD(TSistemaAtualizacao::EventoUpdateBDPadrao(
      banco.Conexao, [this](const QString &t) { A.Relatorio << t; }));
  motor->RelatorioAtualizacaoPendente(true);
  EXPECT_EQ(A.Relatorio,
            QStringList{"Instruções SQL      : Existem instruções pendentes (2 linhas)"});
  EXPECT_TRUE(motor->ExecutarAtualizacaoComIni(true)) << Junta(A.Relatorio).toStdString();
  EXPECT_TRUE(A.Mensagens.contains("Atualizando Banco de Dados ..."));
  EXPECT_EQ(TSistemaAtualizacao::UltimaVersaoNoBanco(banco.Conexao), "1.0.0.5");
  auto conta = [&](const QString &aSql) {
    return TFactoryDataset::New()->Connection(banco.Conexao)->Select(aSql)->ToResultString();
  };
  EXPECT_EQ(conta("COUNT(*) FROM TB_NOVA_ATU"), "1");
  EXPECT_TRUE(A.Relatorio.filter("Erro").isEmpty()) << Junta(A.Relatorio).toStdString();

  // Second run: the database already carries the offered version, nothing runs again.
  motor = A.doMotor();
  // The new engine knows nothing of the first run, so the version is read from the database again:
  // now 1.0.0.5.
  motor->SetVersaoBanco(TSistemaAtualizacao::UltimaVersaoNoBanco(banco.Conexao));
  motor->SetEventoUpdateBD(TSistemaAtualizacao::EventoUpdateBDPadrao(
      banco.Conexao, [this](const QString &t) { A.Relatorio << t; }));
  EXPECT_FALSE(motor->ExistemAtualizacoesPendentes(true));
  EXPECT_TRUE(motor->ExecutarAtualizacaoComIni(true));
  // Still one row: a repeated script would have failed on CREATE TABLE or left a second row from
  // the INSERT.
  EXPECT_EQ(conta("COUNT(*) FROM TB_NOVA_ATU"), "1");
  EXPECT_EQ(conta("COUNT(*) FROM TB_LOG_VERSAO"), "2");
  EXPECT_TRUE(A.Reiniciado.isEmpty());
}

// Asks the file itself by running it, so the result also shows that it can be executed. If it does
// not start, the output is empty and the comparison with a version fails.
QString VersaoDoPrograma(const QString &aPrograma) {
  QProcess p;
  p.start(aPrograma, {"--version"});
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Uses two real builds of the small test program, so the replacement is shown by what the file
// prints when run. A wrong digest is tried first, then the right one on the same folder.
TEST_F(AtualizacaoTest, ProgramaSubstituidoEReiniciadoNaNovaVersao) {
  const QString programa = A.Arquivo("ProgramaTeste");
  ASSERT_TRUE(QFile::copy(PROGRAMA_V1, programa));
  QFile v2(PROGRAMA_V2);
  ASSERT_TRUE(v2.open(QIODevice::ReadOnly));
  const QByteArray novo = v2.readAll();
  ASSERT_EQ(VersaoDoPrograma(programa), "1.0.0.1");

  // First with a wrong digest: the installed program stays.
  doOferece("1.0.0.2", {{"Atualizacao", "", "ProgramaTeste-1.0.0.2", novo, "",
                         TAmbienteAtualizacao::Sha256("x")}});
  auto motor = A.doMotor("ProgramaTeste");
  // Equal to the offered version, so the database gives no reason for an update and the program's
  // own version is what counts.
  motor->SetVersaoBanco("1.0.0.2");
  EXPECT_FALSE(motor->ExecutarAtualizacaoComIni(true));
  EXPECT_EQ(VersaoDoPrograma(programa), "1.0.0.1");
  EXPECT_FALSE(QFile::exists(A.Arquivo("ProgramaTeste_TMP")));
  EXPECT_FALSE(QFile::exists(A.Arquivo("ProgramaTeste_BKP")));

  doOferece("1.0.0.2", {{"Atualizacao", "", "ProgramaTeste-1.0.0.2", novo}});
  motor = A.doMotor("ProgramaTeste");
  motor->SetVersaoBanco("1.0.0.2");
  motor->RelatorioAtualizacaoPendente(true);
  EXPECT_EQ(A.Relatorio, QStringList{"Executável Principal: Local = v1.0.0.1      -> Servidor = "
                                     "v1.0.0.2      "});
  EXPECT_TRUE(motor->ExecutarAtualizacaoComIni(true)) << Junta(A.Relatorio).toStdString();
  EXPECT_TRUE(A.Mensagens.contains("Baixando Executável ... 1.0.0.1"));
  ASSERT_EQ(A.Reiniciado, programa);
  EXPECT_EQ(VersaoDoPrograma(A.Reiniciado), "1.0.0.2");
  EXPECT_EQ(VersaoDoPrograma(A.Arquivo("ProgramaTeste_BKP")), "1.0.0.1");
  EXPECT_FALSE(A.doMotor("ProgramaTeste")->ExistemAtualizacoesPendentes(true));
}

// Libraries are installed in two steps. The update run unpacks them into DLLs_temp and leaves the
// ones in place alone; CopiarDLLsParaDestino brings them over at the next start, and the version
// is recorded by then, not before.
TEST_F(AtualizacaoTest, BibliotecasFicamNaEsperaAteOProximoInicio) {
  A.Grava(A.Arquivo("libvelho.so"), "antiga");
  const QByteArray zip =
      TAmbienteAtualizacao::doZip({{"libvelho.so", "nova"}, {"plugins/libp.so", "p"}});
  doOferece("1.0.0.1", {{"DLL", "4.0.0.0", "DLLs.zip", zip}});
  auto motor = A.doMotor();
  motor->SetVersaoBanco("1.0.0.1");
  EXPECT_TRUE(motor->ExecutarAtualizacaoComIni(true)) << Junta(A.Relatorio).toStdString();
  EXPECT_EQ(A.Le(A.Arquivo("libvelho.so")), "antiga");
  EXPECT_EQ(A.Le(A.Arquivo("DLLs_temp/libvelho.so")), "nova");
  EXPECT_TRUE(LeLocal("DLL", "VERSAO").isEmpty());

  // A second engine plays the next program start. doMotor also empties the report, so the last
  // check covers the copy step alone.
  auto inicio = A.doMotor();
  inicio->CopiarDLLsParaDestino();
  EXPECT_EQ(A.Le(A.Arquivo("libvelho.so")), "nova");
  EXPECT_EQ(A.Le(A.Arquivo("plugins/libp.so")), "p");
  EXPECT_FALSE(QDir(A.Arquivo("DLLs_temp")).exists());
  EXPECT_EQ(LeLocal("DLL", "VERSAO"), "4.0.0.0");
  EXPECT_TRUE(A.Relatorio.isEmpty()) << Junta(A.Relatorio).toStdString();
}

// Installed from the Debian package: the program files and the shipped resources are the
// package's (here a read-only copy in their own folders), the program folder is the user's
// data folder.
TEST_F(AtualizacaoTest, InstaladoPorPacoteInformaOPacoteEAtualizaSoAPastaDoUsuario) {
  QTemporaryDir instalacao;
  const QString lib = instalacao.filePath("lib"), recursos = instalacao.filePath("share");
  // QFile::copy does not create folders, so lib must exist first; Grava makes its own.
  QDir().mkpath(lib);
  const QString programa = lib + "/ProgramaTeste";
  ASSERT_TRUE(QFile::copy(PROGRAMA_V1, programa));
  A.Grava(recursos + "/Schemas/NFe/a.xsd", "do pacote");
  A.Grava(recursos + "/Schemas/NFe/fica.xsd", "do pacote, sem par na atualização");
  A.Grava(recursos + "/Report/DANFeRetrato.vxr", "retrato do pacote");
  A.Grava(recursos + "/Report/EVENTOS.vxr", "eventos do pacote");
  // The key that signs the updates is the shipped one; a key in the user's folder is not.
  A.Grava(recursos + "/atualizacao/chave-publica.pem",
          A.Le(TAmbienteAtualizacao::ChavePublicaTeste()));
  A.Grava(A.Arquivo("atualizacao/chave-publica.pem"), "não é a chave");

  QFile v2(PROGRAMA_V2);
  ASSERT_TRUE(v2.open(QIODevice::ReadOnly));
  doOferece("1.0.0.2",
            {{"Atualizacao", "", "ProgramaTeste-1.0.0.2", v2.readAll()},
             {"SCHEMAS", "2.0.0.0", "Schemas.zip",
              TAmbienteAtualizacao::doZip({{"NFe/a.xsd", "novo"}}), "Schemas"},
             {"DANFE", "2.0.0.0", "Report.zip",
              TAmbienteAtualizacao::doZip({{"DANFeRetrato.vxr", "retrato novo"}}), "Report"},
             {"DLL", "2.0.0.0", "DLLs.zip", TAmbienteAtualizacao::doZip({{"libx.so", "x"}})}});
  // Makes an engine set up as for an installed package. The empty key path undoes the one set by
  // doMotor, so that the engine looks for the key among the shipped resources. Each call also
  // clears the report, so checks after it see one engine's lines.
  auto instalado = [&] {
    auto motor = A.doMotor("ProgramaTeste");
    motor->SetChavePublica(QString());
    motor->SetModoInstalado(true);
    motor->SetPastaInstalacao(lib, recursos);
    motor->SetVersaoBanco("1.0.0.2");
    return motor;
  };
  const QString pacote = A.Url + "atualizacao/velarix/velarix_1.0.0.2_amd64.deb";

  auto motor = instalado();
  motor->RelatorioAtualizacaoPendente(true);
  EXPECT_TRUE(motor->IsPossuiAtualizacao());
  EXPECT_TRUE(A.Relatorio.contains("Executável Principal: Local = v1.0.0.1      -> Servidor = "
                                   "v1.0.0.2      "))
      << Junta(A.Relatorio).toStdString();
  EXPECT_TRUE(A.Relatorio.contains("                      Instale o pacote da nova versão: " +
                                   pacote))
      << Junta(A.Relatorio).toStdString();
  EXPECT_FALSE(Junta(A.Relatorio).contains("DLLs do Sistema"));

  motor = instalado();
  EXPECT_TRUE(motor->ExecutarAtualizacaoComIni(true)) << Junta(A.Relatorio).toStdString();
  // The package's files are untouched; the report says where the new package is.
  EXPECT_EQ(VersaoDoPrograma(programa), "1.0.0.1");
  EXPECT_EQ(QDir(lib).entryList(QDir::Files), QStringList{"ProgramaTeste"});
  EXPECT_EQ(A.Le(recursos + "/Schemas/NFe/a.xsd"), "do pacote");
  EXPECT_EQ(A.Le(recursos + "/Report/DANFeRetrato.vxr"), "retrato do pacote");
  EXPECT_TRUE(Junta(A.Relatorio).contains("a versão 1.0.0.2 vem no pacote " + pacote +
                                          " (instale-o com apt install ./velarix_1.0.0.2_amd64.deb)"))
      << Junta(A.Relatorio).toStdString();
  // Schemas and layouts go to the user's folder, which keeps the shipped files the packages
  // do not bring; libraries are the package's and are not staged.
  EXPECT_EQ(A.Le(A.Arquivo("Schemas/NFe/a.xsd")), "novo");
  EXPECT_EQ(A.Le(A.Arquivo("Schemas/NFe/fica.xsd")), "do pacote, sem par na atualização");
  EXPECT_EQ(A.Le(A.Arquivo("Report/DANFeRetrato.vxr")), "retrato novo");
  EXPECT_EQ(A.Le(A.Arquivo("Report/EVENTOS.vxr")), "eventos do pacote");
  EXPECT_EQ(LeLocal("SCHEMAS", "VERSAO"), "2.0.0.0");
  EXPECT_EQ(LeLocal("DANFE", "VERSAO"), "2.0.0.0");
  EXPECT_FALSE(QDir(A.Arquivo("DLLs_temp")).exists());
  EXPECT_FALSE(QFile::exists(A.Arquivo("ProgramaTeste")));
  // The restart starts the installed program again.
  EXPECT_EQ(A.Reiniciado, programa);

  // With the right key in the user's folder but none shipped, nothing is accepted.
  A.Grava(A.Arquivo("atualizacao/chave-publica.pem"),
          A.Le(TAmbienteAtualizacao::ChavePublicaTeste()));
  // The descriptor on the server is still correctly signed and the user's folder now holds the
  // matching key, so the refusal shows that the key there is not accepted as a substitute. The
  // report names the shipped path instead.
  QFile::remove(recursos + "/atualizacao/chave-publica.pem");
  motor = instalado();
  EXPECT_FALSE(motor->ExistemAtualizacoesPendentes(true));
  EXPECT_TRUE(Junta(A.Relatorio).contains(recursos + "/atualizacao/chave-publica.pem"))
      << Junta(A.Relatorio).toStdString();
}

#ifdef VELARIX_CLI
// Runs the command line program and waits up to a minute for it. Standard output and errors come
// back merged, so a test can look for a message without knowing where it was written; the exit
// code goes into aCodigo.
QString Cli(const QStringList &aArgs, int &aCodigo, const QString &aPasta) {
  QProcess p;
  p.setWorkingDirectory(aPasta);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(VELARIX_CLI, aArgs);
  p.waitForFinished(60000);
  aCodigo = p.exitCode();
  return QString::fromUtf8(p.readAll());
}

TEST_F(AtualizacaoTest, ComandoAtualizarVerificaEInstala) {
  const QByteArray zip = TAmbienteAtualizacao::doZip({{"a.xsd", "novo"}});
  doOferece("1.0.0.1", {{"SCHEMAS", "2.0.0.0", "Schemas.zip", zip, "Schemas"},
                        {"DANFE", "1.0.0.0", "Report.zip", zip, "Report"}});
  // Equal to the offered version, so DANFE is the one expected as manter in the listing.
  doLocal("DANFE", "VERSAO", "1.0.0.0");
  A.Grava(A.Arquivo("chave.pub.pem"), A.Le(TAmbienteAtualizacao::ChavePublicaTeste()));
  // The command is given no key in its arguments; it finds the public key through this setting.
  THelperIni::doGravaString("PARAMETROS", "CHAVE_PUBLICA_ATUALIZACAO", "chave.pub.pem",
                            A.Arquivo("String_Conexao.ini"));
  const QStringList base{"atualizar", "--servidor", A.Url, "--pasta", A.Pasta.path(),
                         "--sem-banco"};
  int codigo = -1;
  QString saida = Cli(base + QStringList{"--verificar"}, codigo, A.Pasta.path());
  EXPECT_EQ(codigo, 0) << saida.toStdString();
  EXPECT_TRUE(saida.contains(QRegularExpression("Schemas DF-e\\s+0\\.0\\.0\\.0\\s+2\\.0\\.0\\.0\\s+atualizar - ")))
      << saida.toStdString();
  EXPECT_TRUE(saida.contains(QRegularExpression("Layout DANFE\\s+1\\.0\\.0\\.0\\s+1\\.0\\.0\\.0\\s+manter - em dia")))
      << saida.toStdString();
  EXPECT_FALSE(QDir(A.Arquivo("Schemas")).exists());

  saida = Cli(base, codigo, A.Pasta.path());
  EXPECT_EQ(codigo, 0) << saida.toStdString();
  EXPECT_EQ(A.Le(A.Arquivo("Schemas/a.xsd")), "novo");

  // Signed by another key: refused, non-zero exit.
  A.Grava(A.PastaSistema() + "/VersaoServidor.ini.sig", "bad");
  saida = Cli(base + QStringList{"--verificar"}, codigo, A.Pasta.path());
  EXPECT_NE(codigo, 0);
  EXPECT_TRUE(saida.contains("Assinatura do arquivo de versões inválida")) << saida.toStdString();

  // No signature on the server: refused with a message that says so, for both uses.
  QFile::remove(A.PastaSistema() + "/VersaoServidor.ini.sig");
  // Both uses have to fail, so a caller can rely on the exit code with or without --verificar.
  for (const QStringList &args : {base + QStringList{"--verificar"}, base}) {
    saida = Cli(args, codigo, A.Pasta.path());
    EXPECT_NE(codigo, 0) << args.join(' ').toStdString();
    EXPECT_TRUE(saida.contains("O arquivo de versões não está assinado: o servidor não tem a "
                               "assinatura VersaoServidor.ini.sig"))
        << saida.toStdString();
    EXPECT_FALSE(saida.contains("Resposta HTTP 404")) << saida.toStdString();
  }
}
#endif

} // namespace
