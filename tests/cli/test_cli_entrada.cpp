// `velarix` under hostile and broken input files: a DOCTYPE with entities that point at local
// files, bytes that do not hold their declared encoding, unsupported encodings, empty and
// non-XML files. Each command refuses with a Portuguese message and a non-zero exit, and
// nothing of the pointed-at file reaches the output.
#include "tests/tools/sefaz-sim/ApoioSefazSim.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TResultado {
  int Codigo = -1;
  QString Saida, Erro;
};

class CliEntrada : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sPasta = new QTemporaryDir();
    QDir().mkpath(sPasta->filePath("pki"));
    sCerts = new TCertificadosTeste(GerarCertificados(sPasta->filePath("pki")));
  }
  static void TearDownTestSuite() {
    delete sCerts;
    delete sPasta;
  }

  TResultado Executar(const QStringList &aArgs) {
    QProcess p;
    p.setWorkingDirectory(fPasta.path());
    p.start(QStringLiteral(VELARIX_CLI), aArgs);
    TResultado r;
    if (!p.waitForFinished(60000)) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    r.Codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.Saida = QString::fromUtf8(p.readAllStandardOutput());
    r.Erro = QString::fromUtf8(p.readAllStandardError());
    return r;
  }

  QString Gravar(const QString &aNome, const QByteArray &aBytes) {
    const QString caminho = fPasta.filePath(aNome);
    QFile f(caminho);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(aBytes);
    return caminho;
  }

  // Every command that reads a document file, with the options it needs.
  QList<QStringList> Comandos(const QString &aArquivo) {
    return {{"validar", aArquivo},
            {"assinar", aArquivo, "--pfx", sCerts->ClienteP12, "--senha", sCerts->Senha, "-o",
             fPasta.filePath("saida-assinada.xml")},
            {"verificar", aArquivo},
            {"xml", "ler", aArquivo},
            {"xml", "regerar", aArquivo},
            {"regras", aArquivo, "--uf", "SP", "--ambiente", "2"},
            {"danfe", aArquivo, "--pdf", fPasta.filePath("saida.pdf")}};
  }

  static std::string Texto(const QStringList &aArgs, const TResultado &r) {
    return (aArgs.join(' ') + "\n" + r.Saida + "\n--- stderr ---\n" + r.Erro).toStdString();
  }

  QTemporaryDir fPasta;
  static QTemporaryDir *sPasta;
  static TCertificadosTeste *sCerts;
};
QTemporaryDir *CliEntrada::sPasta = nullptr;
TCertificadosTeste *CliEntrada::sCerts = nullptr;

} // namespace

TEST_F(CliEntrada, DoctypeWithLocalFileEntitiesIsRefusedByEveryCommand) {
  const QString segredo = Gravar("segredo.xsd", "CONTEUDO-SECRETO");
  std::string chave;
  QByteArray nfe = QByteArray::fromStdString(NFeTeste(*sCerts, 77, 7700077, &chave, 1, false));
  nfe.replace("<xNome>", "<xNome>&x;");
  for (const QString &alvo :
       {QStringLiteral("file:/etc/passwd%00.xsd"), segredo, QStringLiteral("file:///etc/passwd")}) {
    const QString arquivo = Gravar("hostil.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                                 "<!DOCTYPE NFe [<!ENTITY x SYSTEM \"" +
                                                     alvo.toUtf8() + "\">]>" + nfe);
    for (const QStringList &args : Comandos(arquivo)) {
      const TResultado r = Executar(args);
      EXPECT_GT(r.Codigo, 0) << Texto(args, r);
      EXPECT_TRUE(r.Erro.contains("DOCTYPE")) << Texto(args, r);
      EXPECT_FALSE(r.Saida.contains("root:") || r.Saida.contains("CONTEUDO-SECRETO"))
          << Texto(args, r);
      EXPECT_FALSE(QFile::exists(fPasta.filePath("saida-assinada.xml"))) << Texto(args, r);
    }
  }
  // Without a DOCTYPE the entity is undeclared: refused, never an empty name.
  const QString semDeclaracao = Gravar("entidade.xml", nfe);
  for (const QStringList &args : Comandos(semDeclaracao)) {
    const TResultado r = Executar(args);
    EXPECT_GT(r.Codigo, 0) << Texto(args, r);
    EXPECT_TRUE(r.Erro.contains("O documento usa a entidade &x; que não existe")) << Texto(args, r);
  }
}

TEST_F(CliEntrada, BrokenEncodingsEmptyAndNonXmlFilesAreRefusedInPortuguese) {
  std::string chave;
  const QByteArray nfe =
      QByteArray::fromStdString(NFeTeste(*sCerts, 78, 7800078, &chave, 1, false));
  QByteArray latin1NoUtf8 = nfe;
  latin1NoUtf8.replace("<xNome>", "<xNome>Jo\xE3o ");
  struct TCaso {
    const char *Nome;
    QByteArray Bytes;
    QString Mensagem;
  } casos[] = {
      {"bytes fora do UTF-8 declarado", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + latin1NoUtf8,
       "não está em UTF-8 válido"},
      {"bytes fora do UTF-8 sem declaração", latin1NoUtf8, "não está em UTF-8 válido"},
      {"codificação não suportada", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>" + nfe,
       "Codificação KOI8-R não suportada"},
      {"arquivo vazio", QByteArray(), "O arquivo está vazio"},
      {"texto comum", "isto não é um documento", "O arquivo não é um documento XML"},
      {"cortado no meio", nfe.left(nfe.size() / 2), "O documento termina antes de fechar"},
  };
  for (const TCaso &c : casos) {
    const QString arquivo = Gravar("entrada.xml", c.Bytes);
    for (const QStringList &args : Comandos(arquivo)) {
      const TResultado r = Executar(args);
      EXPECT_GT(r.Codigo, 0) << c.Nome << "\n" << Texto(args, r);
      EXPECT_TRUE(r.Erro.contains(c.Mensagem)) << c.Nome << "\n" << Texto(args, r);
      for (const char *ingles : {"Premature end", "Start tag expected", ".xsd", "URI"})
        EXPECT_FALSE(r.Erro.contains(ingles)) << c.Nome << "\n" << Texto(args, r);
      EXPECT_FALSE(QFile::exists(fPasta.filePath("saida-assinada.xml"))) << Texto(args, r);
    }
  }
  // The same document in Latin-1, declared so, is read.
  const QString latin1 =
      Gravar("latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + latin1NoUtf8);
  const TResultado lido = Executar({"xml", "ler", latin1});
  EXPECT_EQ(lido.Codigo, 0) << Texto({"xml", "ler"}, lido);
  EXPECT_TRUE(lido.Saida.contains(QStringLiteral("João"))) << lido.Saida.toStdString();
}

// "--help" after any command shows its use and runs nothing: "db init --help" creates no
// database and no settings file.
TEST_F(CliEntrada, EveryCommandAnswersHelpWithoutRunning) {
  const TResultado ajuda = Executar({"--help"});
  ASSERT_EQ(ajuda.Codigo, 0) << Texto({"--help"}, ajuda);
  QStringList comandos;
  bool naLista = false;
  for (const QString &linha : ajuda.Saida.split('\n')) {
    if (linha.startsWith("Comandos:")) {
      naLista = true;
      continue;
    }
    const QString nome = linha.trimmed().section(' ', 0, 0);
    if (naLista && linha.startsWith("  ") && !nome.startsWith("-")) comandos << nome;
  }
  ASSERT_TRUE(comandos.contains("db")) << ajuda.Saida.toStdString();
  ASSERT_TRUE(comandos.contains("sefaz")) << ajuda.Saida.toStdString();
  for (const QString &comando : comandos) {
    for (const QStringList &args :
         {QStringList{comando, "--help"}, QStringList{comando, "init", "--help"}}) {
      const TResultado r = Executar(args);
      EXPECT_EQ(r.Codigo, 0) << Texto(args, r);
      EXPECT_TRUE(r.Saida.startsWith("velarix " + comando + ":")) << Texto(args, r);
      // The detailed use, not a bare "[argumentos]".
      EXPECT_FALSE(r.Saida.contains("velarix " + comando + " [argumentos]")) << Texto(args, r);
      EXPECT_TRUE(QDir(fPasta.path())
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                      .isEmpty())
          << Texto(args, r);
    }
  }
  EXPECT_TRUE(Executar({"db", "init", "--help"}).Saida.contains("velarix db check"));
}
