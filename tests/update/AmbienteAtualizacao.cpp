/*
 * Runs a Python HTTP server over a temporary folder and hands out updater engines pointed at it,
 * so a test can publish files, sign a descriptor and watch what an engine does to a second
 * temporary folder. The constructor has to learn the port first, because doMotor passes it on as
 * part of Url. Published files go through Grava into the served folder. The engine's hooks write
 * into the lists and text of this object, which doMotor clears for the next engine.
 */
#include "tests/update/AmbienteAtualizacao.h"

#include "update/Sistema.Atualizacao.h"
#include "update/Sistema.Atualizacao.Seguranca.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <stdexcept>
#include <sys/stat.h>
#include <zip.h>

namespace {
QString PastaSim() { return QStringLiteral(VELARIX_SOURCE_DIR "/tools/update-sim"); }
} // namespace

TAmbienteAtualizacao::TAmbienteAtualizacao() {
  QDir().mkpath(PastaSistema());
  Processo = std::make_unique<QProcess>();
  Processo->setProgram(QStringLiteral("python3"));
  Processo->setArguments({PastaSim() + "/servidor.py", Servidor.path()});
  Processo->start();
  if (!Processo->waitForStarted(10000)) throw std::runtime_error("servidor.py não iniciou");
  QByteArray linha;
  // The port line may arrive in pieces, so chunks are added up until a newline shows; 10 seconds
  // of silence or the server's exit also end the loop, and the prefix check then reports what was
  // received.
  while (!linha.contains('\n') && Processo->waitForReadyRead(10000))
    linha += Processo->readAllStandardOutput();
  if (!linha.startsWith("PORTA "))
    throw std::runtime_error(("servidor.py: " + linha + Processo->readAllStandardError()).toStdString());
  // "PORTA " is 6 characters, so "PORTA 40123\n" becomes 40123.
  Url = QStringLiteral("http://127.0.0.1:%1/").arg(linha.mid(6).trimmed().toInt());
  // The engine reads its settings from the current folder: keep them out of the way.
  QDir::setCurrent(Pasta.path());
}

TAmbienteAtualizacao::~TAmbienteAtualizacao() {
  Processo->kill();
  Processo->waitForFinished(5000);
}

QString TAmbienteAtualizacao::PastaSistema() const {
  return Servidor.filePath(QStringLiteral("atualizacao/velarix"));
}

void TAmbienteAtualizacao::doPublica(const QString &aNome, const QByteArray &aDados) const {
  Grava(PastaSistema() + '/' + aNome, aDados);
}

void TAmbienteAtualizacao::doPublicaDescritor(const QString &aTexto, const QString &aChave) const {
  const QString arquivo = PastaSistema() + QStringLiteral("/VersaoServidor.ini");
  // The script signs the bytes on disk, so the text has to be written and closed first.
  Grava(arquivo, aTexto.toUtf8());
  QProcess p;
  QStringList args{PastaSim() + "/assina-descritor.sh", arquivo};
  if (!aChave.isEmpty()) args << aChave;
  p.start(QStringLiteral("bash"), args);
  if (!p.waitForFinished(20000) || p.exitCode() != 0)
    throw std::runtime_error(("assina-descritor.sh: " + p.readAllStandardError()).toStdString());
}

QString TAmbienteAtualizacao::Arquivo(const QString &aNome) const { return Pasta.filePath(aNome); }

QByteArray TAmbienteAtualizacao::Le(const QString &aArquivo) const {
  QFile f(aArquivo);
  // A missing file reads as empty; tests that must tell the two apart check for existence.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TAmbienteAtualizacao::Grava(const QString &aArquivo, const QByteArray &aDados) const {
  QDir().mkpath(QFileInfo(aArquivo).absolutePath());
  QFile f(aArquivo);
  if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("não gravou " + aArquivo.toStdString());
  f.write(aDados);
}

std::shared_ptr<TSistemaAtualizacao> TAmbienteAtualizacao::doMotor(const QString &aSistema) {
  Relatorio.clear();
  Mensagens.clear();
  Reiniciado.clear();
  // The hooks below hold this, so the environment must outlive the engine, and an older engine
  // still alive writes into the same lists.
  auto motor = TSistemaAtualizacao::New(aSistema);
  motor->SetPastaPrograma(Pasta.path());
  motor->SetUrlBase(Url);
  motor->SetChavePublica(ChavePublicaTeste());
  motor->SetEventoLog([this](const QString &t) { Mensagens << t; });
  motor->SetEventoReport([this](const QString &t) { Relatorio << t; });
  motor->SetEventoReinicia([this](const QString &p) { Reiniciado = p; });
  return motor;
}

QString TAmbienteAtualizacao::ChaveTeste() { return PastaSim() + "/chave-teste.pem"; }
QString TAmbienteAtualizacao::ChavePublicaTeste() { return PastaSim() + "/chave-teste.pub.pem"; }

QString TAmbienteAtualizacao::Sha256(const QByteArray &aDados) {
  return TSegurancaAtualizacao::doSha256(aDados);
}

QByteArray TAmbienteAtualizacao::doZip(const QMap<QString, QByteArray> &aEntradas,
                                       const QStringList &aLinks) {
  QTemporaryFile tmp;
  tmp.open();
  const QString caminho = tmp.fileName() + ".zip";
  int erro = 0;
  zip_t *z = zip_open(QFile::encodeName(caminho).constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
  if (!z) throw std::runtime_error("zip_open");
  // The buffers must live until zip_close.
  QList<QByteArray> guardados;
  for (auto it = aEntradas.cbegin(); it != aEntradas.cend(); ++it) {
    guardados << it.value();
    zip_source_t *fonte = zip_source_buffer(z, guardados.last().constData(),
                                            zip_uint64_t(guardados.last().size()), 0);
    const zip_int64_t i = zip_file_add(z, it.key().toUtf8().constData(), fonte, ZIP_FL_OVERWRITE);
    if (i < 0) throw std::runtime_error("zip_file_add " + it.key().toStdString());
    // The Unix mode sits in the upper 16 bits of the attributes: S_IFLNK | 0777 is 0xA1FF, stored
    // as 0xA1FF0000. The entry's content then serves as the link target.
    if (aLinks.contains(it.key()))
      zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX,
                                       zip_uint32_t(S_IFLNK | 0777) << 16);
  }
  // libzip writes the archive here, so the file can be read back only after this succeeds.
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
  QFile f(caminho);
  f.open(QIODevice::ReadOnly);
  const QByteArray dados = f.readAll();
  f.remove();
  return dados;
}
