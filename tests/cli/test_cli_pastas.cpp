// Where `velarix` keeps its data and finds what it ships, run as separate processes from the
// two layouts it is delivered in: the Debian package's (program in <prefix>/lib/velarix,
// reached through a link in <prefix>/bin, resources in <prefix>/share/velarix) and the
// portable folder (program and resources side by side), plus `--pasta` and VELARIX_PASTA.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString kNota = QStringLiteral("41170706117473000150550010000463201612756527-procNFe.xml");

void doCopiaArvore(const QString &aOrigem, const QString &aDestino) {
  QDirIterator it(aOrigem, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString arquivo = it.next();
    const QString alvo = aDestino + '/' + QDir(aOrigem).relativeFilePath(arquivo);
    QDir().mkpath(QFileInfo(alvo).absolutePath());
    ASSERT_TRUE(QFile::copy(arquivo, alvo)) << alvo.toStdString();
  }
}

struct TExecucao {
  int Codigo = -1;
  QString Saida;
};

class PastasCliTest : public ::testing::Test {
protected:
  QTemporaryDir fRaiz;
  QString fInstalado; // <raiz>/usr/bin/velarix, a link to usr/lib/velarix/velarix
  QString fPortatil;  // <raiz>/portatil/velarix, resources beside it
  QString fCasa, fTrabalho;

  void SetUp() override {
    ASSERT_TRUE(fRaiz.isValid());
    const QString lib = fRaiz.filePath("usr/lib/velarix");
    QDir().mkpath(lib);
    ASSERT_TRUE(QFile::copy(VELARIX_CLI, lib + "/velarix"));
    doCopiaArvore(VELARIX_RESOURCES_DIR, fRaiz.filePath("usr/share/velarix"));
    QDir().mkpath(fRaiz.filePath("usr/bin"));
    fInstalado = fRaiz.filePath("usr/bin/velarix");
    ASSERT_TRUE(QFile::link("../lib/velarix/velarix", fInstalado));

    const QString portatil = fRaiz.filePath("portatil");
    QDir().mkpath(portatil);
    fPortatil = portatil + "/velarix";
    ASSERT_TRUE(QFile::copy(VELARIX_CLI, fPortatil));
    doCopiaArvore(VELARIX_RESOURCES_DIR, portatil);

    fCasa = fRaiz.filePath("casa");
    fTrabalho = fRaiz.filePath("trabalho");
    QDir().mkpath(fCasa);
    QDir().mkpath(fTrabalho);
    QDir().mkpath(fRaiz.filePath("firebird-lock"));
    ASSERT_TRUE(QFile::copy(VELARIX_SOURCE_DIR "/tests/fixtures/samples/" + kNota,
                            fTrabalho + '/' + kNota));
  }

  // The tool with a HOME of its own and none of the folder variables of the test run.
  TExecucao Executa(const QString &aPrograma, const QStringList &aArgs,
                    const QMap<QString, QString> &aAmbiente = {}) {
    QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"VELARIX_PASTA", "VELARIX_PASTA_PROGRAMA", "XDG_DATA_HOME"})
      amb.remove(v);
    amb.insert("HOME", fCasa);
    // Embedded Firebird's lock files of this run only: a database another process on the
    // machine holds open must not hold this one up.
    amb.insert("FIREBIRD_LOCK", fRaiz.filePath("firebird-lock"));
    for (auto it = aAmbiente.cbegin(); it != aAmbiente.cend(); ++it)
      amb.insert(it.key(), it.value());
    QProcess p;
    p.setProcessEnvironment(amb);
    p.setWorkingDirectory(fTrabalho);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(aPrograma, aArgs);
    TExecucao r;
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished(5000);
      r.Saida = "sem resposta em 120 s";
      return r;
    }
    r.Codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.Saida = QString::fromUtf8(p.readAll());
    return r;
  }
  QString Dados() const { return fCasa + "/.local/share/velarix"; }
};

// `config set` writes String_Conexao.ini into the program folder the layout and the options
// choose; nowhere else gets one.
TEST_F(PastasCliTest, ConfiguracaoVaiParaAPastaDeDadosEscolhida) {
  struct TCaso {
    const char *Nome;
    bool Instalado;
    QStringList Antes;               // options before the command
    QMap<QString, QString> Ambiente; // extra environment ("@" stands for the scratch root)
    QString Esperada;                // folder that must receive the file ("@" as above)
  };
  const QList<TCaso> casos = {
      {"instalado_pasta_do_usuario", true, {}, {}, "@/casa/.local/share/velarix"},
      {"instalado_xdg_data_home", true, {}, {{"XDG_DATA_HOME", "@/xdg"}}, "@/xdg/velarix"},
      {"instalado_opcao_pasta", true, {"--pasta", "@/escolhida/sub"}, {}, "@/escolhida/sub"},
      {"instalado_opcao_pasta_igual", true, {"--pasta=@/igual"}, {}, "@/igual"},
      {"instalado_variavel", true, {}, {{"VELARIX_PASTA", "@/variavel"}}, "@/variavel"},
      {"portatil_pasta_atual", false, {}, {}, "@/trabalho"},
      {"portatil_opcao_pasta", false, {"--pasta", "@/escolhida2"}, {}, "@/escolhida2"},
  };
  const QString raiz = fRaiz.path();
  for (const TCaso &c : casos) {
    SCOPED_TRACE(c.Nome);
    for (const char *p : {"casa/.local", "xdg", "escolhida", "escolhida2", "igual", "variavel"})
      QDir(raiz + '/' + p).removeRecursively();
    QFile::remove(fTrabalho + "/String_Conexao.ini");

    QStringList args;
    for (const QString &a : c.Antes)
      args << QString(a).replace('@', raiz);
    args << "config" << "set" << "PARAMETROS" << "MARCA" << c.Nome;
    QMap<QString, QString> amb;
    for (auto it = c.Ambiente.cbegin(); it != c.Ambiente.cend(); ++it)
      amb.insert(it.key(), QString(it.value()).replace('@', raiz));
    const TExecucao r = Executa(c.Instalado ? fInstalado : fPortatil, args, amb);
    ASSERT_EQ(r.Codigo, 0) << r.Saida.toStdString();

    const QString esperada = QString(c.Esperada).replace('@', raiz);
    QFile ini(esperada + "/String_Conexao.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << "sem String_Conexao.ini em " << esperada.toStdString();
    EXPECT_TRUE(ini.readAll().contains(QByteArray("MARCA=") + c.Nome));
    QStringList outras;
    QDirIterator it(raiz, {"String_Conexao.ini"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString f = it.next();
      if (QFileInfo(f).absolutePath() != esperada) outras << f;
    }
    EXPECT_TRUE(outras.isEmpty()) << outras.join(' ').toStdString();
  }
  // The data folder made for the user holds secrets: only its owner may enter it.
  Executa(fInstalado, {"config", "set", "PARAMETROS", "MARCA", "x"});
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(Dados()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Portable, the tool keeps its logs in the folder it works in, beside its settings and
// database, never beside the program (the build's bin/ kept every test run's logs).
TEST_F(PastasCliTest, PortatilGravaOsLogsNaPastaDeTrabalho) {
  TExecucao r = Executa(fPortatil, {"config", "set", "PARAMETROS", "GRAVAR_LOG_SQL", "1"});
  ASSERT_EQ(r.Codigo, 0) << r.Saida.toStdString();
  r = Executa(fPortatil, {"db", "init"});
  ASSERT_EQ(r.Codigo, 0) << r.Saida.toStdString();
  r = Executa(fPortatil, {"db", "check"});
  ASSERT_EQ(r.Codigo, 0) << r.Saida.toStdString();
  EXPECT_TRUE(QFileInfo::exists(fTrabalho + "/velarix.fdb"));
  EXPECT_TRUE(QFileInfo(fTrabalho + "/Log/SQL").isDir()) << "no SQL log in the working folder";
  EXPECT_FALSE(QFileInfo::exists(fRaiz.filePath("portatil/Log"))) << "logs beside the program";
}

// The package's first use: with an empty HOME and a working folder of its own, `db init`
// creates the settings and the embedded database in the user's data folder from the shipped
// script and code tables, and `db check` finds them complete.
TEST_F(PastasCliTest, BancoCriadoNaPastaDoUsuarioComOsRecursosDoPacote) {
  // Folders that share their names with the action words stay folders (a build tree under
  // /check once turned `db check` into `db /check`).
  for (const char *acao : {"init", "check"})
    QDir().mkpath(fTrabalho + '/' + acao);
  TExecucao r = Executa(fInstalado, {"db", "init"});
  ASSERT_EQ(r.Codigo, 0) << r.Saida.toStdString();
  EXPECT_TRUE(QFileInfo::exists(Dados() + "/String_Conexao.ini"));
  EXPECT_TRUE(QFileInfo::exists(Dados() + "/velarix.fdb"));
  EXPECT_FALSE(QFileInfo::exists(fTrabalho + "/velarix.fdb"));
  EXPECT_FALSE(QFileInfo::exists(fRaiz.filePath("usr/lib/velarix/String_Conexao.ini")));

  r = Executa(fInstalado, {"db", "check"});
  EXPECT_EQ(r.Codigo, 0) << r.Saida.toStdString();
  EXPECT_TRUE(r.Saida.contains(Dados() + "/velarix.fdb")) << r.Saida.toStdString();
}

// Installed, the tool works in the data folder but the file names the user types still name
// files of the folder the user is in; the schemas come from the package, unless the data
// folder holds its own (an update), which is then used instead.
TEST_F(PastasCliTest, ArquivosDoUsuarioESchemasDoPacoteOuDaAtualizacao) {
  // A folder named like the command does not turn the command into a path.
  QDir().mkpath(fTrabalho + "/validar");
  TExecucao r = Executa(fInstalado, {"validar", kNota});
  EXPECT_EQ(r.Codigo, 0) << r.Saida.toStdString();

  // An update's schema folder that lacks the document's schema proves it is the one read.
  QDir().mkpath(Dados() + "/Schemas/NFe");
  r = Executa(fInstalado, {"validar", kNota});
  EXPECT_NE(r.Codigo, 0) << r.Saida.toStdString();
  EXPECT_TRUE(r.Saida.contains(Dados() + "/Schemas/NFe")) << r.Saida.toStdString();

  doCopiaArvore(fRaiz.filePath("usr/share/velarix/Schemas/NFe"), Dados() + "/Schemas/NFe");
  r = Executa(fInstalado, {"validar", "./" + kNota});
  EXPECT_EQ(r.Codigo, 0) << r.Saida.toStdString();

  // A file that is not there is reported by the name the user gave, in the user's folder.
  r = Executa(fInstalado, {"validar", "falta.xml"});
  EXPECT_NE(r.Codigo, 0);
  EXPECT_TRUE(r.Saida.contains(fTrabalho + "/falta.xml")) << r.Saida.toStdString();
}

} // namespace
