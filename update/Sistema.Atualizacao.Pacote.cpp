/*
 * Checks, unpacks and merges a zip package into a folder. doInstala is the full path: it checks
 * the names, has doDescompacta fill a hidden scratch folder inside the target and hands that
 * folder to doMoveArquivos, which records each step so that it can undo them in reverse.
 * doDescompacta repeats the name check itself and so can be called alone. The temporary folders
 * belong to local objects, which remove them on success and on failure alike.
 */
#include "update/Sistema.Atualizacao.Pacote.h"

#include "core/Helper.Excecao.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <zip.h>

#include <memory>

namespace {
// Holds the libzip handle for one scope. A failed open throws from the constructor, so a TZip that
// exists has an open archive. It is closed with zip_discard because nothing is ever written back.
struct TZip {
  zip_t *Arquivo = nullptr;
  explicit TZip(const QString &aCaminho) {
    int erro = 0;
    Arquivo = zip_open(QFile::encodeName(aCaminho).constData(), ZIP_RDONLY, &erro);
    if (!Arquivo) {
      zip_error_t ze;
      zip_error_init_with_code(&ze, erro);
      const QString texto = QString::fromUtf8(zip_error_strerror(&ze));
      zip_error_fini(&ze);
      throw EVelarix(QStringLiteral("Não foi possível abrir o pacote %1: %2")
                         .arg(QFileInfo(aCaminho).fileName(), texto));
    }
  }
  ~TZip() {
    if (Arquivo) zip_discard(Arquivo);
  }
};

// Backslashes count as separators, so "a\..\..\b" is split as "a/../../b" and refused. Only a
// whole step equal to ".." matters: "a..b" passes, while "a/../b" is refused although it would
// stay inside.
bool IsNomeInseguro(const QString &aNome) {
  if (aNome.isEmpty()) return true;
  if (aNome.startsWith('/') || aNome.startsWith('\\')) return true;
  if (aNome.size() >= 2 && aNome.at(1) == ':') return true; // drive letter
  QString nome = aNome;
  nome.replace('\\', '/');
  for (const QString &parte : nome.split('/'))
    if (parte == QLatin1String("..")) return true;
  return false;
}

// Unix archives keep the file mode in the upper 16 bits of the attributes: 0xA1FF0000 shifted by
// 16 is 0xA1FF, and its type bits 0xA000 equal S_IFLNK. Entries from other systems, or whose
// attributes cannot be read, count as ordinary ones.
bool IsLinkSimbolico(zip_t *aZip, zip_uint64_t aIndice) {
  zip_uint8_t sistema = 0;
  zip_uint32_t atributos = 0;
  if (zip_file_get_external_attributes(aZip, aIndice, 0, &sistema, &atributos) != 0) return false;
  if (sistema != ZIP_OPSYS_UNIX) return false;
  return ((atributos >> 16) & S_IFMT) == S_IFLNK;
}

QString doRecusa(const QString &aNome, const QString &aMotivo) {
  return QStringLiteral("Pacote recusado: a entrada \"%1\" %2; nada foi instalado.")
      .arg(aNome, aMotivo);
}
} // namespace

QStringList TPacoteAtualizacao::doVerificaEntradas(const QString &aZip) {
  TZip zip(aZip);
  const zip_int64_t total = zip_get_num_entries(zip.Arquivo, 0);
  QStringList nomes;
  for (zip_int64_t i = 0; i < total; ++i) {
    const char *bruto = zip_get_name(zip.Arquivo, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    // A name that cannot be read becomes an empty one, which IsNomeInseguro refuses.
    const QString nome = bruto ? QString::fromUtf8(bruto) : QString();
    if (IsNomeInseguro(nome))
      throw EVelarix(doRecusa(nome, QStringLiteral("ficaria fora da pasta de destino")));
    if (IsLinkSimbolico(zip.Arquivo, zip_uint64_t(i)))
      throw EVelarix(doRecusa(nome, QStringLiteral("é um link simbólico")));
    // Position in the list equals index in the archive. doDescompacta opens entries by that
    // position, so no entry may be skipped or reordered here.
    nomes << nome;
  }
  return nomes;
}

void TPacoteAtualizacao::doDescompacta(const QString &aZip, const QString &aPasta) {
  const QStringList nomes = doVerificaEntradas(aZip);
  QDir raiz(aPasta);
  if (!raiz.exists() && !QDir().mkpath(aPasta))
    throw EVelarix(QStringLiteral("Não foi possível criar a pasta %1").arg(aPasta));
  const QString base = QDir::cleanPath(raiz.absolutePath());
  TZip zip(aZip);
  for (int i = 0; i < nomes.size(); ++i) {
    QString nome = nomes.at(i);
    nome.replace('\\', '/');
    // The prefix is compared with its slash, so for the base "/opt/app" a path such as
    // "/opt/app2/x" does not pass.
    const QString alvo = QDir::cleanPath(base + '/' + nome);
    // Second guard: whatever the name, the cleaned path must stay under the target.
    if (!alvo.startsWith(base + '/'))
      throw EVelarix(doRecusa(nomes.at(i), QStringLiteral("ficaria fora da pasta de destino")));
    // A trailing slash marks a folder entry. The test uses nome because cleanPath has already
    // removed the slash from alvo.
    if (nome.endsWith('/')) {
      QDir().mkpath(alvo);
      continue;
    }
    QDir().mkpath(QFileInfo(alvo).absolutePath());
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entrada(
        zip_fopen_index(zip.Arquivo, zip_uint64_t(i), 0), zip_fclose);
    if (!entrada)
      throw EVelarix(QStringLiteral("Não foi possível ler \"%1\" do pacote: %2")
                         .arg(nomes.at(i), QString::fromUtf8(zip_strerror(zip.Arquivo))));
    // QSaveFile writes to a temporary file and replaces the target at commit, so an exception in
    // the loop leaves no half-written file under the final name.
    QSaveFile saida(alvo);
    if (!saida.open(QIODevice::WriteOnly))
      throw EVelarix(QStringLiteral("Não foi possível gravar %1: %2").arg(alvo, saida.errorString()));
    char buffer[65536];
    zip_int64_t lidos;
    while ((lidos = zip_fread(entrada.get(), buffer, sizeof buffer)) > 0)
      if (saida.write(buffer, lidos) != lidos)
        throw EVelarix(QStringLiteral("Não foi possível gravar %1: %2").arg(alvo, saida.errorString()));
    // zip_fread gives 0 at the end of the entry and a negative value on a read or checksum error;
    // the loop stops on both, so they are told apart here.
    if (lidos < 0)
      throw EVelarix(QStringLiteral("Pacote corrompido na entrada \"%1\".").arg(nomes.at(i)));
    if (!saida.commit())
      throw EVelarix(QStringLiteral("Não foi possível gravar %1: %2").arg(alvo, saida.errorString()));
  }
}

QStringList TPacoteAtualizacao::doMoveArquivos(const QString &aOrigem, const QString &aDestino) {
  if (!QDir().mkpath(aDestino))
    throw EVelarix(QStringLiteral("Não foi possível criar a pasta %1").arg(aDestino));
  // The backup folder lies inside the target so that setting files aside is normally a plain
  // rename. It is deleted when this method returns.
  QTemporaryDir copia(QDir(aDestino).absoluteFilePath(QStringLiteral(".anterior-XXXXXX")));
  if (!copia.isValid())
    throw EVelarix(QStringLiteral("Não foi possível criar a cópia de segurança em %1").arg(aDestino));
  struct TMovido {
    QString Alvo;
    QString Copia; // empty: the file did not exist before
  };
  QList<TMovido> movidos;
  const QDir origem(aOrigem);
  try {
    QDirIterator it(aOrigem, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString arquivo = it.next();
      const QString relativo = origem.relativeFilePath(arquivo);
      const QString alvo = QDir(aDestino).absoluteFilePath(relativo);
      QDir().mkpath(QFileInfo(alvo).absolutePath());
      TMovido m{alvo, QString()};
      if (QFileInfo::exists(alvo)) {
        m.Copia = QDir(copia.path()).absoluteFilePath(relativo);
        QDir().mkpath(QFileInfo(m.Copia).absolutePath());
        if (!QFile::rename(alvo, m.Copia))
          throw EVelarix(QStringLiteral("Não foi possível substituir %1 (arquivo em uso?)").arg(alvo));
      }
      // Recorded after the old file is set aside and before the new one arrives: a failed move is
      // then undone too, while a file that could not be set aside is not in the list and is left
      // alone.
      movidos << m;
      if (!QFile::rename(arquivo, alvo) && !(QFile::copy(arquivo, alvo) && QFile::remove(arquivo)))
        throw EVelarix(QStringLiteral("Não foi possível gravar %1").arg(alvo));
      QFile::setPermissions(alvo, QFile::permissions(alvo) | QFile::WriteOwner | QFile::ReadOwner);
    }
  } catch (...) {
    // The new file must go first because QFile::rename does not overwrite. An entry with an empty
    // Copia is undone by the removal alone.
    for (auto i = movidos.rbegin(); i != movidos.rend(); ++i) {
      QFile::remove(i->Alvo);
      if (!i->Copia.isEmpty()) QFile::rename(i->Copia, i->Alvo);
    }
    throw;
  }
  QStringList alvos;
  for (const TMovido &m : movidos)
    alvos << m.Alvo;
  return alvos;
}

void TPacoteAtualizacao::doInstala(const QString &aZip, const QString &aDestino) {
  // Checked before the folder is created, so a refused package leaves no trace on disk.
  doVerificaEntradas(aZip);
  if (!QDir().mkpath(aDestino))
    throw EVelarix(QStringLiteral("Não foi possível criar a pasta %1").arg(aDestino));
  QTemporaryDir rascunho(QDir(aDestino).absoluteFilePath(QStringLiteral(".novo-XXXXXX")));
  if (!rascunho.isValid())
    throw EVelarix(QStringLiteral("Não foi possível criar a pasta temporária em %1").arg(aDestino));
  doDescompacta(aZip, rascunho.path());
  doMoveArquivos(rascunho.path(), aDestino);
}
