// `velarix` commands that work on local files, run as separate processes the way a user (or
// two users at once) runs them: the memory of `xml ler` on a very large document, and settings
// written by two processes at the same time.
#include "core/Helper.Ini.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#if defined(__SANITIZE_ADDRESS__)
#define VELARIX_SOB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELARIX_SOB_ASAN 1
#endif
#endif

extern char **environ;

namespace {

struct TMedida {
  int Codigo = -1;
  long PicoKB = 0; // peak resident memory of the child
};

// Runs the tool with stdout and stderr into files and reads its peak memory from wait4.
TMedida ExecutarMedindo(const QStringList &aArgs, const QString &aSaida, const QString &aErros) {
  std::vector<QByteArray> textos{QByteArray(VELARIX_CLI)};
  for (const QString &a : aArgs)
    textos.push_back(a.toUtf8());
  std::vector<char *> argv;
  for (QByteArray &t : textos)
    argv.push_back(t.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  const QByteArray saida = QFile::encodeName(aSaida), erros = QFile::encodeName(aErros);
  posix_spawn_file_actions_addopen(&acoes, 1, saida.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&acoes, 2, erros.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  TMedida m;
  const int r = posix_spawn(&pid, VELARIX_CLI, &acoes, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acoes);
  if (r != 0) return m;
  int estado = 0;
  struct rusage uso {};
  if (wait4(pid, &estado, 0, &uso) != pid) return m;
  m.Codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -2;
  m.PicoKB = uso.ru_maxrss;
  return m;
}

// A document of aItens items: the items of the sample NF-e repeated, numbered 1..aItens.
QByteArray DocumentoComItens(int aItens) {
  QFile f(QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/samples/nfe.xml"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray amostra = f.readAll();
  const qsizetype inicio = amostra.indexOf("<det nItem=\"1\">");
  const qsizetype fim = amostra.indexOf("</det>", inicio) + 6;
  if (inicio < 0 || fim < inicio) return {};
  const QByteArray item = amostra.mid(inicio, fim - inicio);
  QByteArray doc = amostra.left(inicio);
  doc.reserve(amostra.size() + item.size() * aItens);
  for (int i = 1; i <= aItens; ++i)
    doc += QByteArray(item).replace("nItem=\"1\"", "nItem=\"" + QByteArray::number(i) + "\"");
  doc += amostra.mid(fim);
  return doc;
}

// `xml ler` of a 10,000-item document: every item reaches the JSON, in order, and the tool's
// peak memory stays under 100 MB (it once held the whole JSON tree and text: 1.4 GB).
TEST(CliLocal, XmlLerDeDezMilItensEmMenosDe100MB) {
  QTemporaryDir pasta;
  ASSERT_TRUE(pasta.isValid());
  constexpr int kItens = 10000;
  const QByteArray doc = DocumentoComItens(kItens);
  ASSERT_FALSE(doc.isEmpty());
  const QString entrada = pasta.filePath("grande-nfe.xml");
  {
    QFile f(entrada);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(doc), doc.size());
  }
  const QString saida = pasta.filePath("saida.json"), erros = pasta.filePath("erros.txt");
  const TMedida m = ExecutarMedindo({"xml", "ler", entrada}, saida, erros);
  QFile e(erros);
  ASSERT_TRUE(e.open(QIODevice::ReadOnly));
  ASSERT_EQ(m.Codigo, 0) << e.readAll().toStdString();
#ifndef VELARIX_SOB_ASAN
  EXPECT_LT(m.PicoKB, 100 * 1024) << "pico de memória: " << m.PicoKB << " KB";
#endif
  // The item numbers, read line by line from the JSON text (which is too large to parse here
  // cheaply): 1..10000 in order (an item's other "nItem", of its referenced document, is 0),
  // and the text closes the document.
  QFile json(saida);
  ASSERT_TRUE(json.open(QIODevice::ReadOnly));
  static const QRegularExpression reItem(QStringLiteral("^ *\"nItem\": (\\d+),?$"));
  int esperado = 1;
  QByteArray ultima;
  while (!json.atEnd()) {
    const QByteArray linha = json.readLine();
    if (linha.contains("\"nItem\"")) {
      const auto achado = reItem.match(QString::fromUtf8(linha).trimmed());
      ASSERT_TRUE(achado.hasMatch()) << linha.toStdString();
      const int numero = achado.captured(1).toInt();
      if (numero == 0) continue;
      ASSERT_EQ(numero, esperado);
      ++esperado;
    }
    ultima = linha;
  }
  EXPECT_EQ(esperado, kItens + 1);
  EXPECT_EQ(ultima, QByteArray("}\n"));
}

// Two `velarix config set` processes at once, 20 rounds: both writes of every round (values
// that begin with "-" among them) are in the shared settings file afterwards, and two processes that each write a secret into a folder
// without a secrets key yet end up with one key that decrypts both values.
TEST(CliLocal, DoisProcessosGravamConfiguracaoSemPerderNada) {
  QTemporaryDir pasta;
  ASSERT_TRUE(pasta.isValid());
  constexpr int kRodadas = 20;
  auto iniciar = [](QProcess &p, const QString &aPasta, const QStringList &aArgs) {
    p.setWorkingDirectory(aPasta);
    p.setProcessEnvironment([] {
      QProcessEnvironment a = QProcessEnvironment::systemEnvironment();
      a.remove(QStringLiteral("VELARIX_CHAVE_SEGREDOS"));
      return a;
    }());
    p.start(QStringLiteral(VELARIX_CLI), QStringList{"config", "set"} + aArgs);
  };
  for (int r = 0; r < kRodadas; ++r) {
    const QString rodada = pasta.filePath(QStringLiteral("rodada-%1").arg(r));
    ASSERT_TRUE(QDir().mkpath(rodada));
    QProcess a, b, segredoA, segredoB;
    iniciar(a, pasta.path(), {"PARAMETROS", QStringLiteral("A_%1").arg(r), QString::number(r)});
    iniciar(b, pasta.path(), {"PARAMETROS", QStringLiteral("B_%1").arg(r), QString::number(-r)});
    iniciar(segredoA, rodada, {"CONEXAO", "Password", QStringLiteral("senha-%1").arg(r)});
    iniciar(segredoB, rodada, {"PARAMETROS", "SMTP_KEY", QStringLiteral("smtp-%1").arg(r)});
    for (QProcess *p : {&a, &b, &segredoA, &segredoB}) {
      ASSERT_TRUE(p->waitForFinished(60000)) << r;
      EXPECT_EQ(p->exitCode(), 0) << r << ": " << p->readAllStandardError().toStdString();
    }
    const QString ini = QDir(rodada).filePath(QStringLiteral("String_Conexao.ini"));
    EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Password", "?", ini),
              QStringLiteral("senha-%1").arg(r));
    EXPECT_EQ(THelperIni::doLeString("PARAMETROS", "SMTP_KEY", "?", ini),
              QStringLiteral("smtp-%1").arg(r));
    // Stored encrypted, never in clear.
    EXPECT_NE(THelperIni::doLeStringBruta("CONEXAO", "Password", "?", ini),
              QStringLiteral("senha-%1").arg(r));
  }
  const QString comum = pasta.filePath(QStringLiteral("String_Conexao.ini"));
  for (int r = 0; r < kRodadas; ++r) {
    EXPECT_EQ(THelperIni::doLeString("PARAMETROS", QStringLiteral("A_%1").arg(r), "?", comum),
              QString::number(r));
    EXPECT_EQ(THelperIni::doLeString("PARAMETROS", QStringLiteral("B_%1").arg(r), "?", comum),
              QString::number(-r));
  }
}

} // namespace

// `db init` on a full disk (file writes past 2 MB refused, as a full disk refuses them) fails,
// leaves no half-written database behind, and the next run on a free disk creates it whole.
TEST(CliLocal, DbInitComDiscoCheioNaoDeixaArquivo) {
  QTemporaryDir pasta;
  ASSERT_TRUE(pasta.isValid());
  auto executa = [&](const QString &aComando, QString *aSaida) {
    QProcess p;
    p.setWorkingDirectory(pasta.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), aComando});
    if (!p.waitForFinished(180000)) {
      p.kill();
      p.waitForFinished();
      return -1;
    }
    *aSaida = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  };
  const QString cli = QStringLiteral("'") + QStringLiteral(VELARIX_CLI) + QStringLiteral("'");
  QString saida;
  // The size limit stands in for the full disk: writes past it fail with an error (the signal
  // that would otherwise end the process is ignored, as a disk that is full sends none).
  const int codigo =
      executa(QStringLiteral("trap '' XFSZ; ulimit -f 2048; exec %1 db init").arg(cli), &saida);
  EXPECT_NE(codigo, 0) << saida.toStdString();
  EXPECT_FALSE(QFile::exists(pasta.filePath(QStringLiteral("velarix.fdb"))))
      << "a half-written database was left: " << saida.toStdString();
  EXPECT_TRUE(saida.contains(QStringLiteral("[CRIAR BANCO DE DADOS]")) ||
              saida.contains(QStringLiteral("Erro ao criar o banco")))
      << saida.toStdString();

  ASSERT_EQ(executa(cli + QStringLiteral(" db init"), &saida), 0) << saida.toStdString();
  ASSERT_EQ(executa(cli + QStringLiteral(" db check"), &saida), 0) << saida.toStdString();
  EXPECT_TRUE(saida.contains(QStringLiteral("Escrita síncrona (forced writes): ligada")))
      << saida.toStdString();
}
